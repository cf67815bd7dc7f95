/*
 * Turns a local folder or a network share into a list of labelled rows and holds them for an
 * information dialog. The two showFor methods build the rows and pass them to show(), which stores
 * them with a title and opens the dialog; rowsForView() converts them for the view. The rows are a
 * snapshot, so later changes to the folder or share appear only after another show call. Keys
 * scroll or close the dialog, and copying goes through a replaceable clipboard function.
 */
#include "presentation/widgets/media/folder_info_dialog_state.h"

#include "core/models/local_media.h"
#include "core/models/network_share.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/widgets/common/snack_bar_state.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>
#include <QVariantMap>

namespace {
FolderPropertyItem row(const QString &icon, const QString &label, const QString &value, bool copyable = false,
                       const QString &valueColor = {})
{
    FolderPropertyItem item;
    item.icon = icon;
    item.label = label;
    item.value = value;
    item.copyable = copyable;
    item.valueColor = valueColor;
    return item;
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

// The default clipboard function, used when the constructor is given none.
void systemClipboard(const QString &text)
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

struct StatusLook {
    QString text;
    QString color;
};

// Maps a connection status to the text and colour of its row. The switch has no default label, so
// a compiler can warn when a new status is not handled; such a value would read "Disconnected".
StatusLook statusLook(NetworkConnectionStatus status)
{
    switch (status) {
    case NetworkConnectionStatus::Connecting:
        return {QStringLiteral("Connecting..."), QStringLiteral("#FF9800")};
    case NetworkConnectionStatus::Connected:
        return {QStringLiteral("Connected"), QStringLiteral("#4CAF50")};
    case NetworkConnectionStatus::Error:
        return {QStringLiteral("Error"), QStringLiteral("#F44336")};
    case NetworkConnectionStatus::Disconnected:
        break;
    }
    return {QStringLiteral("Disconnected"), QStringLiteral("#9E9E9E")};
}
} // namespace

// An empty clipboard function is replaced by the system one, which lets copyToClipboard() call it
// without a check. The snack bar may be null.
FolderInfoDialogState::FolderInfoDialogState(SnackBarState *snackBar, Clipboard clipboard, QObject *parent)
    : QObject(parent)
    , m_snackBar(snackBar)
    , m_clipboard(clipboard ? std::move(clipboard) : Clipboard(systemClipboard))
{
}

// The fixed US English locale keeps month names and AM/PM independent of the system language,
// while the time itself is converted to the local zone: 15:05 local time reads "3:05 PM". The
// quotes keep "at" literal; otherwise its letters could be read as format codes.
QString FolderInfoDialogState::formatDate(const QDateTime &dateTime)
{
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(dateTime.toLocalTime(), QStringLiteral("MMM d, yyyy 'at' h:mm AP"));
}

// The order of the appends is the order of the rows. Without a display name the first two rows
// both show the folder name. Only the path is marked copyable.
QList<FolderPropertyItem> FolderInfoDialogState::rowsForLocalFolder(const LocalFolder &folder)
{
    QList<FolderPropertyItem> rows;
    rows.append(row(QStringLiteral("label"), QStringLiteral("Display Name"), folder.displayName.value_or(folder.name)));
    rows.append(row(QStringLiteral("folder"), QStringLiteral("Folder Name"), folder.name));
    rows.append(row(QStringLiteral("link"), QStringLiteral("Path"), folder.path, true));
    // Only a count of exactly 1 takes the singular: "1 video", but "0 videos" and "2 videos".
    rows.append(row(QStringLiteral("movie"), QStringLiteral("Videos"),
                 QString::number(folder.videoCount)
                     + (folder.videoCount == 1 ? QStringLiteral(" video") : QStringLiteral(" videos"))));
    if (folder.lastScanned)
        rows.append(row(QStringLiteral("update"), QStringLiteral("Last Scanned"), formatDate(folder.lastScanned->dateTime)));
    rows.append(row(QStringLiteral("pin_outline"), QStringLiteral("Pinned"), yesNo(folder.isPinned)));
    return rows;
}

// Rows for the path, user name, error and the two times appear only when the share has a value for
// them, so the number of rows varies and a row's position does not identify it.
QList<FolderPropertyItem> FolderInfoDialogState::rowsForNetworkShare(const NetworkShare &share)
{
    QList<FolderPropertyItem> rows;
    rows.append(row(QStringLiteral("label"), QStringLiteral("Display Name"), share.displayName.value_or(share.name)));
    rows.append(row(QStringLiteral("folder"), QStringLiteral("Share Name"), share.name));
    rows.append(row(QStringLiteral("link"), QStringLiteral("URI"), share.displayUri(), true));
    rows.append(row(QStringLiteral("lan"), QStringLiteral("Protocol"), NetworkProtocols::displayName(share.protocol)));
    // The port is appended even when it is the protocol's usual one: host "nas" with port 445
    // gives "nas:445".
    rows.append(row(QStringLiteral("computer"), QStringLiteral("Host"), share.host + u':' + QString::number(share.port)));
    if (!share.path.isEmpty())
        rows.append(row(QStringLiteral("folder_open"), QStringLiteral("Path"), share.path));
    if (share.username && !share.username->isEmpty())
        rows.append(row(QStringLiteral("person"), QStringLiteral("Username"), *share.username));
    const StatusLook status = statusLook(share.status);
    rows.append(row(QStringLiteral("dot"), QStringLiteral("Status"), status.text, false, status.color));
    // Depends on the message alone, not on the status, so it can appear beside any status text.
    if (share.errorMessage && !share.errorMessage->isEmpty())
        rows.append(row(QStringLiteral("error"), QStringLiteral("Error"), *share.errorMessage, false, QStringLiteral("#F44336")));
    if (share.lastAccessed)
        rows.append(row(QStringLiteral("schedule"), QStringLiteral("Last Accessed"), formatDate(share.lastAccessed->dateTime)));
    if (share.lastScanned)
        rows.append(row(QStringLiteral("update"), QStringLiteral("Last Scanned"), formatDate(share.lastScanned->dateTime)));
    rows.append(row(QStringLiteral("pin_outline"), QStringLiteral("Pinned"), yesNo(share.isPinned)));
    // Shows only whether the password is remembered, not the password.
    rows.append(row(QStringLiteral("key"), QStringLiteral("Remember Password"), yesNo(share.rememberPassword)));
    return rows;
}

void FolderInfoDialogState::showForLocalFolder(const LocalFolder &folder)
{
    show(QStringLiteral("Folder Info"), rowsForLocalFolder(folder));
}

void FolderInfoDialogState::showForNetworkShare(const NetworkShare &share)
{
    show(QStringLiteral("Network Share Info"), rowsForNetworkShare(share));
}

// Content is announced before opening, so the view has the new rows when it appears. If the dialog
// is already open, the rows are swapped in place and openChanged() is not emitted.
void FolderInfoDialogState::show(const QString &title, QList<FolderPropertyItem> rows)
{
    m_title = title;
    m_rows = std::move(rows);
    emit contentChanged();
    if (!m_open) {
        m_open = true;
        emit openChanged();
    }
}

QVariantList FolderInfoDialogState::rowsForView() const
{
    QVariantList list;
    for (const FolderPropertyItem &row : m_rows) {
        // These key strings are the names the view reads, so renaming one means changing the view
        // as well.
        list.append(QVariantMap{{QStringLiteral("icon"), row.icon},
                                {QStringLiteral("label"), row.label},
                                {QStringLiteral("value"), row.value},
                                {QStringLiteral("copyable"), row.copyable},
                                {QStringLiteral("valueColor"), row.valueColor}});
    }
    return list;
}

bool FolderInfoDialogState::keyPressed(int key, bool autoRepeat)
{
    if (!m_open)
        return false;
    // Repeats are left unhandled: a held arrow scrolls one step, and a select key still held from
    // opening the dialog does not close it.
    if (autoRepeat)
        return false;
    // Select closes the dialog just as back does; no row takes part in key handling.
    if (KeyboardUtils::isBackKey(key) || KeyboardUtils::isSelectKey(key)) {
        close();
        return true;
    }
    // The view receives a signed distance, the step as it is for Down and negated for Up; limiting
    // it to the content is not done here.
    if (key == Qt::Key_Down) {
        emit scrollBy(kScrollStep);
        return true;
    }
    if (key == Qt::Key_Up) {
        emit scrollBy(-kScrollStep);
        return true;
    }
    return false;
}

// The message follows every call, as the clipboard function's outcome is not checked.
void FolderInfoDialogState::copyToClipboard(const QString &value)
{
    m_clipboard(value);
    if (m_snackBar)
        m_snackBar->show(QStringLiteral("Copied to clipboard"), SnackBarState::kInfo, kCopiedSnackMs);
}

// Closing twice emits one signal. The title and rows stay until the next show(), so a view can
// still draw them while it disappears.
void FolderInfoDialogState::close()
{
    if (!m_open)
        return;
    m_open = false;
    emit openChanged();
}
