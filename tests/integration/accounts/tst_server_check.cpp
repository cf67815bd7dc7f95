// The server address check against the fake provider's plain and TLS ports.
#include "core/network/http_client.h"
#include "core/services/connection/server_connection_service.h"

#include "await_task.h"
#include "vendor_fixture.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "multi_test.h"

namespace {
// Answers every request with a redirect to `location`.
class RedirectServer : public QTcpServer {
public:
    // Copied into each reply as it is written, so it can be set after listen() but must be set
    // before the first request arrives.
    QByteArray location;
    // Counts requests answered, not connections opened.
    int hits = 0;

    RedirectServer()
    {
        // The loop empties the queue of pending connections until nextPendingConnection() returns
        // null, so connections that queued up together are all served by one signal.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    ++hits;
                    // A zero length and "Connection: close" let the client finish the reply
                    // without waiting for a body.
                    socket->write("HTTP/1.1 301 Moved Permanently\r\nLocation: " + location
                                  + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    // Closes only after the bytes still queued have been written, so the reply is
                    // not cut short.
                    socket->disconnectFromHost();
                });
                // The server is the parent of its sockets and would keep them until its own end.
                // deleteLater() is needed because the socket itself is still emitting the signal.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
};
} // namespace

// Runs a real ServerConnectionService against loopback ports. The provider and its certificates
// live for the whole class, while init() gives every test a new service and an empty request log,
// so consents and request counts start from nothing.
class TestServerCheck : public QObject {
    Q_OBJECT

    VendorFixture m_fixture;
    // Consent is remembered per service object, so replacing the object stands for a new run of
    // the application.
    std::unique_ptr<ServerConnectionService> m_service;

    // Waits for the check and unwraps its result. A task that ended without a value aborts the
    // whole run, as there would be nothing to return.
    ServerConnectionResult check(const QString &address)
    {
        auto result = awaitTask(m_service->normalizeAndTestUrl(address));
        if (!result.ok())
            qFatal("normalizeAndTestUrl must never throw");
        return *result.value;
    }
    QString hostPort(const QUrl &url) const { return QStringLiteral("127.0.0.1:%1").arg(url.port()); }
    // Counts since the last clearRequests(). A TLS attempt on the plain port never becomes a
    // request, so it adds nothing here.
    int apiRequests() const { return m_fixture.provider->requests(QStringLiteral("/player_api.php")).size(); }

    void newService()
    {
        m_service = std::make_unique<ServerConnectionService>(std::chrono::milliseconds(1500), std::chrono::milliseconds(700));
        // Needed after each construction, because the CA is added to this service's client. It
        // reads the fixture's certificates, so initTestCase() must have succeeded first.
        m_fixture.trust(m_service->httpClient());
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_fixture.start(&error), qPrintable(error));
    }

    void init()
    {
        // The provider is shared, so requests or faults left by a test that stopped early would
        // otherwise reach the next one.
        m_fixture.provider->clearRequests();
        m_fixture.provider->clearFaults();
        newService();
    }

    void blankAddressIsRequired()
    {
        const auto result = check(QStringLiteral("   "));
        QVERIFY(!result.isSuccess());
        QCOMPARE(result.errorMessage(), std::optional<QString>(QStringLiteral("Server URL is required")));
        QCOMPARE(result.normalizedUrl(), QString());
    }

    void withoutSchemeHttpsIsTriedFirst()
    {
        const QString address = hostPort(m_fixture.provider->tlsBaseUrl());
        const auto result = check(QStringLiteral(" ") + address + QStringLiteral("/ "));
        QVERIFY(result.isSuccess());
        QCOMPARE(result.normalizedUrl(), QStringLiteral("https://") + address);
        QCOMPARE(result.errorMessage(), std::optional<QString>());
        const auto requests = m_fixture.provider->requests(QStringLiteral("/player_api.php"));
        // One TLS request in total: once HTTPS answers, plain HTTP is not tried.
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests.first().tls);
    }

    void plainHttpOnlyAfterConsent()
    {
        const QString address = hostPort(m_fixture.provider->baseUrl());
        // HTTPS to the plain port fails; no consent: ask, without a plain request.
        auto result = check(address);
        QVERIFY(!result.isSuccess());
        QVERIFY(result.needsHttpConsent());
        // The unsuccessful result still carries the http address, which is what the caller passes
        // on once the user agrees.
        QCOMPARE(result.normalizedUrl(), QStringLiteral("http://") + address);
        QCOMPARE(apiRequests(), 0);
        // Consent is looked up by host alone, without the port.
        QVERIFY(!m_service->hasHttpConsent(QStringLiteral("127.0.0.1")));

        // No grantHttpConsent() call comes first: this attempt records the consent itself.
        result = *awaitTask(m_service->attemptHttpWithConsent(result.normalizedUrl())).value;
        QVERIFY(result.isSuccess());
        QCOMPARE(result.normalizedUrl(), QStringLiteral("http://") + address);
        QVERIFY(m_service->hasHttpConsent(QStringLiteral("127.0.0.1")));
        QCOMPARE(apiRequests(), 1);

        // Later checks of the host try HTTPS, then plain HTTP without asking.
        result = check(address);
        QVERIFY(result.isSuccess());
        QCOMPARE(result.normalizedUrl(), QStringLiteral("http://") + address);
        // One request from the consented attempt and one from this check; the failed HTTPS try
        // before it is not counted.
        QCOMPARE(apiRequests(), 2);

        // A new run asks again.
        newService();
        QVERIFY(check(address).needsHttpConsent());
    }

    void consentedHostThatDoesNotAnswer()
    {
        const QUrl closed = VendorFixture::closedPortUrl(QStringLiteral("http"));
        // Consent given in advance turns the outcome from a question into an error. The two entry
        // points word that error differently.
        m_service->grantHttpConsent(QStringLiteral("127.0.0.1"));
        auto result = check(hostPort(closed));
        QCOMPARE(result.errorMessage(), std::optional<QString>(QStringLiteral("Could not connect to server via HTTP.")));
        result = *awaitTask(m_service->attemptHttpWithConsent(closed.toString())).value;
        QCOMPARE(result.errorMessage(), std::optional<QString>(QStringLiteral("Could not connect to server. Please check the URL.")));
    }

    void schemesIgnoreLetterCase()
    {
        // Plain http typed by the user: accepted as typed, no request.
        auto result = check(QStringLiteral("HTTP://tv.example:8080/"));
        QVERIFY(result.isSuccess());
        // Only the slash goes; the scheme keeps the letters the user typed.
        QCOMPARE(result.normalizedUrl(), QStringLiteral("HTTP://tv.example:8080"));

        const QString https = QStringLiteral("HTTPS://") + hostPort(m_fixture.provider->tlsBaseUrl());
        result = check(https);
        QVERIFY(result.isSuccess());
        QCOMPARE(result.normalizedUrl(), https);
        QCOMPARE(apiRequests(), 1);
        // Counted over all paths, so the plain address above sent nothing to the provider either.
        QCOMPARE(m_fixture.provider->requests().size(), 1);
    }

    void addressWithPlayerApiIsTestedUnchanged()
    {
        // The path is already there and must not be appended a second time; the raw path below
        // would show it.
        const QString url = m_fixture.provider->tlsBaseUrl().toString() + QStringLiteral("/player_api.php");
        QVERIFY(check(url).isSuccess());
        const auto requests = m_fixture.provider->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().rawPath, QByteArray("/player_api.php"));
    }

    void onlyOneTrailingSlashIsDropped()
    {
        const QString base = m_fixture.provider->tlsBaseUrl().toString();
        const auto result = check(base + QStringLiteral("//"));
        QVERIFY(result.isSuccess());
        QCOMPARE(result.normalizedUrl(), base + QStringLiteral("/"));
    }

    void reachabilityRule()
    {
        const QString base = m_fixture.provider->tlsBaseUrl().toString();
        fake::Fault fault;
        fault.path = QStringLiteral("/player_api.php");
        fault.kind = fake::FaultKind::Status;
        fault.status = 503;
        // Used up by a single check, so each step below meets only the fault it added.
        fault.times = 1;
        m_fixture.provider->addFault(fault);
        QVERIFY2(check(base).isSuccess(), "a server answering 503 is reachable");

        fault.status = 401;
        m_fixture.provider->addFault(fault);
        QVERIFY2(check(base).isSuccess(), "a server refusing the credentials is reachable");

        // A server that takes the request and stays silent answered at the transport level.
        fault.kind = fake::FaultKind::Silence;
        m_fixture.provider->addFault(fault);
        QVERIFY(check(base).isSuccess());

        // A reset, a refused connection and a rejected certificate are not.
        // (Qt resends once on a fresh connection when a kept-alive one is reset.)
        fault.kind = fake::FaultKind::Reset;
        // The fault stays until clearFaults(). With a single use, the resent request would get a
        // normal answer and the check would succeed.
        fault.times = -1;
        m_fixture.provider->addFault(fault);
        QVERIFY(!check(base).isSuccess());
        m_fixture.provider->clearFaults();
        // The scheme matters: a typed http address is accepted without a request, so only https
        // makes the check connect.
        const auto refused = check(VendorFixture::closedPortUrl(QStringLiteral("https")).toString());
        QCOMPARE(refused.errorMessage(), std::optional<QString>(QStringLiteral("Could not connect to server. Please check the URL.")));
        const auto untrusted = check(m_fixture.provider->untrustedTlsBaseUrl().toString());
        QVERIFY(!untrusted.isSuccess());
        QCOMPARE(untrusted.errorMessage(), std::optional<QString>(QStringLiteral("Could not connect to server. Please check the URL.")));
        // Connection time-out.
        QUrl unreachable = m_fixture.provider->unreachableUrl();
        // With http the check would succeed without ever trying to connect.
        unreachable.setScheme(QStringLiteral("https"));
        QVERIFY(!check(unreachable.toString()).isSuccess());
    }

    void redirectsAreNotFollowed()
    {
        RedirectServer redirect;
        QVERIFY(redirect.listen(QHostAddress::LocalHost, 0));
        // Points at the provider, so a client that followed the redirect would leave a request in
        // the provider's log.
        redirect.location = (m_fixture.provider->tlsBaseUrl().toString() + QStringLiteral("/elsewhere")).toUtf8();
        const QString url = QStringLiteral("http://127.0.0.1:%1").arg(redirect.serverPort());
        // check() would accept this http address without a request, so the consent call is used to
        // force one.
        const auto result = *awaitTask(m_service->attemptHttpWithConsent(url)).value;
        QVERIFY2(result.isSuccess(), "a redirect is an answer");
        QCOMPARE(redirect.hits, 1);
        QVERIFY(m_fixture.provider->requests().isEmpty());
    }

    void hostSetsOfTheForm()
    {
        // The warning and the consent are kept apart: having shown the warning for a host does not
        // count as the user's agreement.
        QVERIFY(!m_service->wasHttpWarningShown(QStringLiteral("tv.example")));
        m_service->markHttpWarningShown(QStringLiteral("tv.example"));
        QVERIFY(m_service->wasHttpWarningShown(QStringLiteral("tv.example")));
        QVERIFY(!m_service->hasHttpConsent(QStringLiteral("tv.example")));
        QVERIFY(&ServerConnectionService::instance() == &ServerConnectionService::instance());
    }
};

QM_TEST_CLASS(TestServerCheck)
#include "tst_server_check.moc"
