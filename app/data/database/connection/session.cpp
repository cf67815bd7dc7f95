/*
 * Runs SQL on one connection and keeps what goes with it: prepared statements, the set of changed
 * tables, the attached guide and the guide files opened for writing. A job takes the gate, begins
 * a transaction and calls yieldSlice() now and then, which may commit, let others write and begin
 * again. Guide files have sessions of their own that begin, commit and roll back along with this
 * one. Generated statements and the code that binds or reads them share one convention: bit i of a
 * mask is column i of the table, and values follow column order.
 */
#include "data/database/connection/session.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <QFile>
#include <QStringEncoder>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

namespace db {

namespace {
// Counts both caches together.
constexpr size_t kStatementCacheLimit = 256;
// How long a step of cutting the log waits for the reads of the old log (they end in a moment).
constexpr std::chrono::milliseconds kLogCutWait{200};
}

struct Session::GuideHandle {
    std::shared_ptr<GuideFiles> files;
    QString profile;
    QString path;
    quint64 version = 0;
    std::unique_ptr<SQLite::Database> database;
    std::unique_ptr<Session> session;

    // The order matters: the session's cached statements must be finalised before their database
    // closes, and the file is released only once no connection here has it open. An empty path
    // means use() was never reached, so there is nothing to release.
    ~GuideHandle()
    {
        session.reset();
        try {
            database.reset();
        } catch (...) {
        }
        if (files && !path.isEmpty())
            files->release(path);
    }
};

Session::Session(SQLite::Database &database) : m_database(database)
{
    // One buffer per parameter index. SQLite counts parameters from 1, so bindText() can serve
    // indexes 1 to 63.
    m_scratch.resize(64);
}

Session::~Session()
{
    closeGuide();
    try {
        detachGuide();
    } catch (...) {
    }
    // Statements must be finalised before the database closes.
    m_bySql.clear();
    m_byKey.clear();
}

// With attach false, useGuideOf() and prepareForJob() do nothing, while guide() still opens files
// for writing. Call it while nothing is attached: detachGuide() releases the path to whichever
// GuideFiles is set at that time.
void Session::setGuides(std::shared_ptr<GuideFiles> guides, bool attach)
{
    m_guides = std::move(guides);
    m_attachGuides = attach;
}

// An empty path attaches an empty in-memory guide, so queries that name the guide schema still
// prepare for a profile without one. The query_only setting is put back on both ways out, since a
// reading connection must not stay writable after a failure.
void Session::attachGuide(const QString &path)
{
    // A reading connection refuses every write, the attachment's set-up included.
    const bool readOnly = m_database.execAndGet("PRAGMA query_only").getInt() != 0;
    if (readOnly)
        m_database.exec("PRAGMA query_only = 0");
    try {
        if (path.isEmpty()) {
            m_database.exec("ATTACH DATABASE ':memory:' AS guide");
            createGuideTable(m_database, QStringLiteral("guide"));
            createGuideIndexes(m_database, QStringLiteral("guide"));
        } else {
            SQLite::Statement attach(m_database, "ATTACH DATABASE ? AS guide");
            attach.bind(1, QFile::encodeName(path).toStdString());
            attach.exec();
            // Paired with the release() in detachGuide(); the in-memory guide has no path and
            // takes part in neither.
            m_guides->use(path);
        }
    } catch (...) {
        if (readOnly)
            m_database.exec("PRAGMA query_only = 1");
        throw;
    }
    if (readOnly)
        m_database.exec("PRAGMA query_only = 1");
    m_attached = true;
    m_attachedPath = path;
}

void Session::detachGuide()
{
    if (!m_attached)
        return;
    // Cached statements that read the guide hold no lock (each was reset after use); they are
    // prepared again on their next use.
    m_database.exec("DETACH DATABASE guide");
    // Reached only when DETACH succeeded; after a failure the guide still counts as attached and
    // its file as in use.
    m_attached = false;
    if (!m_attachedPath.isEmpty() && m_guides)
        m_guides->release(m_attachedPath);
    m_attachedPath.clear();
}

// Makes the schema name "guide" stand for this profile's guide. The usual call ends at the version
// comparison, without asking for the path.
void Session::useGuideOf(const QString &profileId)
{
    if (!m_guides || !m_attachGuides)
        return;
    // Read before the path: if a guide is replaced between the two calls, the older number is
    // remembered and the next call looks again.
    const quint64 version = m_guides->version();
    if (m_attached && m_attachedProfile == profileId && m_attachedVersion == version)
        return;
    const QString path = m_guides->current(profileId).value_or(QString());
    // SQLite cannot detach a database inside a transaction, so only a call that leaves the
    // attachment as it is may pass. Two profiles without a guide both give an empty path and share
    // the in-memory one.
    if (inTransaction() && !(m_attached && path == m_attachedPath))
        throw DatabaseError(DatabaseError::Kind::Internal,
                            QStringLiteral("Another profile's guide cannot be read inside a transaction."));
    m_attachedProfile = profileId;
    m_attachedVersion = version;
    if (m_attached && path == m_attachedPath)
        return;
    detachGuide();
    attachGuide(path);
}

// Run before a job's transaction, while the attachment can still change. An attached profile is
// kept and only brought up to date.
void Session::prepareForJob()
{
    if (!m_guides || !m_attachGuides)
        return;
    if (m_attached) {
        useGuideOf(m_attachedProfile);
        return;
    }
    // The active profile's; without one marked active this run, the one the file marks.
    QString profile = m_guides->focus();
    if (profile.isEmpty()) {
        if (const std::optional<SqlValue> active =
                selectValue(QStringLiteral("SELECT id FROM users WHERE is_active <> 0 ORDER BY id LIMIT 1")))
            profile = active->toText();
    }
    useGuideOf(profile);
}

// Opens the profile's guide for writing, or reuses the open one, and draws it into this session's
// transaction if there is one. The reference lasts only as long as its handle: closeGuide(), a
// replaced guide or room made for another profile ends it.
Session &Session::guide(const QString &profileId)
{
    if (!m_guides)
        throw DatabaseError(DatabaseError::Kind::Internal, QStringLiteral("No programme guides here."));
    const quint64 version = m_guides->version();
    GuideHandle *handle = nullptr;
    for (auto it = m_guideHandles.begin(); it != m_guideHandles.end(); ++it) {
        if ((*it)->profile != profileId)
            continue;
        // The version moves for changes to other guides too, so an unchanged path is enough to
        // keep the handle.
        if ((*it)->version == version || m_guides->current(profileId) == std::optional<QString>((*it)->path)) {
            handle = it->get();
        } else {
            // Replaced or removed since: its writes of this transaction, if any, go with it.
            if ((*it)->session->inTransaction())
                throw DatabaseError(DatabaseError::Kind::Internal,
                                    QStringLiteral("The profile's guide was replaced during the transaction."));
            m_guideHandles.erase(it);
        }
        break;
    }
    if (!handle) {
        // A few stay open; one outside a transaction makes room.
        if (m_guideHandles.size() >= 4) {
            // Handles in a transaction are never closed here, as their writes would be lost; if
            // all of them are in one, the list grows past four.
            auto idle = std::find_if(m_guideHandles.begin(), m_guideHandles.end(),
                                     [](const auto &h) { return !h->session->inTransaction(); });
            if (idle != m_guideHandles.end())
                m_guideHandles.erase(idle);
        }
        auto made = std::make_unique<GuideHandle>();
        made->files = m_guides;
        made->profile = profileId;
        std::optional<QString> path = m_guides->current(profileId);
        if (!path)
            path = createEmptyGuide(m_guides, profileId);
        made->database = std::make_unique<SQLite::Database>(QFile::encodeName(*path).constData(),
                                                            SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
        m_guides->use(*path);
        // Set only after use(), because the handle's destructor takes a path as the sign that a
        // release is due.
        made->path = *path;
        made->database->setBusyTimeout(60000);
        made->database->exec("PRAGMA synchronous = 1");
        made->database->exec("PRAGMA secure_delete = FAST");
        made->session = std::make_unique<Session>(*made->database);
        handle = made.get();
        m_guideHandles.push_back(std::move(made));
    }
    handle->version = version;
    Session &guide = *handle->session;
    // Begun on first use, so a transaction that never touches a guide takes no lock on its file.
    if (inTransaction() && !guide.inTransaction())
        guide.begin();
    return guide;
}

void Session::closeGuide()
{
    for (const auto &handle : m_guideHandles)
        handle->session->rollback();
    m_guideHandles.clear();
}

// Hands over the changed tables and starts an empty set, the guide sessions' sets included, so a
// change is given out once.
TableSet Session::takeChanges()
{
    TableSet out = m_changes;
    m_changes = {};
    for (const auto &handle : m_guideHandles)
        out.insert(handle->session->takeChanges());
    return out;
}

void Session::begin()
{
    m_database.exec("BEGIN IMMEDIATE");
}

// These are separate commits, this database first. If its COMMIT throws, the guides' transactions
// are still open and rollback() can undo them.
void Session::commit()
{
    m_database.exec("COMMIT");
    // The guides' part of the transaction (their own files: committed right after).
    for (const auto &handle : m_guideHandles) {
        if (handle->session->inTransaction())
            handle->session->commit();
    }
}

// Returns false when the gate was not obtained; handOver() treats that as closing.
bool Session::acquireGate()
{
    if (!m_gate.acquire(m_slices.gate, m_slices.kind, m_slices.stop))
        return false;
    boundLogCut();
    // Started after the wait, so time spent queueing is not taken from the slice's budget.
    m_slice.start();
    return true;
}

// Asks SQLite for its own handle of the log, which it gives in WAL mode. The result is -1 when
// there is no open log or its size cannot be read; callers must tell that from an empty log's 0.
qint64 Session::logFileSize() const
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(m_database.getHandle(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &file) != SQLITE_OK
        || !file || !file->pMethods)
        return -1;
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        return -1;
    return size;
}

void Session::setLogLimit(qint64 bytes)
{
    if (bytes == m_logLimit)
        return;
    m_database.exec("PRAGMA journal_size_limit = " + std::to_string(bytes));
    m_logLimit = bytes;
}

void Session::boundLogCut()
{
    // The first commit after the log starts over cuts the file back to the limit: never by
    // more than a step, the next restarts take the rest.
    qint64 limit = m_slices.logLimitBytes;
    // With a limit of 64 MiB, a step of 16 and a log of 100, the limit becomes 84; at that size
    // the next gives 68, then 64. An unknown size of -1 falls below the limit and changes nothing,
    // and a negative limit, which means none to SQLite, is passed on.
    if (limit >= 0 && m_slices.logCutStepBytes > 0)
        limit = std::max(limit, logFileSize() - m_slices.logCutStepBytes);
    setLogLimit(limit);
}

qint64 Session::cutLogStep(qint64 stepBytes)
{
    const qint64 size = logFileSize();
    if (size <= 0)
        return size;
    // Copied back and started over once the reads that use the log have ended (they end in a
    // moment; later ones read the file only). A short log goes at once.
    const bool whole = size <= stepBytes || stepBytes <= 0;
    if (pollCheckpoint(whole ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_RESTART, kLogCutWait) != SQLITE_OK)
        return size;
    if (whole)
        return logFileSize();
    // The log starts over with the next write, whose commit cuts the file to the limit: one
    // page written back as it was.
    setLogLimit(size - stepBytes);
    const int version = m_database.execAndGet("PRAGMA user_version").getInt();
    m_database.exec("PRAGMA user_version = " + std::to_string(version));
    // The limit of this one step is replaced by the one for ordinary slices, worked out from the
    // new size.
    boundLogCut();
    return logFileSize();
}

// Called by long jobs between units of work. It may commit, so the job must be consistent at that
// point and must not rely on what it read before: other writers may have run by the time it
// returns.
void Session::yieldSlice()
{
    if (!m_slices.gate || m_slices.budgetMs <= 0 || !m_gate.held() || !inTransaction())
        return;
    // Reads need neither the gate nor a commit: the slice pauses for them as it is (a user
    // write that comes meanwhile ends the pause and the slice).
    if (m_pause.due())
        m_pause.giveWay([gate = m_slices.gate] { return gate->userWaiting(); });
    // A job's own budget wins when positive. With 50 ms, a slice at 30 ms goes on unless a user
    // write waits, which ends it at once.
    const int budget = m_jobBudgetMs > 0 ? m_jobBudgetMs : m_slices.budgetMs;
    if (!m_slices.gate->userWaiting() && m_slice.elapsed() < budget)
        return;
    handOver({});
}

// For slow work that needs no database lock. Without slices it runs in place, inside whatever
// transaction is open, so the work may not count on being outside one.
void Session::workWithoutGate(const std::function<void()> &work)
{
    if (!m_slices.gate || m_slices.budgetMs <= 0 || !m_gate.held() || !inTransaction()) {
        work();
        return;
    }
    handOver(work);
}

// Commits before releasing the gate, so the next holder finds no write lock of this session. When
// it throws because of closing, neither gate nor transaction is held and the slices already
// committed stay.
void Session::handOver(const std::function<void()> &work)
{
    commit();
    m_gate.release();
    if (work)
        work();
    if (m_slices.between)
        m_slices.between();
    if (m_slices.stop && m_slices.stop->load(std::memory_order_acquire))
        throw DatabaseError::closed();
    if (!acquireGate())
        throw DatabaseError::closed();
    begin();
}

// PASSIVE does not wait for readers or writers, so true does not prove that every frame was
// copied. Busy here means that another checkpoint is running, which is what the ten seconds are
// for.
bool Session::copyLogBack()
{
    return pollCheckpoint(SQLITE_CHECKPOINT_PASSIVE, std::chrono::seconds(10)) == SQLITE_OK;
}

// Tries at least once, even with a limit of zero, and gives up early when a user write waits for
// the gate this session holds. SQLITE_BUSY is then the result, as it is after the time limit.
int Session::pollCheckpoint(int mode, std::chrono::milliseconds limit)
{
    // Polled here rather than in SQLite's busy handler, whose waits grow to a tenth of a second
    // (a RESTART waits in it for the readers of the log).
    sqlite3 *handle = m_database.getHandle();
    sqlite3_busy_timeout(handle, 0);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto userWaits = [this] { return m_gate.held() && m_slices.gate && m_slices.gate->userWaiting(); };
    int rc = SQLITE_BUSY;
    for (;;) {
        // No database name means every attached one, so an attached guide in WAL mode is
        // checkpointed too.
        rc = sqlite3_wal_checkpoint_v2(handle, nullptr, mode, nullptr, nullptr);
        if (rc != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline || userWaits())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Nothing between the two calls throws, so the connection always gets its normal timeout back.
    sqlite3_busy_timeout(handle, m_slices.busyTimeoutMs);
    return rc;
}

// Can be called with no transaction open. SQLite ends one by itself after some errors, a full disk
// for example, and a ROLLBACK would then fail; hence the check.
void Session::rollback() noexcept
{
    for (const auto &handle : m_guideHandles)
        handle->session->rollback();
    if (!inTransaction())
        return;
    try {
        m_database.exec("ROLLBACK");
    } catch (...) {
    }
}

// SQLite switches autocommit off for the length of an explicit transaction, so this stays right
// even when SQLite itself rolled back.
bool Session::inTransaction() const
{
    return sqlite3_get_autocommit(m_database.getHandle()) == 0;
}

// Empties both caches at once, which destroys every statement handed out by prepareCached() and
// prepareGenerated(): call it only while no reference to one is in use.
void Session::trimStatementCache()
{
    if (m_bySql.size() + m_byKey.size() > kStatementCacheLimit) {
        m_bySql.clear();
        m_byKey.clear();
    }
}

// Keyed by the exact text, so values belong in parameters; written into the SQL, each would make a
// new entry. The map owns statements through pointers, so a reference survives later insertions.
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
    // Each part has bits of its own: operation 2, table 3, with rowid and mask 5 give
    // 0x0002030100000005. The mask has 32 bits, so a table can have no more than 32 columns.
    const quint64 key = (quint64(op) << 48) | (quint64(table) << 40) | (quint64(withRowid) << 32) | mask;
    auto it = m_byKey.find(key);
    if (it != m_byKey.end())
        return *it->second;
    auto statement = std::make_unique<SQLite::Statement>(m_database, generateSql(op, table, mask, withRowid));
    SQLite::Statement &ref = *statement;
    m_byKey.emplace(key, std::move(statement));
    return ref;
}

// Writes one placeholder for each masked column, in column order. The id comes last for Replace,
// Compare and Update, and in its column's place for the inserts, where a rowid follows all
// columns. Whoever binds must keep to the same order.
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
            // A column that was not given goes back to its default, written as a literal without a
            // placeholder; one without a default keeps its stored value.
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

    if (op == Op::Compare || op == Op::Update) {
        // Compare: SELECT ("a" IS NOT ?), ("b" IS NOT ?) FROM "t" WHERE "id" = ?
        // Update:  UPDATE "t" SET "a" = ?, "b" = ? WHERE "id" = ?
        std::string terms;
        for (size_t i = 0; i < table.columns.size(); ++i) {
            const ColumnDef &c = table.columns[i];
            if (!((mask >> i) & 1u) || std::string_view(c.name) == "id")
                continue;
            if (!terms.empty())
                terms += ", ";
            terms += op == Op::Compare ? "(\"" : "\"";
            terms += c.name;
            terms += op == Op::Compare ? "\" IS NOT ?)" : "\" = ?";
        }
        // Without terms the SQL would be malformed. A mask holding only the id ends here as well,
        // as the id is skipped above.
        if (terms.empty())
            throw DatabaseError(DatabaseError::Kind::Internal, QStringLiteral("Nothing to compare or set"));
        if (op == Op::Compare)
            return "SELECT " + terms + " FROM \"" + table.name + "\" WHERE \"id\" = ?";
        return "UPDATE \"" + std::string(table.name) + "\" SET " + terms + " WHERE \"id\" = ?";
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
        }
        any = true;
        sql += '"';
        sql += c.name;
        sql += '"';
        values += '?';
        // Not the conflict's own key (equal by definition): naming it would rewrite the row's
        // entry in the key's index, which is in hash order, a page of it for every row.
        if (std::string_view(c.name) != "id") {
            // "name" <relation> excluded."name", joined by `separator`.
            const auto withExcluded = [&c](std::string &out, const char *separator, const char *relation) {
                if (!out.empty())
                    out += separator;
                out += '"';
                out += c.name;
                out += relation;
                out += c.name;
                out += '"';
            };
            withExcluded(updates, ", ", "\" = excluded.\"");
            // Refresh still writes stamp columns but does not count them as a difference. With a
            // name and a stamp given, a row whose name is the same is left alone, old stamp
            // included; a new name writes both.
            if (op != Op::Refresh || !c.has(StampOnChange))
                withExcluded(differs, " OR ", "\" IS NOT excluded.\"");
        }
    }
    // The rowid is missing from the update part, so a row that exists already keeps its own.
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
    const bool upsert = op == Op::Upsert || op == Op::Refresh;
    // Only the id was given, or for Refresh only stamps besides it: an existing row has nothing to
    // update.
    if (upsert && (updates.empty() || (op == Op::Refresh && differs.empty()))) {
        sql += " ON CONFLICT(\"id\") DO NOTHING";
    } else if (upsert) {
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

// Turns the one result row of a Compare statement into a mask. The mask passed in must not contain
// the id's bit: Compare writes no term for the id, and every later flag would be read one column
// off.
quint32 Session::changedColumns(SQLite::Statement &st, TableId tableId, quint32 compared)
{
    const TableDef &table = tableDef(tableId);
    quint32 changed = 0;
    int flag = 0;
    for (size_t i = 0; i < table.columns.size(); ++i) {
        if (!((compared >> i) & 1u))
            continue;
        // The flag is read first so that the position moves on for stamp columns too. With columns
        // 1 and 3 compared and flags 0 and 1, the result is 8, or 0 if column 3 is a stamp.
        if (st.getColumn(flag++).getInt() != 0 && !table.columns[i].has(StampOnChange))
            changed |= 1u << i;
    }
    return changed;
}

quint32 Session::keyBit(TableId tableId)
{
    const int at = tableDef(tableId).indexOfColumn(u"id");
    return at < 0 ? 0 : 1u << at;
}

quint32 Session::stampBits(TableId tableId)
{
    const TableDef &table = tableDef(tableId);
    quint32 bits = 0;
    for (size_t i = 0; i < table.columns.size(); ++i) {
        if (table.columns[i].has(StampOnChange))
            bits |= 1u << i;
    }
    return bits;
}

// The text is not copied by SQLite: it stays in the buffer of its index, which all statements of
// this session share. A statement must therefore be stepped to its end before another binds text
// at the same index.
void Session::bindText(SQLite::Statement &st, int index, const QString &text)
{
    if (size_t(index) >= m_scratch.size())
        throw DatabaseError(DatabaseError::Kind::Internal, QStringLiteral("Too many bound values"));
    std::string &buffer = m_scratch[size_t(index)];
    // One UTF-16 unit needs at most three bytes in UTF-8; a surrogate pair needs four for its two
    // units. The buffer is cut to the real length afterwards.
    buffer.resize(size_t(text.size()) * 3);
    QStringEncoder encoder(QStringEncoder::Utf8);
    char *end = encoder.appendToBuffer(buffer.data(), text);
    buffer.resize(size_t(end - buffer.data()));
    st.bindNoCopy(index, buffer);
}

// In all these overloads an empty slot binds NULL explicitly, so a reused statement cannot keep an
// earlier value there.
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
    // An invalid time is stored as NULL, like a missing one.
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
        // Not copied either: the arguments must outlive the stepping of the statement.
        case SqlValue::Type::Text: st.bindNoCopy(index, v.utf8()); break;
        }
        ++index;
    }
}

// The text points into SQLite's memory and is valid only until the statement is stepped or reset,
// so callers copy what they keep. Blobs are read as text.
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

// For each field, the result column that holds it, or -1 if the query does not return it. When a
// join returns a name twice, as in two id columns, the first one counts.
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

// The clauses are appended as they are and bring their own keywords (WHERE, ORDER BY), unlike the
// condition given to deleteWhere().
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
    // SQLite's counter keeps the number of the last write, so a statement that returns columns
    // would report an earlier one's; it gives 0 instead.
    const qint64 changed = st.getColumnCount() == 0 ? m_database.getChanges() : 0;
    m_changes.insert(changes);
    return changed;
}

// Reads the whole result into memory. All rows share one list of column names, and text is copied
// by length, since the view ends with the next step.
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

// No row gives nullopt, while a stored NULL gives a value that is null. The query runs to its end,
// so a large one should carry a LIMIT.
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

// An empty condition deletes every row of the table. The table is marked as changed only if rows
// went.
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

// Needs a non-null pointer, as rethrowing a null one is undefined. SQLite's exception is also a
// std::exception and must be caught before it, or its error codes would be lost; the fallback kind
// applies to SQLite errors only.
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
