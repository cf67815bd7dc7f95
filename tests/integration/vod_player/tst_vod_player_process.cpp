// The watch progress survives the end of the process: a player killed with SIGKILL keeps the
// fraction of its last 10 s tick (and reopening resumes there), and a player open when the
// application quits writes its final progress before the catalogue closes. The player runs in
// a child process (vod_player_child) on the test movie and the test's catalogue file.
#include "vod_player_fixture.h"
#include "multi_test.h"

#include <QProcess>
#include <QtTest>

using namespace vodtest;

namespace {

struct Write {
    double fraction = 0;
    qint64 rows = 0;
    qint64 atSeconds = 0;
};

std::optional<Write> parseWrite(const QByteArray &line)
{
    const QList<QByteArray> parts = line.trimmed().split(' ');
    if (parts.size() != 4 || parts.at(0) != "WRITE")
        return std::nullopt;
    return Write{parts.at(1).toDouble(), parts.at(2).toLongLong(), parts.at(3).toLongLong()};
}

} // namespace

class TestVodPlayerProcess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(playertest::sharedMovie(&error), qPrintable(error));
    }

    void aKilledPlayerKeepsItsLastTickAndReopensThere()
    {
        VodFixture f;
        QVERIFY(f.start());
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(VOD_PLAYER_CHILD),
                    {f.dir.filePath(QStringLiteral("catalogue.sqlite")), f.movieUrl(), kMovieId});
        QVERIFY(child.waitForStarted(10000));
        QList<Write> writes;
        QElapsedTimer timer;
        timer.start();
        // The provider serves from this thread: the loop runs while the child plays.
        while (writes.size() < 2 && timer.elapsed() < 40000) {
            pump(50);
            while (child.canReadLine())
                if (const auto w = parseWrite(child.readLine()))
                    writes << *w;
        }
        QCOMPARE(writes.size(), 2);
        QCOMPARE(writes.at(1).rows, qint64(1));
        // 3 s after the second tick, without any warning.
        pump(3000);
        child.kill();
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 10000);
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const auto [fraction, at] = f.progressOf(QStringLiteral("vods"), kMovieId);
        QVERIFY2(std::abs(fraction - writes.at(1).fraction) <= 1.0 / 60, qPrintable(QString::number(fraction)));
        QVERIFY2(fraction >= 15.0 / 60, qPrintable(QString::number(fraction))); // two ticks of play
        QVERIFY(std::abs(at.toSecsSinceEpoch() - writes.at(1).atSeconds) <= 1);

        // Opened again: it resumes there.
        Screen s(f, VodFixture::movieArguments(f.movieUrl()), f.dependencies());
        QVERIFY(s.waitPlaying());
        const qint64 expected = VodWatchProgress::resumeSeconds(60000, fraction) * 1000;
        QTRY_VERIFY_WITH_TIMEOUT(s.position() >= expected - 500, 10000);
        QVERIFY2(s.position() < expected + 3000, qPrintable(QStringLiteral("%1 vs %2").arg(s.position()).arg(expected)));
    }

    void quittingWritesTheFinalProgressBeforeTheCatalogueCloses()
    {
        VodFixture f;
        QVERIFY(f.start());
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Quit before the first tick: only the quit can write.
        child.start(QStringLiteral(VOD_PLAYER_CHILD), {f.dir.filePath(QStringLiteral("catalogue.sqlite")), f.movieUrl(),
                                                       kMovieId, QStringLiteral("--quit-after"), QStringLiteral("6000")});
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 40000);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
        qint64 position = -1;
        for (const QByteArray &line : lines) {
            QVERIFY2(!line.startsWith("WRITE"), line.constData()); // no tick came
            if (line.startsWith("QUIT "))
                position = line.mid(5).toLongLong();
        }
        QVERIFY2(position >= 2000, qPrintable(QString::number(position)));
        const auto [fraction, at] = f.progressOf(QStringLiteral("vods"), kMovieId);
        QCOMPARE(fraction, double(position / 1000) / 60.0);
        QVERIFY(at.isValid());
    }
};

QM_TEST_CLASS(TestVodPlayerProcess)
#include "tst_vod_player_process.moc"
