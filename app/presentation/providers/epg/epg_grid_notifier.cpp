/*
 * Drives a guide grid of channel rows against a time window: it loads channel lists, the
 * programmes of the rows near the screen and the focus, and programme searches. Navigation changes
 * the window, focus or filter through publish, which emits stateChanged, and loadReach then fills
 * in the programmes still missing. Reads are coroutines that may end late, so m_generation,
 * m_listGeneration and m_searchGeneration mark what is current, and a result whose counter has
 * moved on is dropped. A counter must therefore be raised before the read that replaces the old
 * one starts. Database access goes through the functions held in Queries.
 */
#include "presentation/providers/epg/epg_grid_notifier.h"

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/logging/guarded_call.h"
#include "core/services/settings/settings_service.h"
#include "data/database/app_database.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

const QString kTag = QStringLiteral("EpgGridNotifier");

// Call it only inside a catch block: the text comes from std::current_exception(), which is null
// anywhere else.
void logFailure(const QString &what)
{
    AppLogger::error(QStringLiteral("[EPG_GRID] %1: %2").arg(what, exceptionText(std::current_exception())),
                     LogCategory::Epg, kTag);
}

// Runs a load to its end; a failure is logged, never thrown into the event loop.
QCoro::Task<void> runLogged(QPointer<EpgGridNotifier>, QCoro::Task<void> task, QString what)
{
    return runGuarded(std::move(task), LogCategory::Epg, kTag, QStringLiteral("[EPG_GRID] ") + what);
}

// Packs the values into one JSON array such as ["a","b"], so a query binds a list of any length as
// a single parameter and unpacks it with json_each.
QString jsonList(const QStringList &values)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(values)).toJson(QJsonDocument::Compact));
}

// Programmes are held in UTC: the grid compares and places them at every window move, and a
// local date-time asks the C library (and the zone file) again on each use. Shown as local time.
EpgProgram shifted(EpgProgram p, qint64 seconds)
{
    // Both ends move by the same amount, so the duration stays. With an offset of 3600 seconds a
    // programme stored as 18:00 to 18:45 UTC becomes 19:00 to 19:45 UTC.
    p.startTime = p.startTime.toUTC().addSecs(seconds);
    p.endTime = p.endTime.toUTC().addSecs(seconds);
    return p;
}

std::runtime_error closed()
{
    return std::runtime_error("the catalogue is closed");
}

} // namespace

// ---- queries --------------------------------------------------------------------------------

EpgGridNotifier::Queries EpgGridNotifier::Queries::of(AppDatabase *database)
{
    // The functions may outlive the database. The QPointer turns null when the database is
    // destroyed, so a later call throws instead of using a dangling pointer.
    QPointer<AppDatabase> db(database);
    Queries q;
    q.categories = [db](QString userId) {
        if (!db)
            throw closed();
        return db->getLiveCategoriesForUser(std::move(userId));
    };
    q.channelsOfCategory = [db](QString userId, QString categoryId) {
        if (!db)
            throw closed();
        return db->getChannelsForCategory(std::move(userId), std::move(categoryId));
    };
    q.allChannels = [db](QString userId) {
        if (!db)
            throw closed();
        return db->getAllChannelsForUser(std::move(userId));
    };
    q.channelCounts = [db](QString userId) {
        if (!db)
            throw closed();
        return db->getAllChannelCountsForUser(std::move(userId));
    };
    q.window = [db](QString userId, QDateTime from, QDateTime to, QStringList ids) {
        if (!db)
            throw closed();
        return db->getEpgForTimeWindow(std::move(userId), std::move(from), std::move(to), std::move(ids));
    };
    q.search = [db](QString userId, QString text, QDateTime from, QDateTime to) {
        if (!db)
            throw closed();
        return db->searchEpgPrograms(std::move(userId), std::move(text), std::move(from), std::move(to));
    };
    // This one is a coroutine itself, so its exception is kept in the task and surfaces at the
    // caller's co_await; the functions above throw at the call. Callers that handle failures need
    // both the call and the await inside their try block.
    q.channelsByGuideIds = [db](QString userId, QStringList ids) -> QCoro::Task<QList<Channel>> {
        if (!db)
            throw closed();
        if (ids.isEmpty())
            co_return QList<Channel>{};
        // The order matters to runSearch, which takes the first suitable channel of a guide id;
        // rowid settles equal order_index values, so the choice is stable.
        QCoro::Task<QList<Channel>> read = db->selectRows<Channel>(
            u"WHERE \"user_id\" = ? AND \"epg_channel_id\" IN (SELECT value FROM json_each(?)) "
            "ORDER BY \"order_index\", rowid"_s,
            {userId, jsonList(ids)});
        co_return co_await read;
    };
    return q;
}

// ---- lifetime -------------------------------------------------------------------------------

EpgGridNotifier::EpgGridNotifier(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // The clock has to be set before the next line, which takes the first window from it.
    if (!m_deps.clock)
        m_deps.clock = [] { return QDateTime::currentDateTime(); };
    m_state = EpgGridState::initial(m_deps.clock());
    // No range exists yet, so this call sets the first one around the initial window. loadReach
    // needs it.
    followWindow();
    m_viewportTimer.setSingleShot(true);
    m_viewportTimer.setInterval(m_deps.viewportDebounceMs);
    // Each viewport report restarts the single-shot timer, so a quick scroll leads to one load
    // after it comes to rest.
    connect(&m_viewportTimer, &QTimer::timeout, this, [this] { startReload("viewport"); });
    bindTo(m_deps.settings);
}

EpgGridNotifier::~EpgGridNotifier() = default;

// Takes over the offset and the adult filter directly and starts no load. A previous service is
// disconnected first, so its later changes have no effect here. With null, the last known values
// stay in force.
void EpgGridNotifier::bindTo(SettingsService *settings)
{
    if (m_settings)
        disconnect(m_settings, nullptr, this, nullptr);
    m_settings = settings;
    if (!settings)
        return;
    m_offsetMinutes = settings->settings().epgTimeOffsetMinutes;
    m_hideAdult = settings->settings().hideAdultChannels;
    // Qt does not support exceptions that leave a slot, so failures end here in the log.
    connect(settings, &SettingsService::settingsChanged, this, [this] {
        try {
            onSettingsChanged();
        } catch (...) {
            logFailure(QStringLiteral("settings change"));
        }
    });
}

int EpgGridNotifier::timeOffsetMinutes() const
{
    return m_offsetMinutes;
}

bool EpgGridNotifier::hidesAdultChannels() const
{
    return m_hideAdult;
}

std::optional<User> EpgGridNotifier::profile() const
{
    return m_deps.activeProfile ? m_deps.activeProfile() : std::nullopt;
}

// Replaces the state and tells the listeners, even when nothing differs. Directly connected
// listeners run before this returns and may change the state again, so callers must not keep
// references into the old m_state across the call.
void EpgGridNotifier::publish(EpgGridState state)
{
    // The focused row always names a row of the shown list, so the highlight and the channel
    // that select plays agree.
    const int clamped = state.clampedFocusedRow();
    if (clamped != state.focusState.focusedRowIndex)
        state = state.copyWith({.focusState = state.focusState.copyWith(clamped)});
    m_state = std::move(state);
    emit stateChanged();
}

QList<Channel> EpgGridNotifier::visibleRows(QList<Channel> rows) const
{
    // One rule for every channel screen: adult names stay hidden while the setting says so.
    if (m_hideAdult)
        rows.removeIf([](const Channel &c) { return SettingsService::isAdultContent(c.name); });
    return rows;
}

// Makes guide reads in flight out of date. A Range change raises only the general counter, a
// Content change both; loadReach compares the second to decide whether old programmes may stay on
// screen.
void EpgGridNotifier::newGeneration(Change change)
{
    ++m_generation;
    if (change == Change::Content)
        ++m_contentGeneration;
}

// Keeps the loaded range at three window lengths, with the window in the middle when it is set, so
// small moves need no new read. For a window of 18:00 to 21:00 the range is 15:00 to 24:00. At
// 19:30 to 22:30 exactly half a length is left and the range stays; at 20:00 to 23:00 it would
// need 00:30, so it becomes 17:00 to 02:00 and a new generation begins.
void EpgGridNotifier::followWindow()
{
    const QDateTime &start = m_state.windowStart;
    const QDateTime &end = m_state.windowEnd;
    const qint64 length = start.secsTo(end);
    // Half a window length to spare on both sides: the range stays.
    if (m_rangeStart.isValid() && start.addSecs(-length / 2) >= m_rangeStart && end.addSecs(length / 2) <= m_rangeEnd)
        return;
    m_rangeStart = start.addSecs(-length);
    m_rangeEnd = end.addSecs(length);
    newGeneration(Change::Range);
}

// Starts the load without waiting for it. The task runs on after its handle is dropped, and
// runLogged logs a failure that no caller could receive.
void EpgGridNotifier::startReload(const char *what)
{
    runLogged(QPointer<EpgGridNotifier>(this), loadReach(), QString::fromLatin1(what));
}

// ---- reach ----------------------------------------------------------------------------------

QList<int> EpgGridNotifier::rowsInReach() const
{
    // The clamps below all use this count, so the returned indexes are valid for the filtered list
    // as it is now, and only until the next publish.
    const int n = int(m_state.filteredChannels().size());
    if (n == 0)
        return {};
    // Before the first report the first rows count as the visible ones.
    const int first = m_viewportKnown ? m_firstVisible : 0;
    // kReachAfterVisible is added again below, so before the first report the range ends at row
    // kFirstRows, or at the end of a shorter list.
    const int count = m_viewportKnown ? m_visibleCount : kFirstRows - kReachAfterVisible;
    const int focus = m_state.clampedFocusedRow();
    // Two ranges, in row order, overlapping rows once.
    std::pair<int, int> a{std::clamp(first - kReachBefore, 0, n), std::clamp(first + count + kReachAfterVisible, 0, n)};
    std::pair<int, int> b{std::clamp(focus - kFocusReachBefore, 0, n), std::clamp(focus + kFocusReachAfter + 1, 0, n)};
    // The second loop relies on a starting first. With 10 to 40 and 35 to 50 (ends excluded) it
    // adds only 40 to 49; if the second range lies inside the first, it adds nothing.
    if (b.first < a.first)
        std::swap(a, b);
    QList<int> rows;
    rows.reserve((a.second - a.first) + (b.second - b.first));
    for (int i = a.first; i < a.second; ++i)
        rows.append(i);
    for (int i = std::max(a.second, b.first); i < b.second; ++i)
        rows.append(i);
    return rows;
}

// Drops the programmes of rows that have moved out of reach, to bound what is held in memory. It
// publishes only if there is something to drop, so small moves cause no extra state change.
void EpgGridNotifier::pruneToReach()
{
    if (m_state.epgData.isEmpty())
        return;
    const QSet<QString> reach = guideIdsInReach();
    bool outside = false;
    for (auto it = m_state.epgData.constBegin(); it != m_state.epgData.constEnd() && !outside; ++it)
        outside = !reach.contains(it.key());
    if (!outside)
        return;
    QHash<QString, QList<EpgProgram>> data = m_state.epgData;
    data.removeIf([&reach](const QHash<QString, QList<EpgProgram>>::iterator it) { return !reach.contains(it.key()); });
    // Must go along with the data: an id still marked as loaded would be skipped by loadReach when
    // its row comes back, and the row would stay empty.
    m_loadedIds.intersect(reach);
    publish(m_state.copyWith({.epgData = std::move(data)}));
}

QSet<QString> EpgGridNotifier::guideIdsInReach() const
{
    QSet<QString> ids;
    const QList<Channel> &shown = m_state.filteredChannels();
    for (const int row : rowsInReach()) {
        // Channels without a guide id have no programmes to load, and channels that share an id
        // count once in the set.
        const std::optional<QString> &id = shown.at(row).epgChannelId;
        if (id && !id->isEmpty())
            ids.insert(*id);
    }
    return ids;
}

// Reads the programmes of the rows in reach that are not loaded yet and merges them into the
// state. Without a profile it does nothing. A failed read is thrown to whoever awaits the task,
// and the state then stays as it was.
QCoro::Task<void> EpgGridNotifier::loadReach()
{
    const std::optional<User> user = profile();
    if (!user)
        co_return;
    // The object can be destroyed while a read is suspended. After a co_await, self has to be
    // tested before a member is touched.
    QPointer<EpgGridNotifier> self(this);
    const quint64 generation = m_generation;
    // m_loadedIds describes the generation of the data held. If that is an older one, the marks
    // count for nothing and the ids in reach are all asked for again.
    const bool sameGeneration = m_dataGeneration == generation;
    // This reference is valid only up to the co_await below; a publish during the wait replaces
    // the list.
    const QList<Channel> &shown = m_state.filteredChannels();
    QStringList ids;
    QSet<QString> seen;
    for (const int row : rowsInReach()) {
        const std::optional<QString> &id = shown.at(row).epgChannelId;
        if (!id || id->isEmpty() || seen.contains(*id))
            continue;
        seen.insert(*id);
        if (sameGeneration && m_loadedIds.contains(*id))
            continue;
        ids.append(*id);
    }

    QHash<QString, QList<EpgProgram>> loaded;
    if (!ids.isEmpty()) {
        const qint64 offset = qint64(m_offsetMinutes) * 60;
        ++m_guideLoads;
        // The database holds times without the offset, so the range is moved back for the query
        // and the rows forward afterwards. With an offset of 60 minutes, the range 15:00 to 24:00
        // is read as 14:00 to 23:00 and shown as 15:00 to 24:00.
        QCoro::Task<QList<EpgProgram>> read =
            m_deps.queries.window(user->id, m_rangeStart.addSecs(-offset), m_rangeEnd.addSecs(-offset), ids);
        const QList<EpgProgram> rows = co_await read;
        // The range, list or offset changed during the read, so these rows no longer fit. Merging
        // them would mix two generations.
        if (!self || generation != m_generation)
            co_return;
        for (const EpgProgram &p : rows)
            loaded[p.channelEpgId].append(shifted(p, offset));
    } else if (sameGeneration) {
        // Nothing is missing and the data is current. In a new generation the code goes on even
        // without ids, so that outdated programmes are still cleared.
        co_return;
    }

    QHash<QString, QList<EpgProgram>> data;
    // Compared afresh instead of using sameGeneration: another load of this generation may have
    // finished during the wait, and its programmes must be kept.
    if (m_dataGeneration == generation) {
        data = m_state.epgData;
    } else {
        // Programmes of the range before stay shown on the rows this load did not ask for,
        // until their own load; those of another category, filter or offset do not.
        if (m_dataContentGeneration == m_contentGeneration)
            data = m_state.epgData;
        m_dataGeneration = generation;
        m_dataContentGeneration = m_contentGeneration;
        m_loadedIds.clear();
    }
    // Replacing the whole list of an id keeps overlapping loads from doubling programmes. An id
    // without programmes is marked as loaded too, or it would be asked for at each load.
    for (const QString &id : std::as_const(ids)) {
        const auto it = loaded.constFind(id);
        if (it != loaded.constEnd())
            data.insert(id, *it);
        else
            data.remove(id);
        m_loadedIds.insert(id);
    }
    // Only the rows within reach keep their programmes.
    const QSet<QString> reach = guideIdsInReach();
    data.removeIf([&reach](const QHash<QString, QList<EpgProgram>>::iterator it) { return !reach.contains(it.key()); });
    m_loadedIds.intersect(reach);
    publish(m_state.copyWith({.epgData = std::move(data)}));
}

// Notes which rows are on screen and treats negative values as 0. Rows out of reach lose their
// programmes at once, while the read for the new rows waits for the timer.
void EpgGridNotifier::onViewportChanged(int firstVisibleRow, int visibleRowCount)
{
    m_firstVisible = std::max(0, firstVisibleRow);
    m_visibleCount = std::max(0, visibleRowCount);
    m_viewportKnown = true;
    m_viewportTimer.start();
    pruneToReach();
}

QCoro::Task<void> EpgGridNotifier::loadViewportNow()
{
    // A pending timer would start a second load for the same rows.
    m_viewportTimer.stop();
    QCoro::Task<void> load = loadReach();
    co_await load;
}

QCoro::Task<void> EpgGridNotifier::refreshEpgDataIfNeeded()
{
    QCoro::Task<void> load = loadReach();
    co_await load;
}

// ---- channel lists --------------------------------------------------------------------------

QCoro::Task<void> EpgGridNotifier::initialize()
{
    QPointer<EpgGridNotifier> self(this);
    // Raising the counter makes a list load that is already running drop its result.
    const quint64 list = ++m_listGeneration;
    publish(m_state.copyWith({.isLoading = true}));
    const std::optional<User> user = profile();
    if (!user) {
        // Nothing to load: the screen shows its empty grid, not an endless indicator.
        publish(m_state.copyWith({.isLoading = false}));
        co_return;
    }
    QList<LiveCategory> categories;
    try {
        QCoro::Task<QList<LiveCategory>> read = m_deps.queries.categories(user->id);
        categories = co_await read;
    } catch (...) {
        // Only the newest list load may end the loading display; an outdated one leaves that to
        // its successor.
        if (self && list == m_listGeneration) {
            logFailure(QStringLiteral("categories"));
            publish(m_state.copyWith({.isLoading = false}));
        }
        co_return;
    }
    if (!self || list != m_listGeneration)
        co_return;
    std::optional<QString> category;
    std::optional<QList<Channel>> rows;
    if (!categories.isEmpty()) {
        // The fallback if no category has a visible channel: rows then stays unset and
        // loadChannels reads this category itself. Without categories, category stays unset as
        // well and the channels of the whole profile are loaded.
        category = categories.first().categoryId;
        try {
            QCoro::Task<std::optional<std::pair<QString, QList<Channel>>>> find = firstShownCategory(user->id, categories);
            if (std::optional<std::pair<QString, QList<Channel>>> shown = co_await find) {
                category = std::move(shown->first);
                rows = std::move(shown->second);
            }
        } catch (...) {
            // The first category is read again below, and its failure handled there.
            if (self)
                logFailure(QStringLiteral("categories with channels"));
        }
        if (!self || list != m_listGeneration)
            co_return;
    }
    QCoro::Task<void> load = loadChannels(category, true, categories, true, std::move(rows));
    co_await load;
}

// Finds the first category, in the given order, with a channel that may be shown, and hands back
// its rows so they need not be read twice. With counts A 0, B 12 and C 30, where B holds only
// hidden adult channels, A is skipped unread, B is read and rejected, and C is returned. The
// parameters are taken by value because the coroutine uses them after it has been suspended.
QCoro::Task<std::optional<std::pair<QString, QList<Channel>>>>
EpgGridNotifier::firstShownCategory(QString userId, QList<LiveCategory> categories)
{
    QPointer<EpgGridNotifier> self(this);
    std::optional<QHash<QString, qint64>> counts;
    if (m_deps.queries.channelCounts) {
        QCoro::Task<QHash<QString, qint64>> read = m_deps.queries.channelCounts(userId);
        counts = co_await read;
        if (!self)
            co_return std::nullopt;
    }
    for (const LiveCategory &category : std::as_const(categories)) {
        // Categories without a channel in the catalogue are not read.
        if (counts && counts->value(category.categoryId) <= 0)
            continue;
        QCoro::Task<QList<Channel>> read = m_deps.queries.channelsOfCategory(userId, category.categoryId);
        QList<Channel> rows = co_await read;
        if (!self)
            co_return std::nullopt;
        // The filter is only a test here; the rows go back unfiltered and loadChannels filters
        // them.
        if (!visibleRows(rows).isEmpty())
            co_return std::pair{category.categoryId, std::move(rows)};
    }
    co_return std::nullopt;
}

// Switches to a category, or to the channels of the whole profile if none is given, and moves the
// focus to the first row. The known categories stay as they are.
QCoro::Task<void> EpgGridNotifier::setCategory(std::optional<QString> categoryId)
{
    if (!profile())
        co_return;
    ++m_listGeneration;
    publish(m_state.copyWith({.isLoading = true}));
    QCoro::Task<void> load = loadChannels(std::move(categoryId), false, {}, false);
    co_await load;
}

// Loads a channel list, or takes the one in preread, then the programmes of its rows in reach.
// Callers raise m_listGeneration beforehand; the value read here identifies this load for the rest
// of its run.
QCoro::Task<void> EpgGridNotifier::loadChannels(std::optional<QString> categoryId, bool keepFocus,
                                                 QList<LiveCategory> categories, bool setCategories,
                                                 std::optional<QList<Channel>> preread)
{
    QPointer<EpgGridNotifier> self(this);
    const quint64 list = m_listGeneration;
    const std::optional<User> user = profile();
    if (!user) {
        publish(m_state.copyWith({.isLoading = false}));
        co_return;
    }
    // Having no category is asked for with clearCategory, apart from setting one.
    const EpgFilterState filter = categoryId ? m_state.filter.copyWith({.categoryId = categoryId})
                                             : m_state.filter.copyWith({.clearCategory = true});
    QList<Channel> rows;
    try {
        if (preread) {
            rows = std::move(*preread);
        } else {
            QCoro::Task<QList<Channel>> read = categoryId ? m_deps.queries.channelsOfCategory(user->id, *categoryId)
                                                          : m_deps.queries.allChannels(user->id);
            rows = co_await read;
        }
    } catch (...) {
        if (self && list == m_listGeneration) {
            logFailure(QStringLiteral("channels"));
            // Never the previous list under the new category.
            EpgGridState::Changes failed{.isLoading = false, .channels = QList<Channel>{}, .filter = filter};
            failed.epgData = QHash<QString, QList<EpgProgram>>{};
            if (setCategories)
                failed.categories = categories;
            // Guide reads in flight drop their rows, and the ids in m_loadedIds, whose programmes
            // have just been emptied, no longer count as loaded.
            newGeneration();
            publish(m_state.copyWith(failed));
        }
        co_return;
    }
    if (!self || list != m_listGeneration)
        co_return;

    // Comes before publish and loadReach, so that an older guide read cannot add its programmes to
    // the new list and loadReach asks for the new rows in full.
    newGeneration();
    EpgGridState::Changes changes{.channels = visibleRows(std::move(rows)), .filter = filter};
    if (setCategories)
        changes.categories = categories;
    // With keepFocus the row index stays, and publish clamps it if the new list is shorter: row 40
    // becomes row 24 in a list of 25.
    if (!keepFocus) {
        changes.focusState = EpgFocusState{0};
        changes.epgData = QHash<QString, QList<EpgProgram>>{};
        // The list starts at its top again.
        m_firstVisible = 0;
    }
    // The channels appear before their programmes are read. If the guide read fails, the list
    // remains and only the log tells of it.
    publish(m_state.copyWith(changes));
    try {
        QCoro::Task<void> load = loadReach();
        co_await load;
    } catch (...) {
        if (self)
            logFailure(QStringLiteral("guide"));
    }
    if (self && list == m_listGeneration)
        publish(m_state.copyWith({.isLoading = false}));
}

// ---- the window -----------------------------------------------------------------------------

void EpgGridNotifier::setWindow(const QDateTime &start, std::optional<QDate> day, std::optional<QTime> kept)
{
    // The end of the window follows from the zoom level, so a new level has to be published before
    // this method is called. followWindow reads the window from m_state and must come after
    // publish; callers start their load last, when the range is right. The kept time is the time
    // of day that changes of day return to. Passing it separately keeps it intact when the window
    // starts at another wall time, as a clock change can cause.
    const QDateTime begin = start.toLocalTime();
    EpgGridState::Changes changes{.windowStart = begin,
                                  .windowEnd = begin.addSecs(EpgZoom::windowSeconds(m_state.zoomLevel)),
                                  .keptTime = kept.value_or(GuideTime::wallTime(begin))};
    // The date shown names the day the window starts on, also after a move across midnight.
    changes.selectedDay = day.value_or(begin.date());
    publish(m_state.copyWith(changes));
    followWindow();
    emit windowChanged();
}

void EpgGridNotifier::scrollLeft()
{
    scrollBySteps(-1);
}

void EpgGridNotifier::scrollRight()
{
    scrollBySteps(1);
}

// One step is half an hour, so -3 moves the window 90 minutes back. Zero steps cause neither
// signals nor a load.
void EpgGridNotifier::scrollBySteps(int steps)
{
    if (steps == 0)
        return;
    setWindow(m_state.windowStart.addSecs(qint64(steps) * 30 * 60));
    startReload("window");
}

void EpgGridNotifier::jumpByHours(int hours)
{
    setWindow(m_state.windowStart.addSecs(qint64(hours) * 3600));
    startReload("window");
}

void EpgGridNotifier::zoomIn()
{
    const std::optional<EpgZoomLevel> level = EpgZoom::zoomedIn(m_state.zoomLevel);
    if (!level)
        return;
    // setWindow takes the window length from the published level. The start stays, so zooming
    // moves only the end.
    publish(m_state.copyWith({.zoomLevel = *level}));
    setWindow(m_state.windowStart, std::nullopt, m_state.keptTime);
    startReload("zoom");
}

void EpgGridNotifier::zoomOut()
{
    const std::optional<EpgZoomLevel> level = EpgZoom::zoomedOut(m_state.zoomLevel);
    if (!level)
        return;
    publish(m_state.copyWith({.zoomLevel = *level}));
    setWindow(m_state.windowStart, std::nullopt, m_state.keptTime);
    startReload("zoom");
}

// Shows the calendar day of the date in local time; the time of day in the argument is ignored and
// the kept one used. The task completes after the load, and a failed load is logged.
QCoro::Task<void> EpgGridNotifier::goToDate(QDateTime date)
{
    const QDate day = date.toLocalTime().date();
    const QTime kept = m_state.keptTime.isValid() ? m_state.keptTime : GuideTime::wallTime(m_state.windowStart);
    setWindow(GuideTime::at(day, kept), day, kept);
    QCoro::Task<void> load = runLogged(QPointer<EpgGridNotifier>(this), loadReach(), QStringLiteral("day"));
    co_await load;
}

// Changes the day but keeps the time of day, unlike jumpToNow, which moves to the current hour.
QCoro::Task<void> EpgGridNotifier::goToToday()
{
    return goToDate(now());
}

QCoro::Task<void> EpgGridNotifier::nextDay()
{
    // Calendar days: one day on, whatever the length of the day in between.
    return goToDate(m_state.selectedDay.addDays(1).startOfDay());
}

QCoro::Task<void> EpgGridNotifier::previousDay()
{
    return goToDate(m_state.selectedDay.addDays(-1).startOfDay());
}

QCoro::Task<void> EpgGridNotifier::jumpToPrimeTime()
{
    const QTime primeTime(20, 0);
    // 20:00 also becomes the kept time, so going on to the next day shows the evening again.
    setWindow(GuideTime::at(m_state.selectedDay, primeTime), std::nullopt, primeTime);
    QCoro::Task<void> load = runLogged(QPointer<EpgGridNotifier>(this), loadReach(), QStringLiteral("prime time"));
    co_await load;
}

QCoro::Task<void> EpgGridNotifier::jumpToNow()
{
    const QDateTime current = now().toLocalTime();
    // No kept time is passed, so the start of this window becomes the new one.
    setWindow(GuideTime::wholeHour(current), current.date());
    QCoro::Task<void> load = runLogged(QPointer<EpgGridNotifier>(this), loadReach(), QStringLiteral("now"));
    co_await load;
}

// ---- focus ----------------------------------------------------------------------------------

void EpgGridNotifier::setFocus(int index)
{
    if (index == m_state.focusState.focusedRowIndex)
        return;
    // Moving the focus starts no load of its own. Rows that come into reach are filled by the next
    // loadReach, for instance after a viewport report.
    publish(m_state.copyWith({.focusState = m_state.focusState.copyWith(index)}));
    pruneToReach();
}

// Returns false if the focus cannot move, on the first row or in an empty list, so the caller can
// tell that the key had no effect here.
bool EpgGridNotifier::moveUp()
{
    const int row = m_state.clampedFocusedRow();
    if (m_state.filteredChannels().isEmpty() || row <= 0)
        return false;
    setFocus(row - 1);
    return true;
}

bool EpgGridNotifier::moveDown()
{
    const int n = int(m_state.filteredChannels().size());
    const int row = m_state.clampedFocusedRow();
    if (n == 0 || row >= n - 1)
        return false;
    setFocus(row + 1);
    return true;
}

void EpgGridNotifier::pageUp()
{
    const int n = int(m_state.filteredChannels().size());
    if (n == 0)
        return;
    // Moves five rows and stops at the edge: row 3 goes to row 0.
    setFocus(std::clamp(m_state.clampedFocusedRow() - 5, 0, n - 1));
}

void EpgGridNotifier::pageDown()
{
    const int n = int(m_state.filteredChannels().size());
    if (n == 0)
        return;
    setFocus(std::clamp(m_state.clampedFocusedRow() + 5, 0, n - 1));
}

void EpgGridNotifier::jumpToFirst()
{
    setFocus(0);
}

void EpgGridNotifier::jumpToLast()
{
    const int n = int(m_state.filteredChannels().size());
    if (n == 0)
        return;
    setFocus(n - 1);
}

void EpgGridNotifier::focusRow(int index)
{
    const int n = int(m_state.filteredChannels().size());
    if (n == 0)
        return;
    setFocus(std::clamp(index, 0, n - 1));
}

// Needs no channel read, since filteredChannels picks from the list already loaded. The row
// numbers mean other channels afterwards, so the focus and the first visible row go back to the
// top before the guide is loaded.
void EpgGridNotifier::toggleFavorites()
{
    newGeneration();
    m_firstVisible = 0;
    publish(m_state.copyWith(
        {.focusState = EpgFocusState{0},
         .filter = m_state.filter.copyWith({.showFavoritesOnly = !m_state.filter.showFavoritesOnly})}));
    startReload("favourites");
}

// ---- search ---------------------------------------------------------------------------------

QCoro::Task<void> EpgGridNotifier::search(QString query)
{
    // Remembered so that onSettingsChanged can repeat the search with a new offset or filter.
    m_lastQuery = query;
    // Raised even for a short query, so a search still running cannot bring its results back after
    // the list was cleared.
    const quint64 generation = ++m_searchGeneration;
    if (query.size() < 2) {
        m_pendingSearch.reset();
        publish(m_state.copyWith({.searchResults = QList<EpgProgram>{},
                                  .searchChannels = QHash<QString, Channel>{},
                                  .isSearching = false}));
        co_return;
    }
    const std::optional<User> user = profile();
    if (!user) {
        m_pendingSearch.reset();
        publish(m_state.copyWith({.searchResults = QList<EpgProgram>{},
                                  .searchChannels = QHash<QString, Channel>{},
                                  .isSearching = false}));
        co_return;
    }
    const qint64 offset = qint64(m_offsetMinutes) * 60;
    SearchRequest request;
    request.generation = generation;
    request.userId = user->id;
    request.query = query;
    // Searches from the start of the window to one day past its end, in times without the offset.
    // For 18:00 to 21:00 and an offset of 60 minutes, that is 17:00 to 20:00 on the next day.
    request.from = m_state.windowStart.addSecs(-offset);
    request.to = m_state.windowEnd.addSecs(86400 - offset);
    // The request carries its own copy of both settings, so range, shift and filter agree even if
    // a setting changes during the reads.
    request.offsetMinutes = m_offsetMinutes;
    request.hideAdult = m_hideAdult;
    // The newest request waits; one that is replaced before it starts never runs.
    m_pendingSearch = request;
    if (!m_state.isSearching)
        publish(m_state.copyWith({.isSearching = true}));
    // The running loop picks up the waiting request. This call then returns before there are
    // results; searchFinished reports the end.
    if (m_searchRunning)
        co_return;
    QCoro::Task<void> run = runSearches();
    co_await run;
}

// Runs one search at a time until none is waiting. If "new" and then "news" are typed while "ne"
// is being read, "new" is replaced unread, the result of "ne" is dropped and "news" runs next.
QCoro::Task<void> EpgGridNotifier::runSearches()
{
    QPointer<EpgGridNotifier> self(this);
    m_searchRunning = true;
    while (self && m_pendingSearch) {
        const SearchRequest request = *m_pendingSearch;
        // Emptied before the run, so a request that arrives during it is seen as a new one by the
        // loop.
        m_pendingSearch.reset();
        try {
            QCoro::Task<void> run = runSearch(request);
            co_await run;
        } catch (...) {
            // A replaced request fails silently, because the newer one decides what is shown.
            if (self && request.generation == m_searchGeneration) {
                logFailure(QStringLiteral("programme search"));
                publish(m_state.copyWith({.searchResults = QList<EpgProgram>{},
                                          .searchChannels = QHash<QString, Channel>{},
                                          .isSearching = false}));
            }
        }
        // Emitted for each request that was run, also for a failed or outdated one.
        if (self)
            emit searchFinished();
    }
    if (self)
        m_searchRunning = false;
}

QCoro::Task<void> EpgGridNotifier::runSearch(SearchRequest request)
{
    QPointer<EpgGridNotifier> self(this);
    ++m_searchesRun;
    QCoro::Task<QList<EpgProgram>> read = m_deps.queries.search(request.userId, request.query, request.from, request.to);
    QList<EpgProgram> found = co_await read;
    // Tested after each read, since a newer query or clearSearch may have come in between.
    if (!self || request.generation != m_searchGeneration)
        co_return;
    if (found.size() > kSearchLimit)
        found.resize(kSearchLimit);

    // The channel of each result, from the whole profile: one read for the results' guide ids.
    QStringList ids;
    for (const EpgProgram &p : std::as_const(found)) {
        if (!ids.contains(p.channelEpgId))
            ids.append(p.channelEpgId);
    }
    QCoro::Task<QList<Channel>> owners = m_deps.queries.channelsByGuideIds(request.userId, ids);
    const QList<Channel> channels = co_await owners;
    if (!self || request.generation != m_searchGeneration)
        co_return;

    auto hidden = [&request](const Channel &c) { return request.hideAdult && SettingsService::isAdultContent(c.name); };
    QHash<QString, Channel> byGuide;
    // Guide ids with at least one hidden channel. An id may also gain a visible channel in
    // byGuide, so the test below looks at both.
    QSet<QString> onlyHidden;
    // A channel of the list on screen first, then the profile's in channel order.
    for (const Channel &c : m_state.channels) {
        if (c.epgChannelId && ids.contains(*c.epgChannelId) && !byGuide.contains(*c.epgChannelId) && !hidden(c))
            byGuide.insert(*c.epgChannelId, c);
    }
    for (const Channel &c : channels) {
        if (!c.epgChannelId || byGuide.contains(*c.epgChannelId))
            continue;
        if (hidden(c))
            onlyHidden.insert(*c.epgChannelId);
        else
            byGuide.insert(*c.epgChannelId, c);
    }
    const qint64 offset = qint64(request.offsetMinutes) * 60;
    QList<EpgProgram> results;
    results.reserve(found.size());
    for (const EpgProgram &p : std::as_const(found)) {
        // Programmes of hidden channels are hidden with them.
        if (!byGuide.contains(p.channelEpgId) && onlyHidden.contains(p.channelEpgId))
            continue;
        results.append(shifted(p, offset));
    }
    publish(m_state.copyWith({.searchResults = std::move(results), .searchChannels = std::move(byGuide), .isSearching = false}));
}

// The raised counter makes a running search drop its result, and the emptied query keeps a
// settings change from starting it again. The loop in runSearches ends by itself.
void EpgGridNotifier::clearSearch()
{
    ++m_searchGeneration;
    m_pendingSearch.reset();
    m_lastQuery.clear();
    publish(m_state.copyWith(
        {.searchResults = QList<EpgProgram>{}, .searchChannels = QHash<QString, Channel>{}, .isSearching = false}));
}

std::optional<Channel> EpgGridNotifier::channelOfResult(const EpgProgram &program) const
{
    const auto it = m_state.searchChannels.constFind(program.channelEpgId);
    if (it == m_state.searchChannels.constEnd())
        return std::nullopt;
    return *it;
}

// Focuses the channel and moves the window to half an hour before the programme: a start at 20:15
// gives 19:45. Returns false and changes nothing if the channel is not in the filtered list. The
// start time must already include the offset, as it does in the search results.
bool EpgGridNotifier::jumpToProgram(const EpgProgram &program, const Channel &channel)
{
    const QList<Channel> &shown = m_state.filteredChannels();
    const auto it = std::find_if(shown.cbegin(), shown.cend(), [&](const Channel &c) { return c.id == channel.id; });
    if (it == shown.cend())
        return false;
    // Worked out before publish, which replaces the list that the iterator points into.
    const int row = int(it - shown.cbegin());
    publish(m_state.copyWith({.focusState = m_state.focusState.copyWith(row)}));
    setWindow(program.startTime.addSecs(-1800));
    startReload("jump");
    return true;
}

// ---- settings -------------------------------------------------------------------------------

void EpgGridNotifier::onSettingsChanged()
{
    if (!m_settings)
        return;
    // Compared with the values in use, so a change to an unrelated setting triggers no reload.
    const AppSettings settings = m_settings->settings();
    if (settings.epgTimeOffsetMinutes != m_offsetMinutes) {
        m_offsetMinutes = settings.epgTimeOffsetMinutes;
        QM_LOG(Info, Epg, "EpgGridNotifier",
               QStringLiteral("[EPG_GRID] Guide time offset now %1 minutes, reloading").arg(m_offsetMinutes));
        // Reads in flight were made with the old offset and have to be dropped before the new one
        // starts.
        newGeneration();
        startReload("time offset");
        if (m_lastQuery.size() >= 2)
            runLogged(QPointer<EpgGridNotifier>(this), search(m_lastQuery), QStringLiteral("programme search"));
    }
    if (settings.hideAdultChannels != m_hideAdult) {
        m_hideAdult = settings.hideAdultChannels;
        if (profile()) {
            ++m_listGeneration;
            // The list is read again because the one held has already lost its hidden channels and
            // could not bring them back. The category and the focused row index are kept.
            runLogged(QPointer<EpgGridNotifier>(this), loadChannels(m_state.filter.categoryId, true, {}, false),
                      QStringLiteral("channels"));
        }
        if (m_lastQuery.size() >= 2)
            runLogged(QPointer<EpgGridNotifier>(this), search(m_lastQuery), QStringLiteral("programme search"));
    }
}
