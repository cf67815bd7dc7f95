#pragma once

#include "data/database/connection/guide_files.h"
#include "data/database/connection/write_gate.h"
#include "data/database/database_error.h"
#include "data/database/records/record_support.h"
#include "data/database/records/write_order.h"
#include "data/database/schema/catalogue_schema.h"
#include "data/database/schema/sql_value.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QList>
#include <QString>

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace db {


// The synchronous face of the connection. It exists only on the database thread: every
// function handed to AppDatabase::run/transaction/runBatch receives it and runs whole, with
// no other statement in between. Prepared statements are cached and reused, values are
// always bound, never spliced into SQL text. Writes note their tables; the connection sends
// one change notice per job after it succeeded.
class Session {
public:
    explicit Session(SQLite::Database &database);
    ~Session();

    // ---- programme guides (GuideFiles) -----------------------------------------------------
    // How this connection reaches the guides: `attach` (the screens' reads) attaches one
    // profile's guide file as schema "guide", so that statements name epg_programs as if it
    // were a table of the catalogue; otherwise guide rows are written through a session of
    // their own on the profile's file (guide()), never in the catalogue's transaction.
    void setGuides(std::shared_ptr<GuideFiles> guides, bool attach);
    const std::shared_ptr<GuideFiles> &guideFiles() const { return m_guides; }
    // Attached mode, outside a transaction: statements of this job read `profileId`'s guide
    // (an empty one when it has none).
    void useGuideOf(const QString &profileId);
    // Called by the connection before each job: an attached guide that was replaced or removed
    // since is attached again; with none attached yet, the active profile's.
    void prepareForJob();
    // A session on `profileId`'s guide file (made, empty, when it has none); within a
    // transaction of this session, one is begun on it too, committed and rolled back with it.
    Session &guide(const QString &profileId);
    // Closes the sessions on guide files (one was removed, or is about to be).
    void closeGuide();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    SQLite::Database &database() { return m_database; }

    // ---- raw statements ------------------------------------------------------------------
    // Runs a statement with "?" placeholders; returns the number of rows changed. `changes`
    // names the tables it writes, so their watchers run again.
    qint64 execute(const QString &sql, const SqlArgs &args = {}, TableSet changes = {});
    // Runs a select; rows are read by column name.
    QList<SqlRow> select(const QString &sql, const SqlArgs &args = {});
    // The first column of the first row, or none when there is no row.
    std::optional<SqlValue> selectValue(const QString &sql, const SqlArgs &args = {});

    // ---- typed reads ---------------------------------------------------------------------
    // SELECT <all columns of Row's table> FROM "<table>" <clauses>
    template<typename Row>
    QList<Row> selectRows(const QString &clauses = {}, const SqlArgs &args = {});
    template<typename Row>
    std::optional<Row> selectFirst(const QString &clauses = {}, const SqlArgs &args = {});
    // Any select whose result columns carry the table's column names (joins, sub-selects).
    template<typename Row>
    QList<Row> queryRows(const QString &sql, const SqlArgs &args = {});
    // SELECT COUNT("id") FROM "<table>" <clauses>; 0 when empty.
    qint64 count(TableId table, const QString &clauses = {}, const SqlArgs &args = {});

    // ---- typed writes --------------------------------------------------------------------
    // Plain insert of the present columns; returns SQLite's row number. A repeated key fails.
    template<typename Record>
    qint64 insert(const Record &record, bool validate = true);
    // Insert, or on a clash of "id" update exactly the record's present columns. A row that
    // holds those values already is not written.
    template<typename Record>
    void upsert(const Record &record, bool validate = true);
    // An upsert of a row seen again: a stored row whose other present columns hold the
    // record's values keeps its stamp columns (StampOnChange: added_at) as well, so that they
    // tell when the row first came or last changed, and the unchanged row is not written.
    template<typename Record>
    void refresh(const Record &record);
    // Upserts of many rows of one table: every record is validated first (an invalid one
    // throws before anything is written), then they are written in upsertOrder.
    template<typename Record>
    void upsertAll(const QList<Record> &records);
    // Sets the present columns on the rows the condition selects (all rows without one).
    // A record without present columns runs nothing and reports 0.
    template<typename Record>
    qint64 update(const Record &record, const QString &where = {}, const SqlArgs &args = {});
    // Writes the row whose id equals the record's: present columns are set, absent columns
    // with a default go back to it, absent columns without one keep their value.
    template<typename Record>
    qint64 replace(const Record &record);
    qint64 deleteWhere(TableId table, const QString &where = {}, const SqlArgs &args = {});

    // ---- change notices and transactions --------------------------------------------------
    void markChanged(TableSet tables) { m_changes.insert(tables); }
    TableSet takeChanges();
    void discardChanges() { m_changes = {}; }

    void begin();
    void commit();
    void rollback() noexcept;

    // ---- the write gate and slices ---------------------------------------------------------
    struct SliceControl {
        WriteGate *gate = nullptr;
        WriteGate::Kind kind = WriteGate::Kind::User;
        // A slice ends after this long (0: yieldSlice never ends one).
        int budgetMs = 0;
        // Set when the connection closes: the job stops at its next slice.
        const std::atomic<bool> *stop = nullptr;
        // Runs between two slices, without the gate.
        std::function<void()> between{};
        // The screens' reads: a slice also ends, and the job gives way, when they wait.
        const ReadDemand *readDemand = nullptr;
        // The size the log file is cut back to once all of it is copied back (negative: never),
        // and the most one commit cuts off at a time (0: no bound). Freeing a file's blocks
        // takes a while on some file systems (about 0.7 ms a MiB where they are discarded at
        // once), and the commit that cuts holds the gate meanwhile.
        qint64 logLimitBytes = -1;
        qint64 logCutStepBytes = 0;
        // The connection's busy timeout (cutLogStep sets it back after polling without one).
        int busyTimeoutMs = 0;
    };
    // Set by the connection before its first job.
    void setSliceControl(SliceControl control)
    {
        m_slices = std::move(control);
        m_pause = ReadDemand::Pause(m_slices.readDemand);
    }
    // Takes the gate for a job (false: the connection closes); releaseGate gives it back.
    bool acquireGate();
    void releaseGate() { m_gate.release(); }
    // In a transaction of a long write of the sync (the bulk connection): when a user write
    // waits for the gate, or this slice has held it for its budget, commits what was written so
    // far, lets the others write, and begins the next transaction; when the screens' reads
    // wait, pauses for them as it is (ReadDemand). What was committed stays if the job fails
    // later. Elsewhere it does nothing. Throws DatabaseError(Closed) when the connection closes
    // meanwhile.
    void yieldSlice();
    // Work on memory alone that takes a while (matching, sorting) in such a transaction:
    // commits what was written so far, runs `work` without the gate, so that no user write
    // waits for it, and begins the next transaction. Elsewhere it runs `work` as it is.
    // Throws DatabaseError(Closed) when the connection closes meanwhile.
    void workWithoutGate(const std::function<void()> &work);
    // A shorter slice for the rest of this job (0: the connection's own). For writes whose
    // pages lie far apart: a commit then costs about as much as the slice's work, and a user
    // write that comes meanwhile waits for that commit.
    void setJobSliceBudget(int ms) { m_jobBudgetMs = ms; }
    // Copies back what no reader still needs of the write-ahead log, waiting for another copy in
    // progress, but for no reader and no writer (PASSIVE). False after ten seconds of others'.
    bool copyLogBack();
    // Cuts the log file back by at most `stepBytes` (see SliceControl::logCutStepBytes), to
    // nothing when it is shorter; with the gate held and after copyLogBack. Returns the file's
    // size after it (0 or less: empty; unchanged: a reader still used the old log, or a user
    // write came to the gate meanwhile).
    qint64 cutLogStep(qint64 stepBytes);
    // The log file's size in bytes (-1: not open).
    qint64 logFileSize() const;
    bool inTransaction() const;

    // Called by the connection between jobs: drops statements when the cache grew large.
    void trimStatementCache();
    int cachedStatementCount() const { return int(m_bySql.size() + m_byKey.size()); }

private:
    // Compare: one "differs" flag per present column but the key, of the row with the key;
    // Update: sets the present columns but the key on the row with the key.
    enum class Op : quint8 { Insert, Upsert, Replace, Refresh, Compare, Update };

    // A checkpoint of `mode`, tried again while others hold the log, for at most `limit`, and
    // no longer once a user write waits for the gate this session holds.
    int pollCheckpoint(int mode, std::chrono::milliseconds limit);
    void setLogLimit(qint64 bytes);
    void boundLogCut();
    // Commits, gives the gate back, runs `work` and what runs between slices, takes the gate
    // again and begins the next transaction.
    void handOver(const std::function<void()> &work);

    SQLite::Statement &prepareCached(const std::string &sql);
    SQLite::Statement &prepareGenerated(Op op, TableId table, quint32 mask, bool withRowid);
    std::string generateSql(Op op, TableId table, quint32 mask, bool withRowid) const;
    // Runs the generated statement of `op` for the record's present columns.
    template<typename Record>
    void writeGenerated(Op op, const Record &record);
    // Binds the record's present columns of `mask` but the key, in column order from `index`,
    // then the key; returns the next index.
    template<typename Record>
    int bindColumnsThenKey(SQLite::Statement &st, const Record &record, quint32 mask, int index);
    // Of the present columns `compared` (the key left out), those whose flag in the current
    // row of a Compare statement is set, stamp columns (StampOnChange) left out.
    static quint32 changedColumns(SQLite::Statement &st, TableId table, quint32 compared);
    // The column bits of the key and of the stamp columns of a table.
    static quint32 keyBit(TableId table);
    static quint32 stampBits(TableId table);

    void bindArgs(SQLite::Statement &st, const SqlArgs &args, int first = 1);
    void bindText(SQLite::Statement &st, int index, const QString &text);
    void bindSlot(SQLite::Statement &st, int index, const Value<QString> &slot);
    void bindSlot(SQLite::Statement &st, int index, const Value<qint64> &slot);
    void bindSlot(SQLite::Statement &st, int index, const Value<double> &slot);
    void bindSlot(SQLite::Statement &st, int index, const Value<bool> &slot);
    void bindSlot(SQLite::Statement &st, int index, const Value<QDateTime> &slot);
    template<typename Record>
    int bindPresent(SQLite::Statement &st, const Record &record, int index);

    static StoredView columnView(SQLite::Statement &st, int index);
    static void stepToEnd(SQLite::Statement &st);
    std::vector<int> mapColumns(SQLite::Statement &st, const TableDef &table) const;
    template<typename Row>
    QList<Row> readAll(SQLite::Statement &st, const std::vector<int> &map, int limit = -1);
    std::string typedSelectSql(const TableDef &table, const QString &clauses) const;

    SQLite::Database &m_database;
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> m_bySql;
    std::unordered_map<quint64, std::unique_ptr<SQLite::Statement>> m_byKey;
    std::vector<std::string> m_scratch; // UTF-8 text bound without copy until the next step
    TableSet m_changes;
    SliceControl m_slices;
    qint64 m_logLimit = std::numeric_limits<qint64>::min();
    ReadDemand::Pause m_pause;
    GateHold m_gate;
    QElapsedTimer m_slice;
    int m_jobBudgetMs = 0;

    std::shared_ptr<GuideFiles> m_guides;
    bool m_attachGuides = false;
    // Attached mode: the profile whose guide is attached, its file (empty: an empty guide in
    // memory), the GuideFiles version seen then.
    bool m_attached = false;
    QString m_attachedProfile;
    QString m_attachedPath;
    quint64 m_attachedVersion = 0;
    // Writing mode: sessions on profiles' guide files (a few at most).
    struct GuideHandle;
    std::vector<std::unique_ptr<GuideHandle>> m_guideHandles;
    void attachGuide(const QString &path);
    void detachGuide();
};

// Resets a statement when the scope ends, so no cached statement holds a read lock.
class StatementScope {
public:
    explicit StatementScope(SQLite::Statement &st) : m_st(st) {}
    ~StatementScope() { m_st.tryReset(); }
    StatementScope(const StatementScope &) = delete;
    StatementScope &operator=(const StatementScope &) = delete;

private:
    SQLite::Statement &m_st;
};

// Converts whatever was thrown on the database thread into a DatabaseError.
DatabaseError toDatabaseError(std::exception_ptr error, DatabaseError::Kind fallback = DatabaseError::Kind::Sql);

// ---- template implementations ----------------------------------------------------------------

template<typename Row>
QList<Row> Session::readAll(SQLite::Statement &st, const std::vector<int> &map, int limit)
{
    QList<Row> rows;
    const TableDef &table = Row::table();
    while ((limit < 0 || rows.size() < limit) && st.executeStep()) {
        Row row;
        Row::visitFields(row, [&](const ColumnDef &c, auto &field) {
            const int column = map[size_t(&c - table.columns.data())];
            readField(field, column < 0 ? StoredView() : columnView(st, column), c, table);
        });
        rows.append(std::move(row));
    }
    return rows;
}

template<typename Row>
QList<Row> Session::selectRows(const QString &clauses, const SqlArgs &args)
{
    const TableDef &table = Row::table();
    SQLite::Statement &st = prepareCached(typedSelectSql(table, clauses));
    StatementScope scope(st);
    bindArgs(st, args);
    static const std::vector<int> identity = [&] {
        std::vector<int> m(table.columns.size());
        for (size_t i = 0; i < m.size(); ++i)
            m[i] = int(i);
        return m;
    }();
    return readAll<Row>(st, identity);
}

template<typename Row>
std::optional<Row> Session::selectFirst(const QString &clauses, const SqlArgs &args)
{
    const TableDef &table = Row::table();
    SQLite::Statement &st = prepareCached(typedSelectSql(table, clauses));
    StatementScope scope(st);
    bindArgs(st, args);
    const QList<Row> rows = readAll<Row>(st, mapColumns(st, table), 1);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

template<typename Row>
QList<Row> Session::queryRows(const QString &sql, const SqlArgs &args)
{
    const QByteArray utf8 = sql.toUtf8();
    SQLite::Statement &st = prepareCached(std::string(utf8.constData(), size_t(utf8.size())));
    StatementScope scope(st);
    bindArgs(st, args);
    return readAll<Row>(st, mapColumns(st, Row::table()));
}

template<typename Record>
int Session::bindPresent(SQLite::Statement &st, const Record &record, int index)
{
    Record::visitFields(record, [&](const ColumnDef &, const auto &slot) {
        if (slot.isPresent())
            bindSlot(st, index++, slot);
    });
    if (record.rowid.isPresent())
        bindSlot(st, index++, record.rowid);
    return index;
}

template<typename Record>
qint64 Session::insert(const Record &record, bool validate)
{
    if constexpr (Record::kTableId == TableId::EpgPrograms) {
        if (m_guides && !m_attachGuides) {
            const qint64 rowid = guide(record.userId.value()).insert(record, validate);
            m_changes.insert(TableId::EpgPrograms);
            return rowid;
        }
    }
    if (validate)
        requireValid(record, true);
    SQLite::Statement &st = prepareGenerated(Op::Insert, Record::kTableId, presentMask(record),
                                             record.rowid.isPresent());
    StatementScope scope(st);
    bindPresent(st, record, 1);
    stepToEnd(st);
    m_changes.insert(Record::kTableId);
    return m_database.getLastInsertRowid();
}

template<typename Record>
void Session::upsert(const Record &record, bool validate)
{
    if constexpr (Record::kTableId == TableId::EpgPrograms) {
        if (m_guides && !m_attachGuides) {
            guide(record.userId.value()).upsert(record, validate);
            m_changes.insert(TableId::EpgPrograms);
            return;
        }
    }
    if (validate)
        requireValid(record, true);
    writeGenerated(Op::Upsert, record);
}

template<typename Record>
void Session::refresh(const Record &record)
{
    static_assert(Record::kTableId != TableId::EpgPrograms, "guide rows are written by upsert");
    requireValid(record, true);
    const quint32 mask = presentMask(record);
    const quint32 key = keyBit(Record::kTableId);
    if (record.rowid.isPresent() || !(mask & key) || !(mask & ~key)) {
        writeGenerated(Op::Refresh, record);
        return;
    }
    // The stored row is compared first and only the columns that differ are set: an update
    // that names a column rewrites its entry in every index over it, same value or not (a
    // playlist whose links change would rewrite every index of every row).
    const quint32 compared = mask & ~key;
    quint32 changed = 0;
    bool stored = false;
    {
        SQLite::Statement &st = prepareGenerated(Op::Compare, Record::kTableId, compared, false);
        StatementScope scope(st);
        bindColumnsThenKey(st, record, compared, 1);
        if (st.executeStep()) {
            stored = true;
            changed = changedColumns(st, Record::kTableId, compared);
        }
    }
    m_changes.insert(Record::kTableId);
    if (!stored) {
        SQLite::Statement &st = prepareGenerated(Op::Insert, Record::kTableId, mask, false);
        StatementScope scope(st);
        bindPresent(st, record, 1);
        stepToEnd(st);
        return;
    }
    if (changed == 0)
        return;
    changed |= compared & stampBits(Record::kTableId);
    SQLite::Statement &st = prepareGenerated(Op::Update, Record::kTableId, changed, false);
    StatementScope scope(st);
    bindColumnsThenKey(st, record, changed, 1);
    stepToEnd(st);
}

template<typename Record>
int Session::bindColumnsThenKey(SQLite::Statement &st, const Record &record, quint32 mask, int index)
{
    const quint32 key = keyBit(Record::kTableId);
    quint32 bit = 1;
    Record::visitFields(record, [&](const ColumnDef &, const auto &slot) {
        if ((mask & bit) && !(key & bit) && slot.isPresent())
            bindSlot(st, index++, slot);
        bit <<= 1;
    });
    bindSlot(st, index++, record.id);
    return index;
}

template<typename Record>
void Session::writeGenerated(Op op, const Record &record)
{
    SQLite::Statement &st = prepareGenerated(op, Record::kTableId, presentMask(record), record.rowid.isPresent());
    StatementScope scope(st);
    bindPresent(st, record, 1);
    stepToEnd(st);
    m_changes.insert(Record::kTableId);
}

template<typename Record>
void Session::upsertAll(const QList<Record> &records)
{
    for (const Record &record : records)
        requireValid(record, true);
    for (const qsizetype i : upsertOrder(records))
        upsert(records[i], false);
}

template<typename Record>
qint64 Session::update(const Record &record, const QString &where, const SqlArgs &args)
{
    requireValid(record, false);
    const TableDef &table = Record::table();
    std::string sql = "UPDATE \"";
    sql += table.name;
    sql += "\" SET ";
    bool any = false;
    Record::visitFields(record, [&](const ColumnDef &c, const auto &slot) {
        if (!slot.isPresent())
            return;
        if (any)
            sql += ", ";
        any = true;
        sql += '"';
        sql += c.name;
        sql += "\" = ?";
    });
    if (!any)
        return 0;
    if (!where.isEmpty()) {
        sql += " WHERE ";
        sql += where.toStdString();
    }
    SQLite::Statement &st = prepareCached(sql);
    StatementScope scope(st);
    const int next = bindPresent(st, record, 1);
    bindArgs(st, args, next);
    stepToEnd(st);
    const qint64 changed = m_database.getChanges();
    if (changed > 0)
        m_changes.insert(Record::kTableId);
    return changed;
}

template<typename Record>
qint64 Session::replace(const Record &record)
{
    requireValid(record, true);
    SQLite::Statement &st = prepareGenerated(Op::Replace, Record::kTableId, presentMask(record), false);
    StatementScope scope(st);
    int index = 1;
    Record::visitFields(record, [&](const ColumnDef &c, const auto &slot) {
        if (slot.isPresent() && QLatin1String(c.name) != QLatin1String("id"))
            bindSlot(st, index++, slot);
    });
    bindSlot(st, index, record.id);
    stepToEnd(st);
    const qint64 changed = m_database.getChanges();
    if (changed > 0)
        m_changes.insert(Record::kTableId);
    return changed;
}

} // namespace db
