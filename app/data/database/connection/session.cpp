#include "data/database/connection/session.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <QStringEncoder>

#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

namespace db {

namespace {
constexpr size_t kStatementCacheLimit = 256;
}

Session::Session(SQLite::Database &database) : m_database(database)
{
    m_scratch.resize(64);
}

Session::~Session()
{
    // Statements must be finalised before the database closes.
    m_bySql.clear();
    m_byKey.clear();
}

TableSet Session::takeChanges()
{
    const TableSet out = m_changes;
    m_changes = {};
    return out;
}

void Session::begin()
{
    m_database.exec("BEGIN IMMEDIATE");
}

void Session::commit()
{
    m_database.exec("COMMIT");
}

bool restartLog(sqlite3 *connection)
{
    // SQLite's busy handler waits for a writer and for readers, but not for another
    // connection's checkpoint (the copy thread's): that one is waited for here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        const int rc = sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
        if (rc == SQLITE_OK)
            return true;
        if (rc != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool Session::restartLog()
{
    return db::restartLog(m_database.getHandle());
}

void Session::rollback() noexcept
{
    if (!inTransaction())
        return;
    try {
        m_database.exec("ROLLBACK");
    } catch (...) {
    }
}

bool Session::inTransaction() const
{
    return sqlite3_get_autocommit(m_database.getHandle()) == 0;
}

void Session::trimStatementCache()
{
    if (m_bySql.size() + m_byKey.size() > kStatementCacheLimit) {
        m_bySql.clear();
        m_byKey.clear();
    }
}

SQLite::Statement &Session::prepareCached(const std::string &sql)
{
    auto it = m_bySql.find(sql);
    if (it != m_bySql.end())
        return *it->second;
    auto statement = std::make_unique<SQLite::Statement>(m_database, sql);
    SQLite::Statement &ref = *statement;
    m_bySql.emplace(sql, std::move(statement));
    return ref;
}

SQLite::Statement &Session::prepareGenerated(Op op, TableId table, quint32 mask, bool withRowid)
{
    const quint64 key = (quint64(op) << 48) | (quint64(table) << 40) | (quint64(withRowid) << 32) | mask;
    auto it = m_byKey.find(key);
    if (it != m_byKey.end())
        return *it->second;
    auto statement = std::make_unique<SQLite::Statement>(m_database, generateSql(op, table, mask, withRowid));
    SQLite::Statement &ref = *statement;
    m_byKey.emplace(key, std::move(statement));
    return ref;
}

std::string Session::generateSql(Op op, TableId tableId, quint32 mask, bool withRowid) const
{
    const TableDef &table = tableDef(tableId);
    std::string sql;
    if (op == Op::Replace) {
        sql = "UPDATE \"";
        sql += table.name;
        sql += "\" SET ";
        bool any = false;
        for (size_t i = 0; i < table.columns.size(); ++i) {
            const ColumnDef &c = table.columns[i];
            if (std::string_view(c.name) == "id")
                continue;
            const bool present = (mask >> i) & 1u;
            if (!present && !c.hasDefault())
                continue;
            if (any)
                sql += ", ";
            any = true;
            sql += '"';
            sql += c.name;
            sql += "\" = ";
            sql += present ? "?" : c.defaultLiteral;
        }
        if (!any) // nothing to write: a no-op that still tells whether the row exists
            sql += "\"id\" = \"id\"";
        sql += " WHERE \"id\" = ?";
        return sql;
    }

    sql = "INSERT INTO \"";
    sql += table.name;
    sql += "\" (";
    std::string values;
    std::string updates;
    std::string differs;
    bool any = false;
    for (size_t i = 0; i < table.columns.size(); ++i) {
        if (!((mask >> i) & 1u))
            continue;
        const ColumnDef &c = table.columns[i];
        if (any) {
            sql += ", ";
            values += ", ";
            updates += ", ";
        }
        any = true;
        sql += '"';
        sql += c.name;
        sql += '"';
        values += '?';
        updates += '"';
        updates += c.name;
        updates += "\" = excluded.\"";
        updates += c.name;
        updates += '"';
        if (std::string_view(c.name) != "id") {
            if (!differs.empty())
                differs += " OR ";
            differs += '"';
            differs += c.name;
            differs += "\" IS NOT excluded.\"";
            differs += c.name;
            differs += '"';
        }
    }
    if (withRowid) {
        sql += any ? ", \"rowid\"" : "\"rowid\"";
        values += any ? ", ?" : "?";
        any = true;
    }
    if (!any)
        return "INSERT INTO \"" + std::string(table.name) + "\" DEFAULT VALUES";
    sql += ") VALUES (";
    sql += values;
    sql += ')';
    if (op == Op::Upsert && !updates.empty()) {
        sql += " ON CONFLICT(\"id\") DO UPDATE SET ";
        sql += updates;
        // A row that already holds these values is left as it is: no page of the table or
        // of its indexes is written (a catalogue sync mostly repeats what is stored).
        if (!differs.empty()) {
            sql += " WHERE ";
            sql += differs;
        }
    }
    return sql;
}

void Session::bindText(SQLite::Statement &st, int index, const QString &text)
{
    if (size_t(index) >= m_scratch.size())
        throw DatabaseError(DatabaseError::Kind::Internal, QStringLiteral("Too many bound values"));
    std::string &buffer = m_scratch[size_t(index)];
    buffer.resize(size_t(text.size()) * 3);
    QStringEncoder encoder(QStringEncoder::Utf8);
    char *end = encoder.appendToBuffer(buffer.data(), text);
    buffer.resize(size_t(end - buffer.data()));
    st.bindNoCopy(index, buffer);
}

void Session::bindSlot(SQLite::Statement &st, int index, const Value<QString> &slot)
{
    if (slot.hasValue())
        bindText(st, index, slot.value());
    else
        st.bind(index);
}

void Session::bindSlot(SQLite::Statement &st, int index, const Value<qint64> &slot)
{
    if (slot.hasValue())
        st.bind(index, static_cast<int64_t>(slot.value()));
    else
        st.bind(index);
}

void Session::bindSlot(SQLite::Statement &st, int index, const Value<double> &slot)
{
    if (slot.hasValue())
        st.bind(index, slot.value());
    else
        st.bind(index);
}

void Session::bindSlot(SQLite::Statement &st, int index, const Value<bool> &slot)
{
    if (slot.hasValue())
        st.bind(index, slot.value() ? 1 : 0);
    else
        st.bind(index);
}

void Session::bindSlot(SQLite::Statement &st, int index, const Value<QDateTime> &slot)
{
    if (slot.hasValue() && slot.value().isValid())
        st.bind(index, static_cast<int64_t>(toStoredSeconds(slot.value())));
    else
        st.bind(index);
}

void Session::bindArgs(SQLite::Statement &st, const SqlArgs &args, int first)
{
    int index = first;
    for (const SqlValue &v : args) {
        switch (v.type()) {
        case SqlValue::Type::Null: st.bind(index); break;
        case SqlValue::Type::Integer: st.bind(index, static_cast<int64_t>(v.integer())); break;
        case SqlValue::Type::Real: st.bind(index, v.real()); break;
        case SqlValue::Type::Text: st.bindNoCopy(index, v.utf8()); break;
        }
        ++index;
    }
}

StoredView Session::columnView(SQLite::Statement &st, int index)
{
    const SQLite::Column column = st.getColumn(index);
    StoredView v;
    switch (column.getType()) {
    case SQLITE_INTEGER:
        v.type = SqlValue::Type::Integer;
        v.integer = column.getInt64();
        break;
    case SQLITE_FLOAT:
        v.type = SqlValue::Type::Real;
        v.real = column.getDouble();
        break;
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        v.type = SqlValue::Type::Text;
        v.text = column.getText();
        v.length = column.getBytes();
        break;
    default: break;
    }
    return v;
}

void Session::stepToEnd(SQLite::Statement &st)
{
    while (st.executeStep()) {
    }
}

std::vector<int> Session::mapColumns(SQLite::Statement &st, const TableDef &table) const
{
    std::vector<int> map(table.columns.size(), -1);
    const int count = st.getColumnCount();
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(st.getColumnName(i));
        const int field = table.indexOfColumn(name);
        if (field >= 0 && map[size_t(field)] < 0)
            map[size_t(field)] = i;
    }
    return map;
}

std::string Session::typedSelectSql(const TableDef &table, const QString &clauses) const
{
    std::string sql = "SELECT ";
    sql += table.selectList();
    sql += " FROM \"";
    sql += table.name;
    sql += '"';
    if (!clauses.isEmpty()) {
        sql += ' ';
        const QByteArray utf8 = clauses.toUtf8();
        sql.append(utf8.constData(), size_t(utf8.size()));
    }
    return sql;
}

qint64 Session::execute(const QString &sql, const SqlArgs &args, TableSet changes)
{
    const QByteArray utf8 = sql.toUtf8();
    SQLite::Statement &st = prepareCached(std::string(utf8.constData(), size_t(utf8.size())));
    StatementScope scope(st);
    bindArgs(st, args);
    stepToEnd(st);
    const qint64 changed = st.getColumnCount() == 0 ? m_database.getChanges() : 0;
    m_changes.insert(changes);
    return changed;
}

QList<SqlRow> Session::select(const QString &sql, const SqlArgs &args)
{
    const QByteArray utf8 = sql.toUtf8();
    SQLite::Statement &st = prepareCached(std::string(utf8.constData(), size_t(utf8.size())));
    StatementScope scope(st);
    bindArgs(st, args);
    auto names = std::make_shared<QStringList>();
    const int count = st.getColumnCount();
    for (int i = 0; i < count; ++i)
        names->append(QString::fromUtf8(st.getColumnName(i)));
    std::shared_ptr<const QStringList> shared = names;
    QList<SqlRow> rows;
    while (st.executeStep()) {
        std::vector<SqlValue> values;
        values.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            const StoredView v = columnView(st, i);
            switch (v.type) {
            case SqlValue::Type::Null: values.emplace_back(); break;
            case SqlValue::Type::Integer: values.emplace_back(v.integer); break;
            case SqlValue::Type::Real: values.emplace_back(v.real); break;
            case SqlValue::Type::Text: values.emplace_back(std::string(v.text, size_t(v.length))); break;
            }
        }
        rows.append(SqlRow(shared, std::move(values)));
    }
    return rows;
}

std::optional<SqlValue> Session::selectValue(const QString &sql, const SqlArgs &args)
{
    const QList<SqlRow> rows = select(sql, args);
    if (rows.isEmpty() || rows.first().size() == 0)
        return std::nullopt;
    return rows.first().at(0);
}

qint64 Session::count(TableId table, const QString &clauses, const SqlArgs &args)
{
    QString sql = u"SELECT COUNT(\"id\") FROM \""_s + tableDef(table).sqlName() + u'"';
    if (!clauses.isEmpty())
        sql += u' ' + clauses;
    const std::optional<SqlValue> v = selectValue(sql, args);
    return v && !v->isNull() ? v->toInteger() : 0;
}

qint64 Session::deleteWhere(TableId table, const QString &where, const SqlArgs &args)
{
    QString sql = u"DELETE FROM \""_s + tableDef(table).sqlName() + u'"';
    if (!where.isEmpty())
        sql += u" WHERE "_s + where;
    const qint64 changed = execute(sql, args);
    if (changed > 0)
        m_changes.insert(table);
    return changed;
}

DatabaseError toDatabaseError(std::exception_ptr error, DatabaseError::Kind fallback)
{
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError &e) {
        return e;
    } catch (const SQLite::Exception &e) {
        return DatabaseError(fallback, QString::fromUtf8(e.what()), e.getErrorCode(), e.getExtendedErrorCode());
    } catch (const std::exception &e) {
        return DatabaseError(DatabaseError::Kind::Internal, QString::fromUtf8(e.what()));
    } catch (...) {
        return DatabaseError(DatabaseError::Kind::Internal, QStringLiteral("Unknown failure on the database thread"));
    }
}

} // namespace db
