// The connection and stream diagnosis against the fake provider with real name resolution and
// real TCP, in a private network namespace (see support_fixture.h).
#include "support_fixture.h"

#include "core/logging/redaction.h"

#include <QDir>
#include <QFile>

#include "multi_test.h"

using namespace SupportTest;
using S = DiagnosisStatus;

namespace {

QString allTexts(const DiagnosisSteps &steps)
{
    QString text;
    for (const DiagnosisStep &s : steps)
        text += s.resultMessage.value_or(QString()) + u'\n' + s.technicalDetails.value_or(QString()) + u'\n';
    return text;
}

QString describe(const DiagnosisSteps &steps)
{
    QStringList lines;
    for (const DiagnosisStep &s : steps)
        lines << s.id + u' ' + diagnosisStatusName(s.status) + QStringLiteral(": ") + s.resultMessage.value_or(QString())
                     + QStringLiteral(" | ") + s.technicalDetails.value_or(QString()).left(200);
    return lines.join(u'\n');
}

} // namespace

class TestDiagnosis : public QObject {
    Q_OBJECT

    SupportFixture f;
    DiagnosisService &service() { return DiagnosisService::instance(); }

    DiagnosisSteps connection(const ConnectionTarget &target, DiagnosisSettings settings = SupportFixture::online())
    {
        return SupportFixture::run(service().diagnoseConnection(target, settings));
    }
    DiagnosisSteps stream(const QString &url, DiagnosisSettings settings = SupportFixture::online())
    {
        return SupportFixture::run(service().diagnoseStream(url, settings));
    }

private slots:
    void init() { f.start(); }
    void cleanup() { f.stop(); }

    void stepListsAreWholeAndNew()
    {
        std::unique_ptr<DiagnosisRun> run(service().diagnoseConnection(f.xtream(), SupportFixture::online()));
        QList<DiagnosisSteps> lists{run->steps()};
        connect(run.get(), &DiagnosisRun::stepsChanged, this, [&] { lists << run->steps(); });
        QTRY_VERIFY_WITH_TIMEOUT(run->isFinished(), 30000);
        QCOMPARE(lists.first().size(), 6);
        for (const DiagnosisStep &s : lists.first())
            QCOMPARE(s.status, S::Pending);
        // Each step in progress once, then its outcome once.
        QCOMPARE(lists.size(), 1 + 2 * 6);
        for (const DiagnosisSteps &list : std::as_const(lists))
            QCOMPARE(list.size(), 6);
        QCOMPARE(SupportFixture::step(lists.last(), QStringLiteral("internet")).resultMessage,
                 std::optional<QString>(QStringLiteral("Device is online")));
    }

    void accountHealth_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("daysLeft"); // -1: no expiry
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("max");
        QTest::addColumn<bool>("trial");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("message");
        QTest::newRow("three warnings") << QStringLiteral("Active") << 3 << 1 << 1 << true << int(S::Warning)
                                        << QStringLiteral("Expiring soon (3 days).\nMax connections reached (1/1). "
                                                          "Disconnect other devices.\nTrial Account.");
        QTest::newRow("not active, expiring") << QStringLiteral("Disabled") << 3 << 0 << 2 << false << int(S::Failure)
                                              << QStringLiteral("Account is NOT Active.\nExpiring soon (3 days).");
        QTest::newRow("healthy") << QStringLiteral("Active") << -1 << 0 << 2 << false << int(S::Success)
                                 << QStringLiteral("Account Status: Active. Connections: 0/2. ");
    }
    void accountHealth()
    {
        QFETCH(QString, status);
        QFETCH(int, daysLeft);
        QFETCH(int, active);
        QFETCH(int, max);
        QFETCH(bool, trial);
        QFETCH(int, outcome);
        QFETCH(QString, message);
        f.setAccount(status, daysLeft < 0 ? std::nullopt : std::optional<qint64>(daysLeft), active, max, trial);
        const DiagnosisSteps steps = connection(f.xtream());
        const DiagnosisStep &health = SupportFixture::step(steps, QStringLiteral("account_health"));
        QVERIFY2(health.status == S(outcome), qPrintable(describe(steps)));
        QCOMPARE(health.resultMessage.value_or(QString()), message);
        // The server's reply, without the password.
        QVERIFY(health.technicalDetails->startsWith(QStringLiteral("Server Response:\n{\n  \"server_info\"")));
        QVERIFY(!health.technicalDetails->contains(QStringLiteral("\"password\"")));
        QCOMPARE(SupportFixture::step(steps, QStringLiteral("auth")).resultMessage,
                 std::optional<QString>(QStringLiteral("Login successful.")));
    }

    void rejectedLoginFailsAndEnds()
    {
        f.setAccount(QString(), std::nullopt, 0, 1, false, 0);
        const DiagnosisSteps steps = connection(f.xtream());
        const DiagnosisStep &auth = SupportFixture::step(steps, QStringLiteral("auth"));
        QCOMPARE(auth.status, S::Failure);
        QCOMPARE(auth.resultMessage, std::optional<QString>(QStringLiteral("Authentication failed. Check Username/Password.")));
        QCOMPARE(SupportFixture::step(steps, QStringLiteral("account_health")).status, S::Pending);
        // A refused request (401) is the same failure.
        ConnectionTarget wrong = f.xtream();
        wrong.password = QStringLiteral("wrong");
        const DiagnosisSteps refused = connection(wrong);
        QCOMPARE(SupportFixture::step(refused, QStringLiteral("auth")).status, S::Failure);
        QVERIFY(SupportFixture::step(refused, QStringLiteral("auth")).technicalDetails->contains(QStringLiteral("401")));
    }

    void htmlAnswers()
    {
        // A web panel that names Xtream: a warning, and the account steps still run.
        fake::Fault panel;
        panel.path = QStringLiteral("/player_api.php");
        panel.action = QStringLiteral("-");
        panel.kind = fake::FaultKind::HtmlPage;
        panel.body = "<html><head><title>XC Panel</title></head><body>Xtream Codes panel</body></html>";
        panel.times = 1;
        f.provider->addFault(panel);
        f.setAccount(QStringLiteral("Active"), std::nullopt, 0, 2, false);
        DiagnosisSteps steps = connection(f.xtream());
        QCOMPARE(SupportFixture::step(steps, QStringLiteral("protocol")).status, S::Warning);
        QCOMPARE(SupportFixture::step(steps, QStringLiteral("protocol")).resultMessage,
                 std::optional<QString>(QStringLiteral("Server returned HTML. This might be a web panel, not the API.")));
        QCOMPARE(SupportFixture::step(steps, QStringLiteral("account_health")).status, S::Success);

        // Any other page ends the run with its title.
        fake::Fault page = panel;
        page.body = "<html><head><title>Router Login</title></head><body>Welcome</body></html>";
        f.provider->addFault(page);
        steps = connection(f.xtream());
        const DiagnosisStep &protocol = SupportFixture::step(steps, QStringLiteral("protocol"));
        QCOMPARE(protocol.status, S::Failure);
        QCOMPARE(protocol.resultMessage,
                 std::optional<QString>(QStringLiteral("Server returned a web page instead of API/Playlist. Check URL.")));
        QVERIFY(protocol.technicalDetails->startsWith(QStringLiteral("Content-Type: text/html")));
        QVERIFY(protocol.technicalDetails->contains(QStringLiteral("Page Title: Router Login\n")));
        QVERIFY(protocol.technicalDetails->contains(QStringLiteral("Response Preview:\n<html>")));
        QCOMPARE(SupportFixture::step(steps, QStringLiteral("auth")).status, S::Pending);
    }

    void aPanelPathIsProbedAtThePlayerApi()
    {
        f.setAccount(QStringLiteral("Active"), std::nullopt, 0, 2, false);
        f.provider->clearRequests();
        const DiagnosisSteps steps = connection(f.xtream(f.base() + QStringLiteral("/panel/login.php?x=1")));
        QCOMPARE(SupportFixture::step(steps, QStringLiteral("protocol")).status, S::Success);
        const auto requests = f.provider->requests();
        QVERIFY(!requests.isEmpty());
        QCOMPARE(requests.first().path, QStringLiteral("/player_api.php"));
        QVERIFY(requests.first().rawQuery.isEmpty());
    }

    void playlists()
    {
        QFile good(f.dir.filePath(QStringLiteral("good.m3u")));
        QVERIFY(good.open(QIODevice::WriteOnly));
        good.write("#EXTM3U\n#EXTINF:-1,One\nhttp://tv.example/1.ts\n");
        good.close();
        QFile bare(f.dir.filePath(QStringLiteral("bare.m3u")));
        QVERIFY(bare.open(QIODevice::WriteOnly));
        bare.write("#EXTINF:-1,One\nhttp://tv.example/1.ts\n");
        bare.close();
        f.provider->addFile(QStringLiteral("/good.m3u"), good.fileName());
        f.provider->addFile(QStringLiteral("/bare.m3u"), bare.fileName());

        f.provider->clearRequests();
        DiagnosisSteps steps = connection(f.playlist(f.base() + QStringLiteral("/good.m3u")));
        const DiagnosisStep &format = SupportFixture::step(steps, QStringLiteral("playlist_format"));
        QCOMPARE(format.status, S::Success);
        QCOMPARE(format.resultMessage, std::optional<QString>(QStringLiteral("Valid M3U header found.")));
        QCOMPARE(f.provider->requests(QStringLiteral("/good.m3u")).last().header("Range"), QByteArray("bytes=0-1024"));

        steps = connection(f.playlist(f.base() + QStringLiteral("/bare.m3u")));
        QCOMPARE(SupportFixture::step(steps, QStringLiteral("playlist_format")).status, S::Warning);
        QCOMPARE(SupportFixture::step(steps, QStringLiteral("playlist_format")).resultMessage,
                 std::optional<QString>(QStringLiteral("Standard #EXTM3U header missing, but file is accessible.")));

        steps = connection(f.playlist(f.base() + QStringLiteral("/missing.m3u")));
        QCOMPARE(SupportFixture::step(steps, QStringLiteral("playlist_format")).status, S::Failure);
        QCOMPARE(SupportFixture::step(steps, QStringLiteral("playlist_format")).resultMessage,
                 std::optional<QString>(QStringLiteral("Failed to access playlist file (Status: 404).")));
    }

    void streams()
    {
        const QString url = f.streamUrl(1);
        DiagnosisSteps steps = stream(url);
        const DiagnosisStep &status = SupportFixture::step(steps, QStringLiteral("stream_status"));
        QCOMPARE(status.status, S::Success);
        QCOMPARE(status.resultMessage, std::optional<QString>(QStringLiteral("Stream is available (HTTP 200). Type: video/mp2t")));
        QCOMPARE(f.provider->lastRequest()->method, QByteArray("HEAD"));

        // No HEAD on the server: a ranged GET decides.
        fake::Fault noHead;
        noHead.method = "HEAD";
        noHead.kind = fake::FaultKind::Status;
        noHead.status = 405;
        f.provider->addFault(noHead);
        f.provider->clearRequests();
        steps = stream(url);
        QCOMPARE(SupportFixture::step(steps, QStringLiteral("stream_status")).resultMessage,
                 std::optional<QString>(QStringLiteral("Stream is accessible (HTTP 206).")));
        const auto requests = f.provider->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(1).method, QByteArray("GET"));
        QCOMPARE(requests.at(1).header("Range"), QByteArray("bytes=0-1024"));
        f.provider->clearFaults();

        // Not found: the address without its credentials.
        steps = stream(f.base() + QStringLiteral("/live/") + f.provider->username() + u'/' + f.provider->password()
                       + QStringLiteral("/abc.ts"));
        const DiagnosisStep &missing = SupportFixture::step(steps, QStringLiteral("stream_status"));
        QCOMPARE(missing.status, S::Failure);
        QCOMPARE(missing.resultMessage, std::optional<QString>(QStringLiteral("Stream returned error 404")));
        QCOMPARE(missing.technicalDetails,
                 std::optional<QString>(QStringLiteral("Status: 404 Not Found\nURL: http://127.0.0.1:%1").arg(f.provider->port())));
    }

    // A file is checked as a file, never through the internet: that it is there, that it can
    // be read, that the player can make sense of it; the first failure ends the run.
    void filesAreCheckedAsFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("failingStep");
        QTest::addColumn<QString>("message");
        QTest::newRow("gone") << "gone" << "file"
                              << "The file is not there. It may have been moved or deleted, or its drive is not connected.";
        QTest::newRow("folder") << "folder" << "file" << "The address names a folder, not a file.";
        QTest::newRow("empty") << "empty" << "read" << "The file is empty.";
        QTest::newRow("random bytes") << "random" << "format"
                                      << "The player cannot make sense of this file: it may not be a video, or it may be "
                                         "damaged.";
        QTest::newRow("random bytes, file URL") << "random url" << "format"
                                                << "The player cannot make sense of this file: it may not be a video, or "
                                                   "it may be damaged.";
    }
    void filesAreCheckedAsFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, failingStep);
        QFETCH(QString, message);
        QString address = f.dir.filePath(QStringLiteral("film %1.mp4").arg(kind)); // a blank in the name
        if (kind == u"folder") {
            QVERIFY(QDir().mkpath(address));
        } else if (kind != u"gone") {
            QFile file(address);
            QVERIFY(file.open(QIODevice::WriteOnly));
            for (int i = 0; kind.startsWith(u"random") && i < 100000; ++i)
                file.putChar(char((i * 7919 + 13) % 251));
        }
        if (kind.endsWith(u"url"))
            address = QUrl::fromLocalFile(address).toString();
        QVERIFY(DiagnosisService::isFileAddress(address));
        // Offline: a file needs no internet.
        DiagnosisSettings offline = SupportFixture::online();
        offline.internetHost = QStringLiteral("nosuchhost.invalid");
        offline.resolverAddress = QStringLiteral("192.0.2.1");
        QElapsedTimer timer;
        timer.start();
        const DiagnosisSteps steps = stream(address, offline);
        QVERIFY(timer.elapsed() < 5000);
        QStringList ids;
        for (const DiagnosisStep &step : steps)
            ids << step.id;
        QCOMPARE(ids, (QStringList{"file", "read", "format"}));
        const DiagnosisStep &failing = SupportFixture::step(steps, failingStep);
        QVERIFY2(failing.status == S::Failure, qPrintable(describe(steps)));
        QCOMPARE(failing.resultMessage.value_or(QString()), message);
        bool after = false;
        for (const DiagnosisStep &step : steps) {
            if (after)
                QCOMPARE(step.status, S::Pending);
            else if (step.id != failingStep)
                QCOMPARE(step.status, S::Success);
            after = after || step.id == failingStep;
        }
    }

    // A file served by a saved location's own server: that server is checked, not the
    // internet; a server of another protocol than HTTP gets no HTTP request.
    void shareServersAreCheckedWithoutTheInternet()
    {
        DiagnosisSettings offline = SupportFixture::online();
        offline.internetHost = QStringLiteral("nosuchhost.invalid");
        offline.resolverAddress = QStringLiteral("192.0.2.1");
        const QString movie = f.base() + QStringLiteral("/media/a.ts");
        f.provider->addFile(QStringLiteral("/media/a.ts"), QStringLiteral(QUILLMERE_SOURCE_DIR "/README.md"));
        DiagnosisSteps steps =
            SupportFixture::run(service().diagnoseStream(movie, offline, nullptr, StreamOrigin::Share));
        QStringList ids;
        for (const DiagnosisStep &step : steps)
            ids << step.id;
        QCOMPARE(ids, (QStringList{"dns", "reachability", "stream_status"}));
        QVERIFY2(SupportFixture::step(steps, QStringLiteral("stream_status")).status == S::Success, qPrintable(describe(steps)));

        // An FTP server that is down: its port (21 unless named) is tried, its password never shown.
        const quint16 port = closedPort();
        steps = SupportFixture::run(service().diagnoseStream(
            QStringLiteral("ftp://reader:S3cretPw@127.0.0.1:%1/films/a.mp4").arg(port), offline, nullptr, StreamOrigin::Share));
        ids.clear();
        for (const DiagnosisStep &step : steps)
            ids << step.id;
        QCOMPARE(ids, (QStringList{"dns", "reachability"}));
        const DiagnosisStep &reach = SupportFixture::step(steps, QStringLiteral("reachability"));
        QCOMPARE(reach.status, S::Failure);
        QVERIFY(reach.technicalDetails->startsWith(QStringLiteral("Connection failed to 127.0.0.1:%1\n").arg(port)));
        QVERIFY(!allTexts(steps).contains(QStringLiteral("S3cretPw")));

        // A provider's stored address whose user name and password could not be filled in.
        steps = stream(f.base() + QStringLiteral("/live/{user}/{password}/9.ts"));
        QCOMPARE(SupportFixture::step(steps, QStringLiteral("internet")).status, S::Success);
        QCOMPARE(SupportFixture::step(steps, QStringLiteral("dns")).status, S::Failure);
        QCOMPARE(SupportFixture::step(steps, QStringLiteral("dns")).resultMessage,
                 std::optional<QString>(QStringLiteral("The account's user name and password are not available for this stream.")));
    }

    void namesAndPorts()
    {
        // An unknown name fails at the lookup, at once.
        DiagnosisSteps steps = connection(f.xtream(QStringLiteral("http://nosuchhost.invalid")));
        const DiagnosisStep &dns = SupportFixture::step(steps, QStringLiteral("dns"));
        QCOMPARE(dns.status, S::Failure);
        QCOMPARE(dns.resultMessage, std::optional<QString>(QStringLiteral("Could not find server. Check URL or DNS.")));
        QVERIFY2(dns.technicalDetails->startsWith(QStringLiteral("DNS Lookup failed for nosuchhost.invalid: ")),
                 qPrintable(*dns.technicalDetails));

        // The test host names ::1 first (nothing listens there) and 127.0.0.1: it passes.
        f.setAccount(QStringLiteral("Active"), std::nullopt, 0, 2, false);
        steps = connection(f.xtream(f.hostBase()));
        QCOMPARE(SupportFixture::step(steps, QStringLiteral("dns")).resultMessage,
                 std::optional<QString>(QStringLiteral("Server found at ::1")));
        QVERIFY2(SupportFixture::step(steps, QStringLiteral("reachability")).status == S::Success, qPrintable(describe(steps)));
        QCOMPARE(SupportFixture::step(steps, QStringLiteral("reachability")).resultMessage,
                 std::optional<QString>(QStringLiteral("Server port %1 is open and reachable.").arg(f.provider->port())));

        // A closed port is refused at once.
        QElapsedTimer timer;
        timer.start();
        steps = connection(f.xtream(QStringLiteral("http://127.0.0.1:%1").arg(closedPort())));
        QVERIFY(timer.elapsed() < 2000);
        const DiagnosisStep &refused = SupportFixture::step(steps, QStringLiteral("reachability"));
        QCOMPARE(refused.status, S::Failure);
        QCOMPARE(refused.resultMessage,
                 std::optional<QString>(QStringLiteral("Server refused connection. It might be down or blocked by your ISP.")));
        QVERIFY(refused.technicalDetails->startsWith(QStringLiteral("Socket connection incorrect to 127.0.0.1:")));

        // An address that never answers gives up after 5 s.
        const QUrl silent = f.provider->unreachableUrl();
        std::unique_ptr<DiagnosisRun> run(service().diagnoseConnection(f.xtream(silent.toString()), SupportFixture::online()));
        QElapsedTimer reaching;
        qint64 waited = -1;
        connect(run.get(), &DiagnosisRun::stepsChanged, this, [&] {
            const S status = SupportFixture::step(run->steps(), QStringLiteral("reachability")).status;
            if (status == S::InProgress && !reaching.isValid())
                reaching.start();
            else if (status == S::Failure && waited < 0)
                waited = reaching.elapsed();
        });
        QTRY_VERIFY_WITH_TIMEOUT(run->isFinished(), 15000);
        QVERIFY2(waited >= 4500 && waited <= 5500, qPrintable(QString::number(waited)));

        // Without a scheme: http on port 80 (nothing there: refused).
        steps = connection(f.xtream(QStringLiteral("127.0.0.1")));
        QVERIFY(SupportFixture::step(steps, QStringLiteral("reachability")).technicalDetails->startsWith(
            QStringLiteral("Socket connection incorrect to 127.0.0.1:80\n")));
    }

    void internetStep()
    {
        // Online by the lookup.
        DiagnosisSteps steps = connection(f.xtream(), SupportFixture::online());
        QCOMPARE(SupportFixture::step(steps, QStringLiteral("internet")).status, S::Success);

        // The lookup fails, but the resolver's port answers: online.
        DiagnosisSettings byPort = SupportFixture::online();
        byPort.internetHost = QStringLiteral("nosuchhost.invalid");
        byPort.resolverPort = f.provider->port();
        steps = connection(f.xtream(), byPort);
        QCOMPARE(SupportFixture::step(steps, QStringLiteral("internet")).status, S::Success);

        // Offline: no name, and the numeric resolver does not answer (looking a number up would
        // always succeed; only a connection tells).
        DiagnosisSettings offline = byPort;
        offline.resolverAddress = QStringLiteral("192.0.2.1");
        offline.resolverPort = 53;
        QElapsedTimer timer;
        timer.start();
        steps = connection(f.xtream(), offline);
        QVERIFY(timer.elapsed() < 6500);
        const DiagnosisStep &internet = SupportFixture::step(steps, QStringLiteral("internet"));
        QCOMPARE(internet.status, S::Failure);
        QCOMPARE(internet.resultMessage, std::optional<QString>(QStringLiteral("No internet connection detected.")));
        QVERIFY(!internet.technicalDetails->isEmpty());
        QCOMPARE(SupportFixture::step(steps, QStringLiteral("dns")).status, S::Pending);
    }

    void noTextHoldsThePassword()
    {
        const QString password = QStringLiteral("p&ss#+/ w");
        f.provider->setCredentials(QStringLiteral("reviewer"), password);
        const QStringList forms{password, QString::fromLatin1(QUrl::toPercentEncoding(password)),
                                QString::fromLatin1(QUrl::toPercentEncoding(password, " ")).replace(u' ', u'+'),
                                QStringLiteral("p%26ss")};
        QList<DiagnosisSteps> runs;
        // A successful account, a rejected one, an HTML panel, a failing stream.
        f.setAccount(QStringLiteral("Disabled"), 2, 1, 1, true);
        runs << connection(f.xtream());
        ConnectionTarget wrong = f.xtream();
        wrong.username = QStringLiteral("someone");
        runs << connection(wrong);
        fake::Fault page;
        page.path = QStringLiteral("/player_api.php");
        page.kind = fake::FaultKind::HtmlPage;
        page.body = "<html><title>IPTV</title>" + password.toUtf8() + "</html>";
        f.provider->addFault(page);
        runs << connection(f.xtream());
        f.provider->clearFaults();
        const QString streamUrl = f.streamUrl(1);
        fake::Fault gone;
        gone.kind = fake::FaultKind::Status;
        gone.status = 403;
        f.provider->addFault(gone);
        runs << stream(streamUrl);
        f.provider->clearFaults();
        ConnectionTarget code = f.xtream(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        code.providerCode = QStringLiteral("ABCD-1234-EFGH");
        runs << connection(code);
        for (const DiagnosisSteps &steps : std::as_const(runs)) {
            const QString text = allTexts(steps);
            for (const QString &form : forms)
                QVERIFY2(!text.contains(form), qPrintable(text));
        }
        // The provider code is masked too.
        QVERIFY(allTexts(runs.last()).contains(QStringLiteral("Activation Code Used: ")));
        QVERIFY(!allTexts(runs.last()).contains(QStringLiteral("ABCD-1234-EFGH")));
    }

    void cancellingStopsTheRun()
    {
        // The protocol probe waits on a server that never answers; cancelling drops it and
        // nothing further reaches the provider.
        fake::Fault silence;
        silence.path = QStringLiteral("/player_api.php");
        silence.kind = fake::FaultKind::Silence;
        f.provider->addFault(silence);
        std::unique_ptr<DiagnosisRun> run(service().diagnoseConnection(f.xtream(), SupportFixture::online()));
        QTRY_VERIFY(SupportFixture::step(run->steps(), QStringLiteral("protocol")).status == S::InProgress);
        QTRY_COMPARE(f.provider->requests().size(), 1);
        QSignalSpy lists(run.get(), &DiagnosisRun::stepsChanged);
        run->cancel();
        QTest::qWait(1500);
        QCOMPARE(lists.count(), 0);
        QCOMPARE(f.provider->requests().size(), 1);
        QCOMPARE(service().client().activeRequestCount(), 0);
        QVERIFY(run->isCancelled());
    }
};

QM_TEST_CLASS(TestDiagnosis)
#include "tst_diagnosis.moc"
