#pragma once

#include "data/database/connection/guide_files.h"
#include "data/database/connection/session.h"
#include "data/database/records/insert_records.h"
#include "data/datasources/remote/xmltv/epg_data.h"
#include "data/datasources/remote/xtream/xtream_records.h"
#include "data/sync/category_counts.h"
#include "data/sync/sync_section.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

// The synchronisation's writes, as synchronous functions on a database session. Each runs
// inside a transaction the caller opened (AppDatabase::bulkTransaction), on the database thread.
// Those that write many rows commit in slices (Session::yieldSlice): the user's writes get the
// gate between two slices, and a slice that ended stays written if a later one fails.
namespace CatalogueWrites {

// The provider's categories of a section, stored in the order given (order_index = position),
// each marked loaded; with `counts`, each with its item count (0 when it has none). Returns
// the rows' ids.
template <typename Companion>
QSet<QString> writeCategories(db::Session &s, const QString &userId, const QString &word,
                              const QList<XtreamCategory> &categories, const CategoryCounts *counts = nullptr)
{
    const QString prefix = userId + u'_' + word + u'_';
    qint64 position = 0;
    QSet<QString> ids;
    for (const XtreamCategory &category : categories) {
        Companion row = Companion::insert(prefix + category.categoryId, userId, category.categoryId,
                                          category.categoryName);
        row.parentId = category.parentId;
        row.isLoaded = true;
        row.orderIndex = position++;
        if (counts)
            row.itemCount = counts->value(category.categoryId);
        s.upsert(row);
        ids.insert(row.id.value());
        s.yieldSlice();
    }
    return ids;
}

// Marks every category that received items loaded, with its item count. A key without a
// category row changes nothing.
template <typename Companion>
void writeCategoryCounts(db::Session &s, const QString &userId, const CategoryCounts &counts)
{
    static const QString where = QStringLiteral("\"user_id\" = ? AND \"category_id\" = ?");
    for (const auto &[categoryId, n] : counts.entries()) {
        Companion changes;
        changes.isLoaded = true;
        changes.itemCount = n;
        s.update(changes, where, {userId, categoryId});
    }
}

// Sets is_favorite again on every channel, movie and series row of the profile that has a
// favourites row. Marks are only set, never cleared.
void restoreFavorites(db::Session &s, const QString &userId);

// Deletes the profile's rows of the tables a section refresh replaces.
void deleteSection(db::Session &s, SyncSection section, const QString &userId);

// Deletes the profile's rows of `table` whose id is not in `keep`, in slices; `stillWanted` is
// asked between two slices and stops it by throwing. Returns how many went. A section refresh
// writes its new rows over the old ones (so a row the provider still lists keeps its favourite
// mark, watch progress and last-watched time, and never disappears from the screens meanwhile)
// and then drops the rows the provider no longer lists.
qint64 deleteAllBut(db::Session &s, db::TableId table, const QString &userId, const QSet<QString> &keep,
                    const std::function<void()> &stillWanted = {});
// Episodes whose series the provider no longer lists, in slices. The others keep their rows
// (and their progress) until the series' details are loaded again.
qint64 dropOrphanEpisodes(db::Session &s, const QString &userId);

// One guide programme as its row: "<userId>_epg_<channel>_<start ms>".
EpgProgramsCompanion programmeRow(const QString &userId, const EpgProgramData &programme);

// A new guide is written into a file of its own (db::GuideBuild: the table and key of
// epg_programs, no index yet), where rows go in several times faster than into a table whose
// indexes are kept up row by row, and without a lock the screens or the user's writes need;
// its indexes are built once from all rows, and the file then takes the place of the
// profile's current one (db::GuideFiles). The current guide stays whole and visible until
// then; a run that ends before (failure, stop, or the application killed) leaves it as it was,
// and the half-written file is deleted (at the latest by the next opening). Other profiles'
// guides are other files: nothing of them is read or written.
namespace GuideStaging {

// A new, empty guide for the profile, on the session's catalogue; with `reads`, its writing
// gives way to the screens' reads.
std::shared_ptr<db::GuideBuild> begin(db::Session &s, const QString &userId,
                                      std::shared_ptr<db::ReadDemand> reads = {});
// Writes the programmes in order, in one transaction (a repeated channel and start: the later
// wins).
void append(db::GuideBuild &build, const QList<EpgProgramData> &programmes);
// Puts the guide in place. With `keepUnreplaced` the profile's current programmes whose slot
// (channel and start) the new guide does not fill stay; otherwise the current guide goes
// whole. `beforeCommit` (tests) runs last before it takes the current one's place.
void swapIn(db::GuideBuild &build, bool keepUnreplaced, const std::function<void()> &beforeCommit = {});
// Deletes the new guide's file.
void abandon(db::GuideBuild &build);
// Deletes at most `limit` of the profile's programmes that ended before `before` from the
// current guide; returns how many (0 once none is left). Writes the guide's file only.
qint64 pruneEnded(db::Session &s, const QString &userId, const QDateTime &before, qint64 limit);

} // namespace GuideStaging

// The sync stamps: last_sync_at and the flagged sections' stamps, nothing else.
struct Stamps {
    bool live = false;
    bool vod = false;
    bool series = false;
    // A playlist profile: its playlist URL never stays in the row.
    bool clearPlaylistUrl = false;
};
qint64 writeStamps(db::Session &s, const QString &userId, const QDateTime &at, Stamps stamps);

} // namespace CatalogueWrites
