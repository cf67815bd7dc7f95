#pragma once

#include "data/database/schema/column_def.h"

#include <QString>

#include <deque>
#include <mutex>
#include <optional>

namespace db {

// Where rows the user is at went when a playlist sync replaced them. A playlist whose links
// change at every download gets rows of new ids, and the old row goes while the movie player
// still writes its progress to it: such a write then finds the row's successor here. Only the
// rows last asked for are kept (a few), so the sync's hundred thousand replacements cost a
// look at each.
class ReplacedRows {
public:
    static constexpr size_t kKept = 16;

    // The user is at this row (the title playing): its successors are kept.
    void keep(TableId table, const QString &id);
    // The sync replaced `id` with `successor` (called before its transaction commits).
    void replaced(TableId table, const QString &id, const QString &successor);
    // The row a kept `id` went to, through any number of replacements; none when it was not
    // replaced or is not kept.
    std::optional<QString> successor(TableId table, const QString &id) const;

private:
    struct Entry {
        TableId table;
        QString id;      // as asked for
        QString current; // where its row is now
    };
    mutable std::mutex m_mutex;
    std::deque<Entry> m_entries; // most recently asked for first
};

} // namespace db
