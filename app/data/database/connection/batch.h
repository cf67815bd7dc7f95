#pragma once

#include "data/database/connection/session.h"
#include "data/database/records/write_order.h"

#include <QList>

#include <functional>
#include <vector>

namespace db {

// Statements collected first (on any thread, e.g. by a worker that builds rows) and run later
// in order inside one transaction of their own (AppDatabase::runBatch). Every record is
// validated when it is added: an invalid one throws DatabaseError(InvalidData) there, so the
// batch is abandoned before any of its statements runs. After success the watchers of the
// touched tables get one change notice for the whole batch.
class Batch {
public:
    template<typename Record>
    void insert(const Record &record)
    {
        requireValid(record, true);
        m_ops.push_back([record](Session &s) { s.insert(record, false); });
    }

    template<typename Record>
    void upsert(const Record &record)
    {
        requireValid(record, true);
        m_ops.push_back([record](Session &s) { s.upsert(record, false); });
    }

    // Many upserts of one table: one reused prepared statement per set of present columns,
    // rows written in upsertOrder (worked out here, on the caller's thread).
    template<typename Record>
    void upsertAll(QList<Record> records)
    {
        if (records.isEmpty())
            return;
        for (const Record &record : std::as_const(records))
            requireValid(record, true);
        m_count += int(records.size()) - 1;
        std::vector<qsizetype> order = upsertOrder(records);
        m_ops.push_back([records = std::move(records), order = std::move(order)](Session &s) {
            for (const qsizetype i : order)
                s.upsert(records[i], false);
        });
    }

    template<typename Record>
    void update(const Record &record, const QString &where, SqlArgs args = {})
    {
        requireValid(record, false);
        m_ops.push_back([record, where, args = std::move(args)](Session &s) { s.update(record, where, args); });
    }

    void deleteWhere(TableId table, const QString &where = {}, SqlArgs args = {})
    {
        m_ops.push_back([table, where, args = std::move(args)](Session &s) { s.deleteWhere(table, where, args); });
    }

    // A raw statement; `changes` names the tables it writes.
    void execute(const QString &sql, SqlArgs args = {}, TableSet changes = {})
    {
        m_ops.push_back([sql, args = std::move(args), changes](Session &s) { s.execute(sql, args, changes); });
    }

    bool isEmpty() const { return m_ops.empty(); }
    // The number of statements collected.
    int size() const { return int(m_ops.size()) + m_count; }

    // Runs the statements in order; the caller provides the transaction.
    void run(Session &session) const
    {
        for (const auto &op : m_ops)
            op(session);
    }

private:
    std::vector<std::function<void(Session &)>> m_ops;
    int m_count = 0;
};

} // namespace db
