// Commits of the catalogue connection: every commit is in the file when it returns (another
// connection sees it, an abrupt exit keeps it), a write that fails fails its commit, and
// checkpoints and log restarts keep the file whole.

#include "db_test_support.h"
#include "multi_test.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace dbtest;
using namespace Qt::StringLiterals;

namespace {

// `count` movies of one category, with summaries long enough that a transaction of a few
// thousand spans several MiB of log.
QList<VodsCompanion> movies(int transaction, int count)
{
    QList<VodsCompanion> rows;
    for (int i = 0; i < count; ++i) {
        VodsCompanion v = VodsCompanion::insert(u"u_vod_t%1_%2"_s.arg(transaction).arg(i), u"u"_s,
                                                qint64(transaction) * 100000 + i,
                                                u"Movie %1 of transaction %2"_s.arg(i).arg(transaction), u"c%1"_s.arg(i % 7));
        v.plot = QString(200, QChar(u'a' + (i + transaction) % 26));
        rows << v;
    }
    return rows;
}

// One transaction; a failure is thrown as DatabaseError.
void write(db::DatabaseConnection &connection, int transaction, int count)
{
    QList<VodsCompanion> rows = movies(transaction, count);
    connection
        .submit(
            [rows = std::move(rows)](db::Session &s) {
                for (const VodsCompanion &v : rows)
                    s.upsert(v);
                return true;
            },
            db::JobMode::Transaction)
        .result();
}

// The transaction sizes the children write: small ones, and ones of several MiB of log, larger
// than a checkpoint.
const int kSizes[] = {1, 40, 2500, 3, 6000, 200, 1, 4000};

qint64 expectedRows(int transactions)
{
    qint64 n = 0;
    for (int i = 0; i < transactions; ++i)
        n += kSizes[i];
    return n;
}

QString childProgram()
{
    return QCoreApplication::applicationFilePath();
}

int runChild(const QString &mode, const QString &path, QByteArray *output = nullptr)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QM_DB_TEST_DURABILITY_CHILD"_s, mode);
    env.insert(u"QM_DB_TEST_DURABILITY_FILE"_s, path);
    child.setProcessEnvironment(env);
    child.start(childProgram(), {});
    if (!child.waitForFinished(60000))
        return -1;
    if (output)
        *output = child.readAllStandardOutput();
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -2;
}

QString integrity(AppDatabase &db)
{
    return column(db, u"PRAGMA integrity_check"_s).join(u' ');
}

// A page of the log with its frame header.
constexpr qint64 kFrameBytes = 4096 + 24;

// The size of a write-ahead log after each transaction: the largest it got, the most one
// transaction added (a log that starts over is cut back to its first transaction: the size
// limit is 0), and how much was written in all.
class LogWatch {
public:
    explicit LogWatch(QString path) : m_path(std::move(path)) {}
    void look()
    {
        const qint64 size = QFileInfo(m_path).size();
        const qint64 added = size > m_last ? size - m_last : size;
        m_largest = qMax(m_largest, size);
        m_largestTransaction = qMax(m_largestTransaction, added);
        m_written += added;
        m_last = size;
    }
    qint64 largest() const { return m_largest; }
    qint64 largestTransaction() const { return m_largestTransaction; }
    qint64 written() const { return m_written; }

private:
    QString m_path;
    qint64 m_last = 0;
    qint64 m_largest = 0;
    qint64 m_largestTransaction = 0;
    qint64 m_written = 0;
};

// Holds the copying of the log back until released, counting the copies asked for.
class HeldCopy {
public:
    ~HeldCopy() { release(); }
    std::function<void()> hook()
    {
        return [this] {
            std::unique_lock lock(m_mutex);
            ++m_calls;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released; });
        };
    }
    bool waitForCalls(int n)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_calls >= n; });
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_calls = 0;
    bool m_released = false;
};

} // namespace

class TestCatalogueDurability : public QObject {
    Q_OBJECT

private slots:
    // After each commit returns, a second connection (own file handles) reads it whole; and
    // writes of that connection are read back through ours.
    void anotherConnectionSeesEveryCommit()
    {
        TempDatabase db;
        wait(db->select(u"SELECT 1"_s));
        SQLite::Database other(db.path().toStdString(), SQLite::OPEN_READWRITE);
        other.setBusyTimeout(5000);
        qint64 total = 0;
        for (int t = 0; t < int(std::size(kSizes)); ++t) {
            write(db->connection(), t, kSizes[t]);
            total += kSizes[t];
            SQLite::Statement count(other, "SELECT COUNT(*), MAX(name) FROM vods");
            QVERIFY(count.executeStep());
            QCOMPARE(count.getColumn(0).getInt64(), total);
            SQLite::Statement last(other, "SELECT plot FROM vods WHERE id = ?");
            last.bind(1, u"u_vod_t%1_%2"_s.arg(t).arg(kSizes[t] - 1).toStdString());
            QVERIFY(last.executeStep());
            QCOMPARE(QString::fromStdString(last.getColumn(0).getString()), movies(t, kSizes[t]).last().plot.value());

            other.exec("INSERT INTO users (id, name, account_type) VALUES ('o" + std::to_string(t) + "', 'x', 0)");
            QCOMPARE(wait(db->selectRows<UserRow>()).size(), t + 1);
        }
        QCOMPARE(integrity(*db), u"ok"_s);
    }

    // A child writes every transaction and leaves with _exit right after the last commit
    // returned: no close, no checkpoint. All of it is in the file.
    void commitsSurviveAnAbruptExit()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"quillmere.sqlite"_s);
        QCOMPARE(runChild(u"exit"_s, path), 0);
        QVERIFY(QFile::exists(path + u"-wal"_s));
        AppDatabase db(AppDatabase::openConnection({.filePath = path}));
        QCOMPARE(wait(db.run([](db::Session &s) { return s.count(db::TableId::Vods); })),
                 expectedRows(int(std::size(kSizes))));
        QCOMPARE(integrity(db), u"ok"_s);
    }

    // A child whose files may not grow much past the log it wrote so far: the log writes of the
    // next transaction fail (no sync at commit, so nothing but the write itself can fail it),
    // and so must its commit, before it is published: another connection, and the file
    // afterwards, hold exactly the transactions that reported success.
    void failedLogWriteFailsTheCommit()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"quillmere.sqlite"_s);
        QByteArray output;
        QCOMPARE(runChild(u"limit"_s, path, &output), 0);
        QCOMPARE(output.trimmed(), "4 failed " + QByteArray::number(expectedRows(4)));

        AppDatabase db(AppDatabase::openConnection({.filePath = path}));
        QCOMPARE(wait(db.run([](db::Session &s) { return s.count(db::TableId::Vods); })), expectedRows(4));
        QCOMPARE(integrity(db), u"ok"_s);
    }

    // Small checkpoints and a log size limit: the log restarts from its start and is cut back
    // many times while large transactions keep coming.
    void checkpointsAndRestartsKeepTheFileWhole()
    {
        TempDatabase db({.walAutoCheckpointPages = 50, .journalSizeLimitBytes = 0});
        for (int round = 0; round < 3; ++round) {
            for (int t = 0; t < int(std::size(kSizes)); ++t)
                write(db->connection(), round * 100 + t, kSizes[t]);
            wait(db->execute(u"DELETE FROM vods WHERE id LIKE ?"_s, {u"u_vod_t%1_%"_s.arg(round * 100)}));
        }
        QCOMPARE(integrity(*db), u"ok"_s);
        const qint64 rows = wait(db->run([](db::Session &s) { return s.count(db::TableId::Vods); }));
        db.db.reset(); // closes: the log is folded back and removed
        SQLite::Database plain(db.path().toStdString(), SQLite::OPEN_READONLY);
        QCOMPARE(plain.execAndGet("SELECT COUNT(*) FROM vods").getInt64(), rows);
        QCOMPARE(QString::fromStdString(plain.execAndGet("PRAGMA integrity_check").getString()), u"ok"_s);
    }

    // The log is copied back on a thread of its own: a commit that fills it does not wait for
    // the copy (the next write goes on while it is held), and the copy then empties it.
    void logIsCopiedBackBesideTheWrites()
    {
        HeldCopy held;
        TempDatabase db({.walAutoCheckpointPages = 50, .beforeAsideCheckpoint = held.hook()});
        write(db->connection(), 0, 2500); // several MiB of log
        QVERIFY(held.waitForCalls(1));
        const qint64 before = QFileInfo(db.path()).size();
        // The copy is held: writes and reads still go on, and nothing reaches the file.
        write(db->connection(), 1, 2500);
        write(db->connection(), 2, 40);
        QCOMPARE(wait(db->run([](db::Session &s) { return s.count(db::TableId::Vods); })), qint64(5040));
        QCOMPARE(QFileInfo(db.path()).size(), before);
        held.release();
        // Then the rows' pages are copied into the file.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(db.path()).size() > before + 2 * 1024 * 1024, 10000);
        // The writes made while it was held asked for another copy, which follows this one
        // (the file grows while the first copy is still running).
        QVERIFY(held.waitForCalls(2));
        QCOMPARE(integrity(*db), u"ok"_s);
    }

    // A connection that writes faster than the copy goes (here: a copy that never starts)
    // starts the log over itself at its limit, so the log stays bounded.
    void logStaysBoundedWhenTheCopyFallsBehind()
    {
        HeldCopy held;
        TempDatabase db({.walAutoCheckpointPages = 50,
                         .journalSizeLimitBytes = 0,
                         .walLimitPages = 400,
                         .beforeAsideCheckpoint = held.hook()});
        const QString log = db.path() + u"-wal"_s;
        LogWatch watch(log);
        for (int t = 0; t < 40; ++t) {
            write(db->connection(), t, 600); // 0.4 to 2 MiB of log each, more as the table grows
            watch.look();
        }
        held.release();
        // Some 40 MiB of log were written; it never held more than the limit and one
        // transaction.
        QVERIFY2(watch.written() > 20 * 1024 * 1024, qPrintable(QString::number(watch.written())));
        QVERIFY2(watch.largest() <= 400 * kFrameBytes + watch.largestTransaction() + 64 * 1024,
                 qPrintable(u"%1 of %2"_s.arg(watch.largest()).arg(watch.largestTransaction())));
        QCOMPARE(wait(db->run([](db::Session &s) { return s.count(db::TableId::Vods); })), qint64(40 * 600));
        QCOMPARE(integrity(*db), u"ok"_s);
    }

    // A log file that grew large is cut back a step at a time: no commit after a restart of the
    // log shortens it by more than a step (freeing a large file's blocks at once keeps that
    // commit, and every writer behind it, waiting), and truncateLog empties it in steps.
    void logIsCutBackInSteps()
    {
        constexpr qint64 kStep = 256 * 1024;
        TempDatabase db({.walAutoCheckpointPages = 50, .journalSizeLimitBytes = 0, .logCutStepBytes = kStep});
        const QString log = db.path() + u"-wal"_s;
        write(db->connection(), 0, 6000);
        const qint64 grown = QFileInfo(log).size();
        QVERIFY2(grown > 8 * kStep, qPrintable(QString::number(grown)));
        qint64 last = grown;
        for (int t = 1; t <= 4; ++t) {
            // All of it copied back, so this write starts the log over.
            QVERIFY(db->connection().submit([](db::Session &s) { return s.copyLogBack(); }, db::JobMode::Aside).result());
            write(db->connection(), t, 1);
            const qint64 size = QFileInfo(log).size();
            QVERIFY2(size == last - kStep, qPrintable(u"%1 -> %2"_s.arg(last).arg(size)));
            last = size;
        }
        wait(db->truncateLog());
        QCOMPARE(QFileInfo(log).size(), 0);
        QCOMPARE(wait(db->run([](db::Session &s) { return s.count(db::TableId::Vods); })), qint64(6004));
        QCOMPARE(integrity(*db), u"ok"_s);
    }

    // The same while another connection reads all the time (each read holding its snapshot, so
    // the log may not start over at a given step): the log still ends empty.
    void logIsEmptiedBesideReads()
    {
        TempDatabase db({.walAutoCheckpointPages = 50, .journalSizeLimitBytes = 0, .logCutStepBytes = 256 * 1024});
        const QString log = db.path() + u"-wal"_s;
        write(db->connection(), 0, 6000);
        QVERIFY(QFileInfo(log).size() > 8 * 256 * 1024);
        std::atomic<bool> stop = false;
        std::atomic<int> reads = 0;
        std::thread reader([&] {
            SQLite::Database other(db.path().toStdString(), SQLite::OPEN_READONLY);
            other.setBusyTimeout(10000);
            while (!stop.load()) {
                // One snapshot held over several reads, the next one taken at once.
                other.exec("BEGIN");
                for (int i = 0; i < 4; ++i)
                    (void)other.execAndGet("SELECT count(*), sum(length(plot)) FROM vods").getInt64();
                other.exec("COMMIT");
                ++reads;
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(reads.load() > 0, 10000);
        wait(db->truncateLog());
        stop = true;
        reader.join();
        QCOMPARE(QFileInfo(log).size(), 0);
        QCOMPARE(integrity(*db), u"ok"_s);
    }

    // A reader that keeps its snapshot of the old log (a long read) keeps the log from being
    // cut: truncateLog cuts what it can and returns instead of waiting for it with the gate
    // held, the user's writes meanwhile go on, and a later truncateLog empties the log.
    void logIsLeftToAReaderThatHoldsIt()
    {
        HeldCopy held;
        TempDatabase db({.walAutoCheckpointPages = 50,
                         .journalSizeLimitBytes = 0,
                         .logCutStepBytes = 256 * 1024,
                         .beforeAsideCheckpoint = held.hook()});
        const QString log = db.path() + u"-wal"_s;
        write(db->connection(), 0, 6000);
        // Nothing is copied back yet: the reader's snapshot needs the log.
        SQLite::Database other(db.path().toStdString(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN");
        QCOMPARE(other.execAndGet("SELECT count(*) FROM vods").getInt64(), qint64(6000));
        held.release();
        {
            SQLite::Database side(db.path().toStdString(), SQLite::OPEN_READWRITE);
            (void)side.execAndGet("SELECT count(*) FROM sqlite_master").getInt(); // opens the log
            QCOMPARE(sqlite3_wal_checkpoint_v2(side.getHandle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr),
                     SQLITE_BUSY);
        }
        Outcome<void> cut;
        QEventLoop unused;
        QCoro::Task<void> cutting = drive(db->truncateLog(), &cut, &unused);
        struct Settle {
            Outcome<void> &cut;
            ~Settle()
            {
                while (!cut.done)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
        } settleFirst{cut};
        int writes = 0;
        while (!cut.done) {
            wait(db->execute(u"UPDATE vods SET name = ? WHERE id = 'u_vod_t0_1'"_s, {u"Renamed %1"_s.arg(writes)}));
            ++writes;
        }
        QVERIFY(cut.done && !cut.error);
        QVERIFY(writes > 0);
        QVERIFY(QFileInfo(log).size() > 0);
        QCOMPARE(other.execAndGet("SELECT count(*) FROM vods").getInt64(), qint64(6000));
        other.exec("COMMIT");
        wait(db->truncateLog());
        QCOMPARE(QFileInfo(log).size(), 0);
        QCOMPARE(column(*db, u"SELECT name FROM vods WHERE id = 'u_vod_t0_1'"_s), QStringList{u"Renamed %1"_s.arg(writes - 1)});
        QCOMPARE(wait(db->run([](db::Session &s) { return s.count(db::TableId::Vods); })), qint64(6000));
        QCOMPARE(integrity(*db), u"ok"_s);
    }

    // The same while another checkpoint holds the log (here: another process holding its
    // lock for a second): SQLite's busy handler does not wait for that one, so starting the log
    // over waits for it itself instead of leaving the log to grow.
    void logStaysBoundedBesideAnotherCopy()
    {
        TempDatabase db({.walAutoCheckpointPages = 50, .journalSizeLimitBytes = 0, .walLimitPages = 400});
        write(db->connection(), 0, 10);
        QProcess holder;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QM_DB_TEST_DURABILITY_CHILD"_s, u"hold-checkpoint"_s);
        env.insert(u"QM_DB_TEST_DURABILITY_FILE"_s, db.path());
        holder.setProcessEnvironment(env);
        holder.start(childProgram(), {});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
        LogWatch watch(db.path() + u"-wal"_s);
        for (int t = 1; t < 40; ++t) {
            write(db->connection(), t, 600);
            watch.look();
        }
        QVERIFY(holder.waitForFinished(10000));
        QVERIFY2(watch.largest() <= 400 * kFrameBytes + watch.largestTransaction() + 64 * 1024,
                 qPrintable(u"%1 of %2"_s.arg(watch.largest()).arg(watch.largestTransaction())));
        QCOMPARE(integrity(*db), u"ok"_s);
    }
};

QM_TEST_CLASS(TestCatalogueDurability)

// Child modes of the tests above: "exit" writes every transaction and leaves with _exit;
// "limit" writes under a file size limit and prints how many transactions committed.
int runDurabilityChildIfAsked()
{
    const QByteArray mode = qgetenv("QM_DB_TEST_DURABILITY_CHILD");
    const QByteArray path = qgetenv("QM_DB_TEST_DURABILITY_FILE");
    if (mode.isEmpty() || path.isEmpty())
        return -1;
    db::cacheLocalTimeZone();
    // "limit" without a sync at commit: the failing write alone must fail it.
    db::DatabaseConnection connection({.filePath = QString::fromLocal8Bit(path), .synchronous = mode == "limit" ? 1 : 2});
    connection.submit([](db::Session &s) { return s.count(db::TableId::Users); }).waitForFinished();
    if (mode == "exit") {
        for (int t = 0; t < int(std::size(kSizes)); ++t)
            write(connection, t, kSizes[t]);
        ::_exit(0);
    }
    if (mode == "hold-checkpoint") {
        // The checkpoint lock of the shared-memory file, as another process's checkpoint
        // holds it (SQLite's lock bytes start at 120; the checkpoint lock is the second).
        const int fd = ::open((path + "-shm").constData(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 120 + 1;
        lock.l_len = 1;
        if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0)
            return 4;
        std::printf("held\n");
        std::fflush(stdout);
        ::usleep(1000 * 1000);
        ::_exit(0);
    }
    if (mode == "limit") {
        for (int t = 0; t < 4; ++t)
            write(connection, t, kSizes[t]);
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = rlim_t(QFileInfo(QString::fromLocal8Bit(path) + u"-wal"_s).size() + 64 * 1024);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 3;
        const char *outcome = "committed";
        try {
            write(connection, 4, 600); // about 300 KiB of log
        } catch (...) {
            outcome = "failed";
        }
        // What another connection reads now: the failed commit must not have been published.
        QByteArray seen = "error";
        try {
            SQLite::Database other(path.toStdString(), SQLite::OPEN_READONLY);
            seen = QByteArray::number(qlonglong(other.execAndGet("SELECT COUNT(*) FROM vods").getInt64()));
        } catch (...) {
        }
        std::printf("4 %s %s\n", outcome, seen.constData());
        std::fflush(stdout);
        ::_exit(0);
    }
    return 2;
}

#include "tst_durability.moc"
