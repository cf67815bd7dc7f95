/*
 * Turns the column lists of table_columns.h into constant column arrays, table descriptions and
 * index lists, and builds the SQL text for creating and selecting from them. A column list expands
 * into an array, the array is viewed through a span in its TableDef, and createStatement and
 * selectList walk that span, so DDL and selects follow the same column order. TableId ties the
 * parts together: it is the position in the table array and in the cached select lists, and the
 * link from an index to its table. Nothing here runs a statement; callers get text or references
 * to data that lives for the whole run.
 */
#include "data/database/schema/catalogue_schema.h"

#include "data/database/schema/table_columns.h"

#include <QStringList>

#include <mutex>

using namespace Qt::StringLiterals;

namespace db {

// Makes one array element from one entry of a column list. The field token becomes a string, and
// the kind and nullness tokens must be enumerator names: userId, "user_id", Integer, NotNull,
// nullptr, RefUsers would give {"userId", "user_id", ColumnKind::Integer, true, nullptr,
// RefUsers}. The trailing comma lets the entries follow one another inside the braces.
#define QM_COLUMN_DEF(field, sql, kind, nullness, def, flags)                                   \
    ColumnDef{#field, sql, ColumnKind::kind, Nullness::nullness == Nullness::NotNull, def, flags},

namespace {
constexpr ColumnDef kUsers[] = {QM_USERS_COLUMNS(QM_COLUMN_DEF)};
// One array serves the live, movie and series category tables, so a change to its column list
// changes all three.
constexpr ColumnDef kCategories[] = {QM_CATEGORY_COLUMNS(QM_COLUMN_DEF)};
constexpr ColumnDef kChannels[] = {QM_CHANNELS_COLUMNS(QM_COLUMN_DEF)};
constexpr ColumnDef kVods[] = {QM_VODS_COLUMNS(QM_COLUMN_DEF)};
constexpr ColumnDef kSeries[] = {QM_SERIES_COLUMNS(QM_COLUMN_DEF)};
constexpr ColumnDef kEpisodes[] = {QM_EPISODES_COLUMNS(QM_COLUMN_DEF)};
constexpr ColumnDef kEpgPrograms[] = {QM_EPG_PROGRAMS_COLUMNS(QM_COLUMN_DEF)};
constexpr ColumnDef kFavorites[] = {QM_FAVORITES_COLUMNS(QM_COLUMN_DEF)};
constexpr ColumnDef kWatchHistory[] = {QM_WATCH_HISTORY_COLUMNS(QM_COLUMN_DEF)};
constexpr ColumnDef kSyncStatus[] = {QM_SYNC_STATUS_COLUMNS(QM_COLUMN_DEF)};

// The last number of an entry is the schema version that brought the index in. The order matters,
// since guideIndexes passes it on as creation order.
constexpr IndexDef kSchemaIndexes[] = {
    {"channelsUserCategory", "channels_user_category", TableId::Channels, "user_id, category_id", 3},
    {"channelsUserFavorite", "channels_user_favorite", TableId::Channels, "user_id, is_favorite", 3},
    {"vodsUserCategory", "vods_user_category", TableId::Vods, "user_id, category_id", 3},
    {"vodsUserFavorite", "vods_user_favorite", TableId::Vods, "user_id, is_favorite", 3},
    {"seriesUserCategory", "series_user_category", TableId::Series, "user_id, category_id", 3},
    {"seriesUserFavorite", "series_user_favorite", TableId::Series, "user_id, is_favorite", 3},
    {"epgUserChannel", "epg_user_channel", TableId::EpgPrograms, "user_id, channel_epg_id", 2},
    {"epgTimeRange", "epg_time_range", TableId::EpgPrograms, "user_id, start_time, end_time", 2},
    {"epgChannelTime", "epg_channel_time", TableId::EpgPrograms, "channel_epg_id, start_time", 2},
};
} // namespace

// The spans of these accessors view arrays with static storage, so they stay valid for the whole
// run and may be kept.
std::span<const ColumnDef> usersColumns() { return kUsers; }
std::span<const ColumnDef> categoryColumns() { return kCategories; }
std::span<const ColumnDef> channelsColumns() { return kChannels; }
std::span<const ColumnDef> vodsColumns() { return kVods; }
std::span<const ColumnDef> seriesColumns() { return kSeries; }
std::span<const ColumnDef> episodesColumns() { return kEpisodes; }
std::span<const ColumnDef> epgProgramsColumns() { return kEpgPrograms; }
std::span<const ColumnDef> favoritesColumns() { return kFavorites; }
std::span<const ColumnDef> watchHistoryColumns() { return kWatchHistory; }
std::span<const ColumnDef> syncStatusColumns() { return kSyncStatus; }

const TableDef &tableDef(TableId id)
{
    // An entry's position must equal the numeric value of its TableId, because the lookup below
    // indexes the array directly and does not compare ids. Channels has the value 4 and so stands
    // fifth; a table added to the enum needs its entry at the same place here, and a higher
    // kTableCount.
    static const TableDef tables[kTableCount] = {
        {TableId::Users, "users", "users", "UserRow", "UsersCompanion", kUsers},
        {TableId::LiveCategories, "live_categories", "liveCategories", "LiveCategory",
         "LiveCategoriesCompanion", kCategories},
        {TableId::VodCategories, "vod_categories", "vodCategories", "VodCategory",
         "VodCategoriesCompanion", kCategories},
        {TableId::SeriesCategories, "series_categories", "seriesCategories", "SeriesCategory",
         "SeriesCategoriesCompanion", kCategories},
        {TableId::Channels, "channels", "channels", "Channel", "ChannelsCompanion", kChannels},
        {TableId::Vods, "vods", "vods", "Vod", "VodsCompanion", kVods},
        {TableId::Series, "series", "seriesTable", "SeriesTableData", "SeriesTableCompanion", kSeries},
        {TableId::Episodes, "episodes", "episodes", "Episode", "EpisodesCompanion", kEpisodes},
        {TableId::EpgPrograms, "epg_programs", "epgPrograms", "EpgProgram", "EpgProgramsCompanion",
         kEpgPrograms},
        {TableId::Favorites, "favorites", "favorites", "Favorite", "FavoritesCompanion", kFavorites},
        {TableId::WatchHistory, "watch_history", "watchHistory", "WatchHistoryData", nullptr,
         kWatchHistory},
        {TableId::SyncStatus, "sync_status", "syncStatus", "SyncStatusData", nullptr, kSyncStatus},
    };
    // There is no range check: the id must be one of the enumerators.
    return tables[int(id)];
}

const std::array<TableId, kTableCount> &creationOrder()
{
    // Users comes first, as the table that columns flagged RefUsers refer to. The sequence is the
    // same as that of the enum.
    static constexpr std::array<TableId, kTableCount> order = {
        TableId::Users,       TableId::LiveCategories, TableId::VodCategories, TableId::SeriesCategories,
        TableId::Channels,    TableId::Vods,           TableId::Series,        TableId::Episodes,
        TableId::EpgPrograms, TableId::Favorites,      TableId::WatchHistory,  TableId::SyncStatus,
    };
    return order;
}

std::span<const IndexDef> schemaIndexes() { return kSchemaIndexes; }

// The browsing pages are ordered by one of these keys with "id" as the last term; without an
// index per key a deep page sorts the whole profile (hundreds of milliseconds). On the movie
// and series indexes "name" rides along, so the hide-adult and name filters are tested on the
// index without reading each of 100,000 rows; channel lists are small enough without it.
// epg_channel_start_title lets the title search read each guide channel's programmes
// in start order, title included, without reading the rows; it follows the order in which a
// guide arrives (channel by channel), so a guide load appends to it instead of writing all
// over it as an index led by the start time would.
constexpr IndexDef kQueryIndexes[] = {
    {"channelsUserOrder", "channels_user_order", TableId::Channels, "user_id, order_index, id", 0},
    {"channelsUserName", "channels_user_name", TableId::Channels, "user_id, name, id", 0},
    {"vodsUserAdded", "vods_user_added", TableId::Vods, "user_id, added_at, id, name", 0},
    {"vodsUserName", "vods_user_name", TableId::Vods, "user_id, name, id", 0},
    {"vodsUserRating", "vods_user_rating", TableId::Vods, "user_id, rating, id, name", 0},
    {"vodsUserRelease", "vods_user_release", TableId::Vods, "user_id, release_date, id, name", 0},
    {"seriesUserAdded", "series_user_added", TableId::Series, "user_id, added_at, id, name", 0},
    {"seriesUserName", "series_user_name", TableId::Series, "user_id, name, id", 0},
    {"seriesUserRating", "series_user_rating", TableId::Series, "user_id, rating, id, name", 0},
    {"seriesUserRelease", "series_user_release", TableId::Series, "user_id, release_date, id, name", 0},
    {"epgChannelStartTitle", "epg_channel_start_title", TableId::EpgPrograms, "channel_epg_id, start_time, title", 0},
    // A favourite is removed, and looked for when its row is replaced, by profile and row.
    {"favoritesUserContent", "favorites_user_content", TableId::Favorites, "user_id, content_id", 0},
    // A series page reads its episodes in season and episode order.
    {"episodesUserSeries", "episodes_user_series", TableId::Episodes,
     "user_id, series_id, season_number, episode_number, id", 0},
};

// Query indexes of earlier builds, dropped at opening.
constexpr const char *kRetiredQueryIndexes[] = {
    "epg_user_start_title", // led by the start time: a guide load wrote all over it
};

std::span<const IndexDef> queryIndexes()
{
    return kQueryIndexes;
}

// Names alone are enough here, since dropping an index does not need its definition.
std::span<const char *const> retiredQueryIndexes()
{
    return kRetiredQueryIndexes;
}

// Collects the schema indexes first and the query indexes after them. With the present lists that
// gives four: epg_user_channel, epg_time_range, epg_channel_time, then epg_channel_start_title.
// The pointers lead into the constant arrays, so the caller does not own them and they do not
// expire.
QList<const IndexDef *> guideIndexes()
{
    QList<const IndexDef *> out;
    for (const IndexDef &index : kSchemaIndexes) {
        if (index.table == TableId::EpgPrograms)
            out << &index;
    }
    for (const IndexDef &index : kQueryIndexes) {
        if (index.table == TableId::EpgPrograms)
            out << &index;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

const char *ColumnDef::sqlType(ColumnKind kind)
{
    // Truth values and date-times share INTEGER with plain numbers, so the SQL type alone does not
    // tell them apart; the kind has to come from the ColumnDef. The switch has no default, which
    // lets a compiler warn when a new kind is left out.
    switch (kind) {
    case ColumnKind::Text: return "TEXT";
    case ColumnKind::Real: return "REAL";
    case ColumnKind::Integer:
    case ColumnKind::Boolean:
    case ColumnKind::DateTime: return "INTEGER";
    }
    return "";
}

// Appends the clauses in a fixed order: type, nullness, default, check, reference. A nullable text
// column icon_url without default or flags becomes "icon_url" TEXT NULL, with the nullness written
// out even where SQLite would assume it.
QString ColumnDef::declaration() const
{
    const QString quoted = u'"' + sqlName() + u'"';
    QString out = quoted + u' ' + QLatin1String(sqlType(kind)) + (notNull ? u" NOT NULL"_s : u" NULL"_s);
    // The literal goes in unquoted, which suits numbers such as 0 or 0.0; a text default would
    // have to bring its own SQL quotes.
    if (hasDefault())
        out += u" DEFAULT "_s + QLatin1String(defaultLiteral);
    // A nullable truth column still accepts NULL, because SQLite rejects a row only when the check
    // is false, and NULL IN (0, 1) is NULL.
    if (kind == ColumnKind::Boolean)
        out += u" CHECK ("_s + quoted + u" IN (0, 1))"_s;
    if (has(RefUsers))
        out += u" REFERENCES users (id) ON DELETE CASCADE"_s;
    return out;
}

// Goes through the ids in enum order, so the result does not depend on how the set was built:
// {Vods, Channels} gives channels, vods.
QStringList TableSet::names() const
{
    QStringList out;
    for (int i = 0; i < kTableCount; ++i) {
        if (contains(TableId(i)))
            out << tableDef(TableId(i)).sqlName();
    }
    return out;
}

// The comparison is exact and case-sensitive, and takes the SQL name: "user_id" is found here,
// "userId" only by indexOfField.
int TableDef::indexOfColumn(QStringView sql) const
{
    for (size_t i = 0; i < columns.size(); ++i) {
        if (QLatin1String(columns[i].name) == sql)
            return int(i);
    }
    return -1;
}

int TableDef::indexOfField(QStringView field) const
{
    for (size_t i = 0; i < columns.size(); ++i) {
        if (QLatin1String(columns[i].field) == field)
            return int(i);
    }
    return -1;
}

QString TableDef::createStatement() const
{
    QStringList declarations;
    for (const ColumnDef &c : columns)
        declarations << c.declaration();
    // The key clause is added for every table, so each column list must contain a column named id.
    return u"CREATE TABLE IF NOT EXISTS \""_s + sqlName() + u"\" ("_s + declarations.join(u", "_s)
        + u", PRIMARY KEY (\"id\"));"_s;
}

// Builds the quoted, comma-separated column list once per table and returns a reference to the
// kept text, which stays valid for the run.
const std::string &TableDef::selectList() const
{
    static std::string lists[kTableCount];
    static std::once_flag once[kTableCount];
    // The flag and the text are chosen by id, not by object: a second TableDef with the same id
    // would get the list built from the first. Threads that arrive during the first build wait
    // until the text is complete.
    std::call_once(once[int(id)], [this] {
        std::string s;
        for (size_t i = 0; i < columns.size(); ++i) {
            // The separator goes before every column but the first, so the list has no trailing
            // comma.
            if (i)
                s += ", ";
            s += '"';
            s += columns[i].name;
            s += '"';
        }
        lists[int(id)] = s;
    });
    return lists[int(id)];
}

// Without ifNotExists the statement fails in SQLite when the index is already there. For
// epg_time_range it reads CREATE INDEX epg_time_range ON epg_programs (user_id, start_time,
// end_time), with no closing semicolon, unlike the table statement.
QString IndexDef::createStatement(bool ifNotExists) const
{
    return (ifNotExists ? u"CREATE INDEX IF NOT EXISTS "_s : u"CREATE INDEX "_s)
        + QLatin1String(name) + u" ON "_s + tableDef(table).sqlName() + u" ("_s
        + QLatin1String(columns) + u')';
}

} // namespace db
