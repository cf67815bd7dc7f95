// The user's writes while the sync writes: favourite toggles and watch progress go through the
// application's own connections while the sync's connection holds a long write (row after row,
// for as long as the test lets it). Each returns while that write still runs, a page query
// answers meanwhile and shows it, and every one is in the file: after the sync's write, and
// after the process is killed right after the last one returned.

#include "db_test_support.h"
#include "multi_test.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <SQLiteCpp/Statement.h>

#include <QScopeGuard>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <chrono>
#include <future>
#include <thread>

#include <sys/types.h>

using namespace dbtest;
using namespace Qt::StringLiterals;

namespace {

constexpr int kWrites = 12;

// A profile with channels and movies, and its row.
void fill(AppDatabase &db)
{
    db::Batch batch;
    batch.upsert(UsersCompanion::insert(u"A"_s, u"Home"_s, 0));
    for (int i = 0; i < kWrites; ++i) {
        batch.upsert(ChannelsCompanion::insert(u"A_ch_%1"_s.arg(i), u"A"_s, i, u"Channel %1"_s.arg(i), u"1"_s));
        batch.upsert(VodsCompanion::insert(u"A_vod_%1"_s.arg(i), u"A"_s, i, u"Movie %1"_s.arg(i), u"1"_s));
    }
    wait(db.runBatch(std::move(batch)));
}

// The sync's long write: movie rows, one after the other, in one transaction job that commits in
// slices, until `stop` is set. Counts the rows written; `going` runs once 200 are.
QFuture<void> longSyncWrite(AppDatabase &db, std::atomic<bool> &stop, std::atomic<int> &rows,
                            std::function<void()> going = {})
{
    return db.submitBulk([&stop, &rows, going](db::Session &s) {
        for (int i = 0; !stop.load(); ++i) {
            VodsCompanion row = VodsCompanion::insert(u"A_vod_sync_%1"_s.arg(i), u"A"_s, 100000 + i,
                                                      u"Synced %1"_s.arg(i), u"2"_s);
            row.plot = QString(300, QChar(u'a' + i % 26));
            s.upsert(row);
            if (++rows == 200 && going)
                going();
            s.yieldSlice();
        }
    });
}

double progressOf(int i)
{
    return 0.1 + 0.05 * i;
}

// The user's writes of step i: the favourite mark of channel i, the progress of movie i.
struct Step {
    std::optional<bool> favourite;
    qint64 progressRows = 0;
    double slowestMs = 0;
};

Step userWrites(AppDatabase &db, int i)
{
    Step step;
    QElapsedTimer timer;
    timer.start();
    step.favourite = wait(db.toggleChannelFavorite(u"A_ch_%1"_s.arg(i)));
    step.slowestMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    // As the movie player writes it.
    step.progressRows =
        wait(db.execute(u"UPDATE vods SET watch_progress = ?, last_watched_at = ? WHERE id = ?"_s,
                        {progressOf(i), QDateTime::fromSecsSinceEpoch(1700000000 + i), u"A_vod_%1"_s.arg(i)},
                        db::TableId::Vods));
    step.slowestMs = qMax(step.slowestMs, double(timer.nsecsElapsed()) / 1e6);
    return step;
}

// What the file holds (read with a connection of its own): the channels marked with a
// favourites row, and the progress of the movies, by index.
struct Held {
    QList<int> favourites;
    QList<double> progress;
};

Held readFile(const QString &path)
{
    Held held;
    SQLite::Database file(path.toStdString(), SQLite::OPEN_READONLY);
    for (int i = 0; i < kWrites; ++i) {
        SQLite::Statement mark(file, "SELECT c.is_favorite, (SELECT COUNT(*) FROM favorites f WHERE f.content_id = c.id "
                                     "AND f.content_type = 0) FROM channels c WHERE c.id = ?");
        mark.bind(1, u"A_ch_%1"_s.arg(i).toStdString());
        if (mark.executeStep() && mark.getColumn(0).getInt() == 1 && mark.getColumn(1).getInt() == 1)
            held.favourites << i;
        SQLite::Statement progress(file, "SELECT watch_progress FROM vods WHERE id = ?");
        progress.bind(1, u"A_vod_%1"_s.arg(i).toStdString());
        held.progress << (progress.executeStep() ? progress.getColumn(0).getDouble() : -1.0);
    }
    return held;
}

QList<int> allWrites()
{
    QList<int> out;
    for (int i = 0; i < kWrites; ++i)
        out << i;
    return out;
}

QList<double> allProgress()
{
    QList<double> out;
    for (int i = 0; i < kWrites; ++i)
        out << progressOf(i);
    return out;
}

} // namespace

class TestUserWritesDuringSync : public QObject {
    Q_OBJECT

private slots:
    void userWritesGoFirst()
    {
        TempDatabase db;
        fill(*db);
        std::atomic<bool> stop{false};
        std::atomic<int> rows{0};
        QFuture<void> sync = longSyncWrite(*db, stop, rows);
        const auto stopOnExit = qScopeGuard([&] {
            stop = true;
            sync.waitForFinished();
        });
        QTRY_VERIFY(rows.load() > 200);

        double slowest = 0;
        for (int i = 0; i < kWrites; ++i) {
            const int before = rows.load();
            const Step step = userWrites(*db, i);
            QCOMPARE(step.favourite, std::optional<bool>(true));
            QCOMPARE(step.progressRows, 1);
            // Returned while the sync's write still runs, not after it.
            QVERIFY(!sync.isFinished());
            slowest = qMax(slowest, step.slowestMs);
            // A page query meanwhile shows the user's writes.
            QElapsedTimer page;
            page.start();
            const QList<Channel> favourites =
                wait(db->getPagedChannels({.userId = u"A"_s, .category = u"favourites"_s}));
            slowest = qMax(slowest, double(page.nsecsElapsed()) / 1e6);
            QCOMPARE(int(favourites.size()), i + 1);
            QCOMPARE(wait(db->getVodById(u"A_vod_%1"_s.arg(i)))->watchProgress, progressOf(i));
            QVERIFY(!sync.isFinished());
            // The sync goes on between the user's writes.
            QTRY_VERIFY(rows.load() > before);
        }
        // Far below the sync's write (it runs until stopped): a waiting user write ends its slice.
        QVERIFY2(slowest < 2000, qPrintable(QString::number(slowest)));
        stop = true;
        sync.waitForFinished();
        const int synced = rows.load();
        db.db.reset();
        const Held held = readFile(db.path());
        QCOMPARE(held.favourites, allWrites());
        QCOMPARE(held.progress, allProgress());
        SQLite::Database file(db.path().toStdString(), SQLite::OPEN_READONLY);
        // What the sync's write committed in its slices before it stopped stays.
        QVERIFY(file.execAndGet("SELECT COUNT(*) FROM vods WHERE id LIKE 'A_vod_sync_%'").getInt() >= synced - 1);
    }

    // A job may shorten its slices (a playlist's rows): what it wrote before a slice ran out is
    // committed at its next yield. The next job has the connection's own slices again.
    void aJobsShorterSlicesEndWithTheJob()
    {
        TempDatabase db;
        fill(*db);
        const QString path = db.path();
        const auto committed = [path](const QString &id) {
            SQLite::Database file(path.toStdString(), SQLite::OPEN_READONLY);
            SQLite::Statement row(file, "SELECT COUNT(*) FROM vods WHERE id = ?");
            row.bind(1, id.toStdString());
            return row.executeStep() && row.getColumn(0).getInt() == 1;
        };
        const auto writeAndYield = [committed](db::Session &s, const QString &id, int budgetMs) {
            QElapsedTimer held;
            held.start();
            if (budgetMs > 0)
                s.setJobSliceBudget(budgetMs);
            s.upsert(VodsCompanion::insert(id, u"A"_s, 500000 + id.size(), u"Synced"_s, u"2"_s));
            // Past the short budget for sure, far below the connection's own.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            s.yieldSlice();
            return std::make_pair(committed(id), held.elapsed());
        };
        const auto [shortSeen, shortMs] =
            db->submitBulk([&](db::Session &s) { return writeAndYield(s, u"A_vod_short"_s, 2); }).result();
        QVERIFY2(shortSeen, qPrintable(u"not committed after %1 ms"_s.arg(shortMs)));
        // Committed at that yield only when the connection's slice had run out meanwhile (the
        // slice starts a moment before the job: a stall there may do it, so three tries).
        QStringList early;
        for (int i = 0; i < 3; ++i) {
            const QString id = u"A_vod_own_%1"_s.arg(i);
            const auto [ownSeen, ownMs] =
                db->submitBulk([&](db::Session &s) { return writeAndYield(s, id, 0); }).result();
            QVERIFY(committed(id));
            if (!ownSeen || ownMs >= AppDatabase::kSliceMs)
                break;
            early << QString::number(ownMs);
        }
        QVERIFY2(early.size() < 3, qPrintable(u"committed at the yield after %1 ms"_s.arg(early.join(u", "_s))));
    }

    // Work on memory alone in the middle of the sync's write (matching a playlist's rows, say)
    // runs without the gate: a user write issued meanwhile returns before the work ends, what
    // was written before it is committed, and the job goes on writing after it.
    void userWritesGoInWhileTheSyncWorksWithoutTheGate()
    {
        TempDatabase db;
        fill(*db);
        const QString path = db.path();
        std::atomic<bool> working{false};
        std::promise<void> userWrote;
        std::future<void> userWroteSeen = userWrote.get_future();
        QFuture<std::pair<bool, bool>> sync = db->submitBulk([&](db::Session &s) {
            s.upsert(VodsCompanion::insert(u"A_vod_before"_s, u"A"_s, 700000, u"Before"_s, u"2"_s));
            bool committedBefore = false;
            bool userWentIn = false;
            s.workWithoutGate([&] {
                SQLite::Database file(path.toStdString(), SQLite::OPEN_READONLY);
                committedBefore = file.execAndGet("SELECT COUNT(*) FROM vods WHERE id = 'A_vod_before'").getInt() == 1;
                working = true;
                // Bounded: held the gate, the user write would wait for this job to end.
                userWentIn = userWroteSeen.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
            });
            s.upsert(VodsCompanion::insert(u"A_vod_after"_s, u"A"_s, 700001, u"After"_s, u"2"_s));
            return std::make_pair(committedBefore, userWentIn);
        });
        QTRY_VERIFY_WITH_TIMEOUT(working.load(), 30000);
        QCOMPARE(wait(db->toggleChannelFavorite(u"A_ch_0"_s)), std::optional<bool>(true));
        userWrote.set_value();
        const auto [committedBefore, userWentIn] = sync.result();
        QVERIFY(committedBefore);
        QVERIFY(userWentIn);
        db.db.reset();
        SQLite::Database file(path.toStdString(), SQLite::OPEN_READONLY);
        QCOMPARE(file.execAndGet("SELECT COUNT(*) FROM vods WHERE id IN ('A_vod_before', 'A_vod_after')").getInt(), 2);
        QCOMPARE(readFile(path).favourites, QList<int>({0}));
    }

    // A child process writes while its sync's connection holds a long write and is killed
    // (SIGKILL) as soon as the last user write returned: all of them are in the file.
    void userWritesSurviveAKill()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"quillmere.sqlite"_s);
        {
            AppDatabase db(AppDatabase::openConnection({.filePath = path}));
            fill(db);
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QM_DB_TEST_USER_WRITES_FILE"_s, path);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += child.readAllStandardOutput()).contains("written " + QByteArray::number(kWrites - 1)),
                                 60000);
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY(!output.contains("failed"));
        // (The next opening finds the log as the killed process left it.)
        AppDatabase db(AppDatabase::openConnection({.filePath = path}));
        QCOMPARE(column(db, u"PRAGMA integrity_check"_s), QStringList({u"ok"_s}));
        db.close();
        const Held held = readFile(path);
        QCOMPARE(held.favourites, allWrites());
        QCOMPARE(held.progress, allProgress());
    }
};

QM_TEST_CLASS(TestUserWritesDuringSync)

// Child mode of userWritesSurviveAKill: the user's writes of every step while the sync's
// connection writes, a line after each ("written <i>"), then it waits to be killed.
int runUserWritesChildIfAsked(int argc, char **argv)
{
    const QByteArray path = qgetenv("QM_DB_TEST_USER_WRITES_FILE");
    if (path.isEmpty())
        return -1;
    db::cacheLocalTimeZone();
    QCoreApplication app(argc, argv);
    auto *db = new AppDatabase(AppDatabase::openConnection({.filePath = QString::fromLocal8Bit(path)}));
    std::atomic<bool> stop{false};
    std::atomic<int> rows{0};
    std::promise<void> going;
    longSyncWrite(*db, stop, rows, [&going] { going.set_value(); });
    going.get_future().wait();
    for (int i = 0; i < kWrites; ++i) {
        const Step step = userWrites(*db, i);
        std::printf("%s %d\n", step.favourite == std::optional<bool>(true) && step.progressRows == 1 ? "written" : "failed", i);
        std::fflush(stdout);
    }
    // The sync's write goes on until the process is killed.
    return app.exec();
}

#include "tst_user_writes.moc"
