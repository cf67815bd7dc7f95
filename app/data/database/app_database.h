#pragma once

#include "data/database/connection/batch.h"
#include "data/database/connection/database_connection.h"
#include "data/database/connection/replaced_rows.h"
#include "data/database/connection/session.h"
#include "data/database/queries/catalogue_queries.h"
#include "data/database/records/insert_records.h"
#include "data/database/records/row_records.h"
#include "data/database/schema/catalogue_schema.h"
#include "data/database/watched_query.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace db {
// Awaits a database future on the caller's thread; a failure is rethrown as DatabaseError.
template<typename T>
QCoro::Task<T> awaitResult(QFuture<T> future)
{
    if constexpr (std::is_void_v<T>)
        co_await future;
    else
        co_return co_await future;
}
} // namespace db

// The application's one gateway to the catalogue file. Created once over openConnection()
// and used from the UI thread; every statement runs on a database thread and comes back as a
// QCoro task:
//
//   const auto rows = co_await db.getAllUsers();
//   co_await db.transaction([=](db::Session &s) { ...; return n; });  // whole, atomic
//
// Three connections to the file, each with a thread of its own, each running its jobs one at a
// time in the order issued:
// - the user's writes (run, transaction, the typed writes): the connection handed to the
//   constructor, which opens the file; its writes go first at the write gate, so they never
//   wait for more than a slice of the sync's;
// - the screens' reads (read, select, the browsing and guide queries): never behind a write of
//   the sync or a long one of the user's; a read waits only for the user's writes issued before
//   it, so it shows what the user just did;
// - the sync's long writes (submitBulk, bulkTransaction): committed in slices between which
//   the user's writes get the gate (Session::yieldSlice).
// Failures are thrown on co_await as DatabaseError; catalogue reads and writes catch
// nothing, the calling service decides what the user sees.
Q_DECLARE_METATYPE(db::TableSet)

class AppDatabase : public QObject {
    Q_OBJECT
public:
    static constexpr int schemaVersion = db::kSchemaVersion;

    // A connection that opens lazily on the first statement. Without a path it uses
    // "quillmere.sqlite" in the application data folder. Does no work of its own.
    static std::unique_ptr<db::DatabaseConnection> openConnection(db::ConnectionOptions options = {});

    // Touches neither the file nor the database thread.
    explicit AppDatabase(std::unique_ptr<db::DatabaseConnection> connection, QObject *parent = nullptr);
    // Stops the sync's write at its next slice, runs the user's writes still queued, closes the
    // file and joins the database threads.
    ~AppDatabase() override;

    // The user's writing connection (it opens the file).
    db::DatabaseConnection &connection() { return *m_connection; }
    // The screens' reading connection.
    db::DatabaseConnection &readConnection() { return *m_reader; }
    // The profiles' programme guide files.
    const std::shared_ptr<db::GuideFiles> &guideFiles() const { return m_guides; }
    // The screens' reads waiting or running: the sync's long work gives way to them.
    const std::shared_ptr<db::ReadDemand> &readDemand() const { return m_readDemand; }
    // Where rows the player is at went when the playlist sync replaced them.
    const std::shared_ptr<db::ReplacedRows> &replacedRows() const { return m_replaced; }
    void close();

    // Table descriptions under their accessor names.
    static const db::TableDef &users() { return db::tableDef(db::TableId::Users); }
    static const db::TableDef &liveCategories() { return db::tableDef(db::TableId::LiveCategories); }
    static const db::TableDef &vodCategories() { return db::tableDef(db::TableId::VodCategories); }
    static const db::TableDef &seriesCategories() { return db::tableDef(db::TableId::SeriesCategories); }
    static const db::TableDef &channels() { return db::tableDef(db::TableId::Channels); }
    static const db::TableDef &vods() { return db::tableDef(db::TableId::Vods); }
    static const db::TableDef &seriesTable() { return db::tableDef(db::TableId::Series); }
    static const db::TableDef &episodes() { return db::tableDef(db::TableId::Episodes); }
    static const db::TableDef &epgPrograms() { return db::tableDef(db::TableId::EpgPrograms); }
    static const db::TableDef &favorites() { return db::tableDef(db::TableId::Favorites); }
    static const db::TableDef &watchHistory() { return db::tableDef(db::TableId::WatchHistory); }
    static const db::TableDef &syncStatus() { return db::tableDef(db::TableId::SyncStatus); }

    // ---- generic access ------------------------------------------------------------------

    // Runs fn(session) whole on the user's writing connection, outside a transaction.
    template<typename F, typename R = std::invoke_result_t<F &, db::Session &>>
    QCoro::Task<R> run(F fn)
    {
        return db::awaitResult(m_connection->submit(std::move(fn), db::JobMode::Plain));
    }

    // Runs fn(session) on the reading connection, which refuses to write.
    template<typename F, typename R = std::invoke_result_t<F &, db::Session &>>
    QCoro::Task<R> read(F fn)
    {
        return db::awaitResult(m_reader->submit(std::move(fn), db::JobMode::Plain));
    }

    // Runs fn(session) whole inside BEGIN ... COMMIT; anything it throws rolls all of it back
    // and reaches the caller. fn must not await: it is plain synchronous code.
    template<typename F, typename R = std::invoke_result_t<F &, db::Session &>>
    QCoro::Task<R> transaction(F fn)
    {
        return db::awaitResult(m_connection->submit(std::move(fn), db::JobMode::Transaction));
    }

    // The same from any thread, as a future (a worker may wait on it; the UI thread awaits).
    template<typename F, typename R = std::invoke_result_t<F &, db::Session &>>
    QFuture<R> submit(F fn, db::JobMode mode = db::JobMode::Transaction)
    {
        return m_connection->submit(std::move(fn), mode);
    }

    // The sync's long writes, on a connection of their own. A transaction job there commits in
    // slices at every Session::yieldSlice it reaches (when a user write waits, or after
    // kSliceMs), so that the user's writes never wait for all of it. Jobs run one at a time in
    // the order issued; a job that wrote tables sends its change notice as tablesChanged, like
    // the others.
    template<typename F, typename R = std::invoke_result_t<F &, db::Session &>>
    QFuture<R> submitBulk(F fn, db::JobMode mode = db::JobMode::Transaction)
    {
        return bulkConnection().submit(std::move(fn), mode);
    }
    template<typename F, typename R = std::invoke_result_t<F &, db::Session &>>
    QCoro::Task<R> bulkTransaction(F fn)
    {
        return db::awaitResult(submitBulk(std::move(fn), db::JobMode::Transaction));
    }

    // The sync's connection keeps more pages (a playlist is being written) or goes back to its
    // own share and gives the rest back.
    void widenSyncCache(bool wide);

    // Runs the collected statements in order in one transaction; one change notice after.
    QCoro::Task<void> runBatch(db::Batch batch);

    template<typename Record>
    QCoro::Task<qint64> insert(Record record)
    {
        return run([record = std::move(record)](db::Session &s) { return s.insert(record); });
    }
    template<typename Record>
    QCoro::Task<void> upsert(Record record)
    {
        return run([record = std::move(record)](db::Session &s) { s.upsert(record); });
    }
    template<typename Record>
    QCoro::Task<qint64> update(Record record, QString where = {}, db::SqlArgs args = {})
    {
        return run([record = std::move(record), where, args = std::move(args)](db::Session &s) {
            return s.update(record, where, args);
        });
    }
    template<typename Record>
    QCoro::Task<qint64> replace(Record record)
    {
        return run([record = std::move(record)](db::Session &s) { return s.replace(record); });
    }
    template<typename Row>
    QCoro::Task<QList<Row>> selectRows(QString clauses = {}, db::SqlArgs args = {})
    {
        return read([clauses, args = std::move(args)](db::Session &s) { return s.selectRows<Row>(clauses, args); });
    }
    // A slice of the sync's writes holds the gate at most this long; it ends at once when a
    // user write waits, or when the screens' reads wait. Longer slices mean fewer commits: a
    // commit writes every page the slice touched, and the next slice mostly touches the same
    // index pages again. A user write that comes waits for the commit of the slice so far,
    // which for a section's appended rows is short.
    static constexpr int kSliceMs = 250;
    // A playlist's rows are updated in place, their pages spread over the tables and their
    // indexes: the commit of a 250 ms slice wrote 10-15k pages and took 120-560 ms, all of it
    // a wait for a user write that came meanwhile. A commit costs some 7 us a page it writes;
    // the largest after 10 ms of rows write half as many as after 25 ms (2.8k pages against
    // 5.5k: some 20 ms instead of 35-40), and the playlist takes no longer in all.
    static constexpr int kPlaylistSliceMs = 10;
    // The page cache of the sync's connection: small for a section and a guide, and for a
    // playlist (several large tables at once, each with several indexes) this large while it
    // is written (AppDatabase::widenSyncCache).
    static constexpr int kSyncCacheKiB = 8192;
    static constexpr int kPlaylistCacheKiB = 65536;

    QCoro::Task<qint64> execute(QString sql, db::SqlArgs args = {}, db::TableSet changes = {});
    // On the reading connection.
    QCoro::Task<QList<db::SqlRow>> select(QString sql, db::SqlArgs args = {});

    // A watched select over the given tables (see WatchedQuery).
    template<typename T>
    std::unique_ptr<WatchedQuery<T>> watch(db::TableSet tables, std::function<T(db::Session &)> query,
                                           QObject *parent = nullptr)
    {
        return std::make_unique<WatchedQuery<T>>(this, tables, std::move(query), parent);
    }

    // ---- accounts --------------------------------------------------------------------------
    QCoro::Task<QList<UserRow>> getAllUsers();
    QCoro::Task<std::optional<UserRow>> getUserById(QString userId);
    // Plain insert: an existing id fails and changes nothing. Returns SQLite's row number.
    QCoro::Task<qint64> insertUser(UsersCompanion user);
    QCoro::Task<qint64> deleteUser(QString userId);
    // One transaction: every row to 0, then the given row to 1.
    QCoro::Task<void> markUserAsActive(QString userId);
    QCoro::Task<qint64> updateUserPin(QString userId, std::optional<QString> pinHash);
    QCoro::Task<qint64> updateUserName(QString userId, QString name);
    // Writes the record's present columns to one profile's row (sync stamps, subscription).
    QCoro::Task<qint64> updateUser(QString userId, UsersCompanion changes);
    // All profiles now, and again after every write to users.
    std::unique_ptr<WatchedQuery<QList<UserRow>>> watchAllUsers(QObject *parent = nullptr);

    // ---- browsing --------------------------------------------------------------------------
    QCoro::Task<QList<Channel>> getPagedChannels(db::queries::ChannelPageQuery query);
    QCoro::Task<QList<Vod>> getPagedVods(db::queries::ContentPageQuery query);
    QCoro::Task<QList<SeriesTableData>> getPagedSeries(db::queries::ContentPageQuery query);
    QCoro::Task<QList<LiveCategory>> getLiveCategoriesForUser(QString userId);
    QCoro::Task<QList<VodCategory>> getVodCategoriesForUser(QString userId);
    QCoro::Task<QList<SeriesCategory>> getSeriesCategoriesForUser(QString userId);
    QCoro::Task<qint64> getTotalChannelCount(QString userId);
    QCoro::Task<qint64> getTotalVodCount(QString userId);
    QCoro::Task<qint64> getTotalSeriesCount(QString userId);
    QCoro::Task<QHash<QString, qint64>> getAllChannelCountsForUser(QString userId);
    QCoro::Task<QHash<QString, qint64>> getAllVodCountsForUser(QString userId);
    QCoro::Task<QHash<QString, qint64>> getAllSeriesCountsForUser(QString userId);
    // Every row whose name contains the text (LIKE wildcards apply); no order, no limit.
    QCoro::Task<QList<Channel>> searchChannels(QString userId, QString text);
    QCoro::Task<QList<Vod>> searchVods(QString userId, QString text);
    QCoro::Task<QList<SeriesTableData>> searchSeries(QString userId, QString text);
    QCoro::Task<QList<Channel>> getChannelsForCategory(QString userId, QString categoryId);
    QCoro::Task<QList<Channel>> getAllChannelsForUser(QString userId);
    QCoro::Task<std::optional<Channel>> getChannelByStreamId(QString userId, qint64 streamId);
    QCoro::Task<std::optional<Vod>> getVodById(QString rowId);
    QCoro::Task<std::optional<SeriesTableData>> getSeriesById(QString rowId);
    QCoro::Task<QList<Episode>> getEpisodesForSeries(QString userId, qint64 seriesId);

    // ---- favourites ------------------------------------------------------------------------
    // Each toggle runs as one transaction: the flag, and the favourites row written or
    // removed. The result is the new state, or none when the row does not exist.
    QCoro::Task<std::optional<bool>> toggleChannelFavorite(QString rowId);
    QCoro::Task<std::optional<bool>> toggleVodFavorite(QString rowId);
    QCoro::Task<std::optional<bool>> toggleSeriesFavorite(QString rowId);
    // The same for a content row id of any kind within one profile (the favourites service).
    QCoro::Task<std::optional<bool>> toggleFavoriteByContentId(QString userId, QString contentId);
    QCoro::Task<bool> isFavorite(QString userId, int contentType, QString contentId);
    // Every favourite row of a profile, in the table's order, no limit.
    QCoro::Task<QList<Channel>> getFavoriteChannels(QString userId);
    QCoro::Task<QList<Vod>> getFavoriteVods(QString userId);
    QCoro::Task<QList<SeriesTableData>> getFavoriteSeries(QString userId);
    // With `hideAdult`: the favourites the paged lists show (db::queries::favouriteCount).
    QCoro::Task<qint64> getFavoriteChannelCount(QString userId, bool hideAdult = false);
    QCoro::Task<qint64> getFavoriteVodCount(QString userId, bool hideAdult = false);
    QCoro::Task<qint64> getFavoriteSeriesCount(QString userId, bool hideAdult = false);
    // A section's sidebar counts as its paged lists show them (db::queries::sectionCounts).
    QCoro::Task<db::queries::SectionCounts> getSectionCounts(db::TableId table, QString userId, bool hideAdult);
    // The content ids of every favourites row of a profile.
    QCoro::Task<QSet<QString>> getFavoriteContentIds(QString userId);

    // ---- programme guide -------------------------------------------------------------------
    // `at` is the instant programmes are compared with (default: the clock).
    QCoro::Task<QHash<QString, db::queries::NowNext>> getNowNextForChannels(QString userId, QStringList guideIds,
                                                                           std::optional<QDateTime> at = std::nullopt);
    QCoro::Task<std::optional<EpgProgram>> getCurrentEpgForChannel(QString userId, QString guideId,
                                                                   std::optional<QDateTime> at = std::nullopt);
    QCoro::Task<std::optional<EpgProgram>> getNextEpgForChannel(QString userId, QString guideId,
                                                                std::optional<QDateTime> at = std::nullopt);
    QCoro::Task<QList<EpgProgram>> getEpgForTimeWindow(QString userId, QDateTime from, QDateTime to,
                                                        QStringList guideIds);
    QCoro::Task<bool> hasEpgForChannel(QString userId, QString guideId);
    QCoro::Task<QList<EpgProgram>> searchEpgPrograms(QString userId, QString text, QDateTime from, QDateTime to);
    QCoro::Task<void> clearOldEpg(QString userId, QDateTime before);

    // ---- clearing and maintenance ----------------------------------------------------------
    QCoro::Task<qint64> deleteAllChannelsForUser(QString userId);
    QCoro::Task<qint64> deleteAllLiveCategoriesForUser(QString userId);
    QCoro::Task<qint64> deleteAllEpgForUser(QString userId);
    QCoro::Task<qint64> deleteAllVodsForUser(QString userId);
    QCoro::Task<qint64> deleteAllVodCategoriesForUser(QString userId);
    QCoro::Task<qint64> deleteAllSeriesForUser(QString userId);
    QCoro::Task<qint64> deleteAllSeriesCategoriesForUser(QString userId);
    QCoro::Task<qint64> deleteAllEpisodesForUser(QString userId);
    // One batch of eleven deletes; either every table is cleared for the profile or none.
    QCoro::Task<void> clearUserData(QString userId);
    // One transaction: the profile's rows in the eleven catalogue tables and its users row.
    // A failure (a refused statement, a trigger) leaves all of them in place.
    QCoro::Task<void> deleteProfile(QString userId);
    // Compacts the file: its free pages go back to the file system, in steps of about
    // kVacuumStepMs on the database thread (other statements run in between). A file made by an
    // earlier build is rebuilt whole once instead. `keepFreePages` of them stay (space a write
    // soon to come fills again without growing the file).
    QCoro::Task<void> runVacuum(qint64 keepFreePages = 0);
    // Copies the write-ahead log back into the file and cuts it back to nothing; as far as it
    // can while a read still uses the old log (a few steps without progress), the rest then
    // going with later commits.
    QCoro::Task<void> truncateLog();
    static constexpr qint64 kVacuumStepMs = 20;
    // At most 16 MiB of 4 KiB pages per step: giving back a large tail of the file at once
    // (truncating it at the step's checkpoint) takes far longer than the step before it.
    static constexpr qint64 kVacuumMaxStepPages = 4096;

    // Guide rows deleted per step where a guide is cleared in steps.
    static constexpr qint64 kGuideStepRows = 20000;

    // The clock the queries read "now" from (tests replace it).
    void setClock(std::function<QDateTime()> clock);
    QDateTime now() const;

signals:
    // One notice per successful statement, transaction or batch that wrote these tables.
    void tablesChanged(db::TableSet tables);

private:
    db::DatabaseConnection &bulkConnection();
    void forwardChanges(db::DatabaseConnection &connection);
    // The profile's guide file goes (after its catalogue rows did); watchers hear of it.
    void dropGuideOf(const QString &userId);
    QCoro::Task<qint64> deleteAllForUser(db::TableId table, QString userId);
    template<typename Row>
    QCoro::Task<std::optional<Row>> first(QString clauses, db::SqlArgs args)
    {
        return read([clauses, args = std::move(args)](db::Session &s) { return s.selectFirst<Row>(clauses, args); });
    }

    std::shared_ptr<db::GuideFiles> m_guides;
    std::shared_ptr<db::WriteGate> m_gate = std::make_shared<db::WriteGate>();
    std::shared_ptr<db::ReadDemand> m_readDemand = std::make_shared<db::ReadDemand>();
    std::shared_ptr<db::WriteSequence> m_userWrites = std::make_shared<db::WriteSequence>();
    std::shared_ptr<db::ReplacedRows> m_replaced = std::make_shared<db::ReplacedRows>();
    std::unique_ptr<db::DatabaseConnection> m_connection;
    std::unique_ptr<db::DatabaseConnection> m_reader;
    std::unique_ptr<db::DatabaseConnection> m_bulk;
    std::function<QDateTime()> m_clock;
};
