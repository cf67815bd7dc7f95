#include "presentation/screens/media/local_media_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "core/utils/media/grid_move.h"
#include "presentation/behaviours/event_loop_one_shot.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"
#include "presentation/providers/app_services.h"
#include "presentation/screens/media/network_browser_screen_state.h"
#include "presentation/screens/media/picker_extensions.h"
#include "presentation/providers/media/local_media_notifier.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/media/add_network_share_dialog_state.h"
#include "presentation/widgets/media/dlna_discovery_dialog_state.h"
#include "presentation/widgets/media/folder_info_dialog_state.h"
#include "presentation/widgets/media/folder_options_overlay_state.h"
#include "presentation/widgets/media/rename_folder_dialog_state.h"

#include <QDir>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace {

const QString kTag = QStringLiteral("LocalMediaScreen");

void logNav(const QString &message)
{
    AppLogger::info(message, LogCategory::Navigation, kTag);
}

void logFocus(const QString &message)
{
    AppLogger::debug(message, LogCategory::Focus, kTag);
}

void logFailure(const QString &what, const std::exception *error)
{
    AppLogger::error(QStringLiteral("[LOCAL_MEDIA] %1 failed: %2")
                         .arg(what, error ? QString::fromUtf8(error->what()) : QStringLiteral("unknown error")),
                     LogCategory::Ui, kTag);
}

template <typename T>
QList<T> pinnedFirst(QList<T> list)
{
    std::stable_partition(list.begin(), list.end(), [](const T &entry) { return entry.isPinned; });
    return list;
}

} // namespace

// ---- layout ------------------------------------------------------------------------------------

qreal MediaHubLayout::ratio() const
{
    qreal r = wide() ? 0.85 : 1.0;
    if (textScale > 1.2)
        r = std::clamp(r - (textScale - 1.2) * 0.15, 0.8, 1.2);
    return r;
}

int MediaHubLayout::columns() const
{
    return std::clamp(int(std::floor((width - 32) / maxCardWidth())), 2, 6);
}

qreal MediaHubLayout::cardWidth() const
{
    const int c = columns();
    const qreal fitting = (width - 32 - (c - 1) * 16) / c;
    return std::max<qreal>(1, std::min(maxCardWidth(), fitting));
}

qreal MediaHubLayout::badgeSize() const
{
    return std::clamp((wide() ? 64 : 48) * 0.35, 16.0, 28.0);
}

// ---- construction ------------------------------------------------------------------------------

LocalMediaScreenState::Dependencies LocalMediaScreenState::fromServices(AppServices *services)
{
    Dependencies deps;
    if (services) {
        deps.local = services->localMedia();
        deps.network = services->networkMedia();
        deps.discovery = &DlnaDiscoveryService::instance();
        deps.router = services->router();
    }
    return deps;
}

LocalMediaScreenState::LocalMediaScreenState(QObject *parent)
    : LocalMediaScreenState(fromServices(AppServices::current()), parent)
{
}

LocalMediaScreenState::LocalMediaScreenState(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_selectHold([this](int ms, std::function<void()> fire) { return m_deps.oneShot(ms, std::move(fire)); },
                   [this] {
                       if (*m_mounted)
                           handleLongPress();
                   },
                   kSelectHoldMs)
{
    if (!m_deps.oneShot)
        m_deps.oneShot = eventLoopOneShot;
    if (!m_deps.msSinceScopeRestore)
        m_deps.msSinceScopeRestore = [] { return GlobalFocusEngine::msSinceLastScopeRestore(); };
    m_router = m_deps.router;
    m_snackBar = new SnackBarState(m_deps.oneShot, this);
    m_options = new FolderOptionsOverlayState(this);
    m_info = new FolderInfoDialogState(m_snackBar, m_deps.clipboard, this);
    m_rename = new RenameFolderDialogState(this);
    m_discovery = new DlnaDiscoveryDialogState(m_deps.discovery, m_deps.network, this);
    if (!m_deps.showDlnaDiscovery && m_deps.discovery)
        m_deps.showDlnaDiscovery = [this] { m_discovery->show(); };
    m_addShare = new AddNetworkShareDialogState(m_deps.network, m_deps.registerFocusScope, this);
    if (!m_deps.showAddNetworkShare)
        m_deps.showAddNetworkShare = [this](std::optional<NetworkShare> share) { m_addShare->show(std::move(share)); };
    for (QObject *dialog : {static_cast<QObject *>(m_options), static_cast<QObject *>(m_info),
                            static_cast<QObject *>(m_rename), static_cast<QObject *>(m_discovery),
                            static_cast<QObject *>(m_addShare)}) {
        connect(dialog, SIGNAL(openChanged()), this, SIGNAL(focusRestoreRequested()));
    }
    if (m_deps.local)
        connect(m_deps.local, &LocalMediaNotifier::stateChanged, this, &LocalMediaScreenState::rebuildLists);
    if (m_deps.network)
        connect(m_deps.network, &NetworkMediaNotifier::stateChanged, this, &LocalMediaScreenState::rebuildLists);
    rebuildLists();
    // The scope's name depends on the picker flag, which QML sets after construction.
    QTimer::singleShot(0, this, [this] { init(); });
}

LocalMediaScreenState::~LocalMediaScreenState()
{
    dispose();
}

void LocalMediaScreenState::init()
{
    if (m_initialized || !*m_mounted)
        return;
    m_initialized = true;
    if (m_deps.registerFocusScope) {
        m_scope = std::make_unique<FocusScopeRegistration>(scopeId());
        m_scope->setNavigationOverride([this](NavDirection direction) { return handleNavigation(direction); });
        m_scope->setSelectHandler([this] { return handleSelect(); });
        m_scope->setBackHandler([this] { return handleBack(); });
    }
    logNav(QStringLiteral("[LOCAL_MEDIA] Screen initialized with focus tracking (Picker: %1)")
               .arg(m_picker ? QStringLiteral("true") : QStringLiteral("false")));
}

void LocalMediaScreenState::dispose()
{
    if (!*m_mounted)
        return;
    *m_mounted = false;
    logNav(QStringLiteral("[LOCAL_MEDIA] Screen disposed"));
    m_selectHold.cancel();
    if (m_snackBar)
        m_snackBar->hide();
    if (m_discovery)
        m_discovery->dismiss();
    if (m_addShare)
        m_addShare->dismiss();
    m_scope.reset();
}

AppRouter *LocalMediaScreenState::router() const
{
    return m_router;
}

void LocalMediaScreenState::setRouter(AppRouter *router)
{
    if (m_router == router)
        return;
    m_router = router;
    emit routerChanged();
}

void LocalMediaScreenState::setIsFilePicker(bool picker)
{
    if (m_picker == picker)
        return;
    m_picker = picker;
    if (m_headerIndex > lastHeaderIndex())
        m_headerIndex = lastHeaderIndex();
    emit pickerChanged();
}

QVariant LocalMediaScreenState::allowedExtensionsValue() const
{
    return PickerExtensions::toVariant(m_extensions);
}

void LocalMediaScreenState::setAllowedExtensions(const QVariant &extensions)
{
    const std::optional<QStringList> next = PickerExtensions::fromVariant(extensions);
    if (next == m_extensions)
        return;
    m_extensions = next;
    emit pickerChanged();
}

QString LocalMediaScreenState::title() const
{
    return m_picker ? QStringLiteral("Select File") : QStringLiteral("My Media");
}

QString LocalMediaScreenState::scopeId() const
{
    if (!m_picker)
        return kScopeId;
    return kPickerScopePrefix + QString::number(quintptr(this) % 1000000007ULL);
}

// ---- content -----------------------------------------------------------------------------------

void LocalMediaScreenState::rebuildLists()
{
    m_shares = m_deps.network ? pinnedFirst(m_deps.network->state().shares) : QList<NetworkShare>();
    m_folders = m_deps.local ? pinnedFirst(m_deps.local->state().folders) : QList<LocalFolder>();
    emit contentChanged();
    keepHighlight();
}

void LocalMediaScreenState::keepHighlight()
{
    // A removal (or a list that shrank) never leaves the highlight on a card that is gone: the
    // index is clamped, an emptied grid hands it to the other grid, then to the header.
    const QString zone = m_zone;
    const int network = m_networkIndex;
    const int local = m_localIndex;
    const int header = m_headerIndex;
    const auto clampIn = [](int index, qsizetype count) { return std::clamp(index, 0, int(count) - 1); };
    if (m_zone == kZoneNetwork && m_shares.isEmpty()) {
        m_zone = m_folders.isEmpty() ? kZoneButtons : kZoneLocal;
    } else if (m_zone == kZoneLocal && m_folders.isEmpty()) {
        m_zone = m_shares.isEmpty() ? kZoneButtons : kZoneNetwork;
        if (m_zone == kZoneNetwork)
            m_networkIndex = GridMove::lastRowStart(int(m_shares.size()), columns());
    }
    if (m_zone == kZoneButtons && zone != kZoneButtons)
        m_headerIndex = 0;
    if (m_zone == kZoneNetwork)
        m_networkIndex = clampIn(m_networkIndex, m_shares.size());
    else if (m_zone == kZoneLocal)
        m_localIndex = clampIn(m_localIndex, m_folders.size());
    if (m_zone == zone && m_networkIndex == network && m_localIndex == local && m_headerIndex == header)
        return;
    logFocus(QStringLiteral("[LOCAL_MEDIA] Highlight kept on a card after the list changed: %1").arg(m_zone));
    emit focusChanged();
}

bool LocalMediaScreenState::isLoading() const
{
    return (m_deps.local && m_deps.local->state().isLoading) || (m_deps.network && m_deps.network->isLoading());
}

bool LocalMediaScreenState::isEmpty() const
{
    return m_shares.isEmpty() && m_folders.isEmpty();
}

QVariantList LocalMediaScreenState::networkCards() const
{
    QVariantList cards;
    for (const NetworkShare &share : m_shares) {
        cards.append(QVariantMap{{QStringLiteral("id"), share.id},
                                 {QStringLiteral("name"), share.name},
                                 {QStringLiteral("title"), share.effectiveName()},
                                 {QStringLiteral("subtitle"), NetworkProtocols::displayName(share.protocol)},
                                 {QStringLiteral("pinned"), share.isPinned}});
    }
    return cards;
}

QVariantList LocalMediaScreenState::localCards() const
{
    QVariantList cards;
    for (const LocalFolder &folder : m_folders) {
        cards.append(QVariantMap{{QStringLiteral("id"), folder.id},
                                 {QStringLiteral("name"), folder.name},
                                 {QStringLiteral("title"), folder.effectiveName()},
                                 {QStringLiteral("subtitle"), QString::number(folder.videoCount) + QStringLiteral(" videos")},
                                 {QStringLiteral("pinned"), folder.isPinned}});
    }
    return cards;
}

namespace {
QString sectionTitle(const QString &title, qsizetype count)
{
    return count > 0 ? QStringLiteral("%1 (%2)").arg(title).arg(count) : title;
}
} // namespace

QString LocalMediaScreenState::networkHeader() const
{
    return sectionTitle(QStringLiteral("Network Locations"), m_shares.size());
}

QString LocalMediaScreenState::localHeader() const
{
    return sectionTitle(QStringLiteral("Local Folders"), m_folders.size());
}

QVariantList LocalMediaScreenState::headerActions() const
{
    if (m_picker)
        return {QVariantMap{{QStringLiteral("label"), QStringLiteral("Browse Files")}, {QStringLiteral("icon"), QStringLiteral("file_open")}}};
    return {
        QVariantMap{{QStringLiteral("label"), QStringLiteral("Add Local")}, {QStringLiteral("icon"), QStringLiteral("folder")}},
        QVariantMap{{QStringLiteral("label"), QStringLiteral("Add Network")}, {QStringLiteral("icon"), QStringLiteral("lan")}},
        QVariantMap{{QStringLiteral("label"), QStringLiteral("Discover")}, {QStringLiteral("icon"), QStringLiteral("cast")}},
    };
}

QVariantList LocalMediaScreenState::addMenu() const
{
    return {
        QVariantMap{{QStringLiteral("label"), QStringLiteral("Add Local Folder")}, {QStringLiteral("icon"), QStringLiteral("folder")}},
        QVariantMap{{QStringLiteral("label"), QStringLiteral("Add Network Location")}, {QStringLiteral("icon"), QStringLiteral("lan")}},
        QVariantMap{{QStringLiteral("label"), QStringLiteral("Discover Devices")}, {QStringLiteral("icon"), QStringLiteral("cast")}},
    };
}

void LocalMediaScreenState::setViewSize(qreal width, qreal height, qreal textScale)
{
    if (width <= 0 || height <= 0)
        return;
    m_viewWidth = width;
    m_viewHeight = height;
    m_layout.width = width;
    m_layout.textScale = textScale > 0 ? textScale : 1.0;
    emit layoutChanged();
}

void LocalMediaScreenState::setMainFocusItem(QQuickItem *item)
{
    init();
    if (m_scope)
        m_scope->setMainFocusNode(item);
}

// ---- keys --------------------------------------------------------------------------------------

std::optional<qint64> LocalMediaScreenState::msSinceScopeRestore() const
{
    return m_deps.msSinceScopeRestore();
}

bool LocalMediaScreenState::keyPressed(int key, bool autoRepeat)
{
    try {
        if (SelectHold::isSelectKey(key)) {
            if (m_zone == kZoneButtons) {
                if (!autoRepeat)
                    handleSelect();
                return true;
            }
            m_selectHold.press(autoRepeat);
            return true;
        }
        return GlobalFocusEngine::instance()->handleKey(key, false, autoRepeat);
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("Key"), &e);
    } catch (...) {
        logFailure(QStringLiteral("Key"), nullptr);
    }
    return false;
}

bool LocalMediaScreenState::keyReleased(int key, bool autoRepeat)
{
    try {
        if (SelectHold::isSelectKey(key)) {
            if (m_zone == kZoneButtons || autoRepeat)
                return true;
            const std::optional<qint64> since = msSinceScopeRestore();
            if (since && *since < kSelectRestoreGuardMs) {
                logNav(QStringLiteral("[LOCAL_MEDIA] Blocking Select KeyUp due to scope restore cooldown"));
                m_selectHold.cancel();
                return true;
            }
            if (m_selectHold.release(false) == SelectHold::Release::Tap)
                handleSelect();
            return true;
        }
        return GlobalFocusEngine::instance()->handleKey(key, true, autoRepeat);
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("Key"), &e);
    } catch (...) {
        logFailure(QStringLiteral("Key"), nullptr);
    }
    return false;
}

void LocalMediaScreenState::setZone(const QString &zone, const QString &reason)
{
    if (m_zone == zone)
        return;
    m_zone = zone;
    m_selectHold.cancel();
    AppLogger::debug(QStringLiteral("[LOCAL_MEDIA] Focus zone changed to: %1 | Reason: %2").arg(zone, reason),
                     LogCategory::Focus, kTag);
    emit focusChanged();
}

bool LocalMediaScreenState::handleNavigation(NavDirection direction)
{
    rebuildLists();
    logFocus(QStringLiteral("[LOCAL_MEDIA] Navigation: %1, zone=%2, buttonIdx=%3")
                 .arg(navDirectionName(direction), m_zone)
                 .arg(m_headerIndex));
    if (direction != NavDirection::Up && direction != NavDirection::Down && direction != NavDirection::Left
        && direction != NavDirection::Right)
        return false;
    if (m_zone == kZoneButtons)
        return handleButtonBarNavigation(direction);
    if (m_zone == kZoneNetwork)
        return handleNetworkGridNavigation(direction);
    if (m_zone == kZoneLocal)
        return handleLocalGridNavigation(direction);
    return false;
}

bool LocalMediaScreenState::handleButtonBarNavigation(NavDirection direction)
{
    const int last = lastHeaderIndex();
    int h = m_headerIndex;
    switch (direction) {
    case NavDirection::Up:
        return false;
    case NavDirection::Right:
        h = h < 0 ? 0 : std::min(h + 1, last);
        break;
    case NavDirection::Left:
        h = h <= 0 ? -1 : h - 1;
        break;
    case NavDirection::Down:
        // From the back arrow and from every action alike: into the first grid with cards.
        if (!m_shares.isEmpty()) {
            m_networkIndex = 0;
            setZone(kZoneNetwork, QStringLiteral("Header down to network"));
        } else if (!m_folders.isEmpty()) {
            m_localIndex = 0;
            setZone(kZoneLocal, QStringLiteral("Header down to local"));
        }
        emit focusChanged();
        return true;
    default:
        return false;
    }
    if (h != m_headerIndex) {
        m_headerIndex = h;
        emit focusChanged();
    }
    return true;
}

void LocalMediaScreenState::moveIndex(const QString &zone, int next, int count)
{
    int &index = zone == kZoneNetwork ? m_networkIndex : m_localIndex;
    if (next == index || next < 0 || next >= count)
        return;
    index = next;
    emit focusChanged();
    emit scrollRequested(zone, next);
}

bool LocalMediaScreenState::handleNetworkGridNavigation(NavDirection direction)
{
    const int n = int(m_shares.size());
    if (n == 0)
        return false;
    const int c = columns();
    const int i = m_networkIndex;
    switch (direction) {
    case NavDirection::Right:
        moveIndex(kZoneNetwork, GridMove::right(i, n, c).value_or(i), n);
        return true;
    case NavDirection::Left:
        moveIndex(kZoneNetwork, GridMove::left(i, c).value_or(i), n);
        return true;
    case NavDirection::Down:
        if (const auto next = GridMove::down(i, n, c)) {
            moveIndex(kZoneNetwork, *next, n);
        } else if (!m_folders.isEmpty()) {
            m_localIndex = 0;
            setZone(kZoneLocal, QStringLiteral("Network grid down to local"));
            emit focusChanged();
        }
        return true;
    case NavDirection::Up:
        if (const auto next = GridMove::up(i, c)) {
            moveIndex(kZoneNetwork, *next, n);
        } else {
            m_headerIndex = 0;
            setZone(kZoneButtons, QStringLiteral("Network grid up to header"));
            emit focusChanged();
        }
        return true;
    default:
        return false;
    }
}

bool LocalMediaScreenState::handleLocalGridNavigation(NavDirection direction)
{
    const int n = int(m_folders.size());
    if (n == 0)
        return false;
    const int c = columns();
    const int i = m_localIndex;
    switch (direction) {
    case NavDirection::Right:
        moveIndex(kZoneLocal, GridMove::right(i, n, c).value_or(i), n);
        return true;
    case NavDirection::Left:
        moveIndex(kZoneLocal, GridMove::left(i, c).value_or(i), n);
        return true;
    case NavDirection::Down:
        moveIndex(kZoneLocal, GridMove::down(i, n, c).value_or(i), n);
        return true;
    case NavDirection::Up:
        if (const auto next = GridMove::up(i, c)) {
            moveIndex(kZoneLocal, *next, n);
        } else if (!m_shares.isEmpty()) {
            const int m = int(m_shares.size());
            m_networkIndex = GridMove::lastRowStart(m, c);
            setZone(kZoneNetwork, QStringLiteral("Local grid up to network"));
            emit focusChanged();
        } else {
            m_headerIndex = 0;
            setZone(kZoneButtons, QStringLiteral("Local grid up to header"));
            emit focusChanged();
        }
        return true;
    default:
        return false;
    }
}

bool LocalMediaScreenState::handleSelect()
{
    rebuildLists();
    if (m_zone == kZoneButtons) {
        if (m_headerIndex == -1) {
            logNav(QStringLiteral("[LOCAL_MEDIA] 🔙 Back button selected via Enter/Select key"));
            popScreen();
        } else {
            runHeaderAction(m_headerIndex);
        }
        return true;
    }
    if (m_zone == kZoneNetwork) {
        if (m_networkIndex < 0 || m_networkIndex >= m_shares.size())
            return false;
        openShare(m_shares.at(m_networkIndex));
        return true;
    }
    if (m_zone == kZoneLocal) {
        if (m_localIndex < 0 || m_localIndex >= m_folders.size())
            return false;
        openFolder(m_folders.at(m_localIndex));
        return true;
    }
    return false;
}

void LocalMediaScreenState::handleLongPress()
{
    rebuildLists();
    if (m_zone == kZoneNetwork && m_networkIndex >= 0 && m_networkIndex < m_shares.size())
        showNetworkShareOptions(m_shares.at(m_networkIndex));
    else if (m_zone == kZoneLocal && m_localIndex >= 0 && m_localIndex < m_folders.size())
        showLocalFolderOptions(m_folders.at(m_localIndex));
}

bool LocalMediaScreenState::handleBack()
{
    if (m_zone != kZoneButtons) {
        m_headerIndex = -1;
        setZone(kZoneButtons, QStringLiteral("Back pressed"));
        emit focusChanged();
        logNav(QStringLiteral("[LOCAL_MEDIA] Back pressed in content - moving focus to Header Back Button"));
    } else if (m_headerIndex == -1) {
        logNav(QStringLiteral("[LOCAL_MEDIA] Back pressed at header back button - popping screen"));
        popScreen();
    } else {
        m_headerIndex = -1;
        emit focusChanged();
        logNav(QStringLiteral("[LOCAL_MEDIA] Back pressed in header actions - moving focus to Header Back Button"));
    }
    return true;
}

void LocalMediaScreenState::popScreen()
{
    m_selectHold.cancel();
    if (m_scope)
        m_scope->pop();
    if (m_router && m_router->canPop()) {
        logNav(QStringLiteral("[LOCAL_MEDIA] Popping screen"));
        m_router->pop();
    }
}

// ---- actions -----------------------------------------------------------------------------------

void LocalMediaScreenState::runHeaderAction(int index)
{
    if (index == 0) {
        if (m_picker)
            browseFiles();
        else
            addLocal();
    } else if (index == 1 && !m_picker) {
        showAddNetworkShareDialog();
    } else if (index == 2 && !m_picker) {
        discover();
    }
}

void LocalMediaScreenState::tapBack()
{
    logNav(QStringLiteral("[LOCAL_MEDIA] App bar back tapped"));
    popScreen();
}

void LocalMediaScreenState::tapHeaderAction(int index)
{
    logNav(QStringLiteral("[LOCAL_MEDIA] Header action tapped: %1").arg(index));
    runHeaderAction(index);
}

void LocalMediaScreenState::tapNetworkCard(int index)
{
    rebuildLists();
    if (index < 0 || index >= m_shares.size())
        return;
    m_networkIndex = index;
    setZone(kZoneNetwork, QStringLiteral("Card tapped"));
    emit focusChanged();
    logNav(QStringLiteral("[LOCAL_MEDIA] Network card tapped: ") + m_shares.at(index).name);
    openShare(m_shares.at(index));
}

void LocalMediaScreenState::tapLocalCard(int index)
{
    rebuildLists();
    if (index < 0 || index >= m_folders.size())
        return;
    m_localIndex = index;
    setZone(kZoneLocal, QStringLiteral("Card tapped"));
    emit focusChanged();
    logNav(QStringLiteral("[LOCAL_MEDIA] Local card tapped: ") + m_folders.at(index).name);
    openFolder(m_folders.at(index));
}

void LocalMediaScreenState::pressAndHoldNetworkCard(int index)
{
    if (m_picker || index < 0 || index >= m_shares.size())
        return;
    showNetworkShareOptions(m_shares.at(index));
}

void LocalMediaScreenState::pressAndHoldLocalCard(int index)
{
    if (m_picker || index < 0 || index >= m_folders.size())
        return;
    showLocalFolderOptions(m_folders.at(index));
}

void LocalMediaScreenState::chooseAddMenu(int value)
{
    runHeaderAction(value);
}

void LocalMediaScreenState::addLocal()
{
    logNav(QStringLiteral("[LOCAL_MEDIA] Add Local"));
    detached(chooseWithExplorer(false), QStringLiteral("Choosing a folder"));
}

void LocalMediaScreenState::browseFiles()
{
    logNav(QStringLiteral("[LOCAL_MEDIA] Browse Files"));
    detached(chooseWithExplorer(true), QStringLiteral("Choosing a file"));
}

QCoro::Task<void> LocalMediaScreenState::chooseWithExplorer(bool file)
{
    const std::shared_ptr<bool> mounted = m_mounted;
    QPointer<AppRouter> router = m_router;
    if (!router)
        co_return;
    const QString start = m_deps.startFolder ? m_deps.startFolder() : QDir::homePath();
    QVariantMap extra{{QStringLiteral("initialPath"), start}, {QStringLiteral("isFilePicker"), file}};
    if (file)
        extra.insert(QStringLiteral("allowedExtensions"), allowedExtensionsValue());
    const QVariant result = co_await router->push(QStringLiteral("/file-explorer"), extra);
    if (!*mounted || result.metaType() != QMetaType::fromType<QString>())
        co_return;
    if (file)
        fileChosen(result.toString());
    else
        folderChosen(result.toString());
}

void LocalMediaScreenState::folderChosen(const QString &path)
{
    if (path.isEmpty() || !*m_mounted || !m_deps.local)
        return;
    logNav(QStringLiteral("[LOCAL_MEDIA] Adding folder: ") + path);
    detached(m_deps.local->addFolder(path), QStringLiteral("Adding a folder"));
}

void LocalMediaScreenState::fileChosen(const QString &path)
{
    if (path.isEmpty() || !*m_mounted)
        return;
    if (m_router && m_router->canPop()) {
        if (m_scope)
            m_scope->pop();
        m_router->pop(path);
    }
}

void LocalMediaScreenState::showAddNetworkShareDialog(std::optional<NetworkShare> shareToEdit)
{
    if (!*m_mounted)
        return;
    logNav(shareToEdit ? QStringLiteral("[LOCAL_MEDIA] Edit Connection: ") + shareToEdit->name
                       : QStringLiteral("[LOCAL_MEDIA] Add Network"));
    m_deps.showAddNetworkShare(std::move(shareToEdit));
}

void LocalMediaScreenState::discover()
{
    logNav(QStringLiteral("[LOCAL_MEDIA] Discover"));
    if (m_deps.showDlnaDiscovery)
        m_deps.showDlnaDiscovery();
    else
        notice(kDiscoveryUnavailable);
}

void LocalMediaScreenState::notice(const QString &text)
{
    if (m_snackBar)
        m_snackBar->show(text, SnackBarState::kInfo, kSnackMs);
}

void LocalMediaScreenState::openFolder(const LocalFolder &folder)
{
    if (!m_router)
        return;
    if (!m_picker) {
        logNav(QStringLiteral("[LOCAL_MEDIA] Opening folder: ") + folder.name);
        // Arguments of a coroutine are passed as lvalues: GCC 12 destroys a prvalue argument twice.
        const QString location = AppRouter::pathWithId(u"/local-media/", folder.id);
        const QPointer<AppRouter> router = m_router;
        detached([](QPointer<AppRouter> r, QString where) -> QCoro::Task<void> {
            if (r)
                co_await r->push(where);
        }(router, location),
                 QStringLiteral("Opening a folder"));
        return;
    }
    detached(openFolderForPick(folder.path), QStringLiteral("Picking in a folder"));
}

QCoro::Task<void> LocalMediaScreenState::openFolderForPick(QString path)
{
    const std::shared_ptr<bool> mounted = m_mounted;
    QPointer<AppRouter> router = m_router;
    QVariantMap extra{{QStringLiteral("initialPath"), path},
                      {QStringLiteral("isFilePicker"), true},
                      {QStringLiteral("allowedExtensions"), allowedExtensionsValue()}};
    logNav(QStringLiteral("[LOCAL_MEDIA] Picking a file in: ") + path);
    const QVariant result = co_await router->push(QStringLiteral("/file-explorer"), extra);
    if (!*mounted || !router || result.metaType() != QMetaType::fromType<QString>())
        co_return;
    if (router->canPop()) {
        if (m_scope)
            m_scope->pop();
        router->pop(result);
    }
}

void LocalMediaScreenState::openShare(const NetworkShare &share)
{
    if (!m_router)
        return;
    logNav(QStringLiteral("[LOCAL_MEDIA] Opening network location: ") + share.name);
    detached(openShareAndWait(share.id), QStringLiteral("Opening a network location"));
}

QCoro::Task<void> LocalMediaScreenState::openShareAndWait(QString shareId)
{
    const std::shared_ptr<bool> mounted = m_mounted;
    QPointer<AppRouter> router = m_router;
    const bool picker = m_picker;
    QVariant extra;
    if (picker)
        extra = QVariantMap{{QStringLiteral("isFilePicker"), true},
                            {QStringLiteral("allowedExtensions"), allowedExtensionsValue()}};
    const QVariant result = co_await router->push(AppRouter::pathWithId(u"/network-browser/", shareId), extra);
    if (!*mounted || !router || !result.isValid() || result.isNull())
        co_return;
    // The location closed after a failure: say why here.
    if (result.metaType() == QMetaType::fromType<QVariantMap>()) {
        const QString notice = result.toMap().value(NetworkBrowserScreenState::kNoticeKey).toString();
        if (!notice.isEmpty() && m_snackBar)
            m_snackBar->show(notice, SnackBarState::kError, kSnackMs);
        co_return;
    }
    if (!picker)
        co_return;
    if (router->canPop()) {
        if (m_scope)
            m_scope->pop();
        router->pop(result);
    }
}

void LocalMediaScreenState::showLocalFolderOptions(const LocalFolder &folder)
{
    m_selectHold.cancel();
    const QString id = folder.id;
    m_options->showForLocalFolder(folder, [this, id, mounted = m_mounted](const QString &action) {
        if (!*mounted || !m_deps.local)
            return;
        const auto found = std::find_if(m_folders.cbegin(), m_folders.cend(),
                                        [&](const LocalFolder &f) { return f.id == id; });
        if (action == u"refresh") {
            detached(m_deps.local->refreshFolder(id), QStringLiteral("Refreshing a folder"));
        } else if (action == u"pin") {
            detached(m_deps.local->togglePin(id), QStringLiteral("Pinning a folder"));
        } else if (found == m_folders.cend()) {
            AppLogger::warning(QStringLiteral("[LOCAL_MEDIA] Folder not found: ") + id, LogCategory::Ui, kTag);
        } else if (action == u"rename") {
            m_rename->show(
                found->effectiveName(),
                [this, id, mounted](const QString &name) {
                    if (*mounted && m_deps.local)
                        detached(m_deps.local->renameFolder(id, name), QStringLiteral("Renaming a folder"));
                },
                found->name, QStringLiteral("Rename Folder"), [](std::optional<QString> saved) {
                    if (saved)
                        AppLogger::info(QStringLiteral("[LOCAL_MEDIA] Local folder renamed to: ") + *saved,
                                        LogCategory::Ui, kTag);
                });
        } else if (action == u"info") {
            m_info->showForLocalFolder(*found);
        } else if (action == u"remove") {
            m_confirm = PendingRemoval{false, id, found->effectiveName(), QString()};
            m_confirmButton = 0;
            emit confirmChanged();
        }
    });
}

void LocalMediaScreenState::showNetworkShareOptions(const NetworkShare &share)
{
    m_selectHold.cancel();
    const QString id = share.id;
    const bool keyChanged = m_deps.network && m_deps.network->changedServerKey(id).has_value();
    m_options->showForNetworkShare(share, keyChanged, [this, id, mounted = m_mounted](const QString &action) {
        if (!*mounted || !m_deps.network)
            return;
        const auto found = std::find_if(m_shares.cbegin(), m_shares.cend(),
                                        [&](const NetworkShare &s) { return s.id == id; });
        if (action == u"refresh") {
            detached(m_deps.network->refreshShare(id), QStringLiteral("Refreshing a network location"));
        } else if (action == u"pin") {
            detached(m_deps.network->togglePin(id), QStringLiteral("Pinning a network location"));
        } else if (found == m_shares.cend()) {
            AppLogger::warning(QStringLiteral("[LOCAL_MEDIA] Share not found: ") + id, LogCategory::Ui, kTag);
        } else if (action == u"rename") {
            m_rename->show(
                found->effectiveName(),
                [this, id, mounted](const QString &name) {
                    if (*mounted && m_deps.network)
                        detached(m_deps.network->renameShare(id, name), QStringLiteral("Renaming a network location"));
                },
                found->name, QStringLiteral("Rename Network Location"), [](std::optional<QString> saved) {
                    if (saved)
                        AppLogger::info(QStringLiteral("[LOCAL_MEDIA] Network share renamed to: ") + *saved,
                                        LogCategory::Ui, kTag);
                });
        } else if (action == u"edit") {
            showAddNetworkShareDialog(*found);
        } else if (action == u"acceptKey") {
            // Never silently: the user reads the new key's fingerprint and says yes.
            if (const std::optional<QString> fingerprint = m_deps.network->changedServerKey(id)) {
                m_confirm = PendingRemoval{true, id, found->effectiveName(), *fingerprint};
                m_confirmButton = 0;
                emit confirmChanged();
            }
        } else if (action == u"info") {
            m_info->showForNetworkShare(*found);
        } else if (action == u"remove") {
            m_confirm = PendingRemoval{true, id, found->effectiveName(), QString()};
            m_confirmButton = 0;
            emit confirmChanged();
        }
    });
}

QString LocalMediaScreenState::confirmTitle() const
{
    if (!m_confirm)
        return {};
    if (!m_confirm->fingerprint.isEmpty())
        return QStringLiteral("Accept New Server Key");
    return m_confirm->network ? QStringLiteral("Remove Network Share") : QStringLiteral("Remove Folder");
}

QString LocalMediaScreenState::confirmText() const
{
    if (!m_confirm)
        return {};
    if (!m_confirm->fingerprint.isEmpty())
        return QStringLiteral("The server of \"%1\" now identifies itself with a different key:\n%2\nAccept it only if you "
                              "know the server was reinstalled or its key was replaced; otherwise someone may be posing "
                              "as it.")
            .arg(m_confirm->name, m_confirm->fingerprint);
    return QStringLiteral("Are you sure you want to remove \"%1\" from your library?").arg(m_confirm->name);
}

QString LocalMediaScreenState::confirmLabel() const
{
    return m_confirm && !m_confirm->fingerprint.isEmpty() ? QStringLiteral("Accept Key") : QStringLiteral("Remove");
}

bool LocalMediaScreenState::confirmKeyPressed(int key, bool autoRepeat)
{
    if (!m_confirm)
        return false;
    if (autoRepeat)
        return true;
    if (KeyboardUtils::isBackKey(key)) {
        answerConfirm(false);
    } else if (key == Qt::Key_Left || key == Qt::Key_Right) {
        const int next = key == Qt::Key_Left ? 0 : 1;
        if (next != m_confirmButton) {
            m_confirmButton = next;
            emit confirmChanged();
        }
    } else if (KeyboardUtils::isSelectKey(key)) {
        answerConfirm(m_confirmButton == 1);
    }
    return true;
}

void LocalMediaScreenState::answerConfirm(bool remove)
{
    if (!m_confirm)
        return;
    const PendingRemoval removal = *m_confirm;
    m_confirm.reset();
    emit confirmChanged();
    emit focusRestoreRequested();
    if (!remove)
        return;
    if (!removal.fingerprint.isEmpty()) {
        const bool accepted = m_deps.network && m_deps.network->acceptServerKey(removal.id, removal.fingerprint);
        if (m_snackBar)
            m_snackBar->show(accepted ? QStringLiteral("New server key accepted for \"%1\"").arg(removal.name)
                                      : QStringLiteral("The server key could not be accepted; open the location again"),
                             accepted ? SnackBarState::kInfo : SnackBarState::kError, kSnackMs);
        return;
    }
    if (removal.network && m_deps.network)
        detached(m_deps.network->removeShare(removal.id), QStringLiteral("Removing a network location"));
    else if (!removal.network && m_deps.local)
        detached(m_deps.local->removeFolder(removal.id), QStringLiteral("Removing a folder"));
}

void LocalMediaScreenState::detached(QCoro::Task<void> task, const QString &what)
{
    [](QCoro::Task<void> task, QString what) -> QCoro::Task<void> {
        try {
            co_await task;
        } catch (const std::exception &e) {
            logFailure(what, &e);
        } catch (...) {
            logFailure(what, nullptr);
        }
    }(std::move(task), what);
}

// ---- scrolling ---------------------------------------------------------------------------------

QVariant LocalMediaScreenState::scrollTarget(const QString &zone, int index, qreal offset, qreal viewportHeight,
                                             qreal maxOffset) const
{
    const int c = columns();
    const qreal pitch = m_layout.rowPitch();
    const int row = index / c;
    const qsizetype m = m_shares.size();
    const qreal networkBlock = m == 0 ? 0 : std::ceil(qreal(m) / c) * pitch + 32 + 24;
    const qreal y = zone == kZoneNetwork ? row * pitch + 16 : networkBlock + 16 + 20 + 12 + row * pitch;
    const qreal top = std::clamp<qreal>(y - 20, 0, std::max<qreal>(0, maxOffset));
    const qreal bottom = std::clamp<qreal>(y + pitch - viewportHeight + 40, 0, std::max<qreal>(0, maxOffset));
    if (offset > top)
        return top;
    if (offset < bottom)
        return bottom;
    return {};
}
