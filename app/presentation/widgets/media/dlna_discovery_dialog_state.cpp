/*
 * Runs the dialog that searches for DLNA servers and saves a chosen one as a network share. A
 * visit starts in show(), which subscribes to the discovery service and starts scan(); rows then
 * arrive through that subscription, while scan() itself only tracks progress and failure. Keys go
 * through keyPressed() to moveFocus() or activate(), which refreshes, finishes or adds the focused
 * row. The coroutines scan() and add() can outlive a visit or the object, so each holds its own
 * copy of the m_visit flag and checks it after waiting.
 */
#include "presentation/widgets/media/dlna_discovery_dialog_state.h"

#include "core/logging/app_logger.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/behaviours/select_hold.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "presentation/widgets/common/snack_bar_state.h"

#include <QVariantMap>

#include <stdexcept>

namespace {
const QString kTag = QStringLiteral("DlnaDiscoveryDialog");

void logUi(const QString &message)
{
    AppLogger::info(message, LogCategory::Ui, kTag);
}
} // namespace

DlnaDiscoveryDialogState::DlnaDiscoveryDialogState(DlnaDiscoveryService *service, NetworkMediaNotifier *network,
                                                   QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_network(network)
    , m_snackBar(new SnackBarState({}, this))
{
}

DlnaDiscoveryDialogState::~DlnaDiscoveryDialogState()
{
    *m_visit = false;
    // Unlike close(), this emits nothing. The flag above is cleared first, so a coroutine that
    // resumes later leaves the destroyed object alone.
    if (m_open) {
        disconnect(m_subscription);
        if (m_service)
            m_service->stopScan();
    }
}

// The order of the checks sets the priority: an error hides rows already found, and rows found
// during a scan show as "list" rather than "scanning".
QString DlnaDiscoveryDialogState::view() const
{
    if (!m_error.isEmpty())
        return QStringLiteral("error");
    if (m_devices.isEmpty())
        return m_scanning ? QStringLiteral("scanning") : QStringLiteral("empty");
    return QStringLiteral("list");
}

QVariantList DlnaDiscoveryDialogState::deviceRows() const
{
    QVariantList rows;
    for (const DlnaDevice &device : m_devices) {
        // Joining a list puts the bullet only between two present parts; a device with just a
        // model name gets that name alone.
        QStringList detail;
        if (device.manufacturer && !device.manufacturer->isEmpty())
            detail << *device.manufacturer;
        if (device.modelName && !device.modelName->isEmpty())
            detail << *device.modelName;
        rows.append(QVariantMap{{QStringLiteral("name"), device.friendlyName},
                                {QStringLiteral("detail"), detail.join(QStringLiteral(" \u2022 "))}});
    }
    return rows;
}

void DlnaDiscoveryDialogState::show()
{
    if (m_open)
        return;
    logUi(QStringLiteral("[DLNA_DIALOG] Opened"));
    // Each visit gets a new flag. Setting the old one back to true would revive coroutines left
    // over from an earlier visit.
    m_visit = std::make_shared<bool>(true);
    m_open = true;
    m_result = QVariant();
    m_devices.clear();
    m_error.clear();
    m_focused = DoneTarget;
    if (m_service) {
        // Each signal replaces the whole list. If row 2 has the focus and only 2 rows remain, the
        // focus goes to "Done"; the negative targets never meet this condition.
        m_subscription = connect(m_service, &DlnaDiscoveryService::devicesChanged, this, [this](const QList<DlnaDevice> &devices) {
            if (!m_open)
                return;
            m_devices = devices;
            emit contentChanged();
            if (m_focused >= int(m_devices.size()))
                moveFocus(DoneTarget);
        });
    }
    emit openChanged();
    emit contentChanged();
    emit focusChanged();
    emit focusRequested(DoneTarget);
    // Comes last because a QCoro task runs at once up to its first suspension, so its signals must
    // find the dialog already open.
    scan();
}

// All ways of closing end here, and the check for an open dialog lets closed() go out once per
// visit. The flag is cleared before stopScan(), so a scan that ends because of it changes nothing,
// and m_result is set before the signals so that their handlers can read it.
void DlnaDiscoveryDialogState::close(const QVariant &result)
{
    if (!m_open)
        return;
    logUi(QStringLiteral("[DLNA_DIALOG] Closed (%1)").arg(result.isValid() ? (result.toBool() ? u"true" : u"false") : u"none"));
    *m_visit = false;
    disconnect(m_subscription);
    if (m_service)
        m_service->stopScan();
    m_open = false;
    m_scanning = false;
    m_result = result;
    m_snackBar->hide();
    emit openChanged();
    emit contentChanged();
    emit closed(result);
}

void DlnaDiscoveryDialogState::dismiss()
{
    close(QVariant());
}

void DlnaDiscoveryDialogState::done()
{
    // True depends on servers being listed, not on one having been added.
    close(!m_devices.isEmpty());
}

void DlnaDiscoveryDialogState::cancel()
{
    close(false);
}

void DlnaDiscoveryDialogState::refresh()
{
    // A running scan is left to finish, so refreshing cannot start a second one beside it in the
    // same visit.
    if (!m_open || m_scanning)
        return;
    logUi(QStringLiteral("[DLNA_DIALOG] Refresh"));
    scan();
}

QCoro::Task<void> DlnaDiscoveryDialogState::scan()
{
    // Local copies live in the coroutine frame and stay valid when the dialog is gone after the
    // wait.
    const std::shared_ptr<bool> visit = m_visit;
    const QPointer<DlnaDiscoveryService> service = m_service;
    m_scanning = true;
    m_error.clear();
    m_devices.clear();
    emit contentChanged();
    // The rows were just cleared, so a focused row no longer exists. The refresh button is
    // negative and keeps its focus.
    if (m_focused >= 0)
        moveFocus(DoneTarget);
    QString failure;
    try {
        if (!service)
            throw std::runtime_error("DLNA discovery is not available");
        // The result is not needed, because the devicesChanged subscription has already been
        // filling m_devices.
        const QList<DlnaDevice> found = co_await service->scanForDevices();
        Q_UNUSED(found);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    // Must precede every use of a member: the object may be destroyed, or a newer visit may own
    // m_scanning and m_error.
    if (!*visit)
        co_return;
    if (!failure.isEmpty()) {
        AppLogger::error(QStringLiteral("[DLNA_DIALOG] Scan failed: ") + failure, LogCategory::Ui, kTag);
        m_error = failure;
    }
    m_scanning = false;
    emit contentChanged();
}

void DlnaDiscoveryDialogState::addDevice(int index)
{
    // Also rejects the negative focus targets, which are not rows.
    if (!m_open || index < 0 || index >= m_devices.size())
        return;
    const DlnaDevice device = m_devices.at(index);
    add(device);
}

// Takes the device by value, since m_devices can be replaced while addShare() is awaited. Closing
// the dialog does not cancel the addition; it only suppresses the message. A failure is logged and
// leaves the dialog's error text alone.
QCoro::Task<void> DlnaDiscoveryDialogState::add(DlnaDevice device)
{
    const std::shared_ptr<bool> visit = m_visit;
    const QPointer<NetworkMediaNotifier> network = m_network;
    const NetworkShare share = DlnaDiscoveryService::createShareFromDevice(device);
    logUi(QStringLiteral("[DLNA_DIALOG] Adding ") + device.toString());
    bool added = false;
    try {
        if (network) {
            // Named values only: GCC 12 destroys class-type temporaries given to a coroutine twice.
            const QString name = share.name;
            const QString host = share.host;
            const qint64 port = share.port;
            const QString path = share.path;
            const std::optional<QString> none;
            added = co_await network->addShare(name, NetworkProtocol::Dlna, host, port, path, none, none, none, false);
        }
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("[DLNA_DIALOG] Adding failed: ") + QString::fromUtf8(e.what()), LogCategory::Ui, kTag);
    } catch (...) {
        AppLogger::error(QStringLiteral("[DLNA_DIALOG] Adding failed"), LogCategory::Ui, kTag);
    }
    if (added && *visit)
        m_snackBar->show(QStringLiteral("Added ") + device.friendlyName, SnackBarState::kSuccess, kSnackMs);
}

// Also called by moveFocus(). Ignoring an unchanged target means that a view reporting back the
// focus it was just given causes no second signal.
void DlnaDiscoveryDialogState::rowFocused(int target)
{
    if (m_focused == target)
        return;
    m_focused = target;
    emit focusChanged();
}

// Requests the focus even when the target is unchanged, so the view can restore it.
void DlnaDiscoveryDialogState::moveFocus(int target)
{
    rowFocused(target);
    emit focusRequested(target);
}

void DlnaDiscoveryDialogState::activate()
{
    if (m_focused == RefreshTarget)
        refresh();
    else if (m_focused == DoneTarget)
        done();
    else
        addDevice(m_focused);
}

bool DlnaDiscoveryDialogState::keyPressed(int key, bool autoRepeat)
{
    if (!m_open)
        return false;
    try {
        // Repeats of the back and select keys are consumed without acting, so holding a key cannot
        // cancel or activate more than once.
        if (key == Qt::Key_Escape || key == Qt::Key_Back) {
            if (!autoRepeat)
                cancel();
            return true;
        }
        if (SelectHold::isSelectKey(key) || key == Qt::Key_Enter) {
            if (!autoRepeat)
                activate();
            return true;
        }
        const int rows = int(m_devices.size());
        switch (KeyboardUtils::toDirection(key)) {
        case NavDirection::Down:
            // With 3 rows, Down goes from refresh to 0, 1, 2, "Done" and then back to 0. Without
            // rows it lands on "Done".
            if (m_focused == DoneTarget)
                moveFocus(rows > 0 ? 0 : DoneTarget);
            else if (m_focused == RefreshTarget)
                moveFocus(rows > 0 ? 0 : DoneTarget);
            else
                moveFocus(m_focused + 1 < rows ? m_focused + 1 : int(DoneTarget));
            return true;
        case NavDirection::Up:
            // With 3 rows, Up goes from "Done" to 2, 1, 0 and refresh, where it stays. Without
            // rows it goes straight from "Done" to refresh.
            if (m_focused == DoneTarget)
                moveFocus(rows > 0 ? rows - 1 : int(RefreshTarget));
            else if (m_focused > 0)
                moveFocus(m_focused - 1);
            else
                moveFocus(RefreshTarget);
            return true;
        case NavDirection::Left:
        case NavDirection::Right:
            return true;
        default:
            break;
        }
    } catch (...) {
        AppLogger::error(QStringLiteral("[DLNA_DIALOG] Key failed"), LogCategory::Ui, kTag);
    }
    return true; // a modal dialog: nothing reaches the page below
}
