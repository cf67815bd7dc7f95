/*
 * Drives a series page: its data, season and search filter, highlight and keys, and the start of
 * playback. load() shows the stored series and episodes first, then loadExtendedInfo() replaces
 * the episodes with the provider's list, carrying saved progress over. m_episodes holds the full
 * list; refilter() derives the visible model from it, the selected season and the search text, so
 * it must run after any of these changes. Keys go through handleKey() to navigate() or select(),
 * which act on the current zone. Coroutines recheck that the page still exists after waiting,
 * before they touch members.
 */
#include "presentation/screens/series/series_detail_screen_state.h"

#include "core/services/focus/back_key_rule.h"
#include "core/services/focus/key_time.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "data/database/app_database.h"
#include "data/database/records/insert_records.h"
#include "data/datasources/remote/common/worker_utils.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/playback/stream_url_resolver.h"
#include "presentation/router/app_router.h"

#include <QElapsedTimer>
#include <QQmlEngine>
#include <algorithm>

namespace {

const QString kTag = QStringLiteral("SERIES_DETAIL");

// Returns a reference to the one static provider, so setDependencyOverride() assigns through it
// and defaultDependencies() reads the same object. Being local to the function, it is created on
// first use.
std::function<SeriesDetailScreenState::Dependencies()> &dependencyOverride()
{
    static std::function<SeriesDetailScreenState::Dependencies()> provider;
    return provider;
}

QVariantMap chip(const QString &icon, const QString &text)
{
    return {{QStringLiteral("icon"), icon}, {QStringLiteral("text"), text}};
}

// The episodes row of a provider episode; its progress columns are left out, so an upsert
// keeps the progress of a row that is already there.
EpisodesCompanion providerRow(const QString &userId, qint64 seriesId, const SeriesEpisodeEntry &e)
{
    EpisodesCompanion row =
        EpisodesCompanion::insert(e.id, userId, seriesId, e.episodeId, e.seasonNumber, e.episodeNumber, e.name);
    row.coverUrl = e.coverUrl;
    row.plot = e.plot;
    row.duration = e.duration;
    row.releaseDate = e.releaseDate;
    row.containerExtension = e.containerExtension;
    return row;
}

// Saved progress of a series' episodes by row id.
QHash<QString, double> progressOf(db::Session &s, const QString &userId, qint64 seriesId)
{
    // Each selected row gets an entry, so a missing key means the row does not exist, not that it
    // has no progress. refreshProgress() relies on this difference.
    QHash<QString, double> out;
    const QList<db::SqlRow> rows =
        s.select(QStringLiteral("SELECT \"id\", \"watch_progress\" FROM \"episodes\" WHERE \"user_id\" = ? AND "
                                "\"series_id\" = ?"),
                 {userId, seriesId});
    for (const db::SqlRow &row : rows)
        out.insert(row.value(u"id").toText(), row.value(u"watch_progress").toReal());
    return out;
}

// Writes a series' episodes rows beside the page (it lists them already); a failure is logged.
void storeEpisodes(AppDatabase *database, QList<EpisodesCompanion> rows)
{
    // The lambda is a coroutine that captures nothing: the lambda object dies with this statement,
    // while parameters are copied into the coroutine frame and outlive it. The returned task is
    // dropped on purpose, so errors have to be caught inside; no caller would see them.
    [](AppDatabase *database, QList<EpisodesCompanion> rows) -> QCoro::Task<void> {
        try {
            // One transaction for the whole list, so a failing row leaves none of the others half
            // stored.
            QCoro::Task<void> write = database->transaction([rows = std::move(rows)](db::Session &s) {
                for (const EpisodesCompanion &row : rows)
                    s.upsert(row);
            });
            co_await write;
        } catch (...) {
            DetailTexts::logFailure(kTag, QStringLiteral("storing the provider's episodes"), std::current_exception());
        }
    }(database, std::move(rows));
}

} // namespace

SeriesDetailScreenState::Dependencies SeriesDetailScreenState::defaultDependencies()
{
    // The override is called anew for each page; without one, the running application's services
    // are used.
    if (dependencyOverride())
        return dependencyOverride()();
    Dependencies deps;
    deps.takeFromApplication(AppServices::current());
    return deps;
}

void SeriesDetailScreenState::setDependencyOverride(std::function<Dependencies()> provider)
{
    dependencyOverride() = std::move(provider);
}

SeriesDetailScreenState::SeriesDetailScreenState(QObject *parent)
    : SeriesDetailScreenState(defaultDependencies(), parent)
{
}

// The base class is initialised before the members, so it receives the dependencies before the
// clock is moved out of them.
SeriesDetailScreenState::SeriesDetailScreenState(Dependencies dependencies, QObject *parent)
    : DetailScreenBase(dependencies,
                       {kTag, QStringLiteral("series_detail_screen"), QStringLiteral("/series"),
                        QStringLiteral("Series not found"), QStringLiteral("Could not load this series.")},
                       parent)
    , m_monotonicMs(std::move(dependencies.monotonicMs))
    , m_model(new SeriesEpisodeListModel(this))
{
    // The model belongs to this object through its parent; the explicit ownership keeps the QML
    // engine from garbage-collecting it.
    QQmlEngine::setObjectOwnership(m_model, QQmlEngine::CppOwnership);
    // An injected clock wins. Otherwise the shared pointer keeps the timer alive inside the
    // function, and copies of the function count from the same start.
    if (!m_monotonicMs) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_monotonicMs = [timer] { return timer->elapsed(); };
    }
    // The player writes an episode's progress as it closes, after this page is on top again:
    // the cards follow what is written.
    if (m_deps.database) {
        connect(m_deps.database, &AppDatabase::tablesChanged, this, [this](db::TableSet tables) {
            // Changes to other tables are ignored, and so are changes during the initial load,
            // which reads the episode rows itself.
            if (tables.contains(db::TableId::Episodes) && m_series && isMounted() && !m_isLoading)
                run(refreshProgress(), "progress");
        });
    }
}

void SeriesDetailScreenState::configureScope(FocusScopeRegistration &scope)
{
    scope.setNavigationOverride([this](NavDirection direction) { return navigate(direction); });
}

// --- loading ----------------------------------------------------------------------------------

QCoro::Task<void> SeriesDetailScreenState::load()
{
    // Becomes null if the page is destroyed while this coroutine is suspended. Test it after each
    // co_await before using a member, including m_deps.
    QPointer<SeriesDetailScreenState> self(this);
    std::optional<SeriesTableData> row;
    QList<Episode> stored;
    bool failed = !m_deps.database;
    if (m_deps.database) {
        try {
            QCoro::Task<std::optional<SeriesTableData>> read = m_deps.database->getSeriesById(m_id);
            row = co_await read;
            if (!self)
                co_return;
            // A row of another user is dropped without setting failed, so the page treats it as a
            // series that is not there rather than as a failed load.
            if (row && !isOwnRow(row->userId))
                row.reset();
            if (row) {
                QCoro::Task<QList<Episode>> episodes =
                    m_deps.database->getEpisodesForSeries(row->userId, row->seriesId);
                stored = co_await episodes;
            }
        } catch (...) {
            failed = true;
            // A failure while reading the episodes also discards the series row already read, so
            // the page does not show a series with a silently empty list.
            row.reset();
            DetailTexts::logFailure(kTag, QStringLiteral("reading the series"), std::current_exception());
        }
    }
    if (!self || !isMounted())
        co_return;
    m_loadFailed = failed;
    m_series = std::move(row);
    m_episodes.clear();
    for (const Episode &episode : std::as_const(stored))
        m_episodes.append(SeriesEpisodeEntry::fromRow(episode));
    m_isLoading = false;
    // Chosen before refilter(), which keeps only episodes of the selected season. seasons() reads
    // m_episodes, so that list has to be filled first.
    if (const QList<qint64> all = seasons(); !all.isEmpty())
        m_selectedSeason = all.first();
    refilter();
    emit contentChanged();
    emit changed();
    if (m_series) {
        QCoro::Task<void> extended = loadExtendedInfo();
        co_await extended;
        if (!self)
            co_return;
    }
    finishLoad();
}

QCoro::Task<void> SeriesDetailScreenState::loadExtendedInfo()
{
    if (!beginExtended())
        co_return;
    QPointer<SeriesDetailScreenState> self(this);
    // Copied out of m_series because the database and worker lambdas below outlive this stretch of
    // code and must not reach into the page's members.
    const QString userId = m_series->userId;
    const qint64 seriesId = m_series->seriesId;
    std::optional<XtreamSeriesInfo> info;
    QList<SeriesEpisodeEntry> entries;
    try {
        const DetailTexts::ProviderCredentials access = providerAccess();
        QCoro::Task<XtreamSeriesInfo> fetch =
            m_deps.api->getSeriesInfo(access.serverUrl, access.username, access.password, seriesId);
        info = co_await fetch;
        if (!self || !isMounted())
            co_return;
        // Built and sorted off the UI thread: a long series has thousands of episodes.
        QCoro::Task<QList<SeriesEpisodeEntry>> build = WorkerUtils::computeWithLogging(
            [userId](XtreamSeriesInfo reply) { return SeriesEpisodeEntry::fromSeriesInfo(userId, reply); }, *info,
            QStringLiteral("Series episodes"));
        entries = co_await build;
    } catch (...) {
        // An empty info marks failure for both steps: if the fetch succeeds but building the
        // entries throws, the reply is thrown away too, and the page keeps its earlier state.
        info.reset();
        DetailTexts::logFailure(kTag, QStringLiteral("the series information"), std::current_exception());
    }
    if (!self || !isMounted())
        co_return;
    if (!info) {
        // The stored episodes stay; with none, the list says the load failed.
        m_isLoadingExtended = false;
        m_episodesFailed = m_episodes.isEmpty();
        emit changed();
        co_return;
    }

    // Listed at once, with the progress stored for them; then stored as episodes rows (keeping
    // the progress of rows already there) on the user's own connection, which never waits for a
    // sync: the player's progress writes by their ids come after it there.
    QHash<QString, double> progress;
    // Progress already held by the page is the starting point, so it survives if the database read
    // below fails.
    for (const SeriesEpisodeEntry &e : std::as_const(m_episodes))
        progress.insert(e.id, e.watchProgress);
    if (m_deps.database && !entries.isEmpty()) {
        try {
            QCoro::Task<QHash<QString, double>> reading = m_deps.database->read(
                [userId, seriesId](db::Session &s) { return progressOf(s, userId, seriesId); });
            const QHash<QString, double> stored = co_await reading;
            // Stored values overwrite the held ones: with 0.2 on the page and 0.4 in the database,
            // the card gets 0.4. An id found in neither place gets 0.0 further down.
            for (auto it = stored.cbegin(); it != stored.cend(); ++it)
                progress.insert(it.key(), it.value());
        } catch (...) {
            DetailTexts::logFailure(kTag, QStringLiteral("reading the episodes' progress"), std::current_exception());
        }
        if (!self || !isMounted())
            co_return;
        QList<EpisodesCompanion> rows;
        rows.reserve(entries.size());
        for (const SeriesEpisodeEntry &e : std::as_const(entries)) {
            // The id is the key of the row, so an episode without one is listed on the page but
            // not stored.
            if (!e.id.isEmpty())
                rows.append(providerRow(userId, seriesId, e));
        }
        storeEpisodes(m_deps.database, std::move(rows));
    }
    for (SeriesEpisodeEntry &e : entries)
        e.watchProgress = progress.value(e.id, 0.0);

    // From here to the signals nothing is awaited, so the view does not see the new information
    // paired with the old episodes.
    m_seriesInfo = std::move(info);
    m_episodes = std::move(entries);
    m_episodesFailed = false;
    m_isLoadingExtended = false;
    if (const QList<qint64> all = seasons(); !all.isEmpty())
        m_selectedSeason = all.first();
    refilter();
    // Comes after refilter() because it measures the new model; the provider's list can have fewer
    // seasons or episodes than the stored one.
    clampFocus();
    emit contentChanged();
    emit changed();
}

QCoro::Task<void> SeriesDetailScreenState::refreshProgress()
{
    if (!m_series || !m_deps.database)
        co_return;
    QPointer<SeriesDetailScreenState> self(this);
    const QString userId = m_series->userId;
    const qint64 seriesId = m_series->seriesId;
    QCoro::Task<QHash<QString, double>> read =
        m_deps.database->read([userId, seriesId](db::Session &s) { return progressOf(s, userId, seriesId); });
    const QHash<QString, double> progress = co_await read;
    if (!self || !isMounted())
        co_return;
    // The full list is updated as well as the model: refilter() copies entries from here, so
    // updating the model alone would bring old progress back on the next season change. Episodes
    // without a row keep the value they have.
    for (SeriesEpisodeEntry &e : m_episodes) {
        const auto it = progress.constFind(e.id);
        if (it != progress.constEnd())
            e.watchProgress = *it;
    }
    // The listed rows change in place: the view keeps its scroll position.
    m_model->updateProgress(progress);
    emit changed();
}

// --- values -----------------------------------------------------------------------------------

QString SeriesDetailScreenState::plot() const
{
    if (!m_series)
        return {};
    // The conditional yields a temporary optional; binding it to a const reference keeps it alive
    // until the function returns. Without provider information it is empty, and the stored column
    // is what remains.
    const auto &detail = m_seriesInfo ? m_seriesInfo->info : std::nullopt;
    return DetailTexts::preferText(detail ? detail->plot : std::nullopt, m_series->plot).value_or(QString());
}

QString SeriesDetailScreenState::cast() const
{
    if (!m_series)
        return {};
    const auto &detail = m_seriesInfo ? m_seriesInfo->info : std::nullopt;
    return DetailTexts::preferText(detail ? detail->cast : std::nullopt, m_series->castList).value_or(QString());
}

QString SeriesDetailScreenState::director() const
{
    if (!m_series)
        return {};
    const auto &detail = m_seriesInfo ? m_seriesInfo->info : std::nullopt;
    return DetailTexts::preferText(detail ? detail->director : std::nullopt, m_series->director).value_or(QString());
}

QString SeriesDetailScreenState::genre() const
{
    if (!m_series)
        return {};
    const auto &detail = m_seriesInfo ? m_seriesInfo->info : std::nullopt;
    return DetailTexts::preferText(detail ? detail->genre : std::nullopt, m_series->genre).value_or(QString());
}

QString SeriesDetailScreenState::releaseDate() const
{
    return m_series ? m_series->releaseDate.value_or(QString()) : QString();
}

QString SeriesDetailScreenState::posterUrl() const
{
    return m_series ? m_series->coverUrl.value_or(QString()) : QString();
}

QString SeriesDetailScreenState::backdropUrl() const
{
    if (!m_series)
        return {};
    // Tried in order: provider backdrop, stored backdrop, cover. A value that is present but empty
    // counts as missing, so it does not block the next one.
    if (m_seriesInfo && m_seriesInfo->info && m_seriesInfo->info->backdropPath
        && !m_seriesInfo->info->backdropPath->isEmpty())
        return *m_seriesInfo->info->backdropPath;
    if (m_series->backdropUrl && !m_series->backdropUrl->isEmpty())
        return *m_series->backdropUrl;
    return m_series->coverUrl.value_or(QString());
}

QVariantList SeriesDetailScreenState::chips() const
{
    QVariantList out;
    if (!m_series)
        return out;
    const auto &detail = m_seriesInfo ? m_seriesInfo->info : std::nullopt;
    if (const std::optional<double> r = DetailTexts::preferPositive(detail ? detail->rating : std::nullopt,
                                                                    m_series->rating);
        r && *r > 0)
        out.append(chip(QStringLiteral("rating"), DetailTexts::ratingText(*r)));
    if (const QString year = DetailTexts::releaseYear(m_series->releaseDate); !year.isEmpty())
        out.append(chip(QStringLiteral("year"), year));
    const QList<qint64> all = seasons();
    // A lone season 0 gets no chip. Season 0 is also left out of the number: seasons 0, 1 and 2
    // pass the test with three entries and show "2 Seasons".
    if (all.size() >= 2 || (all.size() == 1 && all.first() != 0)) {
        const auto numbered = std::count_if(all.begin(), all.end(), [](qint64 s) { return s > 0; });
        out.append(chip(QStringLiteral("seasons"), QStringLiteral("%1 Seasons").arg(numbered)));
    }
    if (!m_episodes.isEmpty())
        out.append(chip(QStringLiteral("episodes"), QStringLiteral("%1 Episodes").arg(m_episodes.size())));
    return out;
}

QList<qint64> SeriesDetailScreenState::seasons() const
{
    QList<qint64> out;
    for (const SeriesEpisodeEntry &e : m_episodes)
        out.append(e.seasonNumber);
    // std::unique removes only neighbouring duplicates, so the sort has to come first: 2, 1, 2
    // becomes 1, 2.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    // After sorting, 0 is already in front unless negative numbers precede it; then it is moved
    // there, so -1, 0, 2 becomes 0, -1, 2. Indexes into this list serve as season focus indexes,
    // so the order must match the one seasonChips() shows.
    if (const auto zero = std::find(out.begin(), out.end(), 0); zero != out.end() && zero != out.begin()) {
        out.erase(zero);
        out.prepend(0);
    }
    return out;
}

QString SeriesDetailScreenState::seasonName(qint64 season)
{
    return season == 0 ? QStringLiteral("Others") : QStringLiteral("Season ") + QString::number(season);
}

QVariantList SeriesDetailScreenState::seasonChips() const
{
    // Counted over the full list, so the numbers do not shrink while a search is active.
    QHash<qint64, int> counts;
    for (const SeriesEpisodeEntry &e : m_episodes)
        ++counts[e.seasonNumber];
    QVariantList out;
    for (const qint64 season : seasons()) {
        QString cover;
        QString rating;
        if (m_seriesInfo) {
            for (const XtreamSeason &s : m_seriesInfo->seasons) {
                if (s.seasonNumber != season)
                    continue;
                // An empty cover string falls through to the big cover. The first provider season
                // with a matching number is used, and a season unknown to the provider keeps an
                // empty cover and rating.
                cover = s.cover && !s.cover->isEmpty() ? *s.cover : s.coverBig.value_or(QString());
                if (s.voteAverage && *s.voteAverage > 0)
                    rating = QString::number(*s.voteAverage, 'f', 1);
                break;
            }
        }
        out.append(QVariantMap{{QStringLiteral("number"), season},
                               {QStringLiteral("name"), seasonName(season)},
                               {QStringLiteral("cover"), cover},
                               {QStringLiteral("rating"), rating},
                               {QStringLiteral("count"), counts.value(season)}});
    }
    return out;
}

QString SeriesDetailScreenState::seasonOverview() const
{
    if (!m_seriesInfo)
        return {};
    for (const XtreamSeason &s : m_seriesInfo->seasons) {
        if (s.seasonNumber == m_selectedSeason)
            return s.overview.value_or(QString());
    }
    return {};
}

QString SeriesDetailScreenState::emptyText() const
{
    // An active search takes precedence over a failed load, since the filter is then the text's
    // subject.
    if (!m_searchQuery.isEmpty())
        return QStringLiteral("No episodes match \"%1\"").arg(m_searchQuery);
    if (m_episodesFailed)
        return QStringLiteral("Could not load the episodes.");
    return QStringLiteral("No episodes available");
}

void SeriesDetailScreenState::setSearchQuery(const QString &query)
{
    if (m_searchQuery == query)
        return;
    m_searchQuery = query;
    refilter();
    emit changed();
}

void SeriesDetailScreenState::clearSearch()
{
    setSearchQuery(QString());
}

void SeriesDetailScreenState::refilter()
{
    QList<SeriesEpisodeEntry> out;
    // Both sides are lowered, so "PIL" finds "Pilot". The search stays within the selected season,
    // an empty query lets each of its episodes through, and the order of m_episodes is kept.
    const QString needle = m_searchQuery.toLower();
    for (const SeriesEpisodeEntry &e : std::as_const(m_episodes)) {
        if (e.seasonNumber != m_selectedSeason)
            continue;
        if (!needle.isEmpty() && !e.name.toLower().contains(needle))
            continue;
        out.append(e);
    }
    m_model->setEntries(std::move(out));
}

void SeriesDetailScreenState::clampFocus()
{
    const int seasonCount = int(seasons().size());
    // std::clamp needs its upper bound not to be below the lower one, hence the inner max: an
    // empty list gives index 0. With five episodes listed, a focus index of 12 becomes 4.
    m_focusedSeasonIndex = std::clamp(m_focusedSeasonIndex, 0, std::max(0, seasonCount - 1));
    m_focusedEpisodeIndex = std::clamp(m_focusedEpisodeIndex, 0, std::max(0, m_model->count() - 1));
}

std::optional<QString> SeriesDetailScreenState::streamAddress(const SeriesEpisodeEntry &entry) const
{
    // An address stored with the episode is used before one is built from the profile and the
    // episode id.
    if (const std::optional<QString> stored = DetailTexts::storedAddress(entry.streamUrl))
        return stored;
    // A provider episode without an id of its own has no address.
    if (entry.isProviderEpisode && entry.id.isEmpty())
        return std::nullopt;
    // Without credentials: the player completes the address when it opens it.
    return StreamUrlResolver::storedEpisodeUrl(profile(), entry.episodeId, entry.containerExtension);
}

// --- scrolling --------------------------------------------------------------------------------

std::optional<qreal> SeriesDetailScreenState::scrollTarget(qreal offset, qreal itemStart, qreal itemEnd,
                                                           qreal viewport, qreal maxOffset, qreal margin)
{
    // Item edges are relative to the viewport, not the content. With offset 100, viewport 500,
    // margin 20 and an item from 450 to 550, the end passes 480, so the target is 100 + 550 - 500
    // + 20 = 170. If both edges stick out, the start wins. No value means the item already fits.
    qreal target;
    if (itemStart < margin)
        target = offset + itemStart - margin;
    else if (itemEnd > viewport - margin)
        target = offset + itemEnd - viewport + margin;
    else
        return std::nullopt;
    return std::clamp(target, qreal(0), std::max(qreal(0), maxOffset));
}

QVariant SeriesDetailScreenState::episodeScrollTarget(qreal offset, qreal itemTop, qreal itemBottom, qreal viewport,
                                                      qreal maxOffset) const
{
    // An empty QVariant reaches QML as undefined, which is how the view can tell "stay" from a
    // target of 0.
    const auto target = scrollTarget(offset, itemTop, itemBottom, viewport, maxOffset, kEpisodeScrollMargin);
    return target ? QVariant(*target) : QVariant();
}

QVariant SeriesDetailScreenState::seasonScrollTarget(qreal offset, qreal itemLeft, qreal itemRight, qreal viewport,
                                                     qreal maxOffset) const
{
    const auto target = scrollTarget(offset, itemLeft, itemRight, viewport, maxOffset, kSeasonScrollMargin);
    return target ? QVariant(*target) : QVariant();
}

// --- keys and zones ---------------------------------------------------------------------------

bool SeriesDetailScreenState::handleKey(int key, bool released, bool autoRepeat)
{
    if (!isMounted())
        return false;
    // A back key acts on its release, when its press came here too.
    if (handleBackKey(key, released, autoRepeat))
        return true;
    // Stands after the back key, which needs its release; the remaining keys act on the press
    // alone.
    if (released)
        return false;
    const NavDirection direction = KeyboardUtils::toDirection(key);
    switch (direction) {
    case NavDirection::Up:
    case NavDirection::Down:
    case NavDirection::Left:
    case NavDirection::Right:
        return navigate(direction);
    case NavDirection::Select:
        // On the press only: a held key does not act again on every repeat.
        if (!autoRepeat)
            select();
        return true;
    default:
        break;
    }
    // Plays the first episode of the filtered list, whatever zone is highlighted; with nothing
    // listed the key is still consumed.
    if (key == Qt::Key_MediaTogglePlayPause || key == Qt::Key_MediaPlay || key == Qt::Key_MediaPause) {
        playFirstEpisode();
        return true;
    }
    return false;
}

void SeriesDetailScreenState::setZone(FocusZone zone)
{
    // Kept because the focus signals below depend on the zone being left as well as the one
    // entered.
    const FocusZone before = m_zone;
    m_zone = zone;
    // The highlight enters the season row on the selected season, not where it last stood.
    // indexOf() gives -1 for a season no longer listed, which falls back to the first.
    if (zone == FocusZone::Seasons) {
        const QList<qint64> all = seasons();
        const qsizetype at = all.indexOf(m_selectedSeason);
        m_focusedSeasonIndex = at < 0 ? 0 : int(at);
        m_focusedSeasonIndex = std::clamp(m_focusedSeasonIndex, 0, std::max(0, int(all.size()) - 1));
    }
    emit changed();
    // The search field holds the keys while its zone is the highlight (it draws its focus then),
    // and gives them back to the page when the highlight leaves it.
    if (zone == FocusZone::Search && before != FocusZone::Search)
        emit searchFocusRequested();
    else if (before == FocusZone::Search && zone != FocusZone::Search)
        emit keyFocusReturned();
    // Sent on each call, even if the zone stays the same. A caller that wants a closer target
    // sends its own request afterwards, as navigate() does for the focused episode.
    emit scrollRequested(zone == FocusZone::Header || zone == FocusZone::Actions ? QStringLiteral("top")
                                                                                : QStringLiteral("seasonSection"));
}

void SeriesDetailScreenState::moveSeason(int step)
{
    const QList<qint64> all = seasons();
    if (all.isEmpty())
        return;
    // An index left beyond a list the provider replaced comes back within it first.
    const int from = std::clamp(m_focusedSeasonIndex, 0, int(all.size()) - 1);
    // The row does not wrap. With three seasons and an index left at 5, from becomes 2: a step of
    // -1 selects index 1, while a step of 1 gives 3 and is ignored.
    const int to = from + step;
    if (to < 0 || to >= all.size())
        return;
    m_focusedSeasonIndex = to;
    m_selectedSeason = all[to];
    refilter();
    emit changed();
    emit scrollRequested(QStringLiteral("focusedSeason"));
}

bool SeriesDetailScreenState::navigate(NavDirection direction)
{
    // From the key's press, not from when a busy UI thread got to it.
    const qint64 now = KeyTime::at(m_monotonicMs());
    // A key that comes too soon is reported as handled, so it cannot move focus elsewhere. It does
    // not update the time, so a held key still advances once per interval instead of being blocked
    // until it is released.
    if (m_lastNavigationMs && now - *m_lastNavigationMs < kThrottleMs)
        return true;
    m_lastNavigationMs = now;

    const bool hasSeasons = !seasons().isEmpty();
    const int listed = m_model->count();
    // True means the key was consumed, even if nothing moved; false leaves it to the caller. Left
    // and Right are consumed only in the season row.
    switch (m_zone) {
    case FocusZone::Header:
        if (direction == NavDirection::Down) {
            setZone(FocusZone::Actions);
            return true;
        }
        return false;
    case FocusZone::Actions:
        if (direction == NavDirection::Up) {
            setZone(FocusZone::Header);
            return true;
        }
        if (direction == NavDirection::Down) {
            setZone(FocusZone::Search);
            return true;
        }
        return false;
    case FocusZone::Search:
        if (direction == NavDirection::Up) {
            setZone(FocusZone::Actions);
            return true;
        }
        if (direction == NavDirection::Down) {
            if (hasSeasons)
                setZone(FocusZone::Seasons);
            else if (listed > 0)
                setZone(FocusZone::Episodes);
            return true;
        }
        return false;
    case FocusZone::Seasons:
        switch (direction) {
        case NavDirection::Up:
            setZone(FocusZone::Search);
            return true;
        case NavDirection::Down:
            // With an empty filtered list the highlight stays on the seasons. The index is reset
            // before setZone(), whose changed signal makes the view read it.
            if (listed > 0) {
                m_focusedEpisodeIndex = 0;
                setZone(FocusZone::Episodes);
                emit scrollRequested(QStringLiteral("focusedEpisode"));
            }
            return true;
        case NavDirection::Left:
            moveSeason(-1);
            return true;
        case NavDirection::Right:
            moveSeason(1);
            return true;
        default:
            return false;
        }
    case FocusZone::Episodes:
        if (direction == NavDirection::Up) {
            if (m_focusedEpisodeIndex >= 1) {
                // A search can shorten the list below the focused index. With index 9 and three
                // episodes listed, this gives min(9, 3) - 1 = 2, the last one, instead of walking
                // back through positions that are gone.
                m_focusedEpisodeIndex = std::min(m_focusedEpisodeIndex, listed) - 1;
                emit changed();
                emit scrollRequested(QStringLiteral("focusedEpisode"));
            } else {
                // Up from the first episode leaves the list for the season row, or for the search
                // field when there are no seasons.
                setZone(hasSeasons ? FocusZone::Seasons : FocusZone::Search);
            }
            return true;
        }
        if (direction == NavDirection::Down) {
            if (m_focusedEpisodeIndex < listed - 1) {
                ++m_focusedEpisodeIndex;
                emit changed();
                emit scrollRequested(QStringLiteral("focusedEpisode"));
            }
            return true;
        }
        return false;
    }
    return false;
}

void SeriesDetailScreenState::select()
{
    switch (m_zone) {
    case FocusZone::Header:
        back();
        break;
    case FocusZone::Actions:
        toggleFavorite();
        break;
    case FocusZone::Search:
        emit searchFocusRequested();
        break;
    case FocusZone::Seasons: {
        const QList<qint64> all = seasons();
        // moveSeason() already selects as it moves, but a reloaded list can reset the selection
        // while the highlight stays put; this brings the two together again.
        if (m_focusedSeasonIndex >= 0 && m_focusedSeasonIndex < all.size()) {
            m_selectedSeason = all[m_focusedSeasonIndex];
            refilter();
            emit changed();
        }
        break;
    }
    case FocusZone::Episodes:
        playEpisodeAt(m_focusedEpisodeIndex);
        break;
    }
}

void SeriesDetailScreenState::tapSeason(int index)
{
    const QList<qint64> all = seasons();
    if (index < 0 || index >= all.size())
        return;
    // Selection and highlight are set together, and the episode highlight returns to the top
    // because its old index belonged to another season's list. The zone is left as it is.
    m_selectedSeason = all[index];
    m_focusedSeasonIndex = index;
    m_focusedEpisodeIndex = 0;
    refilter();
    emit changed();
}

// --- playing ----------------------------------------------------------------------------------

void SeriesDetailScreenState::playEpisodeAt(int index)
{
    // The index counts in the filtered model, not in m_episodes. The range check also covers
    // playFirstEpisode() on an empty list.
    const QList<SeriesEpisodeEntry> &listed = m_model->entries();
    if (index < 0 || index >= listed.size())
        return;
    run(playEpisode(listed[index]), "play");
}

void SeriesDetailScreenState::playFirstEpisode()
{
    playEpisodeAt(0);
}

// Takes the entry by value: the caller's reference points into the model's list, which can be
// refilled while this coroutine is suspended.
QCoro::Task<void> SeriesDetailScreenState::playEpisode(SeriesEpisodeEntry entry)
{
    if (!m_series || !profile())
        co_return;
    // A copy for the callbacks, so the title, cover and id handed to the player stay those of the
    // series that was chosen even if m_series changes meanwhile.
    const SeriesTableData series = *m_series;
    QCoro::Task<void> play = playGated(
        series.name, [this, entry] { return streamAddress(entry); },
        [this, series, entry](QString url) -> QCoro::Task<QVariant> {
            QCoro::Task<QVariant> push =
                m_router->goToSeriesPlayer(entry.id, series.coverUrl.value_or(QString()), series.id,
                                           series.name + QStringLiteral(" - ") + entry.name, url);
            co_return co_await push;
        },
        [this] { return refreshProgress(); });
    co_await play;
}

QCoro::Task<std::optional<bool>> SeriesDetailScreenState::toggleMark()
{
    // Needs a loaded series and a database: both are used without a check.
    return m_deps.database->toggleSeriesFavorite(m_series->id);
}

QCoro::Task<void> SeriesDetailScreenState::rereadRow()
{
    QCoro::Task<bool> read = reread(m_series, m_deps.database->getSeriesById(m_series->id));
    // The signal goes out only when reread() reports true, which spares the view a needless
    // update.
    if (co_await read)
        emit contentChanged();
}

void SeriesDetailScreenState::goToSeries()
{
    goToList();
}
