/*
 * Turns the results of a synchronisation into database writes: it drops rows that are no longer
 * listed, sets favourite marks again, builds the programme guide and stamps the profile. Long
 * deletions work in bounded steps and yield the session between them. The guide takes a path of
 * its own: begin() makes a build, append() fills it one batch per transaction, and then either
 * swapIn() finishes it or abandon() discards it.
 */
#include "data/sync/catalogue_writes.h"

#include "data/database/queries/catalogue_queries.h"
#include "data/database/schema/catalogue_schema.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <QStringEncoder>

#include <memory>
#include <string>
#include <string_view>

using namespace Qt::StringLiterals;

namespace CatalogueWrites {

using db::TableId;

// Only rows present at the time of the call can be marked, so it belongs after the section's rows
// are written. The favourites' content_type picks the table: 0 for channels, 1 for vods, 2 for
// series.
void restoreFavorites(db::Session &s, const QString &userId)
{
    // Driven by the favourites (each row found by its id; "+user_id" keeps the planner from
    // walking all of the profile's rows, which it did without statistics: a tenth of a second
    // holding the gate at the end of every section). Only rows without the mark are written: a
    // row the sync wrote over keeps it.
    static const QString vods = QStringLiteral(
        "UPDATE vods SET is_favorite = 1 WHERE +user_id = ?1 AND is_favorite <> 1 AND id IN "
        "(SELECT content_id FROM favorites WHERE user_id = ?1 AND content_type = 1)");
    static const QString series = QStringLiteral(
        "UPDATE series SET is_favorite = 1 WHERE +user_id = ?1 AND is_favorite <> 1 AND id IN "
        "(SELECT content_id FROM favorites WHERE user_id = ?1 AND content_type = 2)");
    static const QString channels = QStringLiteral(
        "UPDATE channels SET is_favorite = 1 WHERE +user_id = ?1 AND is_favorite <> 1 AND id IN "
        "(SELECT content_id FROM favorites WHERE user_id = ?1 AND content_type = 0)");
    s.execute(vods, {userId}, TableId::Vods);
    s.yieldSlice();
    s.execute(series, {userId}, TableId::Series);
    s.yieldSlice();
    s.execute(channels, {userId}, TableId::Channels);
}

// The favourite marks in these rows go with them; the favourites table keeps its own rows unless
// it is among the replaced tables, and restoreFavorites() reads the marks back from there.
void deleteSection(db::Session &s, SyncSection section, const QString &userId)
{
    for (TableId table : SyncSections::replacedTables(section))
        db::queries::deleteAllOfUser(s, table, userId);
}

// Works in two passes: the first reads the table and collects the rowids of stale rows, the second
// deletes them one by one. An empty `keep` therefore removes all rows of the profile that the
// first pass saw.
qint64 deleteAllBut(db::Session &s, db::TableId table, const QString &userId, const QSet<QString> &keep,
                    const std::function<void()> &stillWanted)
{
    const QString name = u'"' + db::tableDef(table).sqlName() + u'"';
    // Read in runs of rowids (each run a few milliseconds), so that a slice ends between two.
    constexpr qint64 kRun = 2000;
    QList<qint64> stale;
    // Each run resumes after the last rowid read instead of using an offset, so rows already
    // passed are not walked again.
    qint64 after = -1;
    for (;;) {
        const QList<db::SqlRow> rows =
            s.select(u"SELECT rowid, \"id\", \"user_id\" FROM "_s + name + u" WHERE rowid > ? ORDER BY rowid LIMIT ?"_s,
                     {after, kRun});
        for (const db::SqlRow &row : rows) {
            // The profile is compared here and not in the SQL, so a run's length counts rows of
            // all profiles and tells reliably whether the table has ended.
            if (row.at(2).toText() == userId && !keep.contains(row.at(1).toText()))
                stale << row.at(0).toInteger();
        }
        // With 4500 rows the runs give 2000, 2000 and 500, and the short one ends the loop. With
        // exactly 4000 a third, empty run ends it before rows.last() is reached.
        if (rows.size() < kRun)
            break;
        after = rows.last().at(0).toInteger();
        s.yieldSlice();
        if (stillWanted)
            stillWanted();
    }
    const QString sql = u"DELETE FROM "_s + name + u" WHERE rowid = ?"_s;
    for (const qint64 rowid : std::as_const(stale)) {
        s.execute(sql, {rowid}, table);
        s.yieldSlice();
        if (stillWanted)
            stillWanted();
    }
    return stale.size();
}

qint64 dropOrphanEpisodes(db::Session &s, const QString &userId)
{
    qint64 dropped = 0;
    for (;;) {
        // The limit sits in a subquery on rowid, since SQLite accepts LIMIT directly on DELETE
        // only when built with that option. When the profile has no series rows, NOT IN is true
        // for each of its episodes and all of them go.
        const qint64 n = s.deleteWhere(
            TableId::Episodes,
            QStringLiteral("rowid IN (SELECT rowid FROM \"episodes\" WHERE \"user_id\" = ? AND \"series_id\" NOT IN "
                           "(SELECT \"series_id\" FROM \"series\" WHERE \"user_id\" = ?) LIMIT 2000)"),
            {userId, userId});
        dropped += n;
        // Fewer than a full batch means nothing is left: 4500 orphans go as 2000, 2000 and 500.
        if (n < 2000)
            return dropped;
        s.yieldSlice();
    }
}

EpgProgramsCompanion programmeRow(const QString &userId, const EpgProgramData &programme)
{
    // The id depends only on profile, channel and start, so the same slot gets the same id on
    // every sync: profile "u1", channel "c5" and start 1000 s after the epoch give
    // "u1_epg_c5_1000000". append() builds the same text by hand; change both together.
    const QString id = userId + QStringLiteral("_epg_") + programme.channel + u'_'
        + QString::number(programme.start.toMSecsSinceEpoch());
    EpgProgramsCompanion row =
        EpgProgramsCompanion::insert(id, userId, programme.channel, programme.title, programme.start, programme.stop);
    row.description = programme.description;
    row.category = programme.category;
    row.iconUrl = programme.icon;
    return row;
}

namespace GuideStaging {

namespace {

class Utf8Buffer {
public:
    // Valid until the next call.
    std::string_view of(const QString &text)
    {
        // Three bytes per UTF-16 unit is the upper bound: a single unit needs at most 3, and a
        // surrogate pair needs 4 for its two units.
        m_bytes.resize(size_t(text.size()) * 3);
        QStringEncoder encoder(QStringEncoder::Utf8);
        char *end = encoder.appendToBuffer(m_bytes.data(), text);
        return std::string_view(m_bytes.data(), size_t(end - m_bytes.data()));
    }

private:
    std::string m_bytes;
};

void check(SQLite::Database &database, int rc)
{
    // A finished insert reports SQLITE_DONE, while prepare and bind report SQLITE_OK, so one check
    // serves all of them.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw SQLite::Exception(database.getHandle(), rc);
}

} // namespace

std::shared_ptr<db::GuideBuild> begin(db::Session &s, const QString &userId, std::shared_ptr<db::ReadDemand> reads)
{
    if (!s.guideFiles())
        throw std::runtime_error("the catalogue has no guide files");
    auto build = std::make_shared<db::GuideBuild>(s.guideFiles(), userId);
    if (reads) {
        // Used on the thread that writes the guide only.
        auto pause = std::make_shared<db::ReadDemand::Pause>(reads.get());
        // The callback holds `reads` as well as the pause, because the pause was made from its raw
        // pointer.
        build->setPause([reads, pause] { pause->now(); });
    }
    return build;
}

void append(db::GuideBuild &build, const QList<EpgProgramData> &programmes)
{
    // The nine placeholders are bound by position below, so the table's column order must match
    // those bindings.
    static const std::string sql = [] {
        const db::TableDef &table = db::tableDef(TableId::EpgPrograms);
        return "INSERT OR REPLACE INTO \"epg_programs\" (" + table.selectList() + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
    }();
    SQLite::Database &database = build.database();
    database.exec("BEGIN");
    try {
        sqlite3_stmt *st = nullptr;
        check(database, sqlite3_prepare_v2(database.getHandle(), sql.c_str(), int(sql.size()), &st, nullptr));
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> finalize(st, sqlite3_finalize);
        const QByteArray user = build.profileId().toUtf8();
        const QByteArray infix = QByteArrayLiteral("_epg_");
        std::string id;
        // Each text column has its own buffer: SQLITE_STATIC makes SQLite read the bytes in place,
        // so they must stay unchanged until the row is stepped.
        Utf8Buffer channel, title, description, category, icon;
        const auto bindText = [st](int index, std::string_view text) {
            return sqlite3_bind_text(st, index, text.data(), int(text.size()), SQLITE_STATIC);
        };
        const auto bindOptional = [&](int index, Utf8Buffer &buffer, const std::optional<QString> &text) {
            // NULL is bound explicitly because sqlite3_reset keeps old bindings; otherwise a
            // programme without a description would take over the previous one's.
            return text ? bindText(index, buffer.of(*text)) : sqlite3_bind_null(st, index);
        };
        qsizetype n = 0;
        for (const EpgProgramData &p : programmes) {
            // Gives way on every 256th programme, inside the open transaction: a batch of 600
            // pauses at 256 and 512.
            if ((++n & 255) == 0)
                build.pause();
            const std::string_view channelText = channel.of(p.channel);
            const qint64 startMs = p.start.toMSecsSinceEpoch();
            // "<userId>_epg_<channel>_<start ms>", as programmeRow makes it.
            id.assign(user.constData(), size_t(user.size()));
            id.append(infix.constData(), size_t(infix.size()));
            id.append(channelText);
            id.push_back('_');
            id.append(std::to_string(startMs));
            check(database, bindText(1, id));
            check(database, bindText(2, std::string_view(user.constData(), size_t(user.size()))));
            check(database, bindText(3, channelText));
            check(database, bindText(4, title.of(p.title)));
            check(database, sqlite3_bind_int64(st, 5, db::toStoredSeconds(p.start)));
            check(database, sqlite3_bind_int64(st, 6, db::toStoredSeconds(p.stop)));
            check(database, bindOptional(7, description, p.description));
            check(database, bindOptional(8, category, p.category));
            check(database, bindOptional(9, icon, p.icon));
            check(database, sqlite3_step(st));
            // SQLite refuses new bindings on a stepped statement until it is reset.
            sqlite3_reset(st);
        }
        database.exec("COMMIT");
    } catch (...) {
        // The statement is already finalised by unwinding here. A failing rollback is swallowed so
        // that the caller gets the original error.
        try {
            database.exec("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

void swapIn(db::GuideBuild &build, bool keepUnreplaced, const std::function<void()> &beforeCommit)
{
    build.finish(keepUnreplaced, beforeCommit);
}

void abandon(db::GuideBuild &build)
{
    build.abandon();
}

qint64 pruneEnded(db::Session &s, const QString &userId, const QDateTime &before, qint64 limit)
{
    if (!s.guideFiles() || !s.guideFiles()->current(userId))
        return 0;
    // Both comparisons are strict, so a programme ending exactly at `before` stays.
    return s.guide(userId).deleteWhere(
        TableId::EpgPrograms,
        // (A programme that has ended started before: the index range.)
        QStringLiteral("rowid IN (SELECT rowid FROM \"epg_programs\" WHERE \"user_id\" = ? "
                       "AND \"start_time\" < ? AND \"end_time\" < ? LIMIT ?)"),
        {userId, before, before, limit});
}

} // namespace GuideStaging

qint64 writeStamps(db::Session &s, const QString &userId, const QDateTime &at, Stamps stamps)
{
    // Only assigned fields are written, so an unflagged section keeps its earlier stamp.
    UsersCompanion changes;
    changes.lastSyncAt = at;
    if (stamps.live)
        changes.lastLiveSyncAt = at;
    if (stamps.vod)
        changes.lastVodSyncAt = at;
    if (stamps.series)
        changes.lastSeriesSyncAt = at;
    if (stamps.clearPlaylistUrl)
        changes.m3uUrl = std::nullopt;
    return s.update(changes, QStringLiteral("\"id\" = ?"), {userId});
}

} // namespace CatalogueWrites
