/*
 * A short list under one mutex: keep() enters a row, replaced() moves its current id forward,
 * successor() reads it.
 */
#include "data/database/connection/replaced_rows.h"

#include <algorithm>

namespace db {

void ReplacedRows::keep(TableId table, const QString &id)
{
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const Entry &e) { return e.table == table && e.id == id; });
    if (it != m_entries.end()) {
        // Moved with its current id intact; a fresh entry would forget the replacements already
        // seen.
        Entry entry = std::move(*it);
        m_entries.erase(it);
        m_entries.push_front(std::move(entry));
        return;
    }
    m_entries.push_front({table, id, id});
    if (m_entries.size() > kKept)
        m_entries.pop_back();
}

void ReplacedRows::replaced(TableId table, const QString &id, const QString &successor)
{
    std::lock_guard lock(m_mutex);
    for (Entry &e : m_entries) {
        // Matched on current, not id: with A kept, A to B and then B to C leaves successor(A) at
        // C.
        if (e.table == table && e.current == id)
            e.current = successor;
    }
}

std::optional<QString> ReplacedRows::successor(TableId table, const QString &id) const
{
    std::lock_guard lock(m_mutex);
    for (const Entry &e : m_entries) {
        if (e.table == table && e.id == id)
            return e.current == id ? std::nullopt : std::optional<QString>(e.current);
    }
    return std::nullopt;
}

} // namespace db
