// A guide refresh killed at any moment leaves the current guide or the new one whole. A child
// process refreshes the live section of a catalogue that holds a guide, against the fake
// provider of this process, and is killed (SIGKILL) while it writes the new guide, while the
// transaction that puts it in place runs, or after; the catalogue is then opened again, as at
// the next start.
#include "sync_fixture.h"

#include <QProcess>

#include <clocale>
#include <cstdio>
#include <random>
#include <thread>

using fake::FaultKind;
using namespace Qt::StringLiterals;

namespace {

constexpr int kOldProgrammes = 3000;
constexpr int kNewProgrammes = 60000;
constexpr int kRowsPerWrite = 5000;

QByteArray time(const QDateTime &t)
{
    return t.toUTC().toString(u"yyyyMMddhhmmss"_s).toUtf8() + " +0000";
}

// `count` programmes titled "<word> <n>" on 50 channels, a minute each, from an hour from now.
QByteArray guide(const QByteArray &word, int count)
{
    QByteArray xml = "<?xml version=\"1.0\"?><tv>";
    const QDateTime base = QDateTime::currentDateTimeUtc().addSecs(3600);
    for (int i = 0; i < count; ++i) {
        const QDateTime start = base.addSecs(qint64(i / 50) * 60);
        xml += "<programme channel=\"c" + QByteArray::number(i % 50) + ".tv\" start=\"" + time(start) + "\" stop=\""
            + time(start.addSecs(60)) + "\"><title>" + word + ' ' + QByteArray::number(i) + "</title><desc>About "
            + word + "</desc></programme>";
    }
    return xml + "</tv>";
}

void setGuide(fake::FakeProvider &provider, const QByteArray &xml)
{
    provider.clearFaults();
    fake::Fault fault;
    fault.path = u"/xmltv.php"_s;
    fault.kind = FaultKind::Body;
    fault.body = xml;
    fault.contentType = "application/xml";
    provider.addFault(fault);
}

QStringList column(AppDatabase &db, const QString &sql)
{
    QStringList out;
    for (const db::SqlRow &row : awaited(db.select(sql))) {
        QStringList values;
        for (int i = 0; i < row.size(); ++i)
            values << row.at(i).debugText();
        out << values.join(u'|');
    }
    return out;
}

// The child: refreshes the live section of profile p1 of the catalogue at QM_GUIDE_KILL_FILE
// from the provider at QM_GUIDE_KILL_SERVER, printing a line when each group of programmes is
// written ("written"), when the new guide is about to be committed ("swapping", then it waits
// QM_GUIDE_KILL_HOLD_MS) and when the refresh ended ("done 1").
int runChild()
{
    const QString path = qEnvironmentVariable("QM_GUIDE_KILL_FILE");
    const auto say = [](const char *line) {
        std::printf("%s\n", line);
        std::fflush(stdout);
    };
    auto database = testsupport::openCatalogue(path);
    HttpClient http;
    XtreamCodesClient api(&http);
    M3uParser m3u(&http);
    EpgParser epg(&http);
    std::optional<User> profile = userFromRow(*awaited(database->getUserById(u"p1"_s)));
    profile->serverUrl = qEnvironmentVariable("QM_GUIDE_KILL_SERVER");
    profile->username = qEnvironmentVariable("QM_GUIDE_KILL_USER");
    profile->password = qEnvironmentVariable("QM_GUIDE_KILL_PASSWORD");
    auto runs = std::make_shared<SyncRunRegistry>();
    ContentDownloadNotifier::Dependencies d;
    d.database = database.get();
    d.api = &api;
    d.currentProfile = [&profile] { return profile; };
    d.runs = runs;
    ContentDownloadNotifier downloads(d);
    SyncNotifier::Dependencies s;
    s.database = database.get();
    s.api = &api;
    s.m3uParser = &m3u;
    s.epgParser = &epg;
    s.downloads = &downloads;
    s.profiles.current = [&profile] { return profile; };
    s.profiles.republish = [](QString) -> QCoro::Task<void> { co_return; };
    s.runs = runs;
    s.clearImageCache = [] {};
    s.timing.pollInterval = std::chrono::milliseconds(20);
    s.guideRowsPerWrite = kRowsPerWrite;
    const int holdMs = qEnvironmentVariableIntValue("QM_GUIDE_KILL_HOLD_MS");
    s.guideSwapHook = [say, holdMs] {
        say("swapping");
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    };
    SyncNotifier sync(s);
    QObject::connect(&sync, &SyncNotifier::stateChanged, &sync, [&sync, say] {
        if (sync.state().message.startsWith(u"Saving EPG ("_s))
            say("written");
    });
    const bool ok = awaited(sync.syncLiveTv());
    say(ok ? "done 1" : "done 0");
    return 0;
}

} // namespace

class TestGuideKill : public QObject {
    Q_OBJECT

    SyncFixture f;
    QTemporaryDir m_dir;
    QString m_snapshot;
    QStringList m_schema;
    QStringList m_favourites;
    QStringList m_progress;

    // A closed catalogue and its guide files (GuideFiles: named after the catalogue) copied
    // under another name.
    static void copyCatalogue(const QString &from, const QString &to)
    {
        QFile::remove(to);
        QFile::remove(to + u"-wal"_s);
        QFile::remove(to + u"-shm"_s);
        for (const QString &old : db::GuideFiles::allFiles(to))
            QFile::remove(old);
        if (!QFile::copy(from, to))
            qFatal("cannot copy the catalogue");
        const QString fromPrefix = QFileInfo(from).completeBaseName() + u"-guide-"_s;
        const QString toPrefix = QFileInfo(to).completeBaseName() + u"-guide-"_s;
        for (const QString &guide : db::GuideFiles::allFiles(from)) {
            const QString name = QFileInfo(guide).fileName();
            if (!QFile::copy(guide, QFileInfo(to).absoluteDir().filePath(toPrefix + name.mid(fromPrefix.size()))))
                qFatal("cannot copy a guide file");
        }
    }

    QString copyOfSnapshot(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        copyCatalogue(m_snapshot, path);
        return path;
    }

    struct Outcome {
        bool finished = false; // the child printed "done"
        int writes = 0;
    };

    // Runs the child on `path`; it is killed once `killWhen` holds for the line it printed
    // (or `afterMs` after its start, when given). Returns what it got to.
    Outcome runChild(const QString &path, const std::function<bool(const QByteArray &, int writes)> &killWhen,
                     int holdMs, int afterMs = -1)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QM_GUIDE_KILL_FILE"_s, path);
        env.insert(u"QM_GUIDE_KILL_SERVER"_s, f.base());
        env.insert(u"QM_GUIDE_KILL_USER"_s, f.provider->username());
        env.insert(u"QM_GUIDE_KILL_PASSWORD"_s, f.provider->password());
        env.insert(u"QM_GUIDE_KILL_HOLD_MS"_s, QString::number(holdMs));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForStarted())
            qFatal("the child did not start");
        Outcome outcome;
        bool killed = false;
        QElapsedTimer timer;
        timer.start();
        QByteArray buffer;
        // The provider answers on this thread's event loop: keep it running while waiting.
        testsupport::spinUntil(
            [&] {
                buffer += child.readAllStandardOutput();
                qsizetype end;
                while (!killed && (end = buffer.indexOf('\n')) >= 0) {
                    const QByteArray line = buffer.left(end);
                    buffer.remove(0, end + 1);
                    if (line == "written")
                        ++outcome.writes;
                    if (line.startsWith("done"))
                        outcome.finished = true;
                    if (killWhen && killWhen(line, outcome.writes)) {
                        child.kill();
                        killed = true;
                    }
                }
                if (!killed && afterMs >= 0 && timer.elapsed() >= afterMs) {
                    child.kill();
                    killed = true;
                }
                return child.state() == QProcess::NotRunning;
            },
            60000);
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
            qFatal("the child did not end: %s", child.readAllStandardError().constData());
        }
        if (!killed && child.exitCode() != 0)
            qFatal("the child failed: %s", child.readAllStandardError().constData());
        return outcome;
    }

    // The catalogue at `path` as the next start finds it: whole, with the current guide or the
    // new one and nothing of the other; everything else as it was. Returns "old" or "new".
    QString checkAfterRestart(const QString &path, bool *droppedStaging = nullptr)
    {
        AppDatabase db(AppDatabase::openConnection({.filePath = path}));
        const QStringList integrity = column(db, u"PRAGMA integrity_check"_s);
        if (integrity != QStringList{u"'ok'"_s})
            return u"integrity: "_s + integrity.join(u' ');
        if (droppedStaging)
            *droppedStaging = db.connection().migrationReport().droppedGuideStaging;
        if (column(db, u"SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name"_s) != m_schema)
            return u"schema differs"_s;
        if (column(db, u"SELECT * FROM favorites ORDER BY id"_s) != m_favourites)
            return u"favourites differ"_s;
        if (column(db, u"SELECT id, watch_progress, last_watched_at FROM vods ORDER BY id"_s) != m_progress)
            return u"watch progress differs"_s;
        const QStringList counts = column(
            db, u"SELECT COUNT(*), SUM(title LIKE 'Old %'), SUM(title LIKE 'New %') FROM epg_programs WHERE user_id = 'p1'"_s);
        if (counts == QStringList{u"%1|%1|0"_s.arg(kOldProgrammes)})
            return u"old"_s;
        if (counts == QStringList{u"%1|0|%1"_s.arg(kNewProgrammes)})
            return u"new"_s;
        return u"mixed guide: "_s + counts.join(u' ');
    }

private slots:
    void initTestCase()
    {
        fake::ProviderOptions options;
        options.liveCount = 20;
        options.vodCount = 10;
        options.seriesCount = 2;
        options.categoriesPerSection = 2;
        f.start(options);
        f.addXtreamProfile();
        QVERIFY(awaited(f.sync->fullSync()));
        // The current guide, and the user's own marks, which nothing of a guide may touch.
        setGuide(*f.provider, guide("Old", kOldProgrammes));
        QVERIFY(awaited(f.sync->syncLiveTv()));
        QCOMPARE(f.rows(u"epg_programs"_s), kOldProgrammes);
        QVERIFY(awaited(f.database->toggleChannelFavorite(u"p1_ch_3"_s)).value_or(false));
        awaited(f.database->execute(u"UPDATE vods SET watch_progress = 0.5, last_watched_at = 1700000000 WHERE id = 'p1_vod_2'"_s));
        m_schema = column(*f.database, u"SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name"_s);
        m_favourites = column(*f.database, u"SELECT * FROM favorites ORDER BY id"_s);
        m_progress = column(*f.database, u"SELECT id, watch_progress, last_watched_at FROM vods ORDER BY id"_s);
        QCOMPARE(m_favourites.size(), 1);
        // Closed: the snapshot is the file alone.
        f.sync.reset();
        f.downloads.reset();
        f.database.reset();
        m_snapshot = m_dir.filePath(u"snapshot.sqlite"_s);
        QVERIFY(!QFile::exists(f.databasePath() + u"-wal"_s));
        QCOMPARE(db::GuideFiles::allFiles(f.databasePath()).size(), 1);
        copyCatalogue(f.databasePath(), m_snapshot);
        setGuide(*f.provider, guide("New", kNewProgrammes));
    }

    void cleanupTestCase() { f.stop(); }

    // Killed at a chosen point: while groups are written, inside the transaction that puts
    // the guide in place (it waits there), once the refresh completed, or not at all.
    void killedAt_data()
    {
        QTest::addColumn<QString>("point");
        QTest::addColumn<QString>("guide");
        QTest::newRow("after the first write") << u"write 1"_s << u"old"_s;
        QTest::newRow("half-way") << u"write 6"_s << u"old"_s;
        QTest::newRow("while it is put in place") << u"swapping"_s << u"old"_s;
        QTest::newRow("after the refresh") << u"done"_s << u"new"_s;
        QTest::newRow("not killed") << QString() << u"new"_s;
    }
    void killedAt()
    {
        QFETCH(QString, point);
        QFETCH(QString, guide);
        const QString path = copyOfSnapshot(u"killed.sqlite"_s);
        const Outcome outcome = runChild(
            path,
            [&point](const QByteArray &line, int writes) {
                if (point.startsWith(u"write "_s))
                    return line == "written" && writes == point.mid(6).toInt();
                return !point.isEmpty() && line.startsWith(point.toUtf8());
            },
            point == u"swapping"_s ? 5000 : 0);
        if (point.startsWith(u"write "_s))
            QVERIFY(!outcome.finished);
        QCOMPARE(outcome.finished, guide == u"new"_s);
        // Groups of programmes were written before each kill (several, for a whole guide).
        QVERIFY(outcome.writes >= (guide == u"new"_s ? kNewProgrammes / (2 * kRowsPerWrite) : 1));
        bool dropped = false;
        QCOMPARE(checkAfterRestart(path, &dropped), guide);
        // A guide written half-way is deleted at the next opening.
        QCOMPARE(dropped, guide == u"old"_s);
        // One guide file is left, the current one.
        QCOMPARE(db::GuideFiles::allFiles(path).size(), 1);
        // And the file goes on: the next opening finds nothing left over.
        QCOMPARE(checkAfterRestart(path, &dropped), guide);
        QVERIFY(!dropped);
    }

    // Killed at moments spread over the whole refresh: each time one guide or the other, whole.
    void killedAtAnyMoment()
    {
        QElapsedTimer timer;
        timer.start();
        runChild(copyOfSnapshot(u"timing.sqlite"_s), {}, 0);
        const int duration = int(timer.elapsed());
        std::mt19937 random(20261215);
        QStringList seen;
        for (int i = 0; i < 8; ++i) {
            const int at = int(random() % quint32(qMax(1, duration)));
            const QString path = copyOfSnapshot(u"random.sqlite"_s);
            runChild(path, {}, 0, at);
            const QString outcome = checkAfterRestart(path);
            QVERIFY2(outcome == u"old"_s || outcome == u"new"_s, qPrintable(u"killed at %1 ms: "_s.arg(at) + outcome));
            seen << outcome;
        }
        qInfo() << "guides after the kills:" << seen;
    }
};

int main(int argc, char **argv)
{
    db::cacheLocalTimeZone();
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    if (qEnvironmentVariableIsSet("QM_GUIDE_KILL_FILE"))
        return runChild();
    TestGuideKill test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_guide_kill.moc"
