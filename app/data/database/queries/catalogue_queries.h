#pragma once

// The catalogue's queries as synchronous functions on a Session, so they can also run inside
// a caller's own transaction. AppDatabase wraps each one as an awaitable operation.

#include "data/database/connection/session.h"
#include "data/database/records/insert_records.h"
#include "data/database/records/row_records.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace db::queries {

inline constexpr int kPageSize = 1000;
// Category selectors with a meaning of their own; any other text is a category id.
inline constexpr const char *kSelectorAll = "all";
inline constexpr const char *kSelectorFavourites = "favourites";
// Each word is matched as LIKE '%word%' when adult content is hidden.
QStringList hideAdultWords();

enum class ContentKind { Channel = 0, Movie = 1, Series = 2 };

struct ChannelPageQuery {
    QString userId{};
    std::optional<QString> category{};   // none or "all": every category; "favourites"; an id
    bool hideAdult = false;
    bool hdOnly = false;
    bool favoritesOnly = false;          // is_favorite = 1, whatever the category
    bool withGuideOnly = false;          // a programme exists for the channel's guide id
    int offset = 0;
    std::optional<QString> nameFilter{}; // LIKE '%filter%' ("%" and "_" act as wildcards)
    std::optional<QString> sortKey{};    // none, "channel_num" or unknown: order_index; "name"; "name_desc"
};

struct ContentPageQuery {
    QString userId{};
    std::optional<QString> category{};
    bool hideAdult = false;
    std::optional<double> minRating{};
    std::optional<double> maxRating{};
    std::optional<int> fromYear{};
    std::optional<int> toYear{};
    bool favoritesOnly = false;
    int offset = 0;
    std::optional<QString> nameFilter{};
    // none, "added_date", "added": newest first; "added_date_asc"; "name"; "name_desc";
    // "rating": best first; "year": newest first; "year_asc"; anything else: name
    std::optional<QString> sortKey{};
};

// The ORDER BY of a paged query; the last term is always "id" in the main key's direction.
// `narrowed`: the rows are selected by category or favourite flag; the terms are then written
// so SQLite takes the category or favourite index and sorts the few rows, instead of walking
// a whole sort index and testing every row.
QString channelOrder(const std::optional<QString> &sortKey, bool narrowed = false);
QString contentOrder(const std::optional<QString> &sortKey, bool narrowed = false);

// ---- accounts ------------------------------------------------------------------------------
// True when markUserAsActive(userId) would change no row.
bool isOnlyActiveProfile(Session &s, const QString &userId);
void markUserAsActive(Session &s, const QString &userId);

// ---- browsing ------------------------------------------------------------------------------
QList<Channel> pagedChannels(Session &s, const ChannelPageQuery &q);
QList<Vod> pagedVods(Session &s, const ContentPageQuery &q);
QList<SeriesTableData> pagedSeries(Session &s, const ContentPageQuery &q);
QHash<QString, qint64> countsByCategory(Session &s, TableId table, const QString &userId);

// What a section's sidebar counts, as its paged lists show them: rows per category id, all rows
// and favourite rows of the profile; with `hideAdult` only the rows whose names have none of
// hideAdultWords() (the paged queries' rule).
struct SectionCounts {
    QHash<QString, qint64> perCategory;
    qint64 total = 0;
    qint64 favourites = 0;
};
SectionCounts sectionCounts(Session &s, TableId table, const QString &userId, bool hideAdult);
// Favourite rows of the profile, by the same rule.
qint64 favouriteCount(Session &s, TableId table, const QString &userId, bool hideAdult);

// ---- favourites ----------------------------------------------------------------------------
// Flips is_favorite of one content row and writes or removes its favourites row, in the
// caller's transaction. Returns the new state, or none when the row does not exist.
std::optional<bool> toggleFavorite(Session &s, ContentKind kind, const QString &rowId, const QDateTime &now);
// The same for a content id of any kind (channels, then movies, then series), limited to the
// rows of the given profile.
std::optional<bool> toggleFavoriteByContentId(Session &s, const QString &userId, const QString &contentId,
                                              const QDateTime &now);
QString favoriteRowId(const QString &userId, ContentKind kind, const QString &rowId);

// ---- programme guide -----------------------------------------------------------------------
struct NowNext {
    std::optional<EpgProgram> now;
    std::optional<EpgProgram> next;
    friend bool operator==(const NowNext &, const NowNext &) = default;
};
QHash<QString, NowNext> nowNext(Session &s, const QString &userId, const QStringList &guideIds, const QDateTime &now);
QList<EpgProgram> guideWindow(Session &s, const QString &userId, const QDateTime &from, const QDateTime &to,
                              const QStringList &guideIds);
QList<EpgProgram> searchGuide(Session &s, const QString &userId, const QString &text, const QDateTime &from,
                              const QDateTime &to);

// ---- clearing ------------------------------------------------------------------------------
// Deletes every row of one profile from a table; returns the number of rows deleted. When the
// table holds no other profile's rows it is emptied with a plain DELETE, which SQLite does
// page by page instead of row by row through every index (seconds instead of minutes for a
// million programmes). Call it inside a transaction.
qint64 deleteAllOfUser(Session &s, TableId table, const QString &userId);

// The eleven profile tables in the order clearUserData empties them.
const QList<TableId> &profileTablesInClearingOrder();
// Every catalogue row of the profile but its guide, which is a file of its own (GuideFiles):
// the caller removes that once this has committed.
void clearUserData(Session &s, const QString &userId);
// Every catalogue row of the profile (clearUserData), then its users row.
void deleteProfile(Session &s, const QString &userId);

} // namespace db::queries
