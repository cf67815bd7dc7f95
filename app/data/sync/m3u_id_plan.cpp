/*
 * Gives playlist entries numbers that do not depend on their order. add() reduces each entry to
 * fingerprints and title hashes of its possible keys; finish() sorts these per kind, decides how
 * long each key must be and settles title hash clashes. Only then can assign() rebuild an entry's
 * key from its text and look up its number and position. Both passes must feed the hasher the same
 * parts in the same order, or the lookups miss.
 */
#include "data/sync/m3u_id_plan.h"

#include "data/sync/m3u_rows.h"

#include <algorithm>
#include <tuple>

namespace M3uRows {

namespace {

constexpr char16_t kSeparator = u'\n'; // never part of a name, group or address (one line each)

// The same final mix as in TitleHasher::fingerprint(), so that successive attempts give unrelated
// numbers.
quint64 mix(quint64 z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// The n-th candidate number of a key that lost its title hash to another key.
qint64 derivedNumber(quint64 fingerprint, quint64 attempt)
{
    // Keeps 30 bits and avoids 0, so derived numbers have the range of a title hash: 1 to 2^30 -
    // 1.
    const qint64 n = qint64(mix(fingerprint + attempt * 0x9e3779b97f4a7c15ull) & ((1u << 30) - 1));
    return n == 0 ? 1 : n;
}

} // namespace

IdPlan::Kind IdPlan::kindOf(const M3uItem &item)
{
    switch (item.type) {
    case M3uItemType::Live:
        return Channel;
    case M3uItemType::Vod:
        return Vod;
    case M3uItemType::Series:
        return Episode;
    }
    return Channel;
}

void IdPlan::add(const M3uItem &item)
{
    const QString group = groupOf(item);
    const Kind kind = kindOf(item);
    addRecord(kind, item.name, group, item.url);
    // The show gets a record at the same position but without an address. Records of one show name
    // and group are therefore equal in all three keys, and a show is never keyed beyond its group.
    if (kind == Episode)
        addRecord(Show, item.seriesName.value_or(item.name), group, {});
    ++m_position;
}

void IdPlan::addRecord(Kind kind, QStringView name, QStringView group, QStringView address)
{
    // The hasher is read after each part without being reset, so slot 0 covers the name, slot 1
    // name and group, slot 2 all three.
    Record record;
    TitleHasher hasher;
    hasher.add(name);
    record.fp[0] = hasher.fingerprint();
    record.hash[0] = quint32(hasher.titleHash());
    hasher.add(QStringView(&kSeparator, 1));
    hasher.add(group);
    record.fp[1] = hasher.fingerprint();
    record.hash[1] = quint32(hasher.titleHash());
    hasher.add(QStringView(&kSeparator, 1));
    hasher.add(address);
    record.fp[2] = hasher.fingerprint();
    record.hash[2] = quint32(hasher.titleHash());
    record.position = m_position;
    m_kinds[kind].records.push_back(record);
}

void IdPlan::finish()
{
    for (KindPlan &plan : m_kinds)
        finishKind(plan);
}

void IdPlan::finishKind(KindPlan &plan)
{
    std::vector<Record> records = std::move(plan.records);
    plan.records = {};
    // Puts equal names side by side and, within them, equal groups; the nested run scans below
    // rely on this.
    const auto byKey = [](const Record &a, const Record &b) {
        return std::tie(a.fp[0], a.fp[1], a.fp[2]) < std::tie(b.fp[0], b.fp[1], b.fp[2]);
    };
    std::sort(records.begin(), records.end(), byKey);

    // Names found with more than one group or address, and groups of them with more than
    // one address.
    plan.names.reserve(qsizetype(records.size()));
    for (const Record &r : records)
        plan.names.insert(r.fp[0]);
    for (size_t i = 0; i < records.size();) {
        size_t end = i;
        bool several = false;
        while (end < records.size() && records[end].fp[0] == records[i].fp[0]) {
            // The third fingerprint covers the group too, so this one comparison notices a
            // different group as well as a different address.
            several = several || records[end].fp[2] != records[i].fp[2];
            ++end;
        }
        if (several) {
            plan.sharedNames.insert(records[i].fp[0]);
            ++m_sharedNames;
            for (size_t g = i; g < end;) {
                size_t groupEnd = g;
                bool addresses = false;
                while (groupEnd < end && records[groupEnd].fp[1] == records[g].fp[1]) {
                    addresses = addresses || records[groupEnd].fp[2] != records[g].fp[2];
                    ++groupEnd;
                }
                if (addresses)
                    plan.sharedGroups.insert(records[g].fp[1]);
                g = groupEnd;
            }
        }
        i = end;
    }

    // Every entry's key.
    struct KeyUse {
        quint32 hash;
        quint64 fp;
        quint32 position;
    };
    std::vector<KeyUse> keys;
    keys.reserve(records.size());
    for (const Record &r : records) {
        // The shortest key that tells the entry apart. With "News" in group A at x and y, and in
        // group B at z, both A entries use level 2 and the B entry level 1.
        int level = 0;
        if (plan.sharedNames.contains(r.fp[0]))
            level = plan.sharedGroups.contains(r.fp[1]) ? 2 : 1;
        keys.push_back({r.hash[level], r.fp[level], r.position});
    }
    records = {};
    // Position comes last so that a run of equal keys starts with its earliest entry; the
    // fingerprint comes before it so that playlist order cannot decide who keeps a hash.
    std::sort(keys.begin(), keys.end(), [](const KeyUse &a, const KeyUse &b) {
        return std::tie(a.hash, a.fp, a.position) < std::tie(b.hash, b.fp, b.position);
    });

    // Repeated keys are listed at their first position; of keys that share a title hash, the
    // lowest fingerprint keeps it.
    QSet<qint64> taken;
    std::vector<quint64> losers;
    for (size_t i = 0; i < keys.size();) {
        size_t end = i;
        while (end < keys.size() && keys[end].fp == keys[i].fp)
            ++end;
        if (end - i > 1)
            plan.firstPosition.insert(keys[i].fp, keys[i].position);
        // The previous element ends the run before this one; an equal hash there means a lower
        // fingerprint already holds it.
        if (i > 0 && keys[i - 1].hash == keys[i].hash)
            losers.push_back(keys[i].fp);
        else
            taken.insert(keys[i].hash);
        i = end;
    }
    keys = {};
    // Runs once every kept hash is in taken, so a derived number cannot displace one. If 5 and 9
    // are taken and a loser's attempts give 9, then 12, it gets 12.
    for (const quint64 fp : losers) {
        qint64 candidate = 0;
        for (quint64 attempt = 1;; ++attempt) {
            candidate = derivedNumber(fp, attempt);
            if (!taken.contains(candidate))
                break;
        }
        taken.insert(candidate);
        plan.derived.insert(fp, candidate);
        ++m_derivedCount;
    }
    plan.numbers = std::move(taken);
}

bool IdPlan::hasName(Kind kind, QStringView name) const
{
    TitleHasher hasher;
    hasher.add(name);
    return m_kinds[kind].names.contains(hasher.fingerprint());
}

// Lengthens the key only where finishKind() marked the name, then the name and group, as shared;
// fingerprint and title hash thus cover the same text.
IdPlan::Key IdPlan::keyOf(const KindPlan &plan, QStringView name, QStringView group, QStringView address) const
{
    TitleHasher hasher;
    hasher.add(name);
    quint64 fp = hasher.fingerprint();
    if (plan.sharedNames.contains(fp)) {
        hasher.add(QStringView(&kSeparator, 1));
        hasher.add(group);
        fp = hasher.fingerprint();
        if (plan.sharedGroups.contains(fp)) {
            hasher.add(QStringView(&kSeparator, 1));
            hasher.add(address);
            fp = hasher.fingerprint();
        }
    }
    return Key{fp, hasher.titleHash()};
}

qint64 IdPlan::numberOf(const KindPlan &plan, const Key &key) const
{
    return plan.derived.value(key.fp, key.hash);
}

IdPlan::Assigned IdPlan::assign(const M3uItem &item, qint64 position) const
{
    const Kind kind = kindOf(item);
    const KindPlan &plan = m_kinds[kind];
    const QString group = groupOf(item);
    const Key key = keyOf(plan, item.name, group, item.url);
    Assigned out;
    out.number = numberOf(plan, key);
    // Only repeated keys are stored there; any other entry keeps the position passed in.
    out.position = plan.firstPosition.value(key.fp, position);
    if (kind == Episode) {
        const KindPlan &shows = m_kinds[Show];
        out.seriesNumber = numberOf(shows, keyOf(shows, item.seriesName.value_or(item.name), group, {}));
    }
    return out;
}

IdPlan IdPlan::of(const QList<M3uItem> &items)
{
    IdPlan plan;
    for (const M3uItem &item : items)
        plan.add(item);
    plan.finish();
    return plan;
}

} // namespace M3uRows
