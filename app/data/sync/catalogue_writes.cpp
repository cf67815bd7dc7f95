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

void restoreFavorites(db::Session &s, const QString &userId)
{
    static const QString vods = QStringLiteral(
        "UPDATE vods SET is_favorite = 1 WHERE user_id = ? AND id IN "
        "(SELECT content_id FROM favorites WHERE user_id = ? AND content_type = 1)");
    static const QString series = QStringLiteral(
        "UPDATE series SET is_favorite = 1 WHERE user_id = ? AND id IN "
        "(SELECT content_id FROM favorites WHERE user_id = ? AND content_type = 2)");
    static const QString channels = QStringLiteral(
        "UPDATE channels SET is_favorite = 1 WHERE user_id = ? AND id IN "
        "(SELECT content_id FROM favorites WHERE user_id = ? AND content_type = 0)");
    s.execute(vods, {userId, userId}, TableId::Vods);
    s.execute(series, {userId, userId}, TableId::Series);
    s.execute(channels, {userId, userId}, TableId::Channels);
}

void deleteSection(db::Session &s, SyncSection section, const QString &userId)
{
    for (TableId table : SyncSections::replacedTables(section))
        db::queries::deleteAllOfUser(s, table, userId);
}

WatchMarks takeWatchMarks(db::Session &s, SyncSection section, const QString &userId)
{
    WatchMarks marks;
    marks.section = section;
    const bool movies = section == SyncSection::Vod;
    const QString table = section == SyncSection::Live ? QStringLiteral("channels")
        : movies                                      ? QStringLiteral("vods")
                                                      : QStringLiteral("series");
    const QString sql = movies
        ? QStringLiteral("SELECT \"id\", \"watch_progress\", \"last_watched_at\" FROM \"vods\" WHERE \"user_id\" = ? "
                         "AND (\"watch_progress\" <> 0 OR \"last_watched_at\" IS NOT NULL)")
        : QStringLiteral("SELECT \"id\", NULL, \"last_watched_at\" FROM \"%1\" WHERE \"user_id\" = ? "
                         "AND \"last_watched_at\" IS NOT NULL")
              .arg(table);
    for (const db::SqlRow &row : s.select(sql, {userId}))
        marks.rows.append({row.at(0).toText(), row.at(1), row.at(2)});
    return marks;
}

void restoreWatchMarks(db::Session &s, const WatchMarks &marks)
{
    if (marks.rows.isEmpty())
        return;
    switch (marks.section) {
    case SyncSection::Live:
        for (const WatchMarks::Row &row : marks.rows)
            s.execute(QStringLiteral("UPDATE \"channels\" SET \"last_watched_at\" = ? WHERE \"id\" = ?"),
                      {row.lastWatchedAt, row.id}, TableId::Channels);
        break;
    case SyncSection::Vod:
        for (const WatchMarks::Row &row : marks.rows)
            s.execute(QStringLiteral("UPDATE \"vods\" SET \"watch_progress\" = ?, \"last_watched_at\" = ? WHERE \"id\" = ?"),
                      {row.watchProgress, row.lastWatchedAt, row.id}, TableId::Vods);
        break;
    case SyncSection::Series:
        for (const WatchMarks::Row &row : marks.rows)
            s.execute(QStringLiteral("UPDATE \"series\" SET \"last_watched_at\" = ? WHERE \"id\" = ?"),
                      {row.lastWatchedAt, row.id}, TableId::Series);
        break;
    }
}

qint64 dropOrphanEpisodes(db::Session &s, const QString &userId)
{
    return s.deleteWhere(TableId::Episodes,
                         QStringLiteral("\"user_id\" = ? AND \"series_id\" NOT IN "
                                        "(SELECT \"series_id\" FROM \"series\" WHERE \"user_id\" = ?)"),
                         {userId, userId});
}

EpgProgramsCompanion programmeRow(const QString &userId, const EpgProgramData &programme)
{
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

QString quoted(const char *name)
{
    return u'"' + QLatin1String(name) + u'"';
}

void exec(db::Session &s, const QString &sql)
{
    s.database().exec(sql.toStdString());
}

// Deleted pages of the staging table and of a replaced guide (hundreds of MiB) are freed
// without being overwritten first: provider data, given back by the next compaction. Set on
// the connection the guide is built on.
void freeWithoutOverwriting(db::Session &s)
{
    exec(s, QStringLiteral("PRAGMA secure_delete = FAST"));
}

class Utf8Buffer {
public:
    // Valid until the next call.
    std::string_view of(const QString &text)
    {
        m_bytes.resize(size_t(text.size()) * 3);
        QStringEncoder encoder(QStringEncoder::Utf8);
        char *end = encoder.appendToBuffer(m_bytes.data(), text);
        return std::string_view(m_bytes.data(), size_t(end - m_bytes.data()));
    }

private:
    std::string m_bytes;
};

void check(db::Session &s, int rc)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw SQLite::Exception(s.database().getHandle(), rc);
}

} // namespace

void begin(db::Session &s)
{
    freeWithoutOverwriting(s);
    abandon(s);
    // The same declaration as epg_programs: renamed, it reads exactly as a new file's.
    QString create = db::tableDef(TableId::EpgPrograms).createStatement();
    create.replace(QStringLiteral("CREATE TABLE IF NOT EXISTS \"epg_programs\""),
                   u"CREATE TABLE "_s + quoted(db::kGuideStagingTable));
    exec(s, create);
}

void append(db::Session &s, const QString &userId, const QList<EpgProgramData> &programmes)
{
    static const std::string sql = [] {
        const db::TableDef &table = db::tableDef(TableId::EpgPrograms);
        return "INSERT OR REPLACE INTO \"" + std::string(db::kGuideStagingTable) + "\" (" + table.selectList()
            + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
    }();
    sqlite3_stmt *st = nullptr;
    check(s, sqlite3_prepare_v2(s.database().getHandle(), sql.c_str(), int(sql.size()), &st, nullptr));
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> finalize(st, sqlite3_finalize);
    const QByteArray user = userId.toUtf8();
    const QByteArray infix = QByteArrayLiteral("_epg_");
    std::string id;
    Utf8Buffer channel, title, description, category, icon;
    const auto bindText = [st](int index, std::string_view text) {
        return sqlite3_bind_text(st, index, text.data(), int(text.size()), SQLITE_STATIC);
    };
    const auto bindOptional = [&](int index, Utf8Buffer &buffer, const std::optional<QString> &text) {
        return text ? bindText(index, buffer.of(*text)) : sqlite3_bind_null(st, index);
    };
    for (const EpgProgramData &p : programmes) {
        const std::string_view channelText = channel.of(p.channel);
        const qint64 startMs = p.start.toMSecsSinceEpoch();
        // "<userId>_epg_<channel>_<start ms>", as programmeRow makes it.
        id.assign(user.constData(), size_t(user.size()));
        id.append(infix.constData(), size_t(infix.size()));
        id.append(channelText);
        id.push_back('_');
        id.append(std::to_string(startMs));
        check(s, bindText(1, id));
        check(s, bindText(2, std::string_view(user.constData(), size_t(user.size()))));
        check(s, bindText(3, channelText));
        check(s, bindText(4, title.of(p.title)));
        check(s, sqlite3_bind_int64(st, 5, db::toStoredSeconds(p.start)));
        check(s, sqlite3_bind_int64(st, 6, db::toStoredSeconds(p.stop)));
        check(s, bindOptional(7, description, p.description));
        check(s, bindOptional(8, category, p.category));
        check(s, bindOptional(9, icon, p.icon));
        check(s, sqlite3_step(st));
        sqlite3_reset(st);
    }
}

qint64 swapIn(db::Session &s, const QString &userId, bool keepUnreplaced, const std::function<void()> &beforeCommit)
{
    const QString next = quoted(db::kGuideStagingTable);
    const QString columns = QString::fromStdString(db::tableDef(TableId::EpgPrograms).selectList());
    if (keepUnreplaced) {
        s.execute(u"INSERT OR IGNORE INTO "_s + next + u" ("_s + columns + u") SELECT "_s + columns
                      + u" FROM \"epg_programs\" WHERE \"user_id\" = ?"_s,
                  {userId});
    }
    // Rows of other profiles (normally none: switching profiles clears them), found through
    // the user index (a "<>" would read the whole current guide). Rows another
    // build set aside while it replaced a guide (their owner carries a control character) end.
    s.execute(u"INSERT OR IGNORE INTO "_s + next + u" ("_s + columns + u") SELECT "_s + columns
                  + u" FROM \"epg_programs\" WHERE (\"user_id\" < ? OR \"user_id\" > ?)"
                    u" AND instr(\"user_id\", char(31)) = 0"_s,
              {userId, userId});

    // The statistics of the indexes, as ANALYZE left them: the query plans stay the same.
    QList<db::SqlRow> statistics;
    const bool hasStatistics =
        s.selectValue(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_stat1'"))
            .has_value();
    if (hasStatistics)
        statistics = s.select(QStringLiteral("SELECT idx, stat FROM sqlite_stat1 WHERE tbl = 'epg_programs'"));

    freeWithoutOverwriting(s);
    static const QString freePages = QStringLiteral("PRAGMA freelist_count");
    const qint64 freeBefore = s.selectValue(freePages)->toInteger();
    exec(s, QStringLiteral("DROP TABLE \"epg_programs\""));
    exec(s, u"ALTER TABLE "_s + next + u" RENAME TO \"epg_programs\""_s);
    for (const db::IndexDef *index : db::guideIndexes())
        exec(s, index->createStatement(false));
    for (const db::SqlRow &row : statistics) {
        s.execute(QStringLiteral("INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES ('epg_programs', ?, ?)"),
                  {row.at(0), row.at(1)});
    }
    s.markChanged(TableId::EpgPrograms);
    if (beforeCommit)
        beforeCommit();
    return qMax<qint64>(0, s.selectValue(freePages)->toInteger() - freeBefore);
}

qint64 pruneEnded(db::Session &s, const QString &userId, const QDateTime &before, qint64 limit)
{
    freeWithoutOverwriting(s);
    return s.deleteWhere(TableId::EpgPrograms,
                         // (A programme that has ended started before: the index range.)
                         QStringLiteral("rowid IN (SELECT rowid FROM \"epg_programs\" WHERE \"user_id\" = ? "
                                        "AND \"start_time\" < ? AND \"end_time\" < ? LIMIT ?)"),
                         {userId, before, before, limit});
}

void abandon(db::Session &s)
{
    exec(s, u"DROP TABLE IF EXISTS "_s + quoted(db::kGuideStagingTable));
}

} // namespace GuideStaging

qint64 writeStamps(db::Session &s, const QString &userId, const QDateTime &at, Stamps stamps)
{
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
