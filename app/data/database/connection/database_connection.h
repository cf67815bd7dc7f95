#pragma once

#include "data/database/connection/migration.h"
#include "data/database/connection/session.h"
#include "data/database/connection/write_gate.h"
#include "data/database/database_error.h"

#include <QFuture>
#include <QPromise>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

struct sqlite3;

namespace db {

class AsideCheckpointer;

struct ConnectionOptions {
    // The database file; empty means "quillmere.sqlite" in the application data folder
    // (QStandardPaths::AppDataLocation, created when missing).
    QString filePath{};
    // How long a statement waits for a write lock another process holds before it fails. This
    // process's own connections take turns at the WriteGate instead and never meet the lock.
    int busyTimeoutMs = 60000;
    // SQLite's page cache. The default 2 MiB makes every deep page, guide lookup and guide
    // write of a large catalogue read its pages back from the OS (a syscall each); 64 MiB
    // halves the now/next and deep-page times of the benchmark profile.
    int cacheSizeKiB = 65536;
    // Pages the write-ahead log may hold before a commit copies them back into the file
    // (SQLite's default is 1,000). A guide or catalogue load rewrites the same index pages
    // in every transaction; a larger log copies each of them back once per checkpoint instead
    // of once per transaction. 0 keeps SQLite's default.
    int walAutoCheckpointPages = 16384;
    // The log file is cut back to this size after a checkpoint; negative: never.
    qint64 journalSizeLimitBytes = 64ll * 1024 * 1024;
    // A commit cuts the log file back by at most this much (0: no bound); later ones cut the
    // rest. Freeing blocks can take about 0.7 ms a MiB (file systems that discard them at once),
    // and the committing job holds the write gate meanwhile.
    qint64 logCutStepBytes = 4ll * 1024 * 1024;
    // Commits leave copying the log back (once it holds walAutoCheckpointPages) to a thread
    // and connection of their own, so the next job does not wait for it: neither the bulk
    // writes nor a user's write that finds a log of a guide's size (a page query queued behind
    // it waited for the copy). false: SQLite's own, at the commit.
    bool checkpointAside = true;
    // With checkpointAside: a commit that leaves the log this long (pages; 0: no limit) copies
    // the rest back itself and starts the log over, holding this connection meanwhile. A
    // connection that writes faster than the copy goes would otherwise grow the log without
    // end (it starts over only when a write begins with all of it copied back).
    int walLimitPages = 0;
    // PRAGMA synchronous: 2 (FULL) syncs the log at every commit, 1 (NORMAL) only at
    // checkpoints; either way the file stays consistent after a power loss.
    int synchronous = 2;
    // The connection's thread yields the processors to the UI thread and other connections'.
    bool background = false;
    // Writers of this process take turns at this gate (none: no gate); `gateKind` says whose
    // writes this connection carries. Every job holds the gate while it runs.
    std::shared_ptr<WriteGate> writeGate{};
    WriteGate::Kind gateKind = WriteGate::Kind::User;
    // A transaction job that calls Session::yieldSlice commits and gives the gate back once it
    // has held it this long, or at once when a user write waits (0: never).
    int sliceMs = 0;
    // This connection's jobs are numbered in this sequence (the user's writes), but for those
    // that write nothing of the catalogue (JobMode::Aside).
    std::shared_ptr<WriteSequence> numbersJobsIn{};
    // A job submitted here waits until every job numbered in this sequence before it has run
    // (the reads of the screens: they see what the user just wrote).
    std::shared_ptr<WriteSequence> readsAfter{};
    // The connection refuses to write (PRAGMA query_only).
    bool readOnly = false;
    // The screens' reads: a reading connection counts its queued and running jobs here; the
    // sync's connection gives way to them at its slices.
    std::shared_ptr<ReadDemand> readDemand{};
    // Close runs the jobs still queued before it closes the file (the user's last writes when
    // the application quits) instead of refusing them.
    bool drainOnClose = false;
    // Runs on the connection's thread before it opens the file; what it throws fails the
    // opening (a second connection waits for the first one to have opened the file).
    std::function<void()> beforeOpen{};
    // The profiles' programme guides (none: the connection makes its own for its file). The
    // connection that runs the open sequence also looks at the guide files then.
    std::shared_ptr<GuideFiles> guides{};
    // Statements read the guides as table epg_programs, of the profile each job names
    // (Session::useGuideOf), else of the active profile; otherwise guide rows are written
    // through a session on the profile's file (Session::guide).
    bool attachGuides = false;
    // Runs the open sequence (creation, upgrade, WAL, query indexes) at opening. A second
    // connection to a file the first one has opened leaves it out.
    bool openSequence = true;
    // Test hook called on the database thread during the creation step.
    CreationHook creationHook{};
    // Test hook called on the checkpoint thread before each checkpoint (checkpointAside).
    std::function<void()> beforeAsideCheckpoint{};
};

enum class JobMode {
    Plain,       // the function runs as it is; each statement commits on its own
    Transaction, // BEGIN IMMEDIATE ... COMMIT around the function; any failure rolls back
    Aside,       // as Plain, without the write gate: the job writes nothing of the catalogue
                 // file (a guide file of its own, a checkpoint)
};

// The one connection to the catalogue file, owned by one dedicated database thread.
// Jobs (functions taking a Session) run one at a time in the order they were submitted; the
// file is opened on the first job. A failed opening is not retried: that job and every later
// one fail with the same error. Results travel back as QFutures, which the caller's thread
// awaits; nothing thrown on the database thread escapes it.
class DatabaseConnection {
public:
    enum class State { NotOpened, Opening, Open, Failed, Closed };

    explicit DatabaseConnection(ConnectionOptions options = {});
    // Same as close().
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection &) = delete;
    DatabaseConnection &operator=(const DatabaseConnection &) = delete;

    static QString fileName() { return QStringLiteral("quillmere.sqlite"); }
    // The path of the file in the application data folder; empty when the folder cannot be
    // determined. Does not create anything.
    static QString defaultFilePath();
    // The file this connection uses (explicit or default).
    QString filePath() const;
    const ConnectionOptions &options() const { return m_options; }
    // Changes the options before the first job (AppDatabase sets up its connections).
    void configure(const std::function<void(ConnectionOptions &)> &change);

    // Queues fn(Session &) and returns its result as a future. Callable from any thread.
    template<typename F, typename R = std::invoke_result_t<F &, Session &>>
    QFuture<R> submit(F fn, JobMode mode = JobMode::Plain);

    // Called on the database thread after a successful job that wrote tables.
    void setChangeListener(std::function<void(TableSet)> listener);

    // Finishes the job in hand (a sliced job stops at its next slice), refuses the queued and
    // later ones (with drainOnClose: runs the queued ones first), closes the file and joins the
    // thread. Idempotent.
    void close();

    State state() const { return m_state.load(); }
    int openAttempts() const { return m_openAttempts.load(); }
    // What the open sequence did; valid once state() is Open.
    MigrationReport migrationReport() const;
    // The programme guides of the file (made at opening when the options gave none).
    std::shared_ptr<GuideFiles> guides() const;

private:
    struct Job {
        JobMode mode = JobMode::Plain;
        // Its number in ConnectionOptions::numbersJobsIn, and the number it waits for in
        // ConnectionOptions::readsAfter (0: none).
        quint64 serial = 0;
        quint64 after = 0;
        virtual ~Job() = default;
        virtual void invoke(Session &session) = 0;
        virtual void complete() = 0;
        virtual void fail(const DatabaseError &error) = 0;
    };

    template<typename R, typename F>
    struct JobImpl final : Job {
        F fn;
        QPromise<R> promise;
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};

        explicit JobImpl(F &&f) : fn(std::move(f)) {}
        void invoke(Session &session) override
        {
            if constexpr (std::is_void_v<R>)
                fn(session);
            else
                result.emplace(fn(session));
        }
        void complete() override
        {
            if constexpr (!std::is_void_v<R>)
                promise.addResult(std::move(*result));
            promise.finish();
        }
        void fail(const DatabaseError &error) override
        {
            promise.setException(std::make_exception_ptr(error));
            promise.finish();
        }
    };

    void enqueue(std::unique_ptr<Job> job);
    void threadMain();
    void runJob(Job &job);
    void finishJob(Job &job);
    bool ensureOpen();
    // The log has grown past walLimitPages: copies it back while this connection holds no gate
    // (readers and the user's writes go on meanwhile), so that the next write starts it over.
    void settleLog();
    static int walCommitted(void *connection, sqlite3 *, const char *, int pages);

    ConnectionOptions m_options;
    std::function<void(TableSet)> m_listener;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::unique_ptr<Job>> m_queue;
    std::thread m_thread;
    bool m_started = false;
    bool m_stopping = false;

    std::atomic<State> m_state{State::NotOpened};
    std::atomic<int> m_openAttempts{0};
    std::unique_ptr<DatabaseError> m_openError; // database thread only
    MigrationReport m_report;                  // guarded by m_mutex
    std::unique_ptr<SQLite::Database> m_database;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<AsideCheckpointer> m_checkpointer; // database thread only
    // Set by close(): a sliced job stops at its next slice, a writer waiting at the gate gives up.
    std::atomic<bool> m_closing{false};
    bool m_logOverLimit = false; // database thread only
};

template<typename F, typename R>
QFuture<R> DatabaseConnection::submit(F fn, JobMode mode)
{
    auto job = std::make_unique<JobImpl<R, F>>(std::move(fn));
    job->mode = mode;
    job->promise.start();
    QFuture<R> future = job->promise.future();
    enqueue(std::move(job));
    return future;
}

} // namespace db
