/*
 * Turns one local folder into a filtered row list and lets keys, taps and a search field act on
 * it. The model holds a copy of the folder's videos and the maps between videos and visible rows;
 * the controller refills it when the folder, the query or the set of videos changes. Navigation
 * depends on the current zone: grid, search field or back button. Direction keys held in the grid
 * are queued and applied just before the next frame, while other keys first flush that queue. Zone
 * and index changes reach the model's highlight through selectionChanged.
 */
#include "presentation/screens/media/local_folder_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "core/utils/media/grid_move.h"
#include "core/utils/media/media_format.h"
#include "presentation/behaviours/select_hold.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/media/local_media_notifier.h"
#include "presentation/router/app_router.h"

#include <QQuickWindow>
#include <QUrl>

#include <utility>

namespace {
const QString kTag = QStringLiteral("LocalFolderScreen");

void logNav(const QString &message)
{
    AppLogger::info(message, LogCategory::Navigation, kTag);
}


// Runs f and passes on its result. An exception is logged under the name in `what` and becomes
// false, "not handled", so it does not travel on into Qt's event code, which does not support
// exceptions passing through it.
template <typename F>
bool guarded(const char *what, F &&f)
{
    try {
        return f();
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("[LOCAL_FOLDER] %1 failed: %2").arg(QLatin1String(what), QString::fromUtf8(e.what())),
                         LogCategory::Ui, kTag);
    } catch (...) {
        AppLogger::error(QStringLiteral("[LOCAL_FOLDER] %1 failed").arg(QLatin1String(what)), LogCategory::Ui, kTag);
    }
    return false;
}
} // namespace

// ---- model -------------------------------------------------------------------------------------

int LocalVideoListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has children, so a valid parent has none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

// Maps a visible row to its video, or null when the row is out of range. The pointer leads into
// m_videos, so it must not be kept across reset or refreshVideos.
const LocalVideo *LocalVideoListModel::videoAt(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return nullptr;
    return &m_videos.at(m_rows[size_t(row)]);
}

QVariant LocalVideoListModel::data(const QModelIndex &index, int role) const
{
    const LocalVideo *video = videoAt(index.row());
    if (!video)
        return {};
    switch (role) {
    case NameRole:
        return video->name;
    case SizeTextRole:
        return MediaFormat::formatSize(video->size);
    case DurationTextRole:
        // The stored duration is divided by 1000 before formatting; a video whose duration is not
        // known yet gives an empty text.
        return video->durationMs ? MediaFormat::formatDuration(*video->durationMs / 1000) : QString();
    case ThumbnailRole:
        // A file URL, so a "#" or "?" in a name stays part of the file name.
        return video->thumbnailPath ? QUrl::fromLocalFile(*video->thumbnailPath) : QUrl();
    case HasThumbnailRole:
        return video->thumbnailPath.has_value();
    case IdRole:
        return video->id;
    case SelectedRole:
        // Worked out from m_selectedRow instead of being stored per video, so the highlight
        // survives a reset and falls on whatever video then has that row.
        return index.row() == m_selectedRow;
    default:
        return {};
    }
}

QHash<int, QByteArray> LocalVideoListModel::roleNames() const
{
    return {{NameRole, "name"},           {SizeTextRole, "sizeText"},         {DurationTextRole, "durationText"},
            {ThumbnailRole, "thumbnail"}, {HasThumbnailRole, "hasThumbnail"}, {IdRole, "videoId"},
            {SelectedRole, "selected"}};
}

// Rebuilds both maps in one pass. With names "A", "B", "Ab" and the query "a", m_rows becomes {0,
// 2} and m_rowOfVideo becomes {0, -1, 1}. Only the names are lowered here, so the caller must pass
// a query that is already lower case.
void LocalVideoListModel::reset(const QList<LocalVideo> &videos, const QString &query)
{
    beginResetModel();
    m_videos = videos;
    m_rows.clear();
    m_rowOfVideo.assign(size_t(videos.size()), -1);
    for (int i = 0; i < int(videos.size()); ++i) {
        if (query.isEmpty() || videos.at(i).name.toLower().contains(query)) {
            m_rowOfVideo[size_t(i)] = int(m_rows.size());
            m_rows.push_back(i);
        }
    }
    endResetModel();
}

void LocalVideoListModel::setSelectedRow(int row)
{
    if (row == m_selectedRow)
        return;
    // The new row is stored before the signals go out, because views answer dataChanged by calling
    // data(), which compares against m_selectedRow.
    const int old = std::exchange(m_selectedRow, row);
    static const QList<int> roles{SelectedRole};
    for (const int r : {old, row}) {
        // Skips -1 and also an old row that a shorter list no longer has.
        if (r >= 0 && r < rowCount())
            emit dataChanged(index(r), index(r), roles);
    }
}

// Translates a position in the folder into a visible row; a video hidden by the query has row -1
// and needs no signal. The view then reads from m_videos, so refreshVideos must have stored the
// new metadata by this time.
void LocalVideoListModel::videoChanged(int videoIndex)
{
    if (videoIndex < 0 || videoIndex >= int(m_rowOfVideo.size()))
        return;
    const int row = m_rowOfVideo[size_t(videoIndex)];
    if (row >= 0)
        emit dataChanged(index(row), index(row));
}

// ---- screen ------------------------------------------------------------------------------------

LocalFolderScreenState::Dependencies LocalFolderScreenState::fromServices(AppServices *services)
{
    Dependencies deps;
    // Without services both pointers stay null, and the screen then acts as if the folder were not
    // found.
    if (services) {
        deps.local = services->localMedia();
        deps.router = services->router();
    }
    return deps;
}

void LocalFolderScreenState::setDependencyOverride(std::function<Dependencies()> dependencies)
{
    screenDependencyOverride<Dependencies>() = std::move(dependencies);
}

LocalFolderScreenState::LocalFolderScreenState(QObject *parent)
    : LocalFolderScreenState(screenDependencies<Dependencies>([] { return fromServices(AppServices::current()); }),
                             parent)
{
}

LocalFolderScreenState::LocalFolderScreenState(Dependencies dependencies, QObject *parent)
    : ScreenController(parent)
    , m_deps(std::move(dependencies))
{
    m_router = m_deps.router;
    m_model = new LocalVideoListModel(this);
    // The highlight shows only while the grid is the active zone; in the other zones the model
    // gets -1 but m_selected keeps its value.
    const auto drawSelection = [this] { m_model->setSelectedRow(m_zone == kZoneGrid ? m_selected : -1); };
    connect(this, &LocalFolderScreenState::selectionChanged, this, drawSelection);
    // No signal has been emitted yet, so the first state is drawn by hand.
    drawSelection();
    if (m_deps.local) {
        connect(m_deps.local, &LocalMediaNotifier::stateChanged, this, &LocalFolderScreenState::onStateChanged);
        // The notifier reports changes for any folder; only those at this screen's folder position
        // concern the model.
        connect(m_deps.local, &LocalMediaNotifier::videoChanged, this, [this](int folder, int video) {
            if (folder == m_folderIndex)
                m_model->videoChanged(video);
        });
    }
}

// Defined here because the header only forward-declares FocusScopeRegistration, and destroying the
// unique_ptr needs the full type.
LocalFolderScreenState::~LocalFolderScreenState()
{
    dispose();
}

void LocalFolderScreenState::setFolderId(const QString &id)
{
    if (id == m_folderId)
        return;
    m_folderId = id;
    rebuild();
}

void LocalFolderScreenState::init()
{
    // setMainFocusItem calls this each time, so an existing scope is kept and a disposed screen
    // does not register again.
    if (m_scope || m_disposed || !m_deps.registerFocusScope)
        return;
    // The scope id is built from the folder id at this moment, so setFolderId must come before
    // setMainFocusItem for the id to carry it.
    m_scope = std::make_unique<FocusScopeRegistration>(scopeId());
    m_scope->setNavigationOverride([this](NavDirection d) { return guarded("navigation", [&] { return handleNavigation(d); }); });
    m_scope->setSelectHandler([this] { return guarded("select", [&] { return handleSelect(); }); });
    m_scope->setBackHandler([this] { return guarded("back", [&] { return handleBack(); }); });
    logNav(QStringLiteral("[LOCAL_FOLDER] Screen initialized: ") + m_folderId);
}

void LocalFolderScreenState::setMainFocusItem(QQuickItem *item)
{
    m_mainItem = item;
    init();
    if (m_scope)
        m_scope->setMainFocusNode(item);
}

// Can be called from QML and again by the destructor; beginDispose decides whether this call does
// the work. The frame hook is cut and queued moves are dropped, so no later frame can move the
// selection.
void LocalFolderScreenState::dispose()
{
    if (!beginDispose())
        return;
    disconnect(m_frameHook);
    m_queuedCount = 0;
    m_scope.reset();
}

int LocalFolderScreenState::findFolder() const
{
    if (!m_deps.local)
        return -1;
    const QList<LocalFolder> &folders = m_deps.local->state().folders;
    for (int i = 0; i < int(folders.size()); ++i) {
        if (folders.at(i).id == m_folderId)
            return i;
    }
    return -1;
}

// Chooses between a cheap refresh and a full rebuild. A model reset makes the view drop its cards,
// so it is kept for a real change of the list.
void LocalFolderScreenState::onStateChanged()
{
    const int index = findFolder();
    // A folder that moved within the list must go through rebuild even with the same videos, since
    // the videoChanged filter compares against m_folderIndex.
    if (index >= 0 && index == m_folderIndex) {
        // Metadata of the same videos (a duration, a thumbnail): their rows update one by one.
        const QList<LocalVideo> &videos = m_deps.local->state().folders.at(index).videos;
        // The ids must match in number and order: a, b against b, a counts as a change, because
        // the row maps are based on positions.
        bool same = videos.size() == m_videoIds.size();
        for (qsizetype i = 0; same && i < videos.size(); ++i)
            same = videos.at(i).id == m_videoIds.at(i);
        if (same) {
            m_model->refreshVideos(videos);
            return;
        }
    }
    rebuild();
}

// Reloads everything that depends on the folder and keeps the current query. If the folder is
// gone, the empty list clears the model and title() hides the old name.
void LocalFolderScreenState::rebuild()
{
    m_folderIndex = findFolder();
    QList<LocalVideo> videos;
    if (m_folderIndex >= 0) {
        const LocalFolder &folder = m_deps.local->state().folders.at(m_folderIndex);
        m_folderName = folder.name;
        videos = folder.videos;
    }
    m_videoIds.clear();
    m_videoIds.reserve(videos.size());
    for (const LocalVideo &video : videos)
        m_videoIds.append(video.id);
    m_model->reset(videos, m_query);
    emit folderChanged();
    emit listChanged();
}

QString LocalFolderScreenState::title() const
{
    return folderFound() ? m_folderName : QString();
}

QString LocalFolderScreenState::emptyText() const
{
    if (!m_query.isEmpty())
        return QStringLiteral("No videos match \"%1\"").arg(m_query);
    return QStringLiteral("No videos found in this folder");
}

void LocalFolderScreenState::searchChanged(const QString &query)
{
    const QString lowered = query.toLower();
    logNav(QStringLiteral("[LOCAL_FOLDER] Search: ") + lowered);
    // The comparison is on the lowered text, so a change of case alone does not reset the list.
    if (lowered == m_query)
        return;
    m_query = lowered;
    if (m_folderIndex >= 0)
        m_model->reset(m_deps.local->state().folders.at(m_folderIndex).videos, m_query);
    // Sent even without a folder, because query and emptyText also depend on the new text.
    emit listChanged();
}

void LocalFolderScreenState::setZone(const QString &zone)
{
    if (m_zone == zone)
        return;
    m_zone = zone;
    // The zone shares its signal with the selected index; the constructor's handler then shows or
    // removes the highlight.
    emit selectionChanged();
}

// Losing focus returns to the grid only if the zone is still "search". When a key has already set
// the zone to "back", the focus loss that follows must not overwrite it.
void LocalFolderScreenState::searchFocusChanged(bool focused)
{
    if (focused && m_zone != kZoneSearch)
        setZone(kZoneSearch);
    else if (!focused && m_zone == kZoneSearch)
        setZone(kZoneGrid);
}

void LocalFolderScreenState::backFocusChanged(bool focused)
{
    if (focused && m_zone != kZoneBack)
        setZone(kZoneBack);
    else if (!focused && m_zone == kZoneBack)
        setZone(kZoneGrid);
}

bool LocalFolderScreenState::keyPressed(int key, bool autoRepeat)
{
    return guarded("key", [&] {
        // Only repeats in the grid are queued; if queueRepeat refuses, the key takes the normal
        // path below.
        if (autoRepeat && m_zone == kZoneGrid && queueRepeat(KeyboardUtils::toDirection(key)))
            return true;
        // Any other key comes after the moves already queued.
        applyQueuedMoves();
        if (SelectHold::isSelectKey(key)) {
            // A held select key acts once; its repeats are swallowed.
            if (!autoRepeat)
                handleSelect();
            return true;
        }
        return GlobalFocusEngine::instance()->handleKey(key, false, autoRepeat);
    });
}

bool LocalFolderScreenState::keyReleased(int key, bool autoRepeat)
{
    return guarded("key", [&] {
        // A real release first applies what is queued, so the selection ends where the user
        // stopped. Repeats may arrive as release and press pairs, and flushing on those releases
        // would undo the batching.
        if (!autoRepeat)
            applyQueuedMoves();
        if (SelectHold::isSelectKey(key))
            return true;
        return GlobalFocusEngine::instance()->handleKey(key, true, autoRepeat);
    });
}

bool LocalFolderScreenState::queueRepeat(NavDirection direction)
{
    if (direction != NavDirection::Up && direction != NavDirection::Down && direction != NavDirection::Left
        && direction != NavDirection::Right)
        return false;
    QQuickWindow *window = m_mainItem ? m_mainItem->window() : nullptr;
    if (!window || m_disposed)
        return false;
    // A full queue of 16 is applied at once, so the 17th repeat before a frame goes into slot 0
    // and no move is lost.
    if (m_queuedCount == int(m_queued.size()))
        applyQueuedMoves();
    m_queued[size_t(m_queuedCount++)] = direction;
    // Connected once and left in place until dispose; on frames with nothing queued
    // applyQueuedMoves returns at once.
    if (!m_frameHook)
        m_frameHook = connect(window, &QQuickWindow::afterAnimating, this, &LocalFolderScreenState::applyQueuedMoves);
    // Asks for a frame, since a still scene might not draw one and the queue would wait.
    window->update();
    return true;
}

// Runs the queued moves in order and reports only the end result. Each move goes through
// handleNavigation, so once one leaves the grid the rest follow the rules of the new zone.
void LocalFolderScreenState::applyQueuedMoves()
{
    // The flag stops a nested run, should a slot called by one of the moves end up here again.
    if (m_queuedCount == 0 || m_applyingQueue)
        return;
    m_applyingQueue = true;
    m_movedInQueue = false;
    const int before = m_selected;
    for (int k = 0; k < m_queuedCount; ++k)
        guarded("navigation", [&] { return handleNavigation(m_queued[size_t(k)]); });
    m_queuedCount = 0;
    m_applyingQueue = false;
    // Moves that cancel out report nothing. The flag leaves out a selection changed only by the
    // search or back handler, which emits its own signals.
    if (m_movedInQueue && m_selected != before) {
        emit selectionChanged();
        emit scrollRequested(m_selected);
    }
}

bool LocalFolderScreenState::handleSelect()
{
    if (m_zone == kZoneSearch)
        return false;
    if (m_zone == kZoneBack) {
        popScreen();
        return true;
    }
    // A new query does not move m_selected, so it may lie beyond the shorter list and has to be
    // checked here.
    if (!folderFound() || m_selected < 0 || m_selected >= count())
        return false;
    play(m_selected, QStringLiteral("select"));
    return true;
}

bool LocalFolderScreenState::handleBack()
{
    logNav(QStringLiteral("[LOCAL_FOLDER] Back"));
    popScreen();
    return true;
}

void LocalFolderScreenState::tapBack()
{
    logNav(QStringLiteral("[LOCAL_FOLDER] App bar back"));
    popScreen();
}

void LocalFolderScreenState::escapePressed()
{
    logNav(QStringLiteral("[LOCAL_FOLDER] Escape"));
    popScreen();
}

// Shared by the back key, Escape, the app bar and select on the back button. The router is asked
// only while the screen is not disposed and has something to pop.
void LocalFolderScreenState::popScreen()
{
    if (m_scope)
        m_scope->pop();
    if (!m_disposed && m_router && m_router->canPop()) {
        logNav(QStringLiteral("[LOCAL_FOLDER] Pop requested"));
        m_router->pop();
    }
}

void LocalFolderScreenState::tapVideo(int index)
{
    play(index, QStringLiteral("tap"));
}

void LocalFolderScreenState::play(int index, const QString &how)
{
    const LocalVideo *video = m_model->videoAt(index);
    if (!video || !m_router)
        return;
    logNav(QStringLiteral("[LOCAL_FOLDER] Playing by %1: %2").arg(how, video->name));
    // The lambda captures nothing and takes its data by value: parameters are copied into the
    // coroutine frame, whereas captures would die with the temporary lambda at the end of this
    // statement. The video is copied because a model reset could invalidate the pointer during the
    // wait, and the QPointer turns null if the router is destroyed.
    [](QPointer<AppRouter> router, LocalVideo v) -> QCoro::Task<void> {
        try {
            // Named: GCC 12 destroys temporaries of a co_await expression twice.
            const QString contentId = QStringLiteral("local_") + v.id;
            if (router)
                co_await router->goToVodPlayer(contentId, v.name, v.path);
        } catch (...) {
            // Nothing awaits the task, so a failure has to be logged here or it would go
            // unnoticed.
            AppLogger::error(QStringLiteral("[LOCAL_FOLDER] Opening the player failed"), LogCategory::Navigation, kTag);
        }
    }(m_router, *video);
}

bool LocalFolderScreenState::handleNavigation(NavDirection direction)
{
    if (m_zone == kZoneBack)
        return handleBackButtonNavigation(direction);
    if (m_zone == kZoneSearch)
        return handleSearchNavigation(direction);
    return handleGridNavigation(direction);
}

bool LocalFolderScreenState::handleGridNavigation(NavDirection direction)
{
    if (!folderFound())
        return false;
    const int n = count();
    // With no cards to move between, Up and Left lead straight out to the search field and the
    // back button. With cards, Left at the edge stays put and only Up leaves the grid.
    if (n == 0) {
        if (direction == NavDirection::Up) {
            setZone(kZoneSearch);
            emit focusRequested(SearchTarget);
            return true;
        }
        if (direction == NavDirection::Left) {
            setZone(kZoneBack);
            emit focusRequested(BackTarget);
            return true;
        }
        return false;
    }
    const int i = m_selected;
    int next = i;
    switch (direction) {
    case NavDirection::Up:
        if (const auto up = GridMove::up(i, kColumns)) {
            next = *up;
        } else {
            setZone(kZoneSearch);
            emit focusRequested(SearchTarget);
            return true;
        }
        break;
    case NavDirection::Down:
        next = GridMove::down(i, n, kColumns, GridMove::LastRow::SameColumn).value_or(i);
        break;
    case NavDirection::Left:
        next = GridMove::left(i, kColumns).value_or(i);
        break;
    case NavDirection::Right:
        next = GridMove::right(i, n, kColumns).value_or(i);
        break;
    default:
        return false;
    }
    if (next != i) {
        m_selected = next;
        // Inside a queue run the signals wait for applyQueuedMoves, which sends them once for the
        // whole batch.
        if (m_applyingQueue) {
            m_movedInQueue = true;
        } else {
            emit selectionChanged();
            emit scrollRequested(next);
        }
    }
    // Reported as handled even when the selection stayed where it was at an edge.
    return true;
}

bool LocalFolderScreenState::handleSearchNavigation(NavDirection direction)
{
    switch (direction) {
    case NavDirection::Up:
    case NavDirection::Right:
        return true;
    case NavDirection::Down:
        if (folderFound() && count() > 0) {
            // Set before setZone, whose selectionChanged draws the highlight; the other order
            // would first mark the old card.
            m_selected = 0;
            setZone(kZoneGrid);
            emit selectionChanged();
            emit focusRequested(MainTarget);
            emit scrollRequested(0);
        }
        return true;
    case NavDirection::Left:
        setZone(kZoneBack);
        emit focusRequested(BackTarget);
        return true;
    default:
        return false;
    }
}

bool LocalFolderScreenState::handleBackButtonNavigation(NavDirection direction)
{
    switch (direction) {
    case NavDirection::Up:
    case NavDirection::Left:
        return true;
    // Enters the grid without checking for videos; in a found but empty folder the grid handler
    // offers Up and Left as ways out.
    case NavDirection::Down:
        m_selected = 0;
        setZone(kZoneGrid);
        emit selectionChanged();
        emit focusRequested(MainTarget);
        return true;
    case NavDirection::Right:
        setZone(kZoneSearch);
        emit focusRequested(SearchTarget);
        return true;
    default:
        return false;
    }
}

// Gives the smallest scroll that shows the card's row, or an empty value if it is already in view.
// For gridWidth 1376 a card is 256 wide and 144 high, so the pitch is 160. With offset 0 and a
// viewport of 400, index 7 ends at 320 and needs nothing; index 12 ends at 480 and gives 480 - 400
// + 16 = 96.
QVariant LocalFolderScreenState::scrollTarget(int index, qreal gridWidth, qreal offset, qreal viewportHeight) const
{
    const qreal pitch = cardWidthFor(gridWidth) * 9.0 / 16.0 + 16;
    // The integer division is intended: it gives the row, so indexes 5 to 9 all yield 1.
    const qreal top = (index / kColumns) * pitch;
    if (top < offset)
        return top;
    if (top + pitch > offset + viewportHeight)
        return top + pitch - viewportHeight + 16;
    return {};
}
