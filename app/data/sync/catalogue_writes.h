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
// Insert-or-update of every programme, in order (a repeated channel and start: the later wins).
void writeProgrammes(db::Session &s, const QString &userId, const QList<EpgProgramData> &programmes);
// Every programme row of the profile.
qint64 deleteProgrammes(db::Session &s, const QString &userId);

// A new guide written beside the profile's current one, which stays whole until the new one is
// complete. Each new programme takes the place of the current programme with the same id (same
// channel and start), whose row is set aside (db::queries::setAsideGuideOwner) instead of being
// overwritten; the screens see one programme per slot throughout. Completion removes the
// current programmes that were not replaced (one statement) and then, in steps, the set-aside
// ones; abandoning puts the set-aside programmes back and removes the new ones, in steps, so
// the guide is whole again as it was.
namespace GuideReplacement {

// Where the current guide ends: rows at or below `lastRowid` existed before the new guide.
struct Mark {
    qint64 lastRowid = 0;
    // The profile had programmes (otherwise nothing is ever set aside).
    bool hadProgrammes = false;
};

Mark begin(db::Session &s, const QString &userId);
void write(db::Session &s, const QString &userId, const Mark &mark, const QList<EpgProgramData> &programmes);
// Completion: the current programmes that no new one replaced. Returns the rows deleted.
qint64 dropUnreplaced(db::Session &s, const QString &userId, const Mark &mark);
// Deletes at most `limit` set-aside programmes (also those left by an interrupted run); returns
// the rows deleted (0 once there are none).
qint64 dropSetAside(db::Session &s, const QString &userId, qint64 limit);
// Abandoning: puts at most `limit` set-aside programmes back in the place of their new
// versions; returns how many (0 once none is left).
qint64 restoreSetAside(db::Session &s, const QString &userId, const Mark &mark, qint64 limit);
// Abandoning: deletes at most `limit` new programmes; returns the rows deleted.
qint64 dropNew(db::Session &s, const QString &userId, const Mark &mark, qint64 limit);

} // namespace GuideReplacement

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
