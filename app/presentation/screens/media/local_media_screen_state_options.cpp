/*
 * Opens the options sheet for a folder or share and carries out the chosen action, either directly
 * through a notifier or by way of a rename, info or confirmation dialog. The callbacks run later,
 * so they keep the entry's id and look it up again in the current list. Removal and acceptance of
 * a server key share one pending question, m_confirm; the confirm methods word it, read its keys
 * and finally act on it through answerConfirm.
 */
#include "presentation/screens/media/local_media_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/providers/media/local_media_notifier.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "presentation/screens/media/local_media_log.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/media/folder_info_dialog_state.h"
#include "presentation/widgets/media/folder_options_overlay_state.h"
#include "presentation/widgets/media/rename_folder_dialog_state.h"

#include <algorithm>

// Managing an entry: the options sheet of a folder or a location, its rename and info dialogs,
// and the confirmation of a removal or of a changed server key.

using namespace LocalMediaLog;

void LocalMediaScreenState::showLocalFolderOptions(const LocalFolder &folder)
{
    // The sheet takes over the keys, so the hold that may have opened it must not end as a tap on
    // the card.
    m_selectHold.cancel();
    const QString id = folder.id;
    m_options->showForLocalFolder(folder, [this, id, mounted = m_mounted](const QString &action) {
        // The sheet may answer after this screen has been disposed, so the mounted flag, captured
        // on its own, is tested before a member is touched.
        if (!*mounted || !m_deps.local)
            return;
        const auto found = std::find_if(m_folders.cbegin(), m_folders.cend(),
                                        [&](const LocalFolder &f) { return f.id == id; });
        // Refresh and pin need only the id and run even if the entry has left the list. The later
        // actions read the entry itself, so they come after the not-found check.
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
                    // The rename dialog stays open for a while, so its callback tests the flag and
                    // the notifier again instead of relying on the check made when the sheet
                    // answered.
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
            // An empty fingerprint marks this as a removal rather than a key question, and the
            // leading false sends it to the local notifier.
            m_confirm = PendingRemoval{false, id, found->effectiveName(), QString()};
            // Button 0 declines, so pressing Select at once removes nothing.
            m_confirmButton = 0;
            emit confirmChanged();
        }
    });
}

void LocalMediaScreenState::showNetworkShareOptions(const NetworkShare &share)
{
    m_selectHold.cancel();
    const QString id = share.id;
    // Read when the sheet opens, so the sheet can take a changed key into account in what it
    // offers.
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
    // The fingerprint is tested before the network flag because a key question also has that flag
    // set and would otherwise be titled as a removal.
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

// While a question is pending it takes every key, including those it has no use for, so nothing
// reaches the hub behind it. It returns false only when nothing is pending.
bool LocalMediaScreenState::confirmKeyPressed(int key, bool autoRepeat)
{
    if (!m_confirm)
        return false;
    // Repeats are swallowed so that a Select still held from the options sheet can't answer the
    // question.
    if (autoRepeat)
        return true;
    if (KeyboardUtils::isBackKey(key)) {
        answerConfirm(false);
    } else if (key == Qt::Key_Left || key == Qt::Key_Right) {
        // Left picks 0 and Right picks 1 without wrapping; pressing towards the button already
        // chosen emits nothing.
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
    // Copied before the reset, which destroys the original. Clearing first also means a second
    // answer finds nothing pending and returns.
    const PendingRemoval removal = *m_confirm;
    m_confirm.reset();
    emit confirmChanged();
    // Focus goes back to the hub whether the answer was yes or no.
    emit focusRestoreRequested();
    if (!remove)
        return;
    if (!removal.fingerprint.isEmpty()) {
        // Passes on the very fingerprint the user was shown, so the consent is tied to that key
        // and not to whichever one the server presents by now.
        const bool accepted = m_deps.network && m_deps.network->acceptServerKey(removal.id, removal.fingerprint);
        if (m_snackBar)
            m_snackBar->show(accepted ? QStringLiteral("New server key accepted for \"%1\"").arg(removal.name)
                                      : QStringLiteral("The server key could not be accepted; open the location again"),
                             accepted ? SnackBarState::kInfo : SnackBarState::kError, kSnackMs);
        // This return is essential: a key question carries the network flag, so falling through
        // would remove the share whose key was just accepted.
        return;
    }
    if (removal.network && m_deps.network)
        detached(m_deps.network->removeShare(removal.id), QStringLiteral("Removing a network location"));
    else if (!removal.network && m_deps.local)
        detached(m_deps.local->removeFolder(removal.id), QStringLiteral("Removing a folder"));
}
