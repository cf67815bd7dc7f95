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
