#pragma once

#include "data/database/connection/session.h"
#include "data/database/records/insert_records.h"
#include "data/datasources/remote/xmltv/epg_data.h"
#include "data/datasources/remote/xtream/xtream_records.h"
#include "data/sync/category_counts.h"
#include "data/sync/sync_section.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

// The synchronisation's writes, as synchronous functions on a database session. Each runs
// inside a transaction the caller opened (AppDatabase::transaction), on the database thread.
namespace CatalogueWrites {

// The provider's categories of a section, stored in the order given (order_index = position),
// each marked loaded.
template <typename Companion>
void writeCategories(db::Session &s, const QString &userId, const QString &word, const QList<XtreamCategory> &categories)
{
    const QString prefix = userId + u'_' + word + u'_';
    qint64 position = 0;
    for (const XtreamCategory &category : categories) {
        Companion row = Companion::insert(prefix + category.categoryId, userId, category.categoryId,
                                          category.categoryName);
        row.parentId = category.parentId;
        row.isLoaded = true;
        row.orderIndex = position++;
        s.upsert(row);
    }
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

// What a section refresh carries over, by row id, from the rows it replaces: the watch
// progress and last-watched time of movies, the last-watched time of channels and series.
// (Favourite marks come back from the favourites table.)
struct WatchMarks {
    struct Row {
        QString id;
        db::SqlValue watchProgress;
        db::SqlValue lastWatchedAt;
    };
    SyncSection section = SyncSection::Live;
    QList<Row> rows;
};
// Before deleteSection.
WatchMarks takeWatchMarks(db::Session &s, SyncSection section, const QString &userId);
// After the new rows are written: rows that survived get their marks back.
void restoreWatchMarks(db::Session &s, const WatchMarks &marks);
// Episodes whose series the provider no longer lists. The others keep their rows (and their
// progress) until the series' details are loaded again.
qint64 dropOrphanEpisodes(db::Session &s, const QString &userId);

// One guide programme as its row: "<userId>_epg_<channel>_<start ms>".
EpgProgramsCompanion programmeRow(const QString &userId, const EpgProgramData &programme);

// A new guide is written into a table of its own (db::kGuideStagingTable: the columns and key
// of epg_programs, no other index), where rows go in several times faster than into a table
// whose indexes are kept up row by row; then one transaction puts it in the place of
// epg_programs, with its indexes built once from all rows. The current guide stays whole and
// visible until that transaction commits; a run that ends before it (failure, stop, or the
// application killed) leaves the current guide as it was, and the staging table is dropped
// (at the latest by the next opening of the file).
namespace GuideStaging {

// A new, empty staging table (one left by an earlier run is dropped first). Outside a
// transaction.
void begin(db::Session &s);
// Writes the programmes in order (a repeated channel and start: the later wins).
void append(db::Session &s, const QString &userId, const QList<EpgProgramData> &programmes);
// In the caller's transaction: the staging table becomes epg_programs. It takes the other
// profiles' programmes along, and with `keepUnreplaced` the profile's current programmes
// whose slot (channel and start) the new guide does not fill; the current guide's other rows
// go with it. The indexes of epg_programs are made again, with the statistics they had.
// `beforeCommit` (tests) runs last. Returns the pages the replaced guide left free: about the
// space the next guide takes, which it then fills instead of growing the file.
qint64 swapIn(db::Session &s, const QString &userId, bool keepUnreplaced,
            const std::function<void()> &beforeCommit = {});
// Drops the staging table, if there is one. Outside a transaction.
void abandon(db::Session &s);
// Deletes at most `limit` of the profile's programmes that ended before `before` from the
// current guide; returns how many (0 once none is left).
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
