/*
 * Lets the user browse one network share as a grid of cards, opening folders, playing videos or,
 * as a picker, handing a chosen file back to the opener. The shared NetworkMediaNotifier holds the
 * connection and listing; its changes reach onStateChanged, which refills the list model after
 * filtering by extension and search text. Because that notifier may be serving another share,
 * reads of its listing pass through ownsConnection(). Keys move a focus made of a zone and a
 * selected index. Longer work runs as detached coroutines, which hold a copy of the mounted flag
 * and test it after waiting, before they use the screen again.
 */
#include "presentation/screens/media/network_browser_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/services/focus/key_time.h"
#include "core/services/focus/monotonic_clock.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "core/utils/media/grid_move.h"
#include "core/utils/media/media_format.h"
#include "presentation/behaviours/select_hold.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "presentation/providers/media/network_metadata_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/media/picker_extensions.h"
#include "presentation/widgets/common/snack_bar_state.h"

#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {
const QString kBrowserTag = QStringLiteral("NetworkBrowserScreen");

void logBrowser(const QString &message, LogCategory category = LogCategory::Navigation)
{
    AppLogger::info(QStringLiteral("[NETWORK_BROWSER] ") + message, category, kBrowserTag);
}

// Keeps exceptions from escaping into Qt's event handling, which isn't built to carry them. A
// failure is logged and reported as false, so to the caller it looks like a key that was not
// handled.
template <typename F>
bool guardedBrowserCall(const char *what, F &&f)
{
    try {
        return f();
    } catch (...) {
        AppLogger::error(QStringLiteral("[NETWORK_BROWSER] %1 failed: %2")
                             .arg(QLatin1String(what), exceptionText(std::current_exception())),
                         LogCategory::Ui, kBrowserTag);
    }
    return false;
}

bool isArrowKey(int key)
{
    return KeyboardUtils::isUpKey(key) || KeyboardUtils::isDownKey(key) || KeyboardUtils::isLeftKey(key)
        || KeyboardUtils::isRightKey(key);
}
} // namespace

// ---- displayed list ----------------------------------------------------------------------------

NetworkFileListModel::NetworkFileListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int NetworkFileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

// Rows count only the shown entries, and m_rows maps each to its place in the full listing. The
// pointer leads into m_files and ends with the next reset, so code that waits must copy the file
// first.
const NetworkFile *NetworkFileListModel::fileAt(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return nullptr;
    return &m_files.at(m_rows[size_t(row)]);
}

QString NetworkFileListModel::keyAt(int row) const
{
    return row >= 0 && row < m_keys.size() ? m_keys.at(row) : QString();
}

// Only the name is lowered here, so the query and the endings must already be in lower case.
// Folders skip the extension test, or a picker could not descend into them, but they still have to
// match the query. With the ending ".mkv", "Film.MKV" passes and "notes.txt" does not.
bool NetworkFileListModel::isShown(const NetworkFile &file, const std::optional<QStringList> &extensions, const QString &query)
{
    const QString lower = file.name.toLower();
    if (extensions && !file.isDirectory) {
        const bool allowed = std::any_of(extensions->cbegin(), extensions->cend(),
                                         [&](const QString &ending) { return lower.endsWith(ending); });
        if (!allowed)
            return false;
    }
    return query.isEmpty() || lower.contains(query);
}

// Rebuilds the row tables together so that they stay in step. For a folder, a text file and a
// video, with only the video's ending allowed, m_rows becomes {0, 2}, m_keys holds an empty string
// and the video's key, and m_rowOfKey sends that key to row 1.
void NetworkFileListModel::reset(const QList<NetworkFile> &files, const QString &shareId,
                                 const std::optional<QStringList> &extensions, const QString &query)
{
    beginResetModel();
    m_files = files;
    m_rows.clear();
    m_keys.clear();
    m_rowOfKey.clear();
    for (int i = 0; i < int(files.size()); ++i) {
        const NetworkFile &file = files.at(i);
        if (!isShown(file, extensions, query))
            continue;
        const int row = int(m_rows.size());
        m_rows.push_back(i);
        if (!file.isDirectory && file.isVideo()) {
            const QString key = NetworkMetadataNotifier::getCacheKey(shareId, file);
            m_keys.append(key);
            m_rowOfKey.insert(key, row);
        } else {
            // The empty key keeps m_keys as long as m_rows and marks the row as having no
            // metadata.
            m_keys.append(QString());
        }
    }
    endResetModel();
}

void NetworkFileListModel::clear()
{
    // An already empty model is left alone, which spares the views a pointless reset.
    if (m_rows.empty() && m_files.isEmpty())
        return;
    reset({}, QString(), std::nullopt, QString());
}

void NetworkFileListModel::metadataChanged(const QString &key)
{
    const auto it = m_rowOfKey.constFind(key);
    // A key whose file is filtered out, or belongs to another folder, has no row and is ignored.
    // No roles are named, so views re-read the whole card.
    if (it != m_rowOfKey.constEnd())
        emit dataChanged(index(*it), index(*it));
}

QVariant NetworkFileListModel::data(const QModelIndex &index, int role) const
{
    const NetworkFile *file = fileAt(index.row());
    if (!file)
        return {};
    const QString &key = m_keys.at(index.row());
    std::optional<NetworkVideoMetadata> meta;
    // The metadata lookup is made only for the four roles that need it; names, paths and sizes are
    // answered without it.
    if (!key.isEmpty() && m_metadata && (role == DurationTextRole || role == ThumbnailRole || role == HasThumbnailRole || role == LoadingRole))
        meta = m_metadata->entry(key);
    switch (role) {
    case NameRole:
        return file->name;
    case PathRole:
        return file->path;
    case KindRole:
        // A row is a video exactly when reset gave it a key, so the kind and the metadata lookup
        // can't disagree.
        return file->isDirectory ? QStringLiteral("folder") : key.isEmpty() ? QStringLiteral("file") : QStringLiteral("video");
    case SizeTextRole:
        return file->isDirectory ? QString() : file->formattedSize();
    case DurationTextRole:
        // Milliseconds are cut down to whole seconds, so 90500 is formatted as 90.
        return meta && meta->durationMs ? MediaFormat::formatDuration(*meta->durationMs / 1000) : QString();
    case ThumbnailRole:
        // A file URL, so a "#" or "?" in a cache name stays part of the file name.
        return meta && meta->thumbnailPath ? QUrl::fromLocalFile(*meta->thumbnailPath) : QUrl();
    case HasThumbnailRole:
        return meta && meta->thumbnailPath.has_value();
    case LoadingRole:
        return meta && meta->isLoading;
    default:
        return {};
    }
}

QHash<int, QByteArray> NetworkFileListModel::roleNames() const
{
    return {{NameRole, "name"},         {PathRole, "path"},           {KindRole, "kind"},
            {SizeTextRole, "sizeText"}, {DurationTextRole, "durationText"}, {ThumbnailRole, "thumbnail"},
            {HasThumbnailRole, "hasThumbnail"}, {LoadingRole, "loading"}};
}

// ---- screen ------------------------------------------------------------------------------------

NetworkBrowserScreenState::Dependencies NetworkBrowserScreenState::fromServices(AppServices *services)
{
    // Without services the pointers stay null, and the screen's methods test for that instead of
    // requiring a notifier or router.
    Dependencies deps;
    if (services) {
        deps.media = services->networkMedia();
        deps.metadata = services->networkMetadata();
        deps.router = services->router();
    }
    return deps;
}

void NetworkBrowserScreenState::setDependencyOverride(std::function<Dependencies()> dependencies)
{
    screenDependencyOverride<Dependencies>() = std::move(dependencies);
}

NetworkBrowserScreenState::NetworkBrowserScreenState(QObject *parent)
    : NetworkBrowserScreenState(screenDependencies<Dependencies>([] { return fromServices(AppServices::current()); }),
                                parent)
{
}

NetworkBrowserScreenState::NetworkBrowserScreenState(Dependencies dependencies, QObject *parent)
    : ScreenController(parent)
    , m_deps(std::move(dependencies))
{
    m_router = m_deps.router;
    m_snackBar = new SnackBarState({}, this);
    m_model = new NetworkFileListModel(this);
    m_model->setMetadata(m_deps.metadata);
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(kFastMoveMs);
    // The timer runs with the last position stored by prefetchVisible, so a burst of moves ends in
    // one prefetch for the place where it stopped.
    connect(m_settle, &QTimer::timeout, this, [this] { runPrefetch(m_pendingOffset, m_pendingViewport); });
    if (m_deps.media)
        connect(m_deps.media, &NetworkMediaNotifier::stateChanged, this, &NetworkBrowserScreenState::onStateChanged);
    // Goes straight to the model, so a finished thumbnail updates one card without rebuilding the
    // list.
    if (m_deps.metadata)
        connect(m_deps.metadata, &NetworkMetadataNotifier::entryChanged, m_model, &NetworkFileListModel::metadataChanged);
}

NetworkBrowserScreenState::~NetworkBrowserScreenState()
{
    dispose();
}

void NetworkBrowserScreenState::setShareId(const QString &id)
{
    if (id == m_shareId)
        return;
    m_shareId = id;
    emit optionsChanged();
    // The share id decides who owns the listing and is part of each video's cache key, so the rows
    // must be made anew.
    rebuildList();
    emit viewChanged();
}

void NetworkBrowserScreenState::setFilePicker(bool picker)
{
    if (picker == m_picker)
        return;
    m_picker = picker;
    emit optionsChanged();
    rebuildList();
    emit viewChanged();
}

QVariant NetworkBrowserScreenState::allowedExtensionsValue() const
{
    return PickerExtensions::toVariant(m_extensions);
}

void NetworkBrowserScreenState::setAllowedExtensions(const QVariant &value)
{
    const std::optional<QStringList> extensions = PickerExtensions::fromVariant(value);
    if (extensions == m_extensions)
        return;
    m_extensions = extensions;
    emit optionsChanged();
    // The endings take effect only in picker mode, as rebuildList passes none otherwise.
    rebuildList();
    emit viewChanged();
}

void NetworkBrowserScreenState::setPageId(int id)
{
    if (id == m_pageId)
        return;
    m_pageId = id;
    emit optionsChanged();
}

// Read once, when setMainFocusItem creates the scope, so the share id and the picker flag have to
// be set before that. A picker adds its own address, which keeps its scope apart from a browser
// open on the same share.
QString NetworkBrowserScreenState::scopeId() const
{
    QString id = QStringLiteral("network_browser_screen_") + m_shareId;
    if (m_picker)
        id += QStringLiteral("_picker_") + QString::number(quintptr(this));
    return id;
}

// The notifier has one current share for the whole application. This test keeps the screen from
// showing, or closing, a connection that now belongs to another location. A share that was not
// found owns nothing.
bool NetworkBrowserScreenState::ownsConnection() const
{
    if (!m_deps.media || m_shareMissing)
        return false;
    const auto &current = m_deps.media->state().currentShare;
    return current && current->id == m_shareId;
}

// A page id of 0 means none was given, and the screen then counts as current as long as there is a
// router. Otherwise it must be the top page, which keeps late results from popping or covering
// another one.
bool NetworkBrowserScreenState::isCurrentRoute() const
{
    if (!m_router)
        return false;
    return m_pageId == 0 || m_router->topPageId() == m_pageId;
}

QString NetworkBrowserScreenState::title() const
{
    return ownsConnection() ? m_deps.media->state().currentShare->name : QStringLiteral("Network Share");
}

// The order matters: a missing share is an error even though it owns no connection, and the lack
// of a connection counts as loading because the state's flags would describe another share. The
// count comes after filtering, so a search without hits also gives the empty view.
QString NetworkBrowserScreenState::view() const
{
    if (m_shareMissing)
        return kViewError;
    if (!ownsConnection())
        return kViewLoading;
    const NetworkMediaState &state = m_deps.media->state();
    if (state.isLoading)
        return kViewLoading;
    if (state.error)
        return kViewError;
    return count() == 0 ? kViewEmpty : kViewGrid;
}

QString NetworkBrowserScreenState::errorText() const
{
    if (m_shareMissing)
        return kShareNotFound;
    return ownsConnection() ? m_deps.media->state().error.value_or(QString()) : QString();
}

QString NetworkBrowserScreenState::currentPath() const
{
    return ownsConnection() ? m_deps.media->state().currentPath : QString();
}

qint64 NetworkBrowserScreenState::nowNs() const
{
    // During a key: its press (keys handled in one burst keep their rhythm).
    return KeyTime::atNs((m_deps.clock ? *m_deps.clock : MonotonicClock::system()).nowNs());
}

void NetworkBrowserScreenState::onStateChanged()
{
    const QList<NetworkFile> files = ownsConnection() ? m_deps.media->state().currentFiles : QList<NetworkFile>();
    // The same listing (a loading flag, an error, a share's stamp): the cards stay as they are.
    if (!m_listed || !(files.isSharedWith(m_listedFiles) || files == m_listedFiles))
        rebuildList();
    emit viewChanged();
}

void NetworkBrowserScreenState::rebuildList()
{
    // Remembered as the basis for the comparison in onStateChanged, so each rebuild has to go
    // through here.
    m_listedFiles = ownsConnection() ? m_deps.media->state().currentFiles : QList<NetworkFile>();
    m_listed = true;
    m_model->reset(m_listedFiles, m_shareId, m_picker ? m_extensions : std::nullopt, m_query);
}

// Starts work that nobody waits for and logs its failure, which would otherwise go unnoticed. The
// inner lambda captures nothing on purpose: its closure is gone after the call, while parameters
// taken by value live on in the coroutine's frame.
void NetworkBrowserScreenState::detached(QCoro::Task<void> task, const char *what)
{
    // Named: GCC 12 destroys temporaries passed to a coroutine twice.
    const QString name = QString::fromLatin1(what);
    [](QCoro::Task<void> t, QString name) -> QCoro::Task<void> {
        try {
            co_await t;
        } catch (...) {
            AppLogger::error(QStringLiteral("[NETWORK_BROWSER] %1 failed: %2").arg(name, exceptionText(std::current_exception())),
                             LogCategory::Navigation, kBrowserTag);
        }
    }(std::move(task), name);
}

void NetworkBrowserScreenState::setMainFocusItem(QQuickItem *item)
{
    // Registers the scope once, on the first call that finds the screen mounted; later calls only
    // replace the focus item. The mounted test prevents a disposed screen from registering again.
    if (!m_scope && *m_mounted && m_deps.registerFocusScope) {
        m_scope = std::make_unique<FocusScopeRegistration>(scopeId());
        m_scope->setNavigationOverride([this](NavDirection d) { return guardedBrowserCall("navigation", [&] { return handleNavigation(d); }); });
        m_scope->setSelectHandler([this] { return guardedBrowserCall("select", [&] { return handleSelect(); }); });
        m_scope->setBackHandler([this] { return guardedBrowserCall("back", [&] { return handleBack(); }); });
        logBrowser(QStringLiteral("Screen initialized for share: %1 (Picker: %2)")
                       .arg(m_shareId, m_picker ? QStringLiteral("true") : QStringLiteral("false")));
    }
    if (m_scope)
        m_scope->setMainFocusNode(item);
}

void NetworkBrowserScreenState::start()
{
    if (!beginStart())
        return;
    detached(connectToShare(), "Opening the location");
}

// With the connection still ours, the notifier repeats what failed. Without it, as after a missing
// share, the whole search and connection starts over.
void NetworkBrowserScreenState::retry()
{
    if (ownsConnection())
        detached(retryFailed(), "Retrying");
    else
        detached(connectToShare(), "Reconnecting");
}

QCoro::Task<void> NetworkBrowserScreenState::retryFailed()
{
    // The copy keeps the flag alive after the screen is gone, so it can be tested even when the
    // members no longer exist.
    const std::shared_ptr<bool> mounted = m_mounted;
    NetworkMediaNotifier *media = m_deps.media;
    if (!media || !ownsConnection())
        co_return;
    const QString before = media->state().currentPath;
    QCoro::Task<void> retrying = media->retry();
    co_await retrying;
    // Selection and scrolling are reset only if the retry landed in a different folder; a repeat
    // of the same one leaves the user's place alone.
    if (!*mounted || !ownsConnection() || media->state().currentPath == before)
        co_return;
    setSelected(0);
    emit scrollRequested(0, QStringLiteral("up"), true);
}

void NetworkBrowserScreenState::dispose()
{
    // The destructor also calls this, so the check makes a second call harmless after an explicit
    // dispose.
    if (!beginDispose())
        return;
    *m_mounted = false;
    m_scope.reset();
    logBrowser(QStringLiteral("Screen disposed"));
}

// Waits for the saved shares if they aren't loaded yet, finds this one by id and connects to it.
// An id that isn't in the list sets m_shareMissing, which turns the view into an error.
QCoro::Task<void> NetworkBrowserScreenState::connectToShare()
{
    const std::shared_ptr<bool> mounted = m_mounted;
    NetworkMediaNotifier *media = m_deps.media;
    if (!media)
        co_return;
    if (!media->isLoaded()) {
        co_await qCoro(media, &NetworkMediaNotifier::loaded);
        if (!*mounted)
            co_return;
    }
    const QList<NetworkShare> &shares = media->state().shares;
    const auto found = std::find_if(shares.cbegin(), shares.cend(), [&](const NetworkShare &s) { return s.id == m_shareId; });
    if (found == shares.cend()) {
        // Never the listing of another location the state may still hold.
        logBrowser(QStringLiteral("Share not found: ") + m_shareId);
        m_shareMissing = true;
        rebuildList();
        emit viewChanged();
        co_return;
    }
    // Copied because the state's list may be replaced while the connection is being made, which
    // would leave the iterator dangling.
    const NetworkShare share = *found;
    m_shareMissing = false;
    // Clearing the missing flag can change who owns the listing, so the rows are refreshed before
    // the connection starts.
    rebuildList();
    emit viewChanged();
    QCoro::Task<bool> connecting = media->connectToShare(share);
    // The result is not used: success or failure shows through the notifier's state. Nothing
    // touches the screen after this wait, so no mounted test is needed.
    co_await connecting;
}

void NetworkBrowserScreenState::setSelected(int index)
{
    if (index == m_selected)
        return;
    m_selected = index;
    emit selectionChanged();
}

void NetworkBrowserScreenState::setZone(const QString &zone)
{
    if (m_zone == zone)
        return;
    m_zone = zone;
    emit selectionChanged();
}

void NetworkBrowserScreenState::tapFile(int index)
{
    detached(openEntry(index), "Opening an entry");
}

// Handles taps and Select alike. A folder is entered, a picker returns the file, and otherwise a
// video is played; other files do nothing outside a picker.
QCoro::Task<void> NetworkBrowserScreenState::openEntry(int index)
{
    const NetworkFile *entry = m_model->fileAt(index);
    if (!entry || !ownsConnection())
        co_return;
    // Copied before the first wait, because a new listing resets the model and ends the pointer.
    const NetworkFile file = *entry;
    const std::shared_ptr<bool> mounted = m_mounted;
    NetworkMediaNotifier *media = m_deps.media;

    if (file.isDirectory) {
        // Stored under the path being left, so goBack can return to this card when the user comes
        // up again.
        m_positions.insert(currentPath(), index);
        logBrowser(QStringLiteral("Opening folder: ") + file.path);
        QCoro::Task<void> opening = media->navigateToFolder(file);
        co_await opening;
        if (!*mounted)
            co_return;
        // Also after a failure (the error view shows then).
        setSelected(0);
        emit scrollRequested(0, QStringLiteral("up"), true);
        co_return;
    }

    // Joins share and path so that equal paths on two shares stay distinct: share s1 with /a/b.mkv
    // gives network_s1_/a/b.mkv.
    const QString contentId = QStringLiteral("network_") + m_shareId + u'_' + file.path;
    if (m_picker) {
        logBrowser(QStringLiteral("File picked: ") + contentId);
        if (m_router && m_router->canPop() && isCurrentRoute()) {
            // The connection stays open: the opener may read the file through it.
            if (m_scope)
                m_scope->pop();
            m_router->pop(contentId);
        }
        co_return;
    }
    if (!file.isVideo())
        co_return;

    // A tap can hit a card that wasn't focused, so the selection follows it.
    setSelected(index);
    logBrowser(QStringLiteral("Requesting stream address: ") + file.name, LogCategory::Player);
    QCoro::Task<NetworkMediaNotifier::StreamAddress> asking = media->resolveStream(file);
    // Finding the address can take a while, and the user may leave or start another video
    // meanwhile. Hence the mounted test first, then the route test before either a message or
    // playback.
    const NetworkMediaNotifier::StreamAddress resolved = co_await asking;
    if (!*mounted)
        co_return;
    if (!resolved.address) {
        // Nothing plays: the user is told why, on the folder still shown.
        if (isCurrentRoute())
            m_snackBar->show(NetworkMediaNotifier::notPlayedText(file.name, resolved.failure), SnackBarState::kError, kSnackMs);
        co_return;
    }
    const std::optional<QString> url = resolved.address;
    // An address that comes after the user left (or after an earlier tap opened the player)
    // plays nothing.
    if (!isCurrentRoute()) {
        logBrowser(QStringLiteral("Stream address arrived after leaving: not played"), LogCategory::Player);
        co_return;
    }
    QPointer<AppRouter> router = m_router;
    // The player call outlives this coroutine, so it receives copies and a guarded router pointer,
    // and needs nothing from the screen itself.
    detached([](QPointer<AppRouter> r, QString id, QString title, QString address) -> QCoro::Task<void> {
        if (r) {
            QCoro::Task<QVariant> playing = r->goToVodPlayer(id, title, address);
            co_await playing;
        }
    }(router, contentId, file.name, *url),
             "Opening the player");
}

// Reports the key as handled at once, since going up or closing happens later in the coroutine.
bool NetworkBrowserScreenState::handleBack()
{
    detached(goBack(), "Going back");
    return true;
}

void NetworkBrowserScreenState::tapBack()
{
    handleBack();
}

void NetworkBrowserScreenState::escapePressed()
{
    handleBack();
}

// Goes up one folder where possible, otherwise disconnects and closes the screen. An unchanged
// path after navigateBack is the sign that the move failed.
QCoro::Task<void> NetworkBrowserScreenState::goBack()
{
    const std::shared_ptr<bool> mounted = m_mounted;
    NetworkMediaNotifier *media = m_deps.media;
    if (media && ownsConnection() && media->state().canGoBack()) {
        // A connection in error (a folder that could not be opened, a location gone) is left
        // at once: moving up would meet the same failure.
        if (const std::optional<QString> error = media->state().error; error && !error->isEmpty()) {
            leaveAfterFailure(*error);
            co_return;
        }
        const QString leaving = media->state().currentPath;
        // Keeps the place in the folder being left as well, under its own path.
        m_positions.insert(leaving, m_selected);
        logBrowser(QStringLiteral("Going up from: ") + leaving);
        QCoro::Task<void> moving = media->navigateBack();
        co_await moving;
        if (!*mounted || !ownsConnection())
            co_return;
        if (media->state().currentPath == leaving) {
            // The folder above could not be listed: the location went away.
            leaveAfterFailure(QString());
            co_return;
        }
        const int n = count();
        // The remembered index may lie past the end if the folder shrank or a search hides
        // entries: 12 in a list of 8 becomes 7. The empty case is split off because std::clamp
        // needs a lower bound no greater than the upper one.
        const int index = n == 0 ? 0 : std::clamp(m_positions.value(media->state().currentPath, 0), 0, n - 1);
        setSelected(index);
        emit scrollRequested(index, QStringLiteral("up"), true);
        co_return;
    }
    // At the location's own folder: close the connection (only this location's) and the screen.
    if (media && ownsConnection())
        detached(media->disconnect(), "Disconnecting");
    if (*mounted && m_router && m_router->canPop() && isCurrentRoute()) {
        logBrowser(QStringLiteral("Root reached: closing"));
        if (m_scope)
            m_scope->pop();
        m_router->pop();
    }
}

void NetworkBrowserScreenState::leaveAfterFailure(const QString &error)
{
    NetworkMediaNotifier *media = m_deps.media;
    // Read before disconnecting; once the connection is given up, title() falls back to its
    // generic text and the notice would lose the share's name.
    const QString name = title();
    const QString notice = error.isEmpty()
                               ? QStringLiteral("Disconnected from \"%1\": its folders can no longer be listed").arg(name)
                               : QStringLiteral("Disconnected from \"%1\": %2").arg(name, error);
    logBrowser(QStringLiteral("Back after a failure: disconnecting and closing"));
    if (media && ownsConnection())
        detached(media->disconnect(), "Disconnecting");
    if (!m_router || !m_router->canPop() || !isCurrentRoute())
        return;
    if (m_scope)
        m_scope->pop();
    // The opener (the My Media hub) shows why.
    m_router->pop(QVariantMap{{kNoticeKey, notice}});
}

// Select in the grid acts on the press, as there is no hold to wait for here, and its repeats are
// swallowed so one long press opens one entry.
bool NetworkBrowserScreenState::keyPressed(int key, bool autoRepeat)
{
    return guardedBrowserCall("key", [&] {
        if (m_zone == kZoneGrid && SelectHold::isSelectKey(key)) {
            if (!autoRepeat)
                handleSelect();
            return true;
        }
        // Repeated arrows skip the engine and go directly to handleNavigation, which lets them
        // carry the repeat flag that scrolling and prefetching depend on.
        if (autoRepeat && isArrowKey(key)) {
            handleNavigation(KeyboardUtils::toDirection(key), true);
            return true;
        }
        return GlobalFocusEngine::instance()->handleKey(key, false, autoRepeat);
    });
}

bool NetworkBrowserScreenState::keyReleased(int key, bool autoRepeat)
{
    return guardedBrowserCall("key", [&] {
        // The press did the work, so its release is consumed here and can't select a second time
        // through the engine.
        if (m_zone == kZoneGrid && SelectHold::isSelectKey(key))
            return true;
        return GlobalFocusEngine::instance()->handleKey(key, true, autoRepeat);
    });
}

void NetworkBrowserScreenState::searchChanged(const QString &query)
{
    // Lowered here because the model compares the query with lowered names; it also means a change
    // of case alone doesn't rebuild the list.
    const QString lowered = query.toLower();
    logBrowser(QStringLiteral("Search query: ") + lowered);
    if (lowered == m_query)
        return;
    m_query = lowered;
    rebuildList();
    emit viewChanged();
}

// Follows focus that moved by other means than the arrows, such as a click into the field, so the
// next key is judged by the right zone.
void NetworkBrowserScreenState::searchFocusChanged(bool focused)
{
    if (focused && m_zone != kZoneSearch)
        setZone(kZoneSearch);
}

void NetworkBrowserScreenState::backFocusChanged(bool focused)
{
    if (focused && m_zone != kZoneBack) {
        // -1 stands for no card; handleSelect treats it as the back button.
        m_selected = -1;
        setZone(kZoneBack);
        emit selectionChanged();
    }
}

bool NetworkBrowserScreenState::handleSelect()
{
    // Left unhandled, so that Select isn't taken from the search field.
    if (m_zone == kZoneSearch)
        return false;
    if (m_zone == kZoneBack || m_selected == -1)
        return handleBack();
    // The error view's Retry holds the grid's place.
    if (view() == kViewError) {
        retry();
        return true;
    }
    // The selection can lie beyond a list that a search or a new listing has shortened, so the
    // range is tested before opening.
    if (view() != kViewGrid || m_selected < 0 || m_selected >= count())
        return false;
    detached(openEntry(m_selected), "Opening an entry");
    return true;
}

bool NetworkBrowserScreenState::handleNavigation(NavDirection direction, bool isKeyRepeat)
{
    if (m_zone == kZoneSearch)
        return handleSearchNavigation(direction);
    if (m_zone == kZoneBack)
        return handleBackButtonNavigation(direction);
    return handleGridNavigation(direction, isKeyRepeat);
}

bool NetworkBrowserScreenState::handleGridNavigation(NavDirection direction, bool isKeyRepeat)
{
    const qint64 now = nowNs();
    // Two moves less than kFastMoveMs apart count as fast even without auto-repeat, which covers
    // quick separate presses. The time is noted before the empty check, so blocked moves count
    // towards the rhythm too.
    const bool fast = m_lastMoveNs && elapsedWholeMs(*m_lastMoveNs, now) < kFastMoveMs;
    m_lastMoveNs = now;
    m_lastMoveFast = fast || isKeyRepeat;
    const int n = view() == kViewGrid ? count() : 0;
    if (n == 0)
        return false;
    const int c = m_columns;
    const int i = m_selected;
    int next = i;
    switch (direction) {
    case NavDirection::Up:
        // From the first row, Up leaves for the search field. With 4 columns, index 2 goes there
        // while index 6 moves to 2.
        if (i < c) {
            setZone(kZoneSearch);
            emit focusRequested(SearchTarget);
            return true;
        }
        next = i - c;
        break;
    case NavDirection::Down:
        next = GridMove::down(i, n, c, GridMove::LastRow::SameColumn).value_or(i);
        break;
    case NavDirection::Left:
        next = GridMove::left(i, c).value_or(i);
        break;
    case NavDirection::Right:
        next = GridMove::right(i, n, c).value_or(i);
        break;
    default:
        return false;
    }
    if (next != i) {
        setSelected(next);
        // Only Up asks for the "up" placement; sideways moves share "down". The last argument
        // tells the view that moves are coming in quick succession.
        emit scrollRequested(next, direction == NavDirection::Up ? QStringLiteral("up") : QStringLiteral("down"),
                             isKeyRepeat || fast);
    }
    return true;
}

// Does nothing unless cards are shown, so from the search field or the back button Down leaves the
// focus in place while a folder is loading, failed or empty.
void NetworkBrowserScreenState::enterGridAtFirstCard()
{
    if (view() != kViewGrid || count() == 0)
        return;
    m_selected = 0;
    setZone(kZoneGrid);
    emit selectionChanged();
    emit focusRequested(MainTarget);
    emit scrollRequested(0, QStringLiteral("down"), false);
}

bool NetworkBrowserScreenState::handleSearchNavigation(NavDirection direction)
{
    switch (direction) {
    case NavDirection::Left:
        m_selected = -1;
        setZone(kZoneBack);
        emit selectionChanged();
        emit focusRequested(BackTarget);
        return true;
    case NavDirection::Down:
        enterGridAtFirstCard();
        return true;
    // Consumed although nothing moves, so the focus can't wander off past the edge of the top bar.
    case NavDirection::Up:
    case NavDirection::Right:
        return true;
    default:
        return false;
    }
}

bool NetworkBrowserScreenState::handleBackButtonNavigation(NavDirection direction)
{
    switch (direction) {
    case NavDirection::Right:
        setZone(kZoneSearch);
        emit focusRequested(SearchTarget);
        return true;
    case NavDirection::Down:
        enterGridAtFirstCard();
        return true;
    case NavDirection::Up:
    case NavDirection::Left:
        return true;
    default:
        return false;
    }
}

int NetworkBrowserScreenState::columnsFor(qreal width, bool phoneLandscape)
{
    const qreal target = phoneLandscape ? 180 : 280;
    // One gap is added to the width because n cards have only n - 1 gaps. At 1280 this is 1264 /
    // 296, rounded down to 4: four cards and three gaps take 1168 of the 1248 available, and a
    // fifth would not fit.
    const int columns = int(std::floor((width - 32 + 16) / (target + 16)));
    return std::clamp(columns, 2, 6);
}

int NetworkBrowserScreenState::layoutGrid(qreal width, bool phoneLandscape)
{
    const int columns = columnsFor(width, phoneLandscape);
    if (columns != m_columns) {
        m_columns = columns;
        AppLogger::info(QStringLiteral("[NETWORK_GRID] Columns: %1 (width %2)").arg(columns).arg(width), LogCategory::Focus, kBrowserTag);
        emit columnsChanged();
    }
    return columns;
}

// Places the card by direction: "up" leaves a fifth of the spare height above it, "down" four
// fifths, so rows ahead of the move stay visible. With 4 columns, pitch 216, no inset and viewport
// 600, index 9 has its top at 432 and a height of 200; "up" gives 352 and "down" gives 112.
qreal NetworkBrowserScreenState::scrollTarget(int index, const QString &direction, qreal rowPitch, qreal topInset,
                                              qreal viewport, qreal maxOffset) const
{
    if (index < 0 || m_columns <= 0)
        return 0;
    const qreal top = topInset + (index / m_columns) * rowPitch;
    const qreal cardHeight = std::max<qreal>(0, rowPitch - 16);
    const qreal alignment = direction == u"up" ? 0.2 : 0.8;
    const qreal target = top - alignment * (viewport - cardHeight);
    return std::clamp<qreal>(target, 0, std::max<qreal>(0, maxOffset));
}

void NetworkBrowserScreenState::prefetchVisible(qreal offset, qreal viewport)
{
    // Held keys pass hundreds of rows: asking for each would flood the thumbnail queue (its
    // drops are asked for again while still near). The rows where the keys stop are asked for
    // once the moves settle.
    if (m_lastMoveFast && m_lastMoveNs && elapsedWholeMs(*m_lastMoveNs, nowNs()) < kFastMoveMs) {
        m_pendingOffset = offset;
        m_pendingViewport = viewport;
        // Starting a running timer begins its interval again, so it fires only after the moves
        // pause.
        m_settle->start();
        return;
    }
    runPrefetch(offset, viewport);
}

void NetworkBrowserScreenState::runPrefetch(qreal offset, qreal viewport)
{
    // Tested anew because the timer may fire after the screen was disposed, the share changed or
    // the folder began to load.
    if (!*m_mounted || !m_deps.metadata || !ownsConnection() || view() != kViewGrid)
        return;
    const int n = count();
    const int c = m_columns;
    // Widens the visible range by two rows on each side. If a row were 200 high, offset 1000 and
    // viewport 600 would give rows 3 up to but not including 10, which with 4 columns is indexes
    // 12 to 39, cut off at the list's end.
    const int firstRow = std::clamp(int(std::floor(offset / kPrefetchRowHeight)) - 2, 0, 99999);
    const int lastRow = int(std::ceil((offset + viewport) / kPrefetchRowHeight)) + 2;
    const int end = std::min(n, lastRow * c);
    for (int i = firstRow * c; i < end; ++i) {
        const QString key = m_model->keyAt(i);
        // An empty key is a folder or a file that isn't a video. m_prefetching holds the requests
        // under way, so scrolling over the same rows doesn't ask twice.
        if (key.isEmpty() || m_prefetching.contains(key))
            continue;
        if (const auto known = m_deps.metadata->entry(key)) {
            // An entry with a recorded error is skipped as well, which stops a broken file from
            // being tried on every scroll.
            if (known->thumbnailPath || known->durationMs || known->isLoading || known->error)
                continue;
        }
        m_prefetching.insert(key);
        const NetworkFile file = *m_model->fileAt(i);
        // Deferred to the event loop so the scroll handler returns quickly. With the screen as
        // context, the call is dropped if the screen is destroyed first.
        QTimer::singleShot(0, this, [this, file, key] { detached(prefetchOne(file, key), "Prefetching a thumbnail"); });
    }
}

QCoro::Task<void> NetworkBrowserScreenState::prefetchOne(NetworkFile file, QString key)
{
    const std::shared_ptr<bool> mounted = m_mounted;
    try {
        if (*mounted && m_deps.media && m_deps.metadata) {
            // Taken before the wait, so the metadata is filed under the share the file came from.
            const QString shareId = m_shareId;
            // Only the first bytes of the file: never its stream address, which for FTP and
            // SFTP copies the whole file.
            QCoro::Task<std::optional<QString>> asking = m_deps.media->getThumbnailSource(file);
            const std::optional<QString> source = co_await asking;
            // The share may have changed during the wait, and a source from the old one must not
            // be requested then.
            if (*mounted && source && ownsConnection()) {
                m_deps.metadata->requestMetadata(file, shareId, *source);
                ++m_prefetchRequests;
            }
        }
    } catch (...) {
        AppLogger::warning(QStringLiteral("[NETWORK_BROWSER] Prefetch failed: ") + exceptionText(std::current_exception()),
                           LogCategory::Network, kBrowserTag);
    }
    // Reached after failures too; otherwise the key would stay marked as under way and the file
    // could not be asked for again.
    if (*mounted)
        m_prefetching.remove(key);
}
