/*
 * Carries out the header's actions and card taps, mostly by pushing a page on the router and
 * waiting in a coroutine for what it returns. These coroutines are started through detached, so
 * the caller goes on at once and a failure ends in the log. A coroutine that uses the page after
 * its wait holds a copy of the shared m_mounted flag and tests it first, because the page may be
 * disposed or deleted meanwhile. In picker mode the chosen file is passed on by popping this page
 * with it as the result.
 */
#include "presentation/screens/media/local_media_screen_state.h"

#include "presentation/mixins/focus_scope/focus_scope_registration.h"
#include "presentation/providers/media/local_media_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/media/local_media_log.h"
#include "presentation/screens/media/network_browser_screen_state.h"
#include "presentation/widgets/common/snack_bar_state.h"

#include <QDir>
#include <QVariantMap>

// The header's actions (add a folder or a location, discover, browse files in picker mode) and
// opening a folder or a location, with what the pages opened return.

using namespace LocalMediaLog;

// Other indexes do nothing, including -1 (back), and so do 1 and 2 in picker mode, where only
// "Browse Files" exists.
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
    // Takes the notifiers' current entries first, so the range check and the share opened below
    // rest on the same list.
    rebuildLists();
    if (index < 0 || index >= m_shares.size())
        return;
    m_networkIndex = index;
    setZone(kZoneNetwork, QStringLiteral("Card tapped"));
    // A tap on another card of the same grid changes the index but not the zone, so the change is
    // announced here as well.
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

// Opens the options without moving the highlight to the card.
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

// Pushes the file explorer and hands its result to fileChosen or folderChosen. Does nothing
// without a router.
QCoro::Task<void> LocalMediaScreenState::chooseWithExplorer(bool file)
{
    // The copy keeps the flag itself alive, so it can be read after the wait even if this object
    // has been deleted.
    const std::shared_ptr<bool> mounted = m_mounted;
    QPointer<AppRouter> router = m_router;
    if (!router)
        co_return;
    QVariantMap extra{{QStringLiteral("isFilePicker"), file}};
    // A file is looked for from the start folder; a folder is chosen from the places (Home, the
    // mounted volumes, the root).
    if (file) {
        extra.insert(QStringLiteral("initialPath"), m_deps.startFolder ? m_deps.startFolder() : QDir::homePath());
        extra.insert(QStringLiteral("allowedExtensions"), allowedExtensionsValue());
    }
    const QVariant result = co_await router->push(QStringLiteral("/file-explorer"), extra);
    // The flag is tested before any member is used. Only a real string counts as a choice; an
    // explorer left without one returns no string and ends here.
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
    // Nothing is put into m_folders here: the cards come from the notifier's state, which
    // rebuildLists reads on stateChanged.
    detached(m_deps.local->addFolder(path), QStringLiteral("Adding a folder"));
}

void LocalMediaScreenState::fileChosen(const QString &path)
{
    if (path.isEmpty() || !*m_mounted)
        return;
    if (m_router && m_router->canPop()) {
        // The scope goes before the route, because popping the route may dispose the page and with
        // it m_scope.
        if (m_scope)
            m_scope->pop();
        m_router->pop(path);
    }
}

void LocalMediaScreenState::showAddNetworkShareDialog(std::optional<NetworkShare> shareToEdit)
{
    if (!*m_mounted)
        return;
    // The name has to be logged before the share is moved into the dialog call below.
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

// Outside picker mode the folder's own page is opened by id and its result is ignored. In picker
// mode the explorer opens on the folder's path, and the file chosen there becomes this page's
// result.
void LocalMediaScreenState::openFolder(const LocalFolder &folder)
{
    if (!m_router)
        return;
    if (!m_picker) {
        logNav(QStringLiteral("[LOCAL_MEDIA] Opening folder: ") + folder.name);
        // Arguments of a coroutine are passed as lvalues: GCC 12 destroys a prvalue argument twice.
        const QString location = AppRouter::pathWithId(u"/local-media/", folder.id);
        const QPointer<AppRouter> router = m_router;
        // Router and location are parameters, not captures: parameters are copied into the
        // coroutine, while captures would be gone with the lambda object at the end of this
        // statement. The page itself is not used, so no m_mounted test is needed.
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
    // The router is not tested here: openFolder has just done so, and the task runs up to this
    // push as soon as it is called.
    const QVariant result = co_await router->push(QStringLiteral("/file-explorer"), extra);
    // The router is held by a QPointer and tested again, as it can be destroyed during the wait. A
    // result that is not a string leaves the picker open for another choice.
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
    // Only the id goes into the coroutine, as a copy. The share is a reference into m_shares,
    // which a rebuild can replace while the location is open.
    detached(openShareAndWait(share.id), QStringLiteral("Opening a network location"));
}

QCoro::Task<void> LocalMediaScreenState::openShareAndWait(QString shareId)
{
    const std::shared_ptr<bool> mounted = m_mounted;
    QPointer<AppRouter> router = m_router;
    // Read before the wait, so the result is treated by the mode in which the location was opened.
    const bool picker = m_picker;
    QVariant extra;
    if (picker)
        extra = QVariantMap{{QStringLiteral("isFilePicker"), true},
                            {QStringLiteral("allowedExtensions"), allowedExtensionsValue()}};
    const QVariant result = co_await router->push(AppRouter::pathWithId(u"/network-browser/", shareId), extra);
    // An invalid or null result means the location was closed with nothing to report or pass on.
    if (!*mounted || !router || !result.isValid() || result.isNull())
        co_return;
    // The location closed after a failure: say why here.
    if (result.metaType() == QMetaType::fromType<QVariantMap>()) {
        // This test comes before the one for picker mode, so a failure is shown in both modes and
        // its map is never returned as a chosen file. The snack bar is called directly because
        // notice() would show the text as information, not as an error.
        const QString notice = result.toMap().value(NetworkBrowserScreenState::kNoticeKey).toString();
        if (!notice.isEmpty() && m_snackBar)
            m_snackBar->show(notice, SnackBarState::kError, kSnackMs);
        co_return;
    }
    // When merely browsing, other results are dropped and the hub stays open.
    if (!picker)
        co_return;
    if (router->canPop()) {
        if (m_scope)
            m_scope->pop();
        router->pop(result);
    }
}
