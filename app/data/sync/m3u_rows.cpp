#include "data/sync/m3u_rows.h"

#include "data/database/connection/replaced_rows.h"
#include "data/database/connection/session.h"
#include "data/database/queries/catalogue_queries.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <numeric>
#include <functional>
#include <unordered_map>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace M3uRows {

namespace {

constexpr quint32 kMask30 = (1u << 30) - 1;

} // namespace

void TitleHasher::add(QStringView text)
{
    quint32 h = m_jenkins;
    quint64 f = m_fnv;
    for (const QChar c : text) {
        h += c.unicode();
        h += h << 10;
        h ^= h >> 6;
        f ^= c.unicode();
        f *= 1099511628211ull;
    }
    m_jenkins = h;
    m_fnv = f;
}

qint64 TitleHasher::titleHash() const
{
    quint32 h = m_jenkins;
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    h &= kMask30;
    return h == 0 ? 1 : qint64(h);
}

quint64 TitleHasher::fingerprint() const
{
    // FNV-1a, with a final mix so that nearby texts spread over all bits.
    quint64 z = m_fnv;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

qint64 titleHash(QStringView text)
{
    TitleHasher hasher;
    hasher.add(text);
    return hasher.titleHash();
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

// The order in which a batch's rows are written: by id. A slice of them then touches
// neighbouring pages of the id index and of the indexes ordered by id after a column most rows
// share (date added, rating, release year); in reading order every row went to pages of its own
// in each of them, and a 300k-entry playlist wrote its 190 MB file some 40 times over. The rows
// of one place (`placeOf`: what the removal of superseded rows pairs in the order written) stay
// together in reading order, where the first of them goes.
template <typename Record, typename PlaceOf>
void sortForWriting(QList<Record> &rows, PlaceOf placeOf)
{
    // Per row: the id of the first row of its place, and its own position.
    std::unordered_map<quint64, const QString *> firstOfPlace;
    firstOfPlace.reserve(size_t(rows.size()));
    std::vector<std::pair<const QString *, qsizetype>> keys;
    keys.reserve(size_t(rows.size()));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString *lead = firstOfPlace.try_emplace(placeOf(rows[i]), &rows[i].id.value()).first->second;
        keys.emplace_back(lead, i);
    }
    std::sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return *a.first < *b.first;
        return a.second < b.second;
    });
    QList<Record> sorted;
    sorted.reserve(rows.size());
    for (const auto &key : keys)
        sorted.append(std::move(rows[key.second]));
    rows = std::move(sorted);
}

// A fingerprint of a row's name and group (two that share one only end up side by side).
template <typename Record>
quint64 nameAndGroup(const Record &row)
{
    TitleHasher hasher;
    hasher.add(row.name.value());
    hasher.add(u"\n");
    hasher.add(row.categoryId.value());
    return hasher.fingerprint();
}

} // namespace

BatchRows buildBatch(const QString &userId, const QList<M3uItem> &items, const IdPlan &ids, const QDateTime &now,
                     qint64 firstPosition)
{
    return buildBatch(userId, QList<QList<M3uItem>>{items}, ids, now, firstPosition);
}

BatchRows buildBatch(const QString &userId, const QList<QList<M3uItem>> &batches, const IdPlan &ids,
                     const QDateTime &now, qint64 firstPosition)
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
    qint64 position = firstPosition;
    for (const QList<M3uItem> &items : batches) {
    for (const M3uItem &item : items) {
        const QString group = groupOf(item);
        const IdPlan::Assigned assigned = ids.assign(item, position++);
        switch (item.type) {
        case M3uItemType::Live: {
            if (!liveGroups.contains(group)) {
                liveGroups.insert(group);
                LiveCategoriesCompanion category = LiveCategoriesCompanion::insert(live + group, userId, group, group);
                category.orderIndex = 999;
                category.isLoaded = true;
                rows.liveCategories.append(std::move(category));
            }
            const qint64 id = assigned.number;
            ChannelsCompanion row = ChannelsCompanion::insert(channel + QString::number(id), userId, id, item.name, group);
            // Channels have no number of their own: they are listed in playlist order.
            row.orderIndex = assigned.position;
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
            const qint64 id = assigned.number;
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
            const qint64 seriesId = assigned.seriesNumber;
            SeriesTableCompanion show =
                SeriesTableCompanion::insert(series + QString::number(seriesId), userId, seriesId, seriesName, group);
            show.coverUrl = item.logo;
            show.releaseDate = item.year ? std::optional<QString>(QString::number(*item.year)) : std::nullopt;
            show.addedAt = now;
            show.hasDetails = true;
            rows.series.append(std::move(show));
            const qint64 episodeId = assigned.number;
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
    // Channels and episodes stay in reading order: the index they are listed by (playlist
    // position; series, season and episode) is filled from one end in reading order, and
    // by id it would take a page of its own per row.
    sortForWriting(rows.vods, nameAndGroup<VodsCompanion>);
    sortForWriting(rows.series, [](const SeriesTableCompanion &row) { return quint64(qHash(row.id.value())); });
    return rows;
}

namespace {

// A row the playlist listed before keeps the date it came with (the default order of movies
// and series is newest first), and an unchanged row is not written again.
template <typename Record>
void upsertAll(db::Session &session, const QList<Record> &records)
{
    for (const Record &record : records) {
        session.refresh(record);
        session.yieldSlice();
    }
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

namespace {

struct SupersededTable {
    db::TableId table;
    IdPlan::Kind kind;
    const char *numberColumn;
    QStringList matchColumns;  // besides the name: what tells the same entry
    bool hasProgress;          // watch_progress travels with last_watched_at
    std::optional<int> favouriteKind;
};

// A scanned row's entry as the successor search compares it: a fingerprint of its name and match
// columns from `first` on (all but the one at `skip`), NULL told apart from any text.
size_t entryKey(const db::SqlRow &row, int first, int count, int skip = -1)
{
    std::string key = row.at(3).toText().toStdString();
    for (int i = 0; i < count; ++i) {
        if (i == skip)
            continue;
        const db::SqlValue &value = row.at(first + i);
        key += '\n';
        key += value.isNull() ? std::string(1, '\0') : '\1' + value.toText().toStdString();
    }
    return std::hash<std::string>{}(key);
}

} // namespace

qint64 removeSupersededRows(db::Session &session, const QString &userId, const IdPlan &plan, const QDateTime &now,
                            db::ReplacedRows *replaced)
{
    const SupersededTable tables[] = {
        {db::TableId::Channels, IdPlan::Channel, "stream_id", {u"category_id"_s, u"stream_url"_s}, false, 0},
        {db::TableId::Vods, IdPlan::Vod, "stream_id", {u"category_id"_s, u"stream_url"_s}, true, 1},
        {db::TableId::Series, IdPlan::Show, "series_id", {u"category_id"_s}, false, 2},
        {db::TableId::Episodes, IdPlan::Episode, "episode_id", {u"stream_url"_s}, true, std::nullopt},
    };
    qint64 removed = 0;
    for (const SupersededTable &t : tables) {
        const QString table = u'"' + db::tableDef(t.table).sqlName() + u'"';
        const QString number = QLatin1String(t.numberColumn);
        const int matchCount = int(t.matchColumns.size());
        constexpr int kMatchAt = 5;
        // Every row of the profile, read in runs of rowids, a slice ending between two runs.
        const auto scan = [&](const std::function<void(const db::SqlRow &)> &visit) {
            constexpr qint64 kRun = 2000;
            const QString sql = u"SELECT rowid, id, "_s + number + u", name, user_id, "_s + t.matchColumns.join(u", "_s)
                + u" FROM "_s + table + u" WHERE rowid > ? ORDER BY rowid LIMIT ?"_s;
            qint64 after = -1;
            for (;;) {
                const QList<db::SqlRow> rows = session.select(sql, {after, kRun});
                for (const db::SqlRow &row : rows) {
                    if (row.at(4).toText() == userId)
                        visit(row);
                }
                if (rows.size() < kRun)
                    break;
                after = rows.last().at(0).toInteger();
                session.yieldSlice();
            }
        };
        const int address = int(t.matchColumns.indexOf(u"stream_url"_s));
        struct Stale {
            QString id;
            size_t entry;
            size_t place;
        };
        std::vector<Stale> stale;
        // Names by hash: a hash two names share only adds candidates, which the entry keys sort out.
        std::unordered_set<size_t> staleNames;
        scan([&](const db::SqlRow &row) {
            if (!plan.hasNumber(t.kind, row.at(2).toInteger()) && plan.hasName(t.kind, row.at(3).toText())) {
                staleNames.insert(qHash(row.at(3).toText()));
                stale.push_back({row.at(1).toText(), entryKey(row, kMatchAt, matchCount),
                                 address >= 0 ? entryKey(row, kMatchAt, matchCount, address) : 0});
            }
        });
        if (stale.empty())
            continue;

        // The playlist's rows of those names: the successor of a removed row is the row of the
        // same entry; failing that (links that change at every download), the first row of the
        // same name and group, and for each further removed row of them the next, in the
        // order they were written.
        std::vector<QString> successors;
        std::vector<bool> taken;
        std::unordered_map<size_t, int> byEntry;
        std::unordered_map<size_t, std::vector<int>> byPlace;
        scan([&](const db::SqlRow &row) {
            if (!plan.hasNumber(t.kind, row.at(2).toInteger()) || !staleNames.contains(qHash(row.at(3).toText())))
                return;
            const int index = int(successors.size());
            successors.push_back(row.at(1).toText());
            taken.push_back(false);
            byEntry.try_emplace(entryKey(row, kMatchAt, matchCount), index);
            if (address >= 0)
                byPlace[entryKey(row, kMatchAt, matchCount, address)].push_back(index);
        });
        // Matching and ordering a whole playlist's replaced rows takes a tenth of a second: done
        // without the gate, so that no user write waits for it.
        std::vector<int> chosen(stale.size(), -1);
        std::vector<size_t> byId(stale.size());
        session.workWithoutGate([&] {
            for (size_t i = 0; i < stale.size(); ++i) {
                const auto it = byEntry.find(stale[i].entry);
                if (it != byEntry.end()) {
                    chosen[i] = it->second;
                    taken[size_t(it->second)] = true;
                }
            }
            if (address >= 0) {
                for (size_t i = 0; i < stale.size(); ++i) {
                    if (chosen[i] >= 0)
                        continue;
                    const auto it = byPlace.find(stale[i].place);
                    if (it == byPlace.end())
                        continue;
                    for (const int candidate : it->second) {
                        if (!taken[size_t(candidate)]) {
                            chosen[i] = candidate;
                            taken[size_t(candidate)] = true;
                            break;
                        }
                    }
                }
            }
            // In the order of their ids: a slice's deletes then fall on neighbouring pages of
            // the id index and of those ordered by id after a column the rows share.
            std::iota(byId.begin(), byId.end(), size_t(0));
            std::sort(byId.begin(), byId.end(), [&](size_t a, size_t b) { return stale[a].id < stale[b].id; });
        });

        const QString carried = t.hasProgress ? u"last_watched_at, watch_progress"_s : u"last_watched_at"_s;
        const QString deleteRow = u"DELETE FROM "_s + table + u" WHERE id = ?"_s;
        // What the user set is read as the row goes: they may have watched it since the scan.
        const QString deleteReturning = deleteRow + u" RETURNING "_s + carried;
        for (const size_t i : byId) {
            const QString &id = stale[i].id;
            if (chosen[i] < 0) {
                session.execute(deleteRow, {id}, t.table);
            } else {
                const QString &successor = successors[size_t(chosen[i])];
                const QList<db::SqlRow> old = session.select(deleteReturning, {id});
                if (old.isEmpty())
                    continue;
                session.markChanged(t.table);
                if (replaced)
                    replaced->replaced(t.table, id, successor);
                if (!old[0].at(0).isNull()) {
                    db::SqlArgs args{old[0].at(0)};
                    if (t.hasProgress)
                        args.push_back(old[0].at(1));
                    args.push_back(successor);
                    session.execute(u"UPDATE "_s + table + u" SET last_watched_at = ?"_s
                                        + (t.hasProgress ? u", watch_progress = ?"_s : QString())
                                        + u" WHERE id = ? AND last_watched_at IS NULL"_s,
                                    args, t.table);
                }
                if (t.favouriteKind
                    && session.execute(u"DELETE FROM favorites WHERE user_id = ? AND content_id = ?"_s, {userId, id},
                                       db::TableId::Favorites)
                        > 0) {
                    const auto kind = db::queries::ContentKind(*t.favouriteKind);
                    session.upsert(FavoritesCompanion::insert(db::queries::favoriteRowId(userId, kind, successor),
                                                              userId, *t.favouriteKind, successor, now));
                }
            }
            ++removed;
            session.yieldSlice();
        }
    }
    return removed;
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
