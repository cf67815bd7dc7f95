// Run notices against the fake vendor service (TLS, trusted through the test's CA).
#include "core/network/http_client.h"
#include "core/preferences/preferences_store.h"
#include "core/services/activation/activation_service.h"
#include "core/services/activation/vendor_service.h"

#include "await_task.h"
#include "vendor_fixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSysInfo>
#include <QtTest>

#include "multi_test.h"

// Checks that ActivationService reports the start and end of a run as small GET requests, and
// keeps a flag in the preferences that tells whether a run is open. Tests call notifyStart() or
// notifyEnd(), then compare the recorded actions in order with the flag in memory and in the
// store. The flag follows the call and not the reply, so failed, slow or skipped notices must
// still change it. Client and preferences are made before the service that uses them and released
// after it. The last tests cover the base address lookup and the user agent text.
class TestRunNotices : public QObject {
    Q_OBJECT

    VendorFixture m_fixture;
    std::unique_ptr<HttpClient> m_client;
    std::unique_ptr<PreferencesStore> m_preferences;
    std::unique_ptr<ActivationService> m_service;
    QTemporaryDir m_prefsDir;

    QList<fake::RecordedRequest> notices() const { return m_fixture.provider->requests(QStringLiteral("/activation.php")); }
    // Keeps the order in which the server recorded the requests, so comparing the list also checks
    // that an end came before a start.
    QStringList actions() const
    {
        QStringList result;
        for (const auto &request : notices())
            result << request.queryValue(QStringLiteral("action"));
        return result;
    }
    std::optional<bool> storedFlag() const { return m_preferences->getBool(ActivationService::kSessionOpenKey); }

    // Replaces the current service. The fixed version and system name make the user agent
    // predictable on any machine: "Quillmere/9.9.9 (linux; TestOS 12)".
    void makeService(QUrl base)
    {
        m_service = std::make_unique<ActivationService>(m_client.get(), m_preferences.get());
        m_service->setBaseUrlResolver([base] { return base; });
        m_service->setVersionSources([] { return QStringLiteral("9.9.9"); }, [] { return QStringLiteral("TestOS 12"); });
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_fixture.start(&error), qPrintable(error));
    }

    // The preferences file lives in one temporary directory for the whole class, so the flag of an
    // earlier test is removed before the new service is made.
    void init()
    {
        m_fixture.provider->clearRequests();
        m_fixture.provider->clearFaults();
        m_client = std::make_unique<HttpClient>();
        m_fixture.trust(*m_client);
        m_preferences = std::make_unique<PreferencesStore>(m_prefsDir.filePath(QStringLiteral("prefs.json")));
        m_preferences->remove(ActivationService::kSessionOpenKey);
        makeService(m_fixture.provider->tlsBaseUrl());
    }

    void cleanup()
    {
        // Notices still out finish before their client goes.
        QTRY_COMPARE_WITH_TIMEOUT(m_client->activeRequestCount(), 0, 10000);
        QTest::qWait(1);
        m_service.reset();
        m_preferences.reset();
        m_client.reset();
    }

    // A stored true stands for a run that never reported its end. The flag is set after init() has
    // already built the service, so notifyStart() must read it when called.
    void runLeftOpenIsClosedFirst()
    {
        m_preferences->setBool(ActivationService::kSessionOpenKey, true);
        QVERIFY(awaitTask(m_service->notifyStart()).ok());
        QCOMPARE(actions(), QStringList({QStringLiteral("end"), QStringLiteral("start")}));
        for (const auto &request : notices()) {
            QCOMPARE(request.method, QByteArray("GET"));
            QVERIFY(request.tls);
            // The whole query is compared, so no further parameter may be sent along.
            QVERIFY(request.rawQuery == "action=end" || request.rawQuery == "action=start");
            QCOMPARE(request.header("User-Agent"), QByteArray("Quillmere/9.9.9 (linux; TestOS 12)"));
            QVERIFY(request.body.isEmpty());
        }
        QVERIFY(m_service->isRunOpen());
        QCOMPARE(storedFlag(), std::optional<bool>(true));
    }

    // Both flags must be false right after notifyEnd(), before its reply is awaited. The spy is
    // created after the first start, so its count covers the end notices alone, and the second
    // notifyEnd() must not add to it.
    void pauseAndResumeSendOneEndThenOneStart()
    {
        QVERIFY(awaitTask(m_service->notifyStart()).ok());
        QCOMPARE(actions(), QStringList({QStringLiteral("start")}));
        QCOMPARE(storedFlag(), std::optional<bool>(true));

        QSignalSpy finished(m_service.get(), &ActivationService::noticeFinished);
        m_service->notifyEnd();
        QVERIFY(!m_service->isRunOpen());
        QCOMPARE(storedFlag(), std::optional<bool>(false));
        m_service->notifyEnd(); // already closed: nothing
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(actions(), QStringList({QStringLiteral("start"), QStringLiteral("end")}));

        QVERIFY(awaitTask(m_service->notifyStart()).ok());
        QCOMPARE(actions(), QStringList({QStringLiteral("start"), QStringLiteral("end"), QStringLiteral("start")}));
    }

    void noNoticeWhileARunIsOpen()
    {
        QVERIFY(awaitTask(m_service->notifyStart()).ok());
        QVERIFY(awaitTask(m_service->notifyStart()).ok());
        // A request that should not exist cannot be waited for, so this gives a stray one time to
        // arrive.
        QTest::qWait(100);
        QCOMPARE(actions(), QStringList({QStringLiteral("start")}));
    }

    // The flag records that the run was opened, not that the vendor heard of it. The failure shows
    // just in the second argument of noticeFinished, which is false.
    void failedNoticeStillFlipsTheFlag()
    {
        fake::Fault fault;
        fault.path = QStringLiteral("/activation.php");
        fault.kind = fake::FaultKind::Status;
        fault.status = 500;
        m_fixture.provider->addFault(fault);
        QSignalSpy finished(m_service.get(), &ActivationService::noticeFinished);
        QVERIFY(awaitTask(m_service->notifyStart()).ok());
        QVERIFY(m_service->isRunOpen());
        QCOMPARE(storedFlag(), std::optional<bool>(true));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(1).toBool(), false);

        // Unreachable service: the same, only log lines.
        cleanup();
        init();
        makeService(VendorFixture::closedPortUrl(QStringLiteral("https")));
        QVERIFY(awaitTask(m_service->notifyStart()).ok());
        QVERIFY(m_service->isRunOpen());
        QCOMPARE(storedFlag(), std::optional<bool>(true));
        m_service->notifyEnd();
        QCOMPARE(storedFlag(), std::optional<bool>(false));
    }

    // With replies held for 1500 ms, returning within 200 ms shows that neither call waits for the
    // network. The run must already count as open while the first notice is still out.
    void nothingBlocks()
    {
        fake::Fault slow;
        slow.path = QStringLiteral("/activation.php");
        slow.delayMs = 1500;
        m_fixture.provider->addFault(slow);
        QSignalSpy finished(m_service.get(), &ActivationService::noticeFinished);

        QElapsedTimer timer;
        timer.start();
        QCoro::Task<void> start = m_service->notifyStart();
        QVERIFY2(timer.elapsed() < 200, "notifyStart must return before the reply");
        QVERIFY(m_service->isRunOpen());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
        // The task can be moved but not copied, so it is handed over to awaitTask().
        QVERIFY(awaitTask(std::move(start)).ok());

        timer.restart();
        m_service->notifyEnd();
        QVERIFY2(timer.elapsed() < 200, "notifyEnd must return at once");
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 5000);
    }

    // Without an address nothing is sent, yet noticeFinished still comes once for the start and
    // once for the end, so the count is 2 while the request list stays empty.
    void notConfiguredSkipsSilently()
    {
        makeService(QUrl());
        QSignalSpy finished(m_service.get(), &ActivationService::noticeFinished);
        QVERIFY(awaitTask(m_service->notifyStart()).ok());
        QVERIFY(m_service->isRunOpen());
        QCOMPARE(storedFlag(), std::optional<bool>(true));
        m_service->notifyEnd();
        QTRY_COMPARE(finished.count(), 2);
        QVERIFY(notices().isEmpty());
        QVERIFY(m_fixture.provider->requests().isEmpty());
    }

    void baseAddressFromPreferenceAndEnvironment()
    {
        // Removes a value inherited from the shell, which would hide the preference. It is removed
        // again further down, since the environment is shared by the whole process.
        qunsetenv(VendorService::kBaseUrlEnv);
        QCOMPARE(VendorService::baseUrl(m_preferences.get()), QUrl());
        m_preferences->setString(VendorService::kBaseUrlKey, QStringLiteral("https://vendor.example"));
        QCOMPARE(VendorService::baseUrl(m_preferences.get()), QUrl(QStringLiteral("https://vendor.example")));
        // The environment wins, also when empty.
        qputenv(VendorService::kBaseUrlEnv, "https://other.example:8443");
        QCOMPARE(VendorService::baseUrl(m_preferences.get()), QUrl(QStringLiteral("https://other.example:8443")));
        // A variable that is set but empty switches the address off, although the preference still
        // holds a valid one.
        qputenv(VendorService::kBaseUrlEnv, "");
        QCOMPARE(VendorService::baseUrl(m_preferences.get()), QUrl());
        qunsetenv(VendorService::kBaseUrlEnv);
        // Plain http only on loopback.
        m_preferences->setString(VendorService::kBaseUrlKey, QStringLiteral("http://vendor.example"));
        QCOMPARE(VendorService::baseUrl(m_preferences.get()), QUrl());
        m_preferences->setString(VendorService::kBaseUrlKey, QStringLiteral("http://127.0.0.1:8080"));
        QCOMPARE(VendorService::baseUrl(m_preferences.get()), QUrl(QStringLiteral("http://127.0.0.1:8080")));
        // The scheme is accepted whatever its case.
        m_preferences->setString(VendorService::kBaseUrlKey, QStringLiteral("HTTPS://Vendor.Example"));
        QVERIFY(!VendorService::baseUrl(m_preferences.get()).isEmpty());
        // A number stored under the key is treated as no address.
        m_preferences->setInt(VendorService::kBaseUrlKey, 3);
        QCOMPARE(VendorService::baseUrl(m_preferences.get()), QUrl());

        // The base path is kept and its closing slash is not doubled: "/base/" and
        // "activation.php" give "/base/activation.php".
        QCOMPARE(VendorService::endpoint(QUrl(QStringLiteral("https://v.example/base/")), QStringLiteral("activation.php")),
                 QUrl(QStringLiteral("https://v.example/base/activation.php")));
    }

    // Uses its own service because makeService() replaces the version sources. An empty version
    // falls back to 1.0.0 and keeps the system name. An empty system name replaces the whole text,
    // so even the known version 2.0 is not shown.
    void userAgentText()
    {
        ActivationService service(m_client.get(), m_preferences.get());
        QCOMPARE(service.userAgent(),
                 QStringLiteral("Quillmere/%1 (linux; %2)").arg(QStringLiteral(QUILLMERE_VERSION), QSysInfo::prettyProductName()));
        service.setVersionSources([] { return QString(); }, [] { return QStringLiteral("Debian 12"); });
        QCOMPARE(service.userAgent(), QStringLiteral("Quillmere/1.0.0 (linux; Debian 12)"));
        service.setVersionSources([] { return QStringLiteral("2.0"); }, [] { return QString(); });
        QCOMPARE(service.userAgent(), QStringLiteral("Quillmere/1.0.0 (Unknown)"));
    }
};

QM_TEST_CLASS(TestRunNotices)
#include "tst_run_notices.moc"
