#pragma once

#include "data/database/records/insert_records.h"

#include <QSet>

#include <algorithm>
#include <limits>
#include <numeric>
#include <type_traits>
#include <vector>

namespace db {

// The order in which a list of upserts of one table is written: as given, except for guide
// programmes. A guide arrives channel by channel while epg_time_range is led by the start time,
// so rows written as they come jump across that index for every row; written in start order,
// a batch goes through it front to back (a 2,000-row batch of a million-row guide takes about
// a tenth less time). Only a list without a repeated id is reordered: where an id repeats,
// the last of its rows must be the one that stays.
template<typename Record>
std::vector<qsizetype> upsertOrder(const QList<Record> &records)
{
    std::vector<qsizetype> order(size_t(records.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    if constexpr (std::is_same_v<Record, EpgProgramsCompanion>) {
        std::vector<qint64> starts;
        starts.reserve(order.size());
        bool inOrder = true;
        for (const Record &r : records) {
            const qint64 start = r.startTime.hasValue() && r.startTime.value().isValid()
                ? toStoredSeconds(r.startTime.value())
                : std::numeric_limits<qint64>::min();
            inOrder = inOrder && (starts.empty() || starts.back() <= start);
            starts.push_back(start);
        }
        if (inOrder)
            return order;
        QSet<QString> ids;
        ids.reserve(records.size());
        for (const Record &r : records) {
            if (!r.id.hasValue())
                return order;
            ids.insert(r.id.value());
        }
        if (ids.size() != records.size())
            return order;
        std::stable_sort(order.begin(), order.end(),
                         [&](qsizetype a, qsizetype b) { return starts[size_t(a)] < starts[size_t(b)]; });
    }
    return order;
}

} // namespace db
