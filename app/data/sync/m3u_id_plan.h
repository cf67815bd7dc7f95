#pragma once

#include "data/datasources/remote/m3u/m3u_item.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <array>
#include <vector>

namespace M3uRows {

// The numbers of a playlist's rows, decided from the whole playlist. Ids must not depend on
// the order of the entries, and every entry with a group or address of its own is a row of
// its own:
// - an entry is keyed by its name when no other entry of its kind has that name with another
//   group or address (its number is then the title hash of the name, as always);
// - otherwise by its name and group, and by name, group and address when the name repeats
//   within the group too; entries equal in all three share one row. A series is keyed by its
//   name, or by name and group when the name is found in several groups;
// - of several keys with the same title hash, the one with the lowest 64-bit fingerprint
//   keeps the hash and the others get numbers derived from their own fingerprints.
// A name that later gains a twin in another group therefore changes its number.
//
// Fill it with add() for every entry, then finish(), before asking (the reader's first pass
// does this on its worker); afterwards it is only read, from any thread. Without any entry
// added, every entry is keyed by its name.
class IdPlan final : public M3uEntryIndex {
public:
    // What one entry gets: its number (channel, movie or episode), its series number
    // (episodes) and its position among the entries (the first position for repeats).
    struct Assigned {
        qint64 number = 0;
        qint64 seriesNumber = 0;
        qint64 position = 0;
    };

    void add(const M3uItem &item) override;
    void finish() override;

    // `position`: the entry's position in the playlist (0 for the first entry).
    Assigned assign(const M3uItem &item, qint64 position) const;

    // The kinds of rows, each with numbers of its own.
    enum Kind { Channel, Vod, Episode, Show, KindCount };

    // Whether an entry of the kind has this name (a series: this series name) in the playlist,
    // and whether the kind's rows of this playlist include this number.
    bool hasName(Kind kind, QStringView name) const;
    bool hasNumber(Kind kind, qint64 number) const { return m_kinds[kind].numbers.contains(number); }

    // Keys that did not keep their title hash.
    qint64 derivedCount() const { return m_derivedCount; }
    // Names that had to be told apart by group or address.
    qint64 sharedNameCount() const { return m_sharedNames; }

    // The plan of a list of entries (tests, tools).
    static IdPlan of(const QList<M3uItem> &items);

private:

    // One entry as the first pass saw it: fingerprints and title hashes of its three keys.
    struct Record {
        quint64 fp[3];
        quint32 hash[3];
        quint32 position;
    };
    struct Key {
        quint64 fp = 0;
        qint64 hash = 0;
    };
    struct KindPlan {
        std::vector<Record> records;
        QSet<quint64> sharedNames;  // fingerprints of names keyed with their group
        QSet<quint64> sharedGroups; // ... of name and group keyed with the address too
        QHash<quint64, qint64> derived;
        QHash<quint64, qint64> firstPosition; // keys found more than once
        QSet<quint64> names;                   // fingerprints of every name
        QSet<qint64> numbers;                  // every number handed out
    };

    static Kind kindOf(const M3uItem &item);
    void addRecord(Kind kind, QStringView name, QStringView group, QStringView address);
    void finishKind(KindPlan &plan);
    Key keyOf(const KindPlan &plan, QStringView name, QStringView group, QStringView address) const;
    qint64 numberOf(const KindPlan &plan, const Key &key) const;

    std::array<KindPlan, KindCount> m_kinds;
    quint32 m_position = 0;
    qint64 m_derivedCount = 0;
    qint64 m_sharedNames = 0;
};

} // namespace M3uRows
