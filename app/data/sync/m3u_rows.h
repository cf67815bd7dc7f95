#pragma once

#include "data/database/records/insert_records.h"
#include "data/datasources/remote/m3u/m3u_item.h"
#include "data/sync/m3u_id_plan.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace db {
class Session;
class ReplacedRows;
}

// Rows of playlist profiles. Playlist entries carry no provider ids: a stable hash of a title
// stands in for them, so a new read of the same playlist gives the same row ids and favourite
// marks keep matching.
namespace M3uRows {

// The title hash: a 30-bit number over the UTF-16 units of the text, never 0 ("abc" gives
// 756227931, the empty text 1).
qint64 titleHash(QStringView text);

// The title hash and a 64-bit fingerprint of a text given in pieces.
class TitleHasher {
public:
    void add(QStringView text);
    qint64 titleHash() const;
    quint64 fingerprint() const;

private:
    quint32 m_jenkins = 0;
    quint64 m_fnv = 14695981039346656037ull;
};

// The rows of one batch of entries: category rows once per group and kind, and of entries
// that share a row only the last (what writing them one after the other would leave).
struct BatchRows {
    QList<LiveCategoriesCompanion> liveCategories;
    QList<VodCategoriesCompanion> vodCategories;
    QList<SeriesCategoriesCompanion> seriesCategories;
    QList<ChannelsCompanion> channels;
    QList<VodsCompanion> vods;
    QList<SeriesTableCompanion> series;
    QList<EpisodesCompanion> episodes;
};

// The group of an entry: "Uncategorized" when empty.
QString groupOf(const M3uItem &item);

// The rows of entries given in reading order; `firstPosition` is the position of the first of
// them in the playlist (channels are listed by it). Category, channel and episode rows come
// in reading order; movies and series in the order they are best written, by id, except that
// the movies of one name and group stay together in reading order.
BatchRows buildBatch(const QString &userId, const QList<M3uItem> &items, const IdPlan &ids, const QDateTime &now,
                     qint64 firstPosition = 0);
// The same for several batches of entries in reading order, as one.
BatchRows buildBatch(const QString &userId, const QList<QList<M3uItem>> &batches, const IdPlan &ids,
                     const QDateTime &now, qint64 firstPosition = 0);
// Writes the rows as insert-or-update, in the order live, movie and series categories,
// channels, movies, series, episodes; a stored row that the entry leaves as it is keeps its
// added_at (Session::refresh). Call inside a transaction.
void writeBatch(db::Session &session, const BatchRows &rows);

// After a whole playlist was read and written: removes the profile's rows of names that are in
// the playlist but whose numbers it no longer hands out (a name that gained or lost a twin in
// another group, a collision resolved another way, or rows of an earlier build's numbering), so
// no entry is listed twice. A removed row's favourite mark and last-watched time go to the row
// of the same name, group and address (a series: name and group), when there is one; else,
// where the addresses changed (links that expire), to a row of the same name and group that no
// other removed row took, the k-th removed one to the k-th in the order they were written. Rows
// of names that left the playlist stay. A removed row's successor is told to `replaced` (when
// given), for the player's writes to the old row. Returns the number of rows removed. Call inside
// a transaction, before the favourite marks are restored.
qint64 removeSupersededRows(db::Session &session, const QString &userId, const IdPlan &plan, const QDateTime &now,
                            db::ReplacedRows *replaced = nullptr);

// A guide URL derived from a stream URL of the form <scheme>://<host>/<user>/<password>/<digits>.<ts|m3u8|mp4|mkv>:
// <scheme>://<host>/xmltv.php?username=<user>&password=<password> (segments as they are).
std::optional<QString> tryAutoFillEpg(const QString &streamUrl);

} // namespace M3uRows
