#include "data/sync/catalogue_writes.h"

#include "data/database/queries/catalogue_queries.h"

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

void writeProgrammes(db::Session &s, const QString &userId, const QList<EpgProgramData> &programmes)
{
    for (const EpgProgramData &programme : programmes)
        s.upsert(programmeRow(userId, programme));
}

qint64 deleteProgrammes(db::Session &s, const QString &userId)
{
    return db::queries::deleteAllOfUser(s, TableId::EpgPrograms, userId);
}

namespace GuideReplacement {

namespace {

const QString &setAsideSuffix()
{
    static const QString suffix = QChar(0x1f) + QStringLiteral("replaced");
    return suffix;
}

} // namespace

Mark begin(db::Session &s, const QString &userId)
{
    Mark mark;
    mark.lastRowid = s.selectValue(QStringLiteral("SELECT COALESCE(MAX(rowid), 0) FROM \"epg_programs\""))
                         .value_or(db::SqlValue(qint64(0)))
                         .toInteger();
    mark.hadProgrammes =
        s.selectValue(QStringLiteral("SELECT 1 FROM \"epg_programs\" WHERE \"user_id\" = ? LIMIT 1"), {userId})
            .has_value();
    return mark;
}

void write(db::Session &s, const QString &userId, const Mark &mark, const QList<EpgProgramData> &programmes)
{
    static const QString setAside = QStringLiteral(
        "UPDATE \"epg_programs\" SET \"user_id\" = ?, \"id\" = \"id\" || ? WHERE \"id\" = ? AND rowid <= ?");
    const QString owner = db::queries::setAsideGuideOwner(userId);
    for (const EpgProgramData &programme : programmes) {
        EpgProgramsCompanion row = programmeRow(userId, programme);
        // A current programme of the same slot steps aside; a new one of the same slot (a
        // repeated programme in the document) is simply overwritten: the later one wins.
        if (mark.hadProgrammes)
            s.execute(setAside, {owner, setAsideSuffix(), row.id.value(), mark.lastRowid}, db::TableId::EpgPrograms);
        s.upsert(row);
    }
}

qint64 dropUnreplaced(db::Session &s, const QString &userId, const Mark &mark)
{
    if (!mark.hadProgrammes)
        return 0;
    return s.deleteWhere(db::TableId::EpgPrograms, QStringLiteral("\"user_id\" = ? AND rowid <= ?"),
                         {userId, mark.lastRowid});
}

qint64 dropSetAside(db::Session &s, const QString &userId, qint64 limit)
{
    return s.deleteWhere(db::TableId::EpgPrograms,
                         QStringLiteral("rowid IN (SELECT rowid FROM \"epg_programs\" WHERE \"user_id\" = ? LIMIT ?)"),
                         {db::queries::setAsideGuideOwner(userId), limit});
}

qint64 restoreSetAside(db::Session &s, const QString &userId, const Mark &mark, qint64 limit)
{
    const QList<db::SqlRow> rows = s.select(
        QStringLiteral("SELECT rowid, \"id\" FROM \"epg_programs\" WHERE \"user_id\" = ? LIMIT ?"),
        {db::queries::setAsideGuideOwner(userId), limit});
    const qsizetype suffix = setAsideSuffix().size();
    for (const db::SqlRow &row : rows) {
        const qint64 rowid = row.at(0).toInteger();
        const QString id = row.at(1).toText().chopped(suffix);
        s.deleteWhere(db::TableId::EpgPrograms, QStringLiteral("\"id\" = ? AND rowid > ?"), {id, mark.lastRowid});
        s.execute(QStringLiteral("UPDATE \"epg_programs\" SET \"user_id\" = ?, \"id\" = ? WHERE rowid = ?"),
                  {userId, id, rowid}, db::TableId::EpgPrograms);
    }
    return rows.size();
}

qint64 dropNew(db::Session &s, const QString &userId, const Mark &mark, qint64 limit)
{
    return s.deleteWhere(
        db::TableId::EpgPrograms,
        QStringLiteral("rowid IN (SELECT rowid FROM \"epg_programs\" WHERE \"user_id\" = ? AND rowid > ? LIMIT ?)"),
        {userId, mark.lastRowid, limit});
}

} // namespace GuideReplacement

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
