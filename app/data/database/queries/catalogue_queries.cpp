#include "data/database/queries/catalogue_queries.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace db::queries {

namespace {

// Conditions joined with AND in the order added, with their bound values.
struct Conditions {
    QStringList terms;
    SqlArgs args;

    void add(const QString &term) { terms << term; }
    void add(const QString &term, SqlValue value)
    {
        terms << term;
        args.push_back(std::move(value));
    }
    QString where() const { return terms.isEmpty() ? QString() : u"WHERE "_s + terms.join(u" AND "_s); }
};

QString likeAnywhere(const QString &text)
{
    return u'%' + text + u'%';
}

bool isFavouritesSelector(const std::optional<QString> &category)
{
    return category && *category == QLatin1String(kSelectorFavourites);
}

bool isCategorySelector(const std::optional<QString> &category)
{
    return category && *category != QLatin1String(kSelectorAll) && *category != QLatin1String(kSelectorFavourites);
}

void addHideAdult(Conditions &c)
{
    QString term = u"NOT (0"_s;
    for (const QString &word : hideAdultWords()) {
        term += u" OR \"name\" LIKE ?"_s;
        c.args.push_back(likeAnywhere(word));
    }
    c.add(term + u')');
}

void addSelector(Conditions &c, const std::optional<QString> &category, bool favoritesOnly)
{
    if (isCategorySelector(category))
        c.add(u"\"category_id\" = ?"_s, *category);
    if (isFavouritesSelector(category) || favoritesOnly)
        c.add(u"\"is_favorite\" = 1"_s);
}

void addNameFilter(Conditions &c, const std::optional<QString> &filter)
{
    if (filter && !filter->isEmpty())
        c.add(u"\"name\" LIKE ?"_s, likeAnywhere(*filter));
}

template<typename Row>
QList<Row> contentPage(Session &s, const ContentPageQuery &q)
{
    Conditions c;
    c.add(u"\"user_id\" = ?"_s, q.userId);
    addSelector(c, q.category, q.favoritesOnly);
    if (q.hideAdult)
        addHideAdult(c);
    if (q.minRating)
        c.add(u"\"rating\" IS NOT NULL AND \"rating\" >= ?"_s, *q.minRating);
    if (q.maxRating)
        c.add(u"\"rating\" IS NOT NULL AND \"rating\" <= ?"_s, *q.maxRating);
    if (q.fromYear)
        c.add(u"\"release_date\" IS NOT NULL AND \"release_date\" >= ?"_s, QString::number(*q.fromYear));
    if (q.toYear)
        c.add(u"\"release_date\" IS NOT NULL AND \"release_date\" <= ?"_s, QString::number(*q.toYear) + u"-12-31"_s);
    addNameFilter(c, q.nameFilter);
    c.args.push_back(qint64(kPageSize));
    c.args.push_back(qint64(std::max(0, q.offset)));
    const bool narrowed = isCategorySelector(q.category) || isFavouritesSelector(q.category) || q.favoritesOnly;
    return s.selectRows<Row>(c.where() + u" ORDER BY "_s + contentOrder(q.sortKey, narrowed) + u" LIMIT ? OFFSET ?"_s,
                             c.args);
}

QString jsonList(const QStringList &values)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(values)).toJson(QJsonDocument::Compact));
}

} // namespace

QStringList hideAdultWords()
{
    return {u"adult"_s, u"xxx"_s, u"18+"_s, u"+18"_s, u"porn"_s, u"erotic"_s};
}

// "<column> <dir>, id <dir>"; with `narrowed` each term is written as +column, which orders
// the same values but cannot be served by an index.
static QString orderBy(const char *column, const char *direction, bool narrowed)
{
    const QString prefix = narrowed ? u"+"_s : QString();
    const QString dir = QLatin1String(direction);
    return prefix + u'"' + QLatin1String(column) + u"\" "_s + dir + u", "_s + prefix + u"\"id\" "_s + dir;
}

QString channelOrder(const std::optional<QString> &sortKey, bool narrowed)
{
    const QString key = sortKey.value_or(QString());
    if (key == u"name")
        return orderBy("name", "ASC", narrowed);
    if (key == u"name_desc")
        return orderBy("name", "DESC", narrowed);
    return orderBy("order_index", "ASC", narrowed);
}

QString contentOrder(const std::optional<QString> &sortKey, bool narrowed)
{
    const QString key = sortKey.value_or(QString());
    if (key.isEmpty() || key == u"added_date" || key == u"added")
        return orderBy("added_at", "DESC", narrowed);
    if (key == u"added_date_asc")
        return orderBy("added_at", "ASC", narrowed);
    if (key == u"name_desc")
        return orderBy("name", "DESC", narrowed);
    if (key == u"rating")
        return orderBy("rating", "DESC", narrowed);
    if (key == u"year")
        return orderBy("release_date", "DESC", narrowed);
    if (key == u"year_asc")
        return orderBy("release_date", "ASC", narrowed);
    return orderBy("name", "ASC", narrowed);
}

bool isOnlyActiveProfile(Session &s, const QString &userId)
{
    return !s.selectValue(u"SELECT 1 FROM \"users\" WHERE (\"is_active\" <> 0 AND \"id\" <> ?1) "
                          "OR (\"id\" = ?1 AND \"is_active\" <> 1) LIMIT 1"_s,
                          {userId});
}

void markUserAsActive(Session &s, const QString &userId)
{
    // Only rows that change: the profile already active (republished after every sync step)
    // writes nothing, and its commit neither writes the log nor waits for a sync of it.
    s.update(UsersCompanion{.isActive = false}, u"\"is_active\" <> 0 AND \"id\" <> ?"_s, {userId});
    s.update(UsersCompanion{.isActive = true}, u"\"id\" = ? AND \"is_active\" <> 1"_s, {userId});
    // Watchers of the profiles hear of every activation, as when the rows were rewritten.
    s.markChanged(TableId::Users);
}

QList<Channel> pagedChannels(Session &s, const ChannelPageQuery &q)
{
    Conditions c;
    c.add(u"\"user_id\" = ?"_s, q.userId);
    addSelector(c, q.category, q.favoritesOnly);
    if (q.hideAdult)
        addHideAdult(c);
    if (q.hdOnly)
        c.add(u"\"is_hd\" = 1"_s);
    addNameFilter(c, q.nameFilter);
    if (q.withGuideOnly)
        c.add(u"EXISTS (SELECT 1 FROM \"epg_programs\" AS e WHERE e.\"user_id\" = \"channels\".\"user_id\" "
              "AND e.\"channel_epg_id\" = \"channels\".\"epg_channel_id\")"_s);
    c.args.push_back(qint64(kPageSize));
    c.args.push_back(qint64(std::max(0, q.offset)));
    const bool narrowed = isCategorySelector(q.category) || isFavouritesSelector(q.category) || q.favoritesOnly;
    return s.selectRows<Channel>(c.where() + u" ORDER BY "_s + channelOrder(q.sortKey, narrowed)
                                     + u" LIMIT ? OFFSET ?"_s,
                                 c.args);
}

QList<Vod> pagedVods(Session &s, const ContentPageQuery &q)
{
    return contentPage<Vod>(s, q);
}

QList<SeriesTableData> pagedSeries(Session &s, const ContentPageQuery &q)
{
    return contentPage<SeriesTableData>(s, q);
}

QHash<QString, qint64> countsByCategory(Session &s, TableId table, const QString &userId)
{
    const QString sql = u"SELECT category_id, COUNT(*) as count FROM "_s + tableDef(table).sqlName()
        + u" WHERE user_id = ? GROUP BY category_id"_s;
    QHash<QString, qint64> out;
    for (const SqlRow &row : s.select(sql, {userId}))
        out.insert(row.value(u"category_id").toText(), row.value(u"count").toInteger());
    return out;
}

SectionCounts sectionCounts(Session &s, TableId table, const QString &userId, bool hideAdult)
{
    Conditions c;
    c.add(u"\"user_id\" = ?"_s, userId);
    if (hideAdult)
        addHideAdult(c);
    const QString sql = u"SELECT \"category_id\", COUNT(*) AS \"count\", SUM(\"is_favorite\" = 1) AS \"favourites\" FROM "_s
        + tableDef(table).sqlName() + u' ' + c.where() + u" GROUP BY \"category_id\""_s;
    SectionCounts out;
    for (const SqlRow &row : s.select(sql, c.args)) {
        const qint64 count = row.value(u"count").toInteger();
        out.perCategory.insert(row.value(u"category_id").toText(), count);
        out.total += count;
        out.favourites += row.value(u"favourites").toInteger();
    }
    return out;
}

qint64 favouriteCount(Session &s, TableId table, const QString &userId, bool hideAdult)
{
    Conditions c;
    c.add(u"\"user_id\" = ?"_s, userId);
    c.add(u"\"is_favorite\" = 1"_s);
    if (hideAdult)
        addHideAdult(c);
    return s.count(table, c.where(), c.args);
}

// ---- favourites ------------------------------------------------------------------------------

static TableId tableOf(ContentKind kind)
{
    switch (kind) {
    case ContentKind::Channel: return TableId::Channels;
    case ContentKind::Movie: return TableId::Vods;
    case ContentKind::Series: return TableId::Series;
    }
    return TableId::Channels;
}

QString favoriteRowId(const QString &userId, ContentKind kind, const QString &rowId)
{
    return userId + u"_fav_"_s + QString::number(int(kind)) + u'_' + rowId;
}

static std::optional<bool> toggleRow(Session &s, ContentKind kind, const QString &rowId, const QString &userFilter,
                                     const QDateTime &now)
{
    const QString table = tableDef(tableOf(kind)).sqlName();
    QString sql = u"SELECT \"user_id\", \"is_favorite\" FROM \""_s + table + u"\" WHERE \"id\" = ?"_s;
    SqlArgs args{rowId};
    if (!userFilter.isNull()) {
        sql += u" AND \"user_id\" = ?"_s;
        args.push_back(userFilter);
    }
    const QList<SqlRow> rows = s.select(sql + u" LIMIT 1"_s, args);
    if (rows.isEmpty())
        return std::nullopt;
    const QString userId = rows.first().value(u"user_id").toText();
    const bool favourite = !(rows.first().value(u"is_favorite").toInteger() != 0);

    s.execute(u"UPDATE \""_s + table + u"\" SET \"is_favorite\" = ? WHERE \"id\" = ?"_s, {favourite, rowId},
              tableOf(kind));
    if (favourite) {
        s.upsert(FavoritesCompanion::insert(favoriteRowId(userId, kind, rowId), userId, int(kind), rowId, now));
    } else {
        // Every favourites row of this content goes, whichever form its id has.
        s.execute(u"DELETE FROM \"favorites\" WHERE \"user_id\" = ? AND \"content_id\" = ?"_s, {userId, rowId},
                  TableId::Favorites);
    }
    return favourite;
}

std::optional<bool> toggleFavorite(Session &s, ContentKind kind, const QString &rowId, const QDateTime &now)
{
    return toggleRow(s, kind, rowId, QString(), now);
}

std::optional<bool> toggleFavoriteByContentId(Session &s, const QString &userId, const QString &contentId,
                                              const QDateTime &now)
{
    const QString user = userId.isNull() ? u""_s : userId;
    for (ContentKind kind : {ContentKind::Channel, ContentKind::Movie, ContentKind::Series}) {
        if (const auto state = toggleRow(s, kind, contentId, user, now))
            return state;
    }
    return std::nullopt;
}

// ---- programme guide -------------------------------------------------------------------------

QHash<QString, NowNext> nowNext(Session &s, const QString &userId, const QStringList &guideIds, const QDateTime &now)
{
    QHash<QString, NowNext> out;
    if (guideIds.isEmpty())
        return out;
    for (const QString &id : guideIds)
        out.insert(id, NowNext());
    // Per channel: the running programme that started last, and the first one after now.
    // Each sub-select is one seek on epg_channel_time.
    const QString sql = u"WITH ids(cid) AS (SELECT DISTINCT value FROM json_each(?1)) "
                        "SELECT "_s + QString::fromStdString(tableDef(TableId::EpgPrograms).selectList())
        + u" FROM \"epg_programs\" WHERE rowid IN ("
          "SELECT (SELECT e.rowid FROM \"epg_programs\" AS e WHERE e.\"channel_epg_id\" = ids.cid "
          "AND e.\"start_time\" <= ?3 AND e.\"end_time\" > ?3 AND e.\"user_id\" = ?2 "
          "ORDER BY e.\"start_time\" DESC LIMIT 1) FROM ids "
          "UNION ALL "
          "SELECT (SELECT e.rowid FROM \"epg_programs\" AS e WHERE e.\"channel_epg_id\" = ids.cid "
          "AND e.\"start_time\" > ?3 AND e.\"user_id\" = ?2 "
          "ORDER BY e.\"start_time\" ASC LIMIT 1) FROM ids)"_s;
    const qint64 nowSeconds = toStoredSeconds(now);
    const QList<EpgProgram> rows = s.queryRows<EpgProgram>(sql, {jsonList(guideIds), userId, nowSeconds});
    for (const EpgProgram &p : rows) {
        auto it = out.find(p.channelEpgId);
        if (it == out.end())
            continue;
        if (toStoredSeconds(p.startTime) > nowSeconds)
            it->next = p;
        else
            it->now = p;
    }
    return out;
}

// Channel by channel on epg_channel_time: the planner would otherwise walk every programme of
// the profile that starts before the window's end on epg_time_range (200 ms to a second for a
// week of 2,000 channels instead of a few milliseconds). A row of another profile that shares a
// guide channel id is dropped by "+user_id".
QList<EpgProgram> guideWindow(Session &s, const QString &userId, const QDateTime &from, const QDateTime &to,
                              const QStringList &guideIds)
{
    if (guideIds.isEmpty())
        return {};
    const QString sql = u"SELECT "_s + QString::fromStdString(tableDef(TableId::EpgPrograms).selectList())
        + u" FROM \"epg_programs\" WHERE rowid IN ("
          "SELECT p.rowid FROM (SELECT DISTINCT value AS cid FROM json_each(?1)) AS c CROSS JOIN \"epg_programs\" AS p "
          "WHERE p.\"channel_epg_id\" = c.cid AND p.\"start_time\" < ?3 AND p.\"end_time\" > ?4) "
          "AND +\"user_id\" = ?2 ORDER BY \"channel_epg_id\" ASC, \"start_time\" ASC"_s;
    return s.queryRows<EpgProgram>(sql, {jsonList(guideIds), userId, toStoredSeconds(to), toStoredSeconds(from)});
}

// The guide is stored channel by channel, so the matches are read per channel from
// epg_channel_start_title (title tested on the index, rows read only for matches), one
// slice of time after the other: every match of a slice starts before every match of the next,
// so the first 100 in start order are found once the slices read so far hold 100. Each slice is
// sized from the matches found so far; a rare text reads the whole window in a few slices.
QList<EpgProgram> searchGuide(Session &s, const QString &userId, const QString &text, const QDateTime &from,
                              const QDateTime &to)
{
    constexpr int kLimit = 100;
    if (!from.isValid() || !to.isValid())
        return {};
    // The window, narrowed to the profile's first and last start.
    const QList<SqlRow> bounds = s.select(
        u"SELECT (SELECT MIN(\"start_time\") FROM \"epg_programs\" WHERE \"user_id\" = ?1) AS first, "
        "(SELECT MAX(\"start_time\") FROM \"epg_programs\" WHERE \"user_id\" = ?1) AS last"_s,
        {userId});
    if (bounds.isEmpty() || bounds.first().value(u"first").isNull())
        return {};
    qint64 start = std::max(toStoredSeconds(from), bounds.first().value(u"first").toInteger());
    const qint64 end = std::min(toStoredSeconds(to), bounds.first().value(u"last").toInteger() + 1);
    if (start >= end)
        return {};

    // The profile's guide channels, one seek each.
    QStringList channels;
    for (const SqlRow &row : s.select(
             u"WITH RECURSIVE ch(cid) AS ("
             "SELECT (SELECT MIN(\"channel_epg_id\") FROM \"epg_programs\" WHERE \"user_id\" = ?1) "
             "UNION ALL SELECT (SELECT MIN(\"channel_epg_id\") FROM \"epg_programs\" "
             "WHERE \"user_id\" = ?1 AND \"channel_epg_id\" > ch.cid) FROM ch WHERE ch.cid IS NOT NULL) "
             "SELECT cid FROM ch WHERE cid IS NOT NULL"_s,
             {userId}))
        channels << row.at(0).toText();
    const QString channelList = jsonList(channels);

    // The inner select reads the index alone; rows are read by rowid for its matches only
    // ("+" keeps the planner from walking the profile's rows on another index instead), and a
    // row of another profile that shares a guide channel id is dropped there.
    const QString sql = u"SELECT "_s + QString::fromStdString(tableDef(TableId::EpgPrograms).selectList())
        + u" FROM \"epg_programs\" WHERE rowid IN ("
          "SELECT p.rowid FROM json_each(?1) AS c CROSS JOIN \"epg_programs\" AS p "
          "WHERE p.\"channel_epg_id\" = c.value AND p.\"start_time\" >= ?3 AND p.\"start_time\" < ?4 "
          "AND p.\"title\" LIKE ?5) AND +\"user_id\" = ?2 ORDER BY \"start_time\", rowid LIMIT ?6"_s;
    const QString pattern = likeAnywhere(text);
    QList<EpgProgram> found;
    qint64 width = 3600;
    while (start < end && found.size() < kLimit) {
        const qint64 sliceEnd = end - start > width ? start + width : end;
        const QList<EpgProgram> slice = s.queryRows<EpgProgram>(
            sql, {channelList, userId, start, sliceEnd, pattern, qint64(kLimit - found.size())});
        found += slice;
        const qint64 read = sliceEnd - start;
        start = sliceEnd;
        // The next slice: long enough for the matches still missing at the rate seen so far
        // (with room to spare), at most eight times as long as this one.
        const qint64 missing = kLimit - found.size();
        if (slice.isEmpty())
            width = read * 8;
        else
            width = std::clamp<qint64>(read * missing * 3 / (2 * slice.size()), read, read * 8);
    }
    return found;
}

// ---- clearing --------------------------------------------------------------------------------

const QList<TableId> &profileTablesInClearingOrder()
{
    static const QList<TableId> order = {
        TableId::Channels,       TableId::Vods,          TableId::Series,           TableId::Episodes,
        TableId::EpgPrograms,    TableId::LiveCategories, TableId::VodCategories,   TableId::SeriesCategories,
        TableId::Favorites,      TableId::WatchHistory,  TableId::SyncStatus,
    };
    return order;
}

qint64 deleteAllOfUser(Session &s, TableId table, const QString &userId)
{
    const QString name = u'"' + tableDef(table).sqlName() + u'"';
    // Two seeks on an index led by user_id (a short scan on the small tables without one).
    const bool others = s.selectValue(u"SELECT 1 FROM "_s + name + u" WHERE \"user_id\" < ? LIMIT 1"_s, {userId})
        || s.selectValue(u"SELECT 1 FROM "_s + name + u" WHERE \"user_id\" > ? LIMIT 1"_s, {userId});
    if (others)
        return s.deleteWhere(table, u"\"user_id\" = ?"_s, {userId});
    return s.deleteWhere(table);
}

void clearUserData(Session &s, const QString &userId)
{
    // The guide is a file of its own: the caller removes it once this has committed.
    for (TableId table : profileTablesInClearingOrder()) {
        if (table != TableId::EpgPrograms)
            deleteAllOfUser(s, table, userId);
    }
}

void deleteProfile(Session &s, const QString &userId)
{
    clearUserData(s, userId);
    s.deleteWhere(TableId::Users, u"\"id\" = ?"_s, {userId});
}

} // namespace db::queries
