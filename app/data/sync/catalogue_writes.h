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

// One guide programme as its row: "<userId>_epg_<channel>_<start ms>".
EpgProgramsCompanion programmeRow(const QString &userId, const EpgProgramData &programme);
// Insert-or-update of every programme, in order (a repeated channel and start: the later wins).
void writeProgrammes(db::Session &s, const QString &userId, const QList<EpgProgramData> &programmes);
// Every programme row of the profile.
qint64 deleteProgrammes(db::Session &s, const QString &userId);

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
