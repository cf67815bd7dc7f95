/*
 * Runs submitted jobs one at a time on a thread of its own, which is started by the first of them
 * and alone touches the SQLite connection and its session. A job passes from enqueue, which
 * numbers and queues it, through threadMain, which waits for the writes it must see, to runJob,
 * which opens the file if needed, takes the gate and answers the future; finishJob then settles
 * the shared counters. The commit hook merely raises a flag or wakes the checkpointer, and
 * settleLog does the long copying once the gate is free. m_mutex guards the queue, the start and
 * stop flags, the listener and the report.
 */
#include "data/database/connection/database_connection.h"

#include "core/files/private_files.h"
#include "core/utils/concurrency/background_thread.h"
#include "data/database/connection/aside_checkpointer.h"
#include "data/database/connection/text_functions.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <pthread.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace db {

// Starts no thread and opens no file, which leaves room for configure() until the first job.
DatabaseConnection::DatabaseConnection(ConnectionOptions options) : m_options(std::move(options)) {}

DatabaseConnection::~DatabaseConnection()
{
    close();
}

QString DatabaseConnection::defaultFilePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Joining the name to an empty folder would give a relative path and put the file in the
    // working directory.
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(fileName());
}

QString DatabaseConnection::filePath() const
{
    return m_options.filePath.isEmpty() ? defaultFilePath() : m_options.filePath;
}

void DatabaseConnection::configure(const std::function<void(ConnectionOptions &)> &change)
{
    std::lock_guard lock(m_mutex);
    // Once the thread runs it reads most options without the lock, so a later change is silently
    // ignored. The callback runs under m_mutex and must not call back into methods that lock it.
    if (!m_started)
        change(m_options);
}

// A replaced listener may still be called once more, because runJob copies it before calling it.
void DatabaseConnection::setChangeListener(std::function<void(TableSet)> listener)
{
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

MigrationReport DatabaseConnection::migrationReport() const
{
    std::lock_guard lock(m_mutex);
    return m_report;
}

std::shared_ptr<GuideFiles> DatabaseConnection::guides() const
{
    std::lock_guard lock(m_mutex);
    return m_options.guides;
}

void DatabaseConnection::enqueue(std::unique_ptr<Job> job)
{
    // Taken when the job is submitted, not when it runs: if 7 is the last number issued by now,
    // the read waits for 7 but not for an 8 issued a moment later.
    if (m_options.readsAfter)
        job->after = m_options.readsAfter->issued();
    {
        std::unique_lock lock(m_mutex);
        // Counting, numbering and queueing share one lock with the stop check. Numbers therefore
        // follow the queue's order, and whatever is counted here is sure to reach finishJob.
        if (!m_stopping) {
            if (m_options.readOnly && m_options.readDemand)
                m_options.readDemand->add();
            // (A job that writes nothing of the catalogue keeps no read waiting.)
            if (m_options.numbersJobsIn && job->mode != JobMode::Aside)
                job->serial = m_options.numbersJobsIn->issue();
            // The new thread blocks on m_mutex until the job below is in the queue.
            if (!m_started) {
                m_started = true;
                m_thread = std::thread([this] { threadMain(); });
            }
            m_queue.push_back(std::move(job));
            lock.unlock();
            m_wake.notify_one();
            return;
        }
    }
    // Refused jobs were neither counted nor numbered, so finishJob is not called for them. The
    // lock is gone by now, as finishing a future may run a continuation that submits again.
    job->fail(DatabaseError::closed());
}

// Called once for each queued job, after its answer, whether it succeeded, failed or was refused.
// Without it a read waiting for this number would keep waiting, and the demand count would never
// fall back.
void DatabaseConnection::finishJob(Job &job)
{
    if (m_options.readOnly && m_options.readDemand)
        m_options.readDemand->done();
    if (job.serial && m_options.numbersJobsIn)
        m_options.numbersJobsIn->complete(job.serial);
}

void DatabaseConnection::close()
{
    {
        std::lock_guard lock(m_mutex);
        // Passes when the thread was joined or never started. It does not pass after a close()
        // from the database thread itself, so a later call can still join.
        if (m_stopping && !m_thread.joinable())
            return;
        m_stopping = true;
    }
    if (!m_options.drainOnClose) {
        // Set before the wake, so a writer roused at the gate finds it true. With drainOnClose it
        // stays false, because the queued jobs still need the gate.
        m_closing = true;
        if (m_options.writeGate)
            m_options.writeGate->wake();
    }
    m_wake.notify_all();
    // A job or listener may call close() on the database thread, which cannot join itself.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    m_state = State::Closed;
}

void DatabaseConnection::threadMain()
{
    // Linux allows 15 characters for a thread name; this one has 12.
    pthread_setname_np(pthread_self(), "quillmere-db");
    if (m_options.background)
        lowerThisThreadsShare();
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // When draining, the loop goes on until the queue is empty; otherwise it leaves at
            // once and the remaining jobs are refused below.
            if (m_stopping && (!m_options.drainOnClose || m_queue.empty()))
                break;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Waits before runJob takes the gate, since the awaited write may need that same gate.
        if (job->after && m_options.readsAfter)
            m_options.readsAfter->waitFor(job->after);
        runJob(*job);
        finishJob(*job);
    }

    // Nothing is queued once m_stopping is set, so one swap empties the queue for good, and the
    // futures are failed without holding the lock.
    std::deque<std::unique_ptr<Job>> refused;
    {
        std::lock_guard lock(m_mutex);
        refused.swap(m_queue);
    }
    const DatabaseError closed = DatabaseError::closed();
    for (auto &job : refused) {
        job->fail(closed);
        finishJob(*job);
    }

    try {
        // The session goes first: its prepared statements belong to the connection closed next.
        m_session.reset();
        m_database.reset(); // closes the file; the WAL is checkpointed by SQLite
    } catch (...) {
    }
    m_checkpointer.reset();
}

bool DatabaseConnection::ensureOpen()
{
    const State state = m_state.load();
    if (state == State::Open)
        return true;
    if (state == State::Failed)
        return false;

    m_state = State::Opening;
    ++m_openAttempts;
    try {
        if (m_options.beforeOpen)
            m_options.beforeOpen();
        const QString path = filePath();
        if (path.isEmpty())
            throw DatabaseError(DatabaseError::Kind::OpenFailed,
                                QStringLiteral("The application data folder cannot be determined."));
        // The catalogue holds provider data: its folder and files are the owner's alone.
        const QString folder = QFileInfo(path).absolutePath();
        if (!PrivateFiles::ensureFolder(folder) || !QFileInfo(folder).isDir())
            throw DatabaseError(DatabaseError::Kind::OpenFailed,
                                QStringLiteral("Cannot create the data folder %1").arg(folder));
        // SQLite gives the log and shared-memory files the mode of the database file.
        if (!PrivateFiles::ensureFile(path))
            throw DatabaseError(DatabaseError::Kind::OpenFailed, QStringLiteral("Cannot create %1").arg(path));
        // Companions left by an earlier run keep the mode they were created with, so they are
        // restricted separately.
        for (const char *suffix : {"-wal", "-shm", "-journal"})
            PrivateFiles::restrict(path + QLatin1String(suffix));
        // Only the database thread ever uses the connection: SQLite's own per-call locking
        // is left out.
        auto database = std::make_unique<SQLite::Database>(
            QFile::encodeName(path).constData(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
        // Set before the first statement, as the open sequence may already meet another process's
        // lock.
        database->setBusyTimeout(m_options.busyTimeoutMs);
        registerTextFunctions(database->getHandle());
        // A negative value is read as KiB, a positive one as pages: 65536 becomes -65536, which is
        // 64 MiB.
        if (m_options.cacheSizeKiB > 0)
            database->exec("PRAGMA cache_size = -" + std::to_string(m_options.cacheSizeKiB));
        MigrationReport report =
            m_options.openSequence ? runOpenSequence(*database, m_options.creationHook) : MigrationReport{};
        std::shared_ptr<GuideFiles> guides = this->guides();
        if (!guides) {
            guides = std::make_shared<GuideFiles>(path);
            std::lock_guard lock(m_mutex);
            m_options.guides = guides;
        }
        if (m_options.openSequence) {
            // The guide files of the catalogue's profiles; a catalogue of an earlier build has
            // its guides moved into files of their own.
            QStringList profiles;
            QString active;
            {
                // Scoped so the statement is finalized before moveGuidesOut, whose DROP TABLE
                // fails while a read is open. If several profiles are marked active, the lowest id
                // wins.
                SQLite::Statement users(*database, "SELECT id, is_active FROM users ORDER BY id");
                while (users.executeStep()) {
                    profiles << QString::fromStdString(users.getColumn(0).getString());
                    if (active.isEmpty() && users.getColumn(1).getInt() != 0)
                        active = profiles.last();
                }
            }
            // Must precede the move: it learns the current guides and lifts the generation counter
            // past the files found. After a file numbered 7 the next one gets 8, so no name is
            // reused.
            if (guides->scan(profiles) > 0)
                report.droppedGuideStaging = true;
            report.guidesMovedOut = moveGuidesOut(*database, *guides);
            guides->setFocus(active);
        }
        if (m_options.checkpointAside && m_options.walAutoCheckpointPages > 0) {
            // In place of SQLite's own automatic checkpoint (a hook of the same kind).
            m_checkpointer = std::make_unique<AsideCheckpointer>(AsideCheckpointer::Options{
                path, std::clamp(m_options.synchronous, 0, 3), m_options.beforeAsideCheckpoint});
            sqlite3_wal_hook(database->getHandle(), &DatabaseConnection::walCommitted, this);
        } else if (m_options.walAutoCheckpointPages > 0) {
            database->exec("PRAGMA wal_autocheckpoint = " + std::to_string(m_options.walAutoCheckpointPages));
        }
        database->exec("PRAGMA journal_size_limit = " + std::to_string(m_options.journalSizeLimitBytes));
        database->exec("PRAGMA synchronous = " + std::to_string(std::clamp(m_options.synchronous, 0, 3)));
        // Comes last because the open sequence and the guide move write through this connection.
        if (m_options.readOnly)
            database->exec("PRAGMA query_only = 1");
        m_session = std::make_unique<Session>(*database);
        m_session->setGuides(guides, m_options.attachGuides);
        Session::SliceControl slices;
        // Raw pointers are enough: m_options keeps the gate and the read demand alive and no
        // longer changes them once the thread runs.
        slices.gate = m_options.writeGate.get();
        slices.kind = m_options.gateKind;
        slices.budgetMs = m_options.sliceMs;
        slices.stop = &m_closing;
        slices.between = [this] { settleLog(); };
        // A reading connection must not give way to its own queued reads.
        slices.readDemand = m_options.readOnly ? nullptr : m_options.readDemand.get();
        slices.logLimitBytes = m_options.journalSizeLimitBytes;
        slices.logCutStepBytes = m_options.readOnly ? 0 : m_options.logCutStepBytes;
        slices.busyTimeoutMs = m_options.busyTimeoutMs;
        m_session->setSliceControl(std::move(slices));
        // Moving the pointer leaves the Database object in place, so the session's reference stays
        // valid.
        m_database = std::move(database);
        {
            std::lock_guard lock(m_mutex);
            // Stored before the state turns Open, so whoever sees Open finds the report.
            m_report = report;
        }
        m_state = State::Open;
        return true;
    } catch (...) {
        DatabaseError error = toDatabaseError(std::current_exception(), DatabaseError::Kind::OpenFailed);
        // Whatever went wrong, callers see the kind OpenFailed, with the original message and
        // SQLite codes kept. Later jobs get this same stored error.
        if (error.kind() != DatabaseError::Kind::OpenFailed)
            error = DatabaseError(DatabaseError::Kind::OpenFailed, error.message(), error.sqliteCode(),
                                  error.extendedCode());
        m_openError = std::make_unique<DatabaseError>(error);
        m_session.reset();
        m_database.reset();
        m_checkpointer.reset();
        m_state = State::Failed;
        return false;
    }
}

// SQLite calls this on the committing thread after each commit to the log. The page count is the
// whole log's, so with a threshold of 16384 a commit leaving 16400 pages makes a request, and so
// do later ones until the log starts over.
int DatabaseConnection::walCommitted(void *connection, sqlite3 *, const char *, int pages)
{
    auto *self = static_cast<DatabaseConnection *>(connection);
    const int limit = self->m_options.walLimitPages;
    // Not here: the commit still holds the gate, and a copy of the whole log would keep the
    // user's writes waiting. The job settles it once it has let the gate go.
    if (limit > 0 && pages >= limit)
        self->m_logOverLimit = true;
    if (pages >= self->m_options.walAutoCheckpointPages && self->m_checkpointer)
        self->m_checkpointer->request();
    // Any other value would make the statement report an error although its commit stands.
    return SQLITE_OK;
}

void DatabaseConnection::settleLog()
{
    // Clears the flag as it reads it, so a call with nothing to settle costs next to nothing.
    if (!std::exchange(m_logOverLimit, false) || !m_database)
        return;
    // PASSIVE copies what no reader still needs and waits for nobody; another copy in progress
    // (the aside checkpointer's) is waited for. The next write starts the log over once all of
    // it is copied back (a reader of an older snapshot may keep a part for a moment: the next
    // slice tries again).
    sqlite3 *handle = m_database->getHandle();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        int log = 0;
        int copied = 0;
        const int rc = sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
        // Success alone is not enough: with 20000 pages in the log and 15000 copied, a reader
        // still holds the rest and the loop tries again.
        if (rc == SQLITE_OK && copied >= log)
            return;
        if ((rc != SQLITE_OK && rc != SQLITE_BUSY) || std::chrono::steady_clock::now() >= deadline
            || m_closing.load(std::memory_order_acquire)) {
            // After a timeout or a close the flag is raised again for the next call; a real error
            // drops it until another commit passes the limit.
            m_logOverLimit = rc == SQLITE_OK || rc == SQLITE_BUSY;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(rc == SQLITE_BUSY ? 2 : 1));
    }
}

void DatabaseConnection::runJob(Job &job)
{
    try {
        if (!ensureOpen()) {
            job.fail(*m_openError);
            return;
        }
        Session &session = *m_session;
        // Clears what the previous job left in the shared session before this one starts.
        session.trimStatementCache();
        session.setJobSliceBudget(0);
        session.discardChanges();
        try {
            session.prepareForJob();
            // The gate comes before BEGIN, so this process's writers queue there and not at
            // SQLite's lock. A refusal means the connection is closing.
            if (job.mode != JobMode::Aside && !session.acquireGate())
                throw DatabaseError::closed();
            if (job.mode == JobMode::Transaction)
                session.begin();
            job.invoke(session);
            if (job.mode == JobMode::Transaction)
                session.commit();
            else if (session.inTransaction())
                throw DatabaseError(DatabaseError::Kind::Internal,
                                    QStringLiteral("A statement left a transaction open; it was rolled back."));
            session.releaseGate();
        } catch (...) {
            // Rolls back before releasing the gate, or the next writer would meet SQLite's lock
            // still held. This is also reached when no transaction was begun.
            session.rollback();
            session.releaseGate();
            session.discardChanges();
            job.fail(toDatabaseError(std::current_exception()));
            // The log is settled once the job has its answer.
            settleLog();
            return;
        }
        const TableSet changes = session.takeChanges();
        if (!changes.isEmpty()) {
            std::function<void(TableSet)> listener;
            {
                std::lock_guard lock(m_mutex);
                // Copied so that it is called without the lock and may itself submit jobs. It runs
                // before complete(), so watchers are told before the caller has its result; what
                // it throws is swallowed, as the work is already committed.
                listener = m_listener;
            }
            if (listener) {
                try {
                    listener(changes);
                } catch (...) {
                }
            }
        }
        job.complete();
        settleLog();
    } catch (...) {
        // Nothing thrown here may leave the database thread.
        try {
            job.fail(toDatabaseError(std::current_exception(), DatabaseError::Kind::Internal));
        } catch (...) {
        }
    }
}

} // namespace db
