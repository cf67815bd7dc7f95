/*
 * Builds insert records with their required columns filled in. Each insert() value-initialises a
 * companion, assigns its arguments to the slots of the same name and returns the record by value;
 * slots it does not name, including `rowid`, keep their initial state, so a caller can still
 * assign them afterwards. No argument is checked here: validation happens later through
 * validateIntegrity(), and toColumns() then yields the column values to bind.
 */
#include "data/database/records/insert_records.h"

// Slots are set by name, so the result does not depend on the order in which the column list
// declares them.
UsersCompanion UsersCompanion::insert(const QString &id, const QString &name, qint64 accountType)
{
    UsersCompanion c;
    c.id = id;
    c.name = name;
    c.accountType = accountType;
    return c;
}

// The three category companions are distinct types generated from one column list, so a single
// template fills them. C needs the slots `id`, `userId`, `categoryId` and `name`; a type without
// one of them fails to compile. The four arguments share one type, so a swapped pair still
// compiles.
template<typename C>
static C categoryInsert(const QString &id, const QString &userId, const QString &categoryId,
                        const QString &name)
{
    C c;
    c.id = id;
    c.userId = userId;
    c.categoryId = categoryId;
    c.name = name;
    return c;
}

LiveCategoriesCompanion LiveCategoriesCompanion::insert(const QString &id, const QString &userId,
                                                        const QString &categoryId, const QString &name)
{
    return categoryInsert<LiveCategoriesCompanion>(id, userId, categoryId, name);
}

VodCategoriesCompanion VodCategoriesCompanion::insert(const QString &id, const QString &userId,
                                                      const QString &categoryId, const QString &name)
{
    return categoryInsert<VodCategoriesCompanion>(id, userId, categoryId, name);
}

SeriesCategoriesCompanion SeriesCategoriesCompanion::insert(const QString &id, const QString &userId,
                                                            const QString &categoryId, const QString &name)
{
    return categoryInsert<SeriesCategoriesCompanion>(id, userId, categoryId, name);
}

// `name` comes before `categoryId` and both are strings, so the compiler does not catch a swap.
ChannelsCompanion ChannelsCompanion::insert(const QString &id, const QString &userId, qint64 streamId,
                                            const QString &name, const QString &categoryId)
{
    ChannelsCompanion c;
    c.id = id;
    c.userId = userId;
    c.streamId = streamId;
    c.name = name;
    c.categoryId = categoryId;
    return c;
}

VodsCompanion VodsCompanion::insert(const QString &id, const QString &userId, qint64 streamId,
                                    const QString &name, const QString &categoryId)
{
    VodsCompanion c;
    c.id = id;
    c.userId = userId;
    c.streamId = streamId;
    c.name = name;
    c.categoryId = categoryId;
    return c;
}

SeriesTableCompanion SeriesTableCompanion::insert(const QString &id, const QString &userId, qint64 seriesId,
                                                  const QString &name, const QString &categoryId)
{
    SeriesTableCompanion c;
    c.id = id;
    c.userId = userId;
    c.seriesId = seriesId;
    c.name = name;
    c.categoryId = categoryId;
    return c;
}

// Four qint64 arguments stand in a row and only their position tells them apart: season 2, episode
// 5 ends in `..., 2, 5, name`, after `seriesId` and `episodeId`.
EpisodesCompanion EpisodesCompanion::insert(const QString &id, const QString &userId, qint64 seriesId,
                                            qint64 episodeId, qint64 seasonNumber, qint64 episodeNumber,
                                            const QString &name)
{
    EpisodesCompanion c;
    c.id = id;
    c.userId = userId;
    c.seriesId = seriesId;
    c.episodeId = episodeId;
    c.seasonNumber = seasonNumber;
    c.episodeNumber = episodeNumber;
    c.name = name;
    return c;
}

// Both times are kept as given; the caller is responsible for passing the start before the end.
EpgProgramsCompanion EpgProgramsCompanion::insert(const QString &id, const QString &userId,
                                                  const QString &channelEpgId, const QString &title,
                                                  const QDateTime &startTime, const QDateTime &endTime)
{
    EpgProgramsCompanion c;
    c.id = id;
    c.userId = userId;
    c.channelEpgId = channelEpgId;
    c.title = title;
    c.startTime = startTime;
    c.endTime = endTime;
    return c;
}

// The caller supplies `addedAt`, as no clock is read here. `contentId` is a string, so a numeric
// id has to be converted first.
FavoritesCompanion FavoritesCompanion::insert(const QString &id, const QString &userId, qint64 contentType,
                                              const QString &contentId, const QDateTime &addedAt)
{
    FavoritesCompanion c;
    c.id = id;
    c.userId = userId;
    c.contentType = contentType;
    c.contentId = contentId;
    c.addedAt = addedAt;
    return c;
}
