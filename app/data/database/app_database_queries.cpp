// The catalogue operations of AppDatabase: accounts, browsing, favourites, programme guide,
// clearing. Each runs as one job on the database thread.

#include "data/database/app_database.h"

#include "core/logging/app_logger.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>

#include <SQLiteCpp/Database.h>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;
namespace q = db::queries;
using db::Session;
using db::TableId;

template<typename T>
static QCoro::Task<T> ready(T value)
{
    co_return value;
}

// ---- accounts ----------------------------------------------------------------------------------

QCoro::Task<QList<UserRow>> AppDatabase::getAllUsers()
{
    return selectRows<UserRow>();
}

QCoro::Task<std::optional<UserRow>> AppDatabase::getUserById(QString userId)
{
    return first<UserRow>(u"WHERE \"id\" = ?"_s, {userId});
}

QCoro::Task<qint64> AppDatabase::insertUser(UsersCompanion user)
{
    return insert(std::move(user));
}

QCoro::Task<qint64> AppDatabase::deleteUser(QString userId)
{
    return run([userId](Session &s) { return s.deleteWhere(TableId::Users, u"\"id\" = ?"_s, {userId}); });
}

QCoro::Task<void> AppDatabase::markUserAsActive(QString userId)
{
    // The profile already active (republished after every sync step) takes no write lock.
    return run([userId](Session &s) {
        if (!q::isOnlyActiveProfile(s, userId)) {
            s.begin();
            try {
                q::markUserAsActive(s, userId);
                s.commit();
            } catch (...) {
                s.rollback();
                throw;
            }
        }
        // Watchers of the profiles hear of every activation.
        s.markChanged(TableId::Users);
        // Statements that name no profile read its guide from now on.
        if (s.guideFiles())
            s.guideFiles()->setFocus(userId);
    });
}

QCoro::Task<qint64> AppDatabase::updateUserPin(QString userId, std::optional<QString> pinHash)
{
    return update(UsersCompanion{.pinHash = db::Value<QString>(pinHash)}, u"\"id\" = ?"_s, {userId});
}

QCoro::Task<qint64> AppDatabase::updateUserName(QString userId, QString name)
{
    return update(UsersCompanion{.name = name}, u"\"id\" = ?"_s, {userId});
}

QCoro::Task<qint64> AppDatabase::updateUser(QString userId, UsersCompanion changes)
{
    return update(std::move(changes), u"\"id\" = ?"_s, {userId});
}

std::unique_ptr<WatchedQuery<QList<UserRow>>> AppDatabase::watchAllUsers(QObject *parent)
{
    return watch<QList<UserRow>>(TableId::Users, [](Session &s) { return s.selectRows<UserRow>(); }, parent);
}

// ---- browsing ----------------------------------------------------------------------------------

QCoro::Task<QList<Channel>> AppDatabase::getPagedChannels(q::ChannelPageQuery query)
{
    return read([query](Session &s) {
        if (query.withGuideOnly)
            s.useGuideOf(query.userId);
        return q::pagedChannels(s, query);
    });
}

QCoro::Task<QList<Vod>> AppDatabase::getPagedVods(q::ContentPageQuery query)
{
    return read([query](Session &s) { return q::pagedVods(s, query); });
}

QCoro::Task<QList<SeriesTableData>> AppDatabase::getPagedSeries(q::ContentPageQuery query)
{
    return read([query](Session &s) { return q::pagedSeries(s, query); });
}

static const QString kByUser = u"WHERE \"user_id\" = ?"_s;
static const QString kByUserInListOrder = u"WHERE \"user_id\" = ? ORDER BY \"order_index\" ASC, \"id\" ASC"_s;

QCoro::Task<QList<LiveCategory>> AppDatabase::getLiveCategoriesForUser(QString userId)
{
    return selectRows<LiveCategory>(kByUserInListOrder, {userId});
}

QCoro::Task<QList<VodCategory>> AppDatabase::getVodCategoriesForUser(QString userId)
{
    return selectRows<VodCategory>(kByUserInListOrder, {userId});
}

QCoro::Task<QList<SeriesCategory>> AppDatabase::getSeriesCategoriesForUser(QString userId)
{
    return selectRows<SeriesCategory>(kByUserInListOrder, {userId});
}

QCoro::Task<qint64> AppDatabase::getTotalChannelCount(QString userId)
{
    return read([userId](Session &s) { return s.count(TableId::Channels, kByUser, {userId}); });
}

QCoro::Task<qint64> AppDatabase::getTotalVodCount(QString userId)
{
    return read([userId](Session &s) { return s.count(TableId::Vods, kByUser, {userId}); });
}

QCoro::Task<qint64> AppDatabase::getTotalSeriesCount(QString userId)
{
    return read([userId](Session &s) { return s.count(TableId::Series, kByUser, {userId}); });
}

QCoro::Task<QHash<QString, qint64>> AppDatabase::getAllChannelCountsForUser(QString userId)
{
    return read([userId](Session &s) { return q::countsByCategory(s, TableId::Channels, userId); });
}

QCoro::Task<QHash<QString, qint64>> AppDatabase::getAllVodCountsForUser(QString userId)
{
    return read([userId](Session &s) { return q::countsByCategory(s, TableId::Vods, userId); });
}

QCoro::Task<QHash<QString, qint64>> AppDatabase::getAllSeriesCountsForUser(QString userId)
{
    return read([userId](Session &s) { return q::countsByCategory(s, TableId::Series, userId); });
}

static const QString kNameSearch = u"WHERE \"user_id\" = ? AND \"name\" LIKE ?"_s;

QCoro::Task<QList<Channel>> AppDatabase::searchChannels(QString userId, QString text)
{
    return selectRows<Channel>(kNameSearch, {userId, u'%' + text + u'%'});
}

QCoro::Task<QList<Vod>> AppDatabase::searchVods(QString userId, QString text)
{
    return selectRows<Vod>(kNameSearch, {userId, u'%' + text + u'%'});
}

QCoro::Task<QList<SeriesTableData>> AppDatabase::searchSeries(QString userId, QString text)
{
    return selectRows<SeriesTableData>(kNameSearch, {userId, u'%' + text + u'%'});
}

QCoro::Task<QList<Channel>> AppDatabase::getChannelsForCategory(QString userId, QString categoryId)
{
    return selectRows<Channel>(u"WHERE \"user_id\" = ? AND \"category_id\" = ? ORDER BY \"order_index\" ASC, \"id\" ASC"_s,
                               {userId, categoryId});
}

QCoro::Task<QList<Channel>> AppDatabase::getAllChannelsForUser(QString userId)
{
    return selectRows<Channel>(kByUser, {userId});
}

QCoro::Task<std::optional<Channel>> AppDatabase::getChannelByStreamId(QString userId, qint64 streamId)
{
    return first<Channel>(u"WHERE \"user_id\" = ? AND \"stream_id\" = ? LIMIT 1"_s, {userId, streamId});
}

QCoro::Task<std::optional<Vod>> AppDatabase::getVodById(QString rowId)
{
    return first<Vod>(u"WHERE \"id\" = ?"_s, {rowId});
}

QCoro::Task<std::optional<SeriesTableData>> AppDatabase::getSeriesById(QString rowId)
{
    return first<SeriesTableData>(u"WHERE \"id\" = ?"_s, {rowId});
}

QCoro::Task<QList<Episode>> AppDatabase::getEpisodesForSeries(QString userId, qint64 seriesId)
{
    return selectRows<Episode>(u"WHERE \"user_id\" = ? AND \"series_id\" = ? "
                               "ORDER BY \"season_number\" ASC, \"episode_number\" ASC, \"id\" ASC"_s,
                               {userId, seriesId});
}

// ---- favourites --------------------------------------------------------------------------------

QCoro::Task<std::optional<bool>> AppDatabase::toggleChannelFavorite(QString rowId)
{
    return transaction([rowId, now = now()](Session &s) {
        return q::toggleFavorite(s, q::ContentKind::Channel, rowId, now);
    });
}

QCoro::Task<std::optional<bool>> AppDatabase::toggleVodFavorite(QString rowId)
{
    return transaction([rowId, now = now()](Session &s) {
        return q::toggleFavorite(s, q::ContentKind::Movie, rowId, now);
    });
}

QCoro::Task<std::optional<bool>> AppDatabase::toggleSeriesFavorite(QString rowId)
{
    return transaction([rowId, now = now()](Session &s) {
        return q::toggleFavorite(s, q::ContentKind::Series, rowId, now);
    });
}

QCoro::Task<std::optional<bool>> AppDatabase::toggleFavoriteByContentId(QString userId, QString contentId)
{
    return transaction([userId, contentId, now = now()](Session &s) {
        return q::toggleFavoriteByContentId(s, userId, contentId, now);
    });
}

QCoro::Task<bool> AppDatabase::isFavorite(QString userId, int contentType, QString contentId)
{
    return read([userId, contentType, contentId](Session &s) {
        return s.selectValue(u"SELECT 1 FROM \"favorites\" WHERE \"user_id\" = ? AND \"content_type\" = ? "
                             "AND \"content_id\" = ? LIMIT 1"_s,
                             {userId, contentType, contentId})
            .has_value();
    });
}

static const QString kFavouritesOfUser = u"WHERE \"user_id\" = ? AND \"is_favorite\" = 1"_s;

QCoro::Task<QList<Channel>> AppDatabase::getFavoriteChannels(QString userId)
{
    return selectRows<Channel>(kFavouritesOfUser, {userId});
}

QCoro::Task<QList<Vod>> AppDatabase::getFavoriteVods(QString userId)
{
    return selectRows<Vod>(kFavouritesOfUser, {userId});
}

QCoro::Task<QList<SeriesTableData>> AppDatabase::getFavoriteSeries(QString userId)
{
    return selectRows<SeriesTableData>(kFavouritesOfUser, {userId});
}

QCoro::Task<qint64> AppDatabase::getFavoriteChannelCount(QString userId, bool hideAdult)
{
    return read([userId, hideAdult](Session &s) { return q::favouriteCount(s, TableId::Channels, userId, hideAdult); });
}

QCoro::Task<qint64> AppDatabase::getFavoriteVodCount(QString userId, bool hideAdult)
{
    return read([userId, hideAdult](Session &s) { return q::favouriteCount(s, TableId::Vods, userId, hideAdult); });
}

QCoro::Task<qint64> AppDatabase::getFavoriteSeriesCount(QString userId, bool hideAdult)
{
    return read([userId, hideAdult](Session &s) { return q::favouriteCount(s, TableId::Series, userId, hideAdult); });
}

QCoro::Task<q::SectionCounts> AppDatabase::getSectionCounts(TableId table, QString userId, bool hideAdult)
{
    return read([table, userId, hideAdult](Session &s) { return q::sectionCounts(s, table, userId, hideAdult); });
}

QCoro::Task<QSet<QString>> AppDatabase::getFavoriteContentIds(QString userId)
{
    return read([userId](Session &s) {
        QSet<QString> ids;
        for (const db::SqlRow &row : s.select(u"SELECT content_id FROM favorites WHERE user_id = ?"_s, {userId}))
            ids.insert(row.at(0).toText());
        return ids;
    });
}

// ---- programme guide ---------------------------------------------------------------------------

QCoro::Task<QHash<QString, q::NowNext>> AppDatabase::getNowNextForChannels(QString userId, QStringList guideIds,
                                                                           std::optional<QDateTime> at)
{
    if (guideIds.isEmpty())
        return ready(QHash<QString, q::NowNext>()); // no statement runs
    return read([userId, guideIds, now = at.value_or(now())](Session &s) {
        s.useGuideOf(userId);
        return q::nowNext(s, userId, guideIds, now);
    });
}

QCoro::Task<std::optional<EpgProgram>> AppDatabase::getCurrentEpgForChannel(QString userId, QString guideId,
                                                                           std::optional<QDateTime> at)
{
    const QDateTime when = at.value_or(now());
    return read([userId, guideId, when](Session &s) {
        s.useGuideOf(userId);
        return s.selectFirst<EpgProgram>(u"WHERE \"user_id\" = ? AND \"channel_epg_id\" = ? AND \"start_time\" <= ? "
                                         "AND \"end_time\" > ? ORDER BY \"start_time\" DESC LIMIT 1"_s,
                                         {userId, guideId, when, when});
    });
}

QCoro::Task<std::optional<EpgProgram>> AppDatabase::getNextEpgForChannel(QString userId, QString guideId,
                                                                        std::optional<QDateTime> at)
{
    return read([userId, guideId, when = at.value_or(now())](Session &s) {
        s.useGuideOf(userId);
        return s.selectFirst<EpgProgram>(u"WHERE \"user_id\" = ? AND \"channel_epg_id\" = ? AND \"start_time\" > ? "
                                         "ORDER BY \"start_time\" ASC LIMIT 1"_s,
                                         {userId, guideId, when});
    });
}

QCoro::Task<QList<EpgProgram>> AppDatabase::getEpgForTimeWindow(QString userId, QDateTime from, QDateTime to,
                                                                 QStringList guideIds)
{
    if (guideIds.isEmpty())
        return ready(QList<EpgProgram>()); // no statement runs
    return read([=](Session &s) {
        s.useGuideOf(userId);
        return q::guideWindow(s, userId, from, to, guideIds);
    });
}

QCoro::Task<bool> AppDatabase::hasEpgForChannel(QString userId, QString guideId)
{
    return read([userId, guideId](Session &s) {
        s.useGuideOf(userId);
        return s.selectValue(u"SELECT 1 FROM \"epg_programs\" WHERE \"user_id\" = ? AND \"channel_epg_id\" = ? LIMIT 1"_s,
                             {userId, guideId})
            .has_value();
    });
}

QCoro::Task<QList<EpgProgram>> AppDatabase::searchEpgPrograms(QString userId, QString text, QDateTime from,
                                                               QDateTime to)
{
    return read([=](Session &s) {
        s.useGuideOf(userId);
        return q::searchGuide(s, userId, text, from, to);
    });
}

QCoro::Task<void> AppDatabase::clearOldEpg(QString userId, QDateTime before)
{
    // In steps in the profile's own guide file, on the user's connection without the write gate:
    // it waits for no sync, nor do the screens' reads or the user's other writes (they go
    // between two steps).
    const QPointer<AppDatabase> self(this);
    qint64 total = 0;
    for (;;) {
        QCoro::Task<qint64> step = db::awaitResult(m_connection->submit(
            [userId, before](Session &s) -> qint64 {
                if (!s.guideFiles() || !s.guideFiles()->current(userId))
                    return 0;
                return s.guide(userId).deleteWhere(
                    TableId::EpgPrograms,
                    u"rowid IN (SELECT rowid FROM \"epg_programs\" WHERE \"user_id\" = ? AND \"end_time\" < ? LIMIT ?)"_s,
                    {userId, before, kGuideStepRows});
            },
            db::JobMode::Aside));
        const qint64 deleted = co_await step;
        total += deleted;
        if (!self)
            co_return;
        if (deleted < kGuideStepRows)
            break;
    }
    if (total == 0)
        co_return;
    // The guide file gives the deleted programmes' pages back, on the sync's connection (a
    // guide's size takes a while; the user's writes do not wait for it).
    QCoro::Task<void> compacting = db::awaitResult(submitBulk(
        [userId](Session &s) {
            if (!s.guideFiles() || !s.guideFiles()->current(userId))
                return;
            SQLite::Database &guide = s.guide(userId).database();
            guide.exec("VACUUM");
            guide.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        },
        db::JobMode::Aside));
    co_await compacting;
}

// ---- clearing and maintenance ------------------------------------------------------------------

QCoro::Task<qint64> AppDatabase::deleteAllForUser(TableId table, QString userId)
{
    return transaction([table, userId](Session &s) { return q::deleteAllOfUser(s, table, userId); });
}

QCoro::Task<qint64> AppDatabase::deleteAllChannelsForUser(QString userId)
{
    return deleteAllForUser(TableId::Channels, userId);
}

QCoro::Task<qint64> AppDatabase::deleteAllLiveCategoriesForUser(QString userId)
{
    return deleteAllForUser(TableId::LiveCategories, userId);
}

QCoro::Task<qint64> AppDatabase::deleteAllEpgForUser(QString userId)
{
    // The profile's guide file goes whole (once no connection reads it any more).
    const QPointer<AppDatabase> self(this);
    QCoro::Task<qint64> counting = db::awaitResult(m_connection->submit(
        [userId](Session &s) -> qint64 {
            const std::shared_ptr<db::GuideFiles> guides = s.guideFiles();
            if (!guides || !guides->current(userId))
                return -1;
            return s.guide(userId).count(TableId::EpgPrograms, u"WHERE \"user_id\" = ?"_s, {userId});
        },
        db::JobMode::Aside));
    const qint64 rows = co_await counting;
    if (!self || rows < 0)
        co_return std::max<qint64>(rows, 0);
    dropGuideOf(userId);
    co_return rows;
}

QCoro::Task<qint64> AppDatabase::deleteAllVodsForUser(QString userId)
{
    return deleteAllForUser(TableId::Vods, userId);
}

QCoro::Task<qint64> AppDatabase::deleteAllVodCategoriesForUser(QString userId)
{
    return deleteAllForUser(TableId::VodCategories, userId);
}

QCoro::Task<qint64> AppDatabase::deleteAllSeriesForUser(QString userId)
{
    return deleteAllForUser(TableId::Series, userId);
}

QCoro::Task<qint64> AppDatabase::deleteAllSeriesCategoriesForUser(QString userId)
{
    return deleteAllForUser(TableId::SeriesCategories, userId);
}

QCoro::Task<qint64> AppDatabase::deleteAllEpisodesForUser(QString userId)
{
    return deleteAllForUser(TableId::Episodes, userId);
}

QCoro::Task<void> AppDatabase::clearUserData(QString userId)
{
    AppLogger::info(u"[DB_CLEAR] Clearing all data for user: "_s + userId, LogCategory::Database, u"AppDatabase");
    AppLogger::info(u"[DB_CLEAR] Tables to clear: channels, vods, series, episodes, epg, categories, favorites, "
                    "history, sync"_s,
                    LogCategory::Database, u"AppDatabase");
    // GCC 12 may destroy temporaries of a co_await expression twice: the task is made first.
    // On the sync's connection (after the user's writes issued before it): the screens' reads
    // do not wait for a whole catalogue's deletes.
    // The database may close while the deletes run: nothing of it is touched then.
    const QPointer<AppDatabase> self(this);
    QCoro::Task<void> clearing = bulkTransaction([userId](Session &s) { q::clearUserData(s, userId); });
    co_await clearing;
    if (!self)
        co_return;
    dropGuideOf(userId);
    AppLogger::info(u"[DB_CLEAR] ✓ All data cleared for user: "_s + userId, LogCategory::Database, u"AppDatabase");
}

QCoro::Task<void> AppDatabase::deleteProfile(QString userId)
{
    AppLogger::info(u"[DB_CLEAR] Deleting profile: "_s + userId, LogCategory::Database, u"AppDatabase");
    const QPointer<AppDatabase> self(this);
    QCoro::Task<void> deleting = bulkTransaction([userId](Session &s) { q::deleteProfile(s, userId); });
    co_await deleting;
    if (!self)
        co_return;
    dropGuideOf(userId);
}

QCoro::Task<void> AppDatabase::truncateLog()
{
    // Copied back first without the gate (readers and writers go on); the log file is then cut
    // back in steps, each holding the gate briefly (freeing a large file's blocks at once can
    // take a tenth of a second and more). The database may close between two steps: nothing of
    // it is touched then.
    const QPointer<AppDatabase> self(this);
    const qint64 step = m_bulk->options().logCutStepBytes;
    constexpr int kTries = 5;
    int idle = 0;
    qint64 previous = -1;
    for (;;) {
        // One job: nothing of the sync's is written between the copy and the step, which then
        // has only the user's latest writes to copy under the gate.
        QCoro::Task<qint64> cutting = db::awaitResult(submitBulk(
            [step](Session &s) {
                s.copyLogBack();
                if (!s.acquireGate())
                    throw DatabaseError::closed();
                const qint64 size = s.cutLogStep(step);
                s.releaseGate();
                return size;
            },
            db::JobMode::Aside));
        const qint64 size = co_await cutting;
        if (!self || size <= 0)
            co_return;
        // A reader that still used the old log kept it (or a user write came first): tried again
        // a few times, then the rest is left to the commits after the log's next restarts, each
        // of which cuts a step. Waiting for such a reader would hold the gate, and every user
        // write behind it, for as long as that read lasts.
        idle = (previous >= 0 && size >= previous) ? idle + 1 : 0;
        if (idle >= kTries)
            co_return;
        previous = size;
    }
}

QCoro::Task<void> AppDatabase::runVacuum(qint64 keepFreePages)
{
    // The file gives its free pages back to the file system in short steps, each one job of
    // its own on the sync's connection, each holding the write gate only for its step: the
    // user's writes go first, and the screens' reads never wait for it. The moved pages are
    // copied back from the log after each step without the gate. The database may close
    // between two steps: nothing of it is touched then.
    const QPointer<AppDatabase> self(this);
    QCoro::Task<qint64> reading =
        db::awaitResult(submitBulk([](Session &s) { return s.selectValue(u"PRAGMA auto_vacuum"_s)->toInteger(); },
                                   db::JobMode::Aside));
    const qint64 mode = co_await reading;
    if (!self)
        co_return;
    if (mode != 2) {
        // A file of an earlier build: rebuilt once (this once as a whole), in steps from then on.
        AppLogger::info(u"[DB] Rebuilding the catalogue file for stepwise compaction (once)"_s, LogCategory::Database,
                        u"AppDatabase");
        QCoro::Task<void> rebuilding = db::awaitResult(submitBulk(
            [](Session &s) {
                s.execute(u"PRAGMA auto_vacuum = INCREMENTAL"_s);
                s.execute(u"VACUUM"_s);
            },
            db::JobMode::Plain));
        co_await rebuilding;
        co_return;
    }
    keepFreePages = std::max<qint64>(keepFreePages, 0);
    QCoro::Task<qint64> counting =
        db::awaitResult(submitBulk([](Session &s) { return s.selectValue(u"PRAGMA freelist_count"_s)->toInteger(); },
                                   db::JobMode::Aside));
    const bool nothingToGive = (co_await counting) <= keepFreePages;
    if (!self)
        co_return;
    // First the log earlier writes left, emptied and cut back here rather than by the first
    // step's commit.
    QCoro::Task<void> before = truncateLog();
    co_await before;
    if (!self || nothingToGive)
        co_return;
    // Pages per step, adjusted so that a step takes about kVacuumStepMs.
    qint64 pages = 256;
    qint64 previousFree = -1;
    for (;;) {
        QCoro::Task<std::pair<qint64, qint64>> stepping = db::awaitResult(submitBulk(
            [pages, keepFreePages](Session &s) {
                QElapsedTimer timer;
                timer.start();
                const qint64 free = s.selectValue(u"PRAGMA freelist_count"_s)->toInteger();
                const qint64 step = std::min(pages, free - keepFreePages);
                if (step <= 0)
                    return std::pair<qint64, qint64>(free, 0);
                s.execute(u"PRAGMA incremental_vacuum("_s + QString::number(step) + u')');
                return std::pair<qint64, qint64>(s.selectValue(u"PRAGMA freelist_count"_s)->toInteger(),
                                                 timer.elapsed());
            },
            db::JobMode::Plain));
        const auto [free, ms] = co_await stepping;
        if (!self)
            co_return;
        QCoro::Task<void> copying =
            db::awaitResult(submitBulk([](Session &s) { s.copyLogBack(); }, db::JobMode::Aside));
        co_await copying;
        if (!self)
            co_return;
        if (free <= keepFreePages || free == previousFree)
            break;
        previousFree = free;
        if (ms < kVacuumStepMs / 2)
            pages = std::min<qint64>(pages * 2, kVacuumMaxStepPages);
        else if (ms > kVacuumStepMs * 2)
            pages = std::max<qint64>(pages / 2, 16);
    }
    // The truncated file and an emptied log reach the disk now.
    QCoro::Task<void> last = truncateLog();
    co_await last;
}
