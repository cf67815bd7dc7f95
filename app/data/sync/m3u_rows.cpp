#include "data/sync/m3u_rows.h"

#include "data/database/connection/session.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace M3uRows {

namespace {

constexpr quint32 kMask30 = (1u << 30) - 1;

qint64 nextNumber(qint64 h)
{
    h = (h + 1) & kMask30;
    return h == 0 ? 1 : h;
}

} // namespace

qint64 titleHash(QStringView text)
{
    quint32 h = 0;
    for (const QChar c : text) {
        h += c.unicode();
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    h &= kMask30;
    return h == 0 ? 1 : qint64(h);
}

qint64 IdAllocator::idFor(Kind kind, const QString &title)
{
    QHash<qint64, QString> &taken = m_taken[int(kind)];
    qint64 h = titleHash(title);
    bool derived = false;
    for (;;) {
        const auto it = taken.constFind(h);
        if (it == taken.constEnd()) {
            taken.insert(h, title);
            m_derived += derived ? 1 : 0;
            return h;
        }
        if (*it == title)
            return h;
        h = nextNumber(h);
        derived = true;
    }
}

QString groupOf(const M3uItem &item)
{
    return item.group.isEmpty() ? QStringLiteral("Uncategorized") : item.group;
}

namespace {

// Rows of one table with the same id written one after the other end as the last of them
// (every row of a kind writes the same columns): only the last is kept, in its place.
template <typename Record>
void keepLastPerId(QList<Record> &rows)
{
    QSet<QString> seen;
    seen.reserve(rows.size());
    QList<Record> kept;
    kept.reserve(rows.size());
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        if (seen.contains(rows[i].id.value()))
            continue;
        seen.insert(rows[i].id.value());
        kept.append(std::move(rows[i]));
    }
    std::reverse(kept.begin(), kept.end());
    rows = std::move(kept);
}

} // namespace

BatchRows buildBatch(const QString &userId, const QList<M3uItem> &items, IdAllocator &ids, const QDateTime &now)
{
    return buildBatch(userId, QList<QList<M3uItem>>{items}, ids, now);
}

BatchRows buildBatch(const QString &userId, const QList<QList<M3uItem>> &batches, IdAllocator &ids,
                     const QDateTime &now)
{
    BatchRows rows;
    QSet<QString> liveGroups;
    QSet<QString> vodGroups;
    QSet<QString> seriesGroups;
    const QString live = userId + QStringLiteral("_live_");
    const QString vod = userId + QStringLiteral("_vod_");
    const QString series = userId + QStringLiteral("_series_");
    const QString channel = userId + QStringLiteral("_ch_");
    const QString episode = userId + QStringLiteral("_ep_");
    for (const QList<M3uItem> &items : batches) {
    for (const M3uItem &item : items) {
        const QString group = groupOf(item);
        switch (item.type) {
        case M3uItemType::Live: {
            if (!liveGroups.contains(group)) {
                liveGroups.insert(group);
                LiveCategoriesCompanion category = LiveCategoriesCompanion::insert(live + group, userId, group, group);
                category.orderIndex = 999;
                category.isLoaded = true;
                rows.liveCategories.append(std::move(category));
            }
            const qint64 id = ids.idFor(IdAllocator::Kind::Channel, item.name);
            ChannelsCompanion row = ChannelsCompanion::insert(channel + QString::number(id), userId, id, item.name, group);
            row.streamUrl = item.url;
            row.iconUrl = item.logo;
            row.epgChannelId = item.tvgId;
            row.isHd = item.isHd;
            row.addedAt = now;
            rows.channels.append(std::move(row));
            break;
        }
        case M3uItemType::Vod: {
            if (!vodGroups.contains(group)) {
                vodGroups.insert(group);
                VodCategoriesCompanion category = VodCategoriesCompanion::insert(vod + group, userId, group, group);
                category.isLoaded = true;
                rows.vodCategories.append(std::move(category));
            }
            const qint64 id = ids.idFor(IdAllocator::Kind::Vod, item.name);
            VodsCompanion row = VodsCompanion::insert(vod + QString::number(id), userId, id, item.name, group);
            row.coverUrl = item.logo;
            row.releaseDate = item.year ? std::optional<QString>(QString::number(*item.year)) : std::nullopt;
            row.streamUrl = item.url;
            row.duration = item.duration ? std::optional<qint64>(*item.duration) : std::nullopt;
            row.addedAt = now;
            rows.vods.append(std::move(row));
            break;
        }
        case M3uItemType::Series: {
            if (!seriesGroups.contains(group)) {
                seriesGroups.insert(group);
                SeriesCategoriesCompanion category =
                    SeriesCategoriesCompanion::insert(series + group, userId, group, group);
                category.isLoaded = true;
                rows.seriesCategories.append(std::move(category));
            }
            const QString seriesName = item.seriesName.value_or(item.name);
            const qint64 seriesId = ids.idFor(IdAllocator::Kind::Series, seriesName);
            SeriesTableCompanion show =
                SeriesTableCompanion::insert(series + QString::number(seriesId), userId, seriesId, seriesName, group);
            show.coverUrl = item.logo;
            show.releaseDate = item.year ? std::optional<QString>(QString::number(*item.year)) : std::nullopt;
            show.addedAt = now;
            show.hasDetails = true;
            rows.series.append(std::move(show));
            const qint64 episodeId = ids.idFor(IdAllocator::Kind::Episode, item.name);
            EpisodesCompanion row =
                EpisodesCompanion::insert(episode + QString::number(episodeId), userId, seriesId, episodeId,
                                          item.season.value_or(0), item.episode.value_or(1), item.name);
            row.streamUrl = item.url;
            row.coverUrl = item.logo;
            rows.episodes.append(std::move(row));
            break;
        }
        }
    }
    }
    keepLastPerId(rows.channels);
    keepLastPerId(rows.vods);
    keepLastPerId(rows.series);
    keepLastPerId(rows.episodes);
    return rows;
}

namespace {

template <typename Record>
void upsertAll(db::Session &session, const QList<Record> &records)
{
    for (const Record &record : records)
        session.upsert(record);
}

} // namespace

void writeBatch(db::Session &session, const BatchRows &rows)
{
    upsertAll(session, rows.liveCategories);
    upsertAll(session, rows.vodCategories);
    upsertAll(session, rows.seriesCategories);
    upsertAll(session, rows.channels);
    upsertAll(session, rows.vods);
    upsertAll(session, rows.series);
    upsertAll(session, rows.episodes);
}

std::optional<QString> tryAutoFillEpg(const QString &streamUrl)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(https?://[^/]+)/([^/]+)/([^/]+)/[0-9]+\.(ts|m3u8|mp4|mkv)$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(streamUrl);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1) + QStringLiteral("/xmltv.php?username=") + match.captured(2)
        + QStringLiteral("&password=") + match.captured(3);
}

} // namespace M3uRows
