/*
 * Builds the hub's state object from its services and keeps it in step with them until the view
 * goes away. The constructor fills the dependencies left empty, creates the dialogs and connects
 * both notifiers to rebuildLists, which copies their entries into m_shares and m_folders,
 * announces the content and then repairs the highlight. The focus scope is registered later, in
 * init, because its id needs the final picker flag. dispose ends the page's life by clearing the
 * shared m_mounted flag, which coroutines check after a wait.
 */
#include "presentation/screens/media/local_media_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/utils/media/grid_move.h"
#include "presentation/behaviours/event_loop_one_shot.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/media/local_media_notifier.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/media/local_media_log.h"
#include "presentation/screens/media/picker_extensions.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/media/add_network_share_dialog_state.h"
#include "presentation/widgets/media/dlna_discovery_dialog_state.h"
#include "presentation/widgets/media/folder_info_dialog_state.h"
#include "presentation/widgets/media/folder_options_overlay_state.h"
#include "presentation/widgets/media/rename_folder_dialog_state.h"

#include <QTimer>
#include <QVariantMap>

#include <algorithm>

// The hub's services and its life with the view, the picker mode, and the two lists it shows.
// The rest is in local_media_screen_state_<concern>.cpp.

using namespace LocalMediaLog;

namespace {

// Takes the list by value, so the notifier's own state keeps its order. The partition is stable:
// a, b (pinned), c, d (pinned) becomes b, d, a, c.
template <typename T>
QList<T> pinnedFirst(QList<T> list)
{
    std::stable_partition(list.begin(), list.end(), [](const T &entry) { return entry.isPinned; });
    return list;
}

// An empty section shows the bare title; three folders give "Local Folders (3)".
QString sectionTitle(const QString &title, qsizetype count)
{
    return count > 0 ? QStringLiteral("%1 (%2)").arg(title).arg(count) : title;
}

} // namespace

// Without services every pointer stays null, and the hub then shows empty lists. The functions are
// left unset here for the constructor to fill.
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

// The hold timer's callback looks up m_deps.oneShot through this when it is called, not here, so
// the default set in the body below still reaches it.
LocalMediaScreenState::LocalMediaScreenState(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_selectHold([this](int ms, std::function<void()> fire) { return m_deps.oneShot(ms, std::move(fire)); },
                   [this] {
                       // A hold that fires after dispose must not open anything.
                       if (*m_mounted)
                           handleLongPress();
                   },
                   kSelectHoldMs)
{
    // Must come before the snack bar is created, which is handed this function.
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
    // Stays unset when there is no discovery service; discover() tests for that and shows a notice
    // instead.
    if (!m_deps.showDlnaDiscovery && m_deps.discovery)
        m_deps.showDlnaDiscovery = [this] { m_discovery->show(); };
    m_addShare = new AddNetworkShareDialogState(m_deps.network, m_deps.registerFocusScope, this);
    // From here on showAddNetworkShare is set, and showAddNetworkShareDialog calls it without a
    // check.
    if (!m_deps.showAddNetworkShare)
        m_deps.showAddNetworkShare = [this](std::optional<NetworkShare> share) { m_addShare->show(std::move(share)); };
    for (QObject *dialog : {static_cast<QObject *>(m_options), static_cast<QObject *>(m_info),
                            static_cast<QObject *>(m_rename), static_cast<QObject *>(m_discovery),
                            static_cast<QObject *>(m_addShare)}) {
        // The five dialogs are different classes reached as QObject, so the signal is connected by
        // its text. A misspelt or renamed signal would still compile and fail only at run time.
        connect(dialog, SIGNAL(openChanged()), this, SIGNAL(focusRestoreRequested()));
    }
    if (m_deps.local)
        connect(m_deps.local, &LocalMediaNotifier::stateChanged, this, &LocalMediaScreenState::rebuildLists);
    if (m_deps.network)
        connect(m_deps.network, &NetworkMediaNotifier::stateChanged, this, &LocalMediaScreenState::rebuildLists);
    // The notifiers may have been loaded before this page existed, so the first lists are taken
    // without waiting for a stateChanged.
    rebuildLists();
    // The scope's name depends on the picker flag, which QML sets after construction.
    QTimer::singleShot(0, this, [this] { init(); });
}

LocalMediaScreenState::~LocalMediaScreenState()
{
    // Does nothing if the view has already disposed the page; otherwise it clears m_mounted for
    // coroutines that outlive the object.
    dispose();
}

// Reached from the constructor's zero timer or from setMainFocusItem, whichever comes first; later
// calls do nothing, and neither does a first call after dispose.
void LocalMediaScreenState::init()
{
    if (m_initialized || !*m_mounted)
        return;
    m_initialized = true;
    if (m_deps.registerFocusScope) {
        // The id is read once, here, so isFilePicker has to be set before this runs.
        m_scope = std::make_unique<FocusScopeRegistration>(scopeId());
        m_scope->setNavigationOverride([this](NavDirection direction) { return handleNavigation(direction); });
        m_scope->setSelectHandler([this] { return handleSelect(); });
        m_scope->setBackHandler([this] { return handleBack(); });
    }
    logNav(QStringLiteral("[LOCAL_MEDIA] Screen initialized with focus tracking (Picker: %1)")
               .arg(m_picker ? QStringLiteral("true") : QStringLiteral("false")));
}

// Safe to repeat: the second call stops at the flag. The flag is cleared first, so whatever the
// steps below set off already sees the page as gone.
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
    // The scope's handlers capture this, so the registration is given up with the page. Later uses
    // of m_scope test it for null.
    m_scope.reset();
}

AppRouter *LocalMediaScreenState::router() const
{
    return m_router;
}

// Replaces the router taken from the services. A coroutine already waiting keeps the router it
// started with.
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
    // Picker mode has a single header action, so an index of 1 or 2 falls back to 0, while -1
    // (back) is kept.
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
    // The parsed forms are compared, so setting an equal list again sends no signal.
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
    // The suffix comes from this object's address, so it does not change during the object's life,
    // and a picker opened above the hub does not use the hub's own id.
    return kPickerScopePrefix + QString::number(quintptr(this) % 1000000007ULL);
}

// ---- content -----------------------------------------------------------------------------------

void LocalMediaScreenState::rebuildLists()
{
    // A missing notifier counts as an empty list. The cards' positions in these two lists are the
    // indexes used by the highlight and the taps.
    m_shares = m_deps.network ? pinnedFirst(m_deps.network->state().shares) : QList<NetworkShare>();
    m_folders = m_deps.local ? pinnedFirst(m_deps.local->state().folders) : QList<LocalFolder>();
    // Sent before the highlight is repaired, so the view has the new cards when focusChanged names
    // one of them. A handler of this signal can still see an index past the end of a shortened
    // list.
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
    // Needs at least one entry, as std::clamp is undefined when the upper bound is below the
    // lower. The zone changes below ensure this by leaving a grid that is empty. With the
    // highlight on index 4 and four cards left, the result is 3.
    const auto clampIn = [](int index, qsizetype count) { return std::clamp(index, 0, int(count) - 1); };
    if (m_zone == kZoneNetwork && m_shares.isEmpty()) {
        m_zone = m_folders.isEmpty() ? kZoneButtons : kZoneLocal;
    } else if (m_zone == kZoneLocal && m_folders.isEmpty()) {
        m_zone = m_shares.isEmpty() ? kZoneButtons : kZoneNetwork;
        // Coming from the local grid, the old network index is replaced by the start of the last
        // row. In the other direction the stored local index is kept and only clamped.
        if (m_zone == kZoneNetwork)
            m_networkIndex = GridMove::lastRowStart(int(m_shares.size()), columns());
    }
    // Only a highlight that has just been moved to the header starts at 0; one that was already
    // there keeps its index.
    if (m_zone == kZoneButtons && zone != kZoneButtons)
        m_headerIndex = 0;
    if (m_zone == kZoneNetwork)
        m_networkIndex = clampIn(m_networkIndex, m_shares.size());
    else if (m_zone == kZoneLocal)
        m_localIndex = clampIn(m_localIndex, m_folders.size());
    // Most rebuilds leave the highlight where it was, and then neither the log line nor the signal
    // is wanted.
    if (m_zone == zone && m_networkIndex == network && m_localIndex == local && m_headerIndex == header)
        return;
    logFocus(QStringLiteral("[LOCAL_MEDIA] Highlight kept on a card after the list changed: %1").arg(m_zone));
    emit focusChanged();
}

// One loading source is enough, so the hub can report loading while the other source's cards are
// already listed.
bool LocalMediaScreenState::isLoading() const
{
    return (m_deps.local && m_deps.local->state().isLoading) || (m_deps.network && m_deps.network->isLoading());
}

bool LocalMediaScreenState::isEmpty() const
{
    return m_shares.isEmpty() && m_folders.isEmpty();
}

// Keeps the order of m_shares: the view passes a card's position back to tapNetworkCard, which
// uses it as an index into that list.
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

// Follows the order of m_folders for the same reason; a folder with 12 videos gets the subtitle
// "12 videos".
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

QString LocalMediaScreenState::networkHeader() const
{
    return sectionTitle(QStringLiteral("Network Locations"), m_shares.size());
}

QString LocalMediaScreenState::localHeader() const
{
    return sectionTitle(QStringLiteral("Local Folders"), m_folders.size());
}

// The position in this list is the index given to runHeaderAction, and lastHeaderIndex holds its
// last position (0 or 2). A change to the entries has to be made in all three.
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

// Has the same order as the normal header actions, since chooseAddMenu passes its value straight
// to runHeaderAction.
QVariantList LocalMediaScreenState::addMenu() const
{
    return {
        QVariantMap{{QStringLiteral("label"), QStringLiteral("Add Local Folder")}, {QStringLiteral("icon"), QStringLiteral("folder")}},
        QVariantMap{{QStringLiteral("label"), QStringLiteral("Add Network Location")}, {QStringLiteral("icon"), QStringLiteral("lan")}},
        QVariantMap{{QStringLiteral("label"), QStringLiteral("Discover Devices")}, {QStringLiteral("icon"), QStringLiteral("cast")}},
    };
}

void LocalMediaScreenState::setMainFocusItem(QQuickItem *item)
{
    // The view may hand over its key item before the constructor's timer has fired; without this
    // call there would be no scope to give it to.
    init();
    if (m_scope)
        m_scope->setMainFocusNode(item);
}

void LocalMediaScreenState::notice(const QString &text)
{
    if (m_snackBar)
        m_snackBar->show(text, SnackBarState::kInfo, kSnackMs);
}

void LocalMediaScreenState::detached(QCoro::Task<void> task, const QString &what)
{
    // The handler holds its own copy of the text, since the task can fail long after this call has
    // returned. It does not use this, so a failure is still logged when the page is gone.
    Guarded::detach(std::move(task), [what](const std::exception *error) { logFailure(what, error); });
}
