// The shared HTTP client against the fake provider on loopback.
#include "multi_test.h"

#include "core/network/http_client.h"
#include "fake_provider/await_result.h"
#include "fake_provider/fake_provider.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace std::chrono_literals;
using fake::awaitResult;
using fake::Fault;
using fake::FaultKind;

namespace {

// Short send and receive time-outs; the connection (and TLS handshake) gets room, so a busy
// machine cannot turn a loopback request into a connection time-out.
HttpTimeouts testTimeouts()
{
    // The first value is the wait for the connection, the other two are the waits for sending and
    // receiving. Tests that rely on 200 ms of silence ending a request, such as
    // silenceIsReceiveTimeout, depend on these numbers.
    return HttpTimeouts{5000ms, 200ms, 200ms};
}

// Reads the provider's present user name and password, so a test that changes them with
// setCredentials must do so before it calls this. The user name comes before the password, and the
// exact query text in queryIsOrderedAndPercentEncoded rests on that order.
HttpQuery credentials(const fake::FakeProvider &provider)
{
    return {{QStringLiteral("username"), provider.username()}, {QStringLiteral("password"), provider.password()}};
}

} // namespace

// Runs HttpClient over real loopback sockets and checks both what reaches the provider and what
// comes back to the caller. One provider, one set of certificates and one temporary directory
// serve the whole class, and init() wipes faults, recorded requests and credentials before each
// test and each data row. A test that sends requests makes its own HttpClient, so CA certificates,
// open connections and the active count do not carry over. The usual path is: add a Fault, start a
// request, let awaitResult run it to its end, then look at the result or at failureKind.
class TestHttpClient : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<fake::FakeProvider> m_provider;
    // Stays empty until generate() succeeds in initTestCase. The TLS tests dereference it
    // unchecked, which holds because Qt Test runs no test function once initTestCase has failed.
    std::optional<fake::TestCertificates> m_certs;
    // Shared by the download tests, so each uses file names of its own.
    // failedDownloadLeavesTheFileAlone even counts the entries that start with its name. The
    // directory is deleted along with the test object.
    QTemporaryDir m_dir;

    // The path starts with a slash, so resolving it replaces whatever path the base URL has and
    // keeps its host and port.
    QUrl api() const { return m_provider->baseUrl().resolved(QUrl(QStringLiteral("/player_api.php"))); }

    // Runs the task to its end and reduces the outcome to the error kind. Success and a failure of
    // another type both give Unknown with a warning, and then *out is left as the caller set it. A
    // test that expects Unknown itself therefore cannot use this helper, and
    // downloadIntoAnUnwritablePlace looks at the error directly.
    HttpErrorKind failureKind(QCoro::Task<HttpResponse> task, HttpError *out = nullptr)
    {
        // A QCoro task can be moved but not copied, so callers hand over ownership and cannot
        // await the same task again.
        auto result = awaitResult(std::move(task));
        const auto error = result.errorAs<HttpError>();
        if (!error) {
            // A warning and not QVERIFY, because the Qt Test macros by default leave the function
            // with a plain return, which does not compile in one that returns a value.
            qWarning("request did not fail with HttpError");
            return HttpErrorKind::Unknown;
        }
        if (out)
            *out = *error;
        return error->kind();
    }

private Q_SLOTS:
    // Runs once, before the other slots. The plain listener comes first, then the certificates,
    // then the TLS listener that needs them. A failed check here makes Qt Test skip all the tests,
    // so none of them meets a provider that is only half set up.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_provider = std::make_unique<fake::FakeProvider>();
        QVERIFY(m_provider->listen());
        QString error;
        m_certs = fake::TestCertificates::generate(m_dir.filePath(QStringLiteral("certs")), &error);
        QVERIFY2(m_certs, qPrintable(error));
        QVERIFY(m_provider->listenTls(*m_certs));
    }

    // Qt Test calls this before each test function and again before each data row. Without
    // clearFaults() a fault added by one test would spoil the replies of the next, and without
    // setCredentials() the odd user name of queryIsOrderedAndPercentEncoded would stay in force.
    void init()
    {
        m_provider->clearFaults();
        m_provider->clearRequests();
        m_provider->setCredentials(QStringLiteral("user"), QStringLiteral("pass"));
    }

    void queryIsOrderedAndPercentEncoded()
    {
        // Has to come before credentials(), which reads these values back from the provider.
        // Besides letters and a digit they hold just characters that change meaning in a query: a
        // bare + may be read as a space, & would start a new parameter, # would end the query.
        m_provider->setCredentials(QStringLiteral("us er+1"), QStringLiteral("p&#+/ =?%"));
        HttpClient client(testTimeouts());
        HttpQuery query = credentials(*m_provider);
        query.append({QStringLiteral("action"), QStringLiteral("get_live_categories")});
        auto result = awaitResult(client.get(api(), query));
        QVERIFY(result.ok());
        QCOMPARE(result.value->statusCode, 200);
        const auto request = m_provider->lastRequest();
        QVERIFY(request);
        // The raw text shows order and encoding together: the space in "us er+1" becomes %20 and
        // its plus %2B. The percent sign that ends the password becomes %25, so decoding once
        // gives the original back.
        QCOMPARE(request->rawQuery,
                 QByteArray("username=us%20er%2B1&password=p%26%23%2B%2F%20%3D%3F%25&action=get_live_categories"));
        QCOMPARE(request->queryValue(QStringLiteral("password")), QStringLiteral("p&#+/ =?%"));
    }

    void queryIsAppendedToAnExistingQuery()
    {
        // Needs no server, as buildUrl is static. The new pair is joined with & after x=1, where a
        // second question mark would make it part of the value of x.
        const QUrl url = HttpClient::buildUrl(QUrl(QStringLiteral("http://h/a.php?x=1")),
                                              {{QStringLiteral("y"), QStringLiteral("a b")}});
        QCOMPARE(url.toEncoded(), QByteArray("http://h/a.php?x=1&y=a%20b"));
    }

    void extraHeadersAndDefaultUserAgent()
    {
        HttpClient client(testTimeouts());
        HttpRequestOptions options;
        options.headers = {{"User-Agent", "Quillmere/1.2.2 (linux; 6.1)"}, {"X-Test", "1"}};
        QVERIFY(awaitResult(client.get(m_provider->baseUrl().resolved(QUrl(QStringLiteral("/activation.php"))),
                                       {{QStringLiteral("action"), QStringLiteral("start")}}, options))
                    .ok());
        // Taken after the await, when the provider has surely recorded the request. It is fetched
        // again after the second request, since lastRequest() describes only the newest one.
        auto request = m_provider->lastRequest();
        QCOMPARE(request->header("User-Agent"), QByteArray("Quillmere/1.2.2 (linux; 6.1)"));
        QCOMPARE(request->header("X-Test"), QByteArray("1"));

        // Without a header of its own, Qt sends its default agent.
        QVERIFY(awaitResult(client.get(api(), credentials(*m_provider))).ok());
        request = m_provider->lastRequest();
        QCOMPARE(request->header("User-Agent"), QByteArray("Mozilla/5.0"));
    }

    void headAndAnyStatus()
    {
        HttpClient client(testTimeouts());
        // Here the credentials are path segments and not query parameters. They match what init()
        // sets.
        const QUrl stream = m_provider->baseUrl().resolved(QUrl(QStringLiteral("/live/user/pass/1.ts")));
        auto head = awaitResult(client.head(stream));
        QVERIFY(head.ok());
        QCOMPARE(head.value->statusCode, 200);
        // A HEAD reply carries headers without a body, so an empty body beside a filled
        // Content-Type is the correct outcome and not a lost transfer.
        QVERIFY(head.value->body.isEmpty());
        QCOMPARE(head.value->header("Content-Type"), QByteArray("video/mp2t"));
        QCOMPARE(m_provider->lastRequest()->method, QByteArray("HEAD"));

        // Every status is a reply when the request says so; the reason phrase comes along.
        HttpRequestOptions any;
        any.acceptAnyStatus = true;
        auto missing = awaitResult(client.get(m_provider->baseUrl().resolved(QUrl(QStringLiteral("/nothing"))), {}, any));
        QVERIFY(missing.ok());
        QCOMPARE(missing.value->statusCode, 404);
        QCOMPARE(missing.value->reasonPhrase, QStringLiteral("Not Found"));
        // The provider's error page has to reach the caller too. With acceptAnyStatus a 404 is an
        // ordinary result whose body can be read.
        QVERIFY(!missing.value->body.isEmpty());
        // Without the option it is a failure, as before.
        QCOMPARE(failureKind(client.get(m_provider->baseUrl().resolved(QUrl(QStringLiteral("/nothing"))))),
                 HttpErrorKind::BadResponse);
    }

    void maxBytesEndsTheReply()
    {
        HttpClient client(testTimeouts());
        const QUrl stream = m_provider->baseUrl().resolved(QUrl(QStringLiteral("/live/user/pass/1.ts")));
        // The uncapped reply is the yardstick for the capped one. It must be longer than 4096
        // bytes, otherwise a cap of 1025 might cut nothing off and the truncated flag would prove
        // little.
        auto whole = awaitResult(client.get(stream));
        QVERIFY(whole.ok());
        QVERIFY(whole.value->body.size() > 4096);
        QVERIFY(!whole.value->truncated);

        HttpRequestOptions capped;
        // One byte more than 1 KiB, so a cap that was kept only to whole kilobytes would fail the
        // exact comparison with left(1025).
        capped.maxBytes = 1025;
        auto head = awaitResult(client.get(stream, {}, capped));
        QVERIFY(head.ok());
        QCOMPARE(head.value->statusCode, 200);
        QCOMPARE(head.value->body, whole.value->body.left(1025));
        QVERIFY(head.value->truncated);

        // Status and headers only.
        capped.maxBytes = 0;
        auto bare = awaitResult(client.get(stream, {}, capped));
        QVERIFY(bare.ok());
        QCOMPARE(bare.value->statusCode, 200);
        QVERIFY(bare.value->body.isEmpty());
        // A reply that was ended early must also leave the client's list of running requests, not
        // only hand back its result.
        QCOMPARE(client.activeRequestCount(), 0);

        // A short body under the cap arrives whole.
        capped.maxBytes = 1024 * 1024;
        auto shortBody = awaitResult(client.get(api(), credentials(*m_provider), capped));
        QVERIFY(shortBody.ok());
        QVERIFY(!shortBody.value->truncated);
        QVERIFY(shortBody.value->body.startsWith("{"));
    }

    void successStatuses_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("200") << 200;
        QTest::newRow("204") << 204;
        QTest::newRow("299") << 299;
    }

    // Shows that success covers the 2xx range and not just 200: each status in the table must come
    // back as a result with its number unchanged.
    void successStatuses()
    {
        QFETCH(int, status);
        Fault fault;
        // The 200 row adds a fault of kind None and so gets the provider's normal reply. The other
        // two replace the reply with the given status and body.
        fault.kind = status == 200 ? FaultKind::None : FaultKind::Body;
        fault.status = status;
        // HTTP allows no body with 204. Bytes sent after such a header would be taken for the
        // start of the next reply on the same connection.
        fault.body = status == 204 ? QByteArray() : QByteArray("{}");
        m_provider->addFault(fault);
        HttpClient client(testTimeouts());
        auto result = awaitResult(client.get(api(), credentials(*m_provider)));
        QVERIFY(result.ok());
        QCOMPARE(result.value->statusCode, status);
    }

    void badStatuses_data()
    {
        QTest::addColumn<int>("status");
        // Without a Location header there is nowhere to go, so the redirect status itself ends the
        // request and counts as a failure like the 4xx and 5xx rows.
        QTest::newRow("301 not followed without Location") << 301;
        QTest::newRow("401") << 401;
        QTest::newRow("403") << 403;
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
        QTest::newRow("503") << 503;
    }

    void badStatuses()
    {
        QFETCH(int, status);
        Fault fault;
        fault.kind = FaultKind::Status;
        fault.status = status;
        fault.body = "server says no";
        m_provider->addFault(fault);
        HttpClient client(testTimeouts());
        // Only a starting value: failureKind overwrites it when the request fails with HttpError.
        // If that does not happen, the comparison of the kind fails first and the test ends there.
        HttpError error(HttpErrorKind::Unknown, {});
        QCOMPARE(failureKind(client.get(api(), credentials(*m_provider)), &error), HttpErrorKind::BadResponse);
        QCOMPARE(error.statusCode(), status);
        if (status >= 400) // Qt keeps no body for a redirect status
            QCOMPARE(error.body(), QByteArray("server says no"));
        QVERIFY(error.message().contains(QString::number(status)));
    }

    void wrongCredentialsAre401()
    {
        HttpClient client(testTimeouts());
        HttpError error(HttpErrorKind::Unknown, {});
        // The user name is right and only the password is wrong. The word "wrong" occurs nowhere
        // else in the request, so finding it in an error text can only mean that the password
        // leaked.
        QCOMPARE(failureKind(client.get(api(), {{QStringLiteral("username"), QStringLiteral("user")},
                                                {QStringLiteral("password"), QStringLiteral("wrong")}}),
                             &error),
                 HttpErrorKind::BadResponse);
        QCOMPARE(error.statusCode(), 401);
        // The error text never carries the password.
        QVERIFY(!error.message().contains(QStringLiteral("wrong")));
        // The error still offers a URL for diagnosis, but the password that was in its query must
        // be gone from it.
        QVERIFY(!error.url().contains(QStringLiteral("wrong")));
        QVERIFY(!QString::fromUtf8(error.what()).contains(QStringLiteral("wrong")));
    }

    void silenceIsReceiveTimeout()
    {
        Fault fault;
        fault.kind = FaultKind::Silence;
        m_provider->addFault(fault);
        HttpClient client(testTimeouts());
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(failureKind(client.get(api(), credentials(*m_provider))), HttpErrorKind::ReceiveTimeout);
        // The lower bound leaves 10 ms below the 200 ms time-out, the 5% by which a coarse Qt
        // timer may be early. The upper bound stays far under the 5000 ms for connecting, so the
        // receive time-out must be what ended the wait.
        QVERIFY2(timer.elapsed() >= 190 && timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    }

    void perRequestReceiveTimeout()
    {
        Fault fault;
        // The reply comes after 300 ms, later than the client's own 200 ms but well within the
        // 1500 ms of this request. The test passes only if the option takes precedence over the
        // client's setting.
        fault.delayMs = 300;
        m_provider->addFault(fault);
        HttpClient client(testTimeouts());
        HttpRequestOptions options;
        options.receiveTimeout = 1500ms;
        QVERIFY(awaitResult(client.get(api(), credentials(*m_provider), options)).ok());
    }

    void receiveTimeoutCapsSilenceNotTheTransfer()
    {
        // Ten pieces 80 ms apart: 800 ms in all, never 200 ms of silence.
        Fault fault;
        fault.kind = FaultKind::SlowBody;
        fault.chunks = 10;
        fault.chunkDelayMs = 80;
        // Ties the fault to one action, which is why the query below has to carry the same action.
        // A request without it would get the quick normal reply, and the check of the elapsed time
        // would fail.
        fault.action = QStringLiteral("get_live_streams");
        m_provider->addFault(fault);
        HttpClient client(testTimeouts());
        HttpQuery query = credentials(*m_provider);
        query.append({QStringLiteral("action"), QStringLiteral("get_live_streams")});
        QElapsedTimer timer;
        timer.start();
        auto result = awaitResult(client.get(api(), query));
        QVERIFY(result.ok());
        // Proves that the body really came slowly. 600 ms is three times the receive time-out, so
        // the timer must have started afresh as pieces arrived, and it leaves 200 ms of slack
        // below the planned 800 ms.
        QVERIFY(timer.elapsed() >= 600);
        QCOMPARE(result.value->body, m_provider->data().liveStreams());
    }

    void fullBacklogIsConnectionTimeout()
    {
        // Does not use testTimeouts(), whose 5000 ms for connecting would break the 2000 ms limit
        // below.
        HttpClient client(HttpTimeouts{200ms, 200ms, 200ms});
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(failureKind(client.get(m_provider->unreachableUrl())), HttpErrorKind::ConnectionTimeout);
        QVERIFY(timer.elapsed() < 2000);
    }

    void stalledUploadIsSendTimeout()
    {
        HttpClient client(testTimeouts());
        // 64 MiB is far more than socket buffers usually take in, so writing comes to a halt when
        // the peer does not read. A small body would fit into the buffers and count as sent, and
        // the wait would then end as a receive time-out.
        const QByteArray body(64 * 1024 * 1024, 'x');
        QCOMPARE(failureKind(client.post(m_provider->nonReadingUrl(), body, "application/octet-stream")),
                 HttpErrorKind::SendTimeout);
    }

    void resetIsConnectionError()
    {
        Fault fault;
        // The fault is not limited to one use, so if Qt sends the request again on a new
        // connection, that attempt is reset as well.
        fault.kind = FaultKind::Reset;
        m_provider->addFault(fault);
        HttpClient client(testTimeouts());
        QCOMPARE(failureKind(client.get(api(), credentials(*m_provider))), HttpErrorKind::ConnectionError);
    }

    void refusedIsConnectionError()
    {
        // listen() without a port lets the system choose a free one. Once the probe is closed
        // nothing listens there, and loopback refuses the connection at once instead of letting it
        // time out.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        HttpClient client(testTimeouts());
        QCOMPARE(failureKind(client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)))),
                 HttpErrorKind::ConnectionError);
    }

    void truncatedBodyWithLengthIsConnectionError()
    {
        Fault fault;
        fault.kind = FaultKind::TruncatedBody;
        // The header still announces the full length, so the early close is noticed as a broken
        // transfer. Without an announced length the close simply marks the end of the body, and
        // the shortened text would count as a complete reply, as the cut rows in
        // tst_xtream_client.cpp show.
        fault.keepLength = true;
        fault.action = QStringLiteral("get_vod_streams");
        m_provider->addFault(fault);
        HttpClient client(testTimeouts());
        HttpQuery query = credentials(*m_provider);
        query.append({QStringLiteral("action"), QStringLiteral("get_vod_streams")});
        QCOMPARE(failureKind(client.get(api(), query)), HttpErrorKind::ConnectionError);
    }

    void tlsWithTrustedCa()
    {
        HttpClient client(testTimeouts());
        // Trust belongs to this one client and must be set before its first TLS request. The next
        // test uses the same server with a fresh client and has to be turned away.
        client.addCaCertificates({m_certs->ca});
        auto result = awaitResult(client.get(m_provider->tlsBaseUrl().resolved(QUrl(QStringLiteral("/player_api.php"))),
                                             credentials(*m_provider)));
        QVERIFY(result.ok());
        QVERIFY(result.value->body.contains("user_info"));
        // Confirms that the request came in over the TLS listener, so the success was not won over
        // plain HTTP.
        QVERIFY(m_provider->lastRequest()->tls);
    }

    void tlsWithoutTheCaIsBadCertificate()
    {
        HttpClient client(testTimeouts());
        QCOMPARE(failureKind(client.get(m_provider->tlsBaseUrl())), HttpErrorKind::BadCertificate);
    }

    void untrustedCertificateIsBadCertificate()
    {
        HttpClient client(testTimeouts());
        // The test CA is trusted here, yet this server's certificate must still fail. Adding a CA
        // must widen trust to what that CA vouches for and not switch the check off.
        client.addCaCertificates({m_certs->ca});
        QCOMPARE(failureKind(client.get(m_provider->untrustedTlsBaseUrl())), HttpErrorKind::BadCertificate);
    }

    void cancelTokenCancels()
    {
        Fault fault;
        fault.kind = FaultKind::Silence;
        m_provider->addFault(fault);
        // Five seconds for each phase keep the time-outs out of the way, so at 50 ms only the
        // token can end the request. The limit of 2000 ms below tells the two apart.
        HttpClient client(HttpTimeouts{5s, 5s, 5s});
        HttpRequestOptions options;
        HttpCancelToken token;
        options.cancelToken = token;
        // The lambda holds a copy of the token and the options hold another. Cancelling through
        // one copy must reach the request, so copies have to share their state. The timer fires
        // while awaitResult keeps the event loop running.
        QTimer::singleShot(50, [token] { token.cancel(); });
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(failureKind(client.get(api(), credentials(*m_provider), options)), HttpErrorKind::Cancelled);
        QVERIFY(timer.elapsed() < 2000);
        QCOMPARE(client.activeRequestCount(), 0);
    }

    void alreadyCancelledTokenCancelsAtOnce()
    {
        HttpClient client(testTimeouts());
        HttpRequestOptions options;
        HttpCancelToken token;
        // Cancelled before the request exists, so the client has to look at the token's state when
        // it starts and cannot only wait for a later signal. No fault is set: a client that missed
        // the token would succeed, and failureKind would give Unknown.
        token.cancel();
        options.cancelToken = token;
        QCOMPARE(failureKind(client.get(api(), credentials(*m_provider), options)), HttpErrorKind::Cancelled);
    }

    void cancelAllCancelsEveryRequest()
    {
        Fault fault;
        fault.kind = FaultKind::Silence;
        m_provider->addFault(fault);
        HttpClient client(HttpTimeouts{5s, 5s, 5s});
        // QCoro tasks start running when they are called, not when they are awaited, so both
        // requests are under way before either result is asked for.
        auto first = client.get(api(), credentials(*m_provider));
        auto second = client.get(api(), credentials(*m_provider));
        QTRY_COMPARE(client.activeRequestCount(), 2);
        // Both requests have to be counted as active before this is set up, otherwise cancelAll()
        // could run too early for one of them. It fires while the first task is awaited, so the
        // second may already have failed by the time its turn comes and must still deliver that
        // failure.
        QTimer::singleShot(20, &client, [&client] { client.cancelAll(); });
        QCOMPARE(failureKind(std::move(first)), HttpErrorKind::Cancelled);
        QCOMPARE(failureKind(std::move(second)), HttpErrorKind::Cancelled);
    }

    // A client deleted with requests out (a screen's owner torn down) fails them; their
    // coroutines resume later without touching the client or its replies.
    void aClientThatGoesFailsItsRequests_data()
    {
        QTest::addColumn<bool>("replied");
        QTest::newRow("waiting for the reply") << false;
        QTest::newRow("reply in, caller not yet resumed") << true;
    }
    void aClientThatGoesFailsItsRequests()
    {
        QFETCH(bool, replied);
        if (!replied) {
            Fault fault;
            fault.kind = FaultKind::Silence;
            m_provider->addFault(fault);
        }
        // Held by a plain pointer because the moment of deletion is what is tested. std::exchange
        // sets the pointer to null in the same step, which rules out a second deletion and lets
        // the last check see that the client is gone.
        auto *client = new HttpClient(HttpTimeouts{5s, 5s, 5s});
        // Receiver of the signal and of the queued call. It allows just this connection to be cut
        // below without touching those the client made for itself.
        QObject context;
        bool finished = false;
        // Posted while the reply finishes, so it runs before the caller's queued resumption.
        connect(client->networkAccessManager(), &QNetworkAccessManager::finished, &context, [&] {
            finished = true;
            // Queued, because a direct delete would destroy the network manager while it is still
            // emitting finished. The captured locals are alive when the call runs, since the test
            // is then still inside failureKind.
            QMetaObject::invokeMethod(&context, [&client] { delete std::exchange(client, nullptr); }, Qt::QueuedConnection);
        });
        auto task = client->get(api(), credentials(*m_provider));
        if (!replied) {
            // Waits until the provider has the request, so the client is deleted with a reply
            // truly outstanding and not before anything was sent.
            QTRY_COMPARE(m_provider->requests().size(), 1);
            QCOMPARE(client->activeRequestCount(), 1);
            // Must come before the delete. Tearing down the manager can end its replies and emit
            // finished, which would set the flag and queue another deletion for the wrong row.
            QObject::disconnect(client->networkAccessManager(), nullptr, &context, nullptr);
            delete std::exchange(client, nullptr);
        }
        HttpError error(HttpErrorKind::Unknown, {});
        QCOMPARE(failureKind(std::move(task), &error), HttpErrorKind::Cancelled);
        QVERIFY2(error.message().startsWith(QStringLiteral("The request was cancelled")), qPrintable(error.message()));
        // Shows that each row took the path it is named after: the reply had finished in the
        // second row and had not in the first.
        QCOMPARE(finished, replied);
        QVERIFY(!client);
    }

    void downloadStreamsIntoAFile()
    {
        HttpClient client(testTimeouts());
        const QString path = m_dir.filePath(QStringLiteral("guide.xml"));
        qint64 lastProgress = 0;
        HttpRequestOptions options;
        // The last call must report the full size, which is compared at the end. The second
        // argument is ignored here.
        options.onReceiveProgress = [&](qint64 received, qint64) { lastProgress = received; };
        // The credentials go into the URL beforehand, because download() is given no separate
        // query.
        QUrl url = HttpClient::buildUrl(m_provider->baseUrl().resolved(QUrl(QStringLiteral("/xmltv.php"))),
                                        credentials(*m_provider));
        auto result = awaitResult(client.download(url, path, options));
        QVERIFY(result.ok());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray expected = m_provider->data().xmltv();
        QCOMPARE(*result.value, expected.size());
        QCOMPARE(file.readAll(), expected);
        QCOMPARE(lastProgress, expected.size());
    }

    // Bodies larger than the file writer's queue: the reply must wait for the writer and the
    // file must still come out whole, with nothing of an older, longer file left over.
    void largeDownloadArrivesWhole_data()
    {
        QTest::addColumn<bool>("syncToDisk");
        QTest::newRow("save file") << true;
        QTest::newRow("plain file") << false;
    }

    void largeDownloadArrivesWhole()
    {
        QFETCH(bool, syncToDisk);
        QByteArray body;
        // 7 * 1024 * 1024 + 123 is 7340155 bytes. The size is no multiple of a usual block size,
        // so the last piece is normally a partial one that must be written too.
        body.reserve(7 * 1024 * 1024 + 123);
        // The product is unsigned and wraps at 2^32 without undefined behaviour. As the factor is
        // odd, different values of i give different lines, so a block that was lost, repeated or
        // swapped changes the content and not only the length.
        for (int i = 0; body.size() < 7 * 1024 * 1024 + 123; ++i)
            body.append(QByteArray::number(i * 2654435761u, 16)).append('\n');
        const QString source = m_dir.filePath(QStringLiteral("large-source.bin"));
        {
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(body), body.size());
        }
        m_provider->addFile(QStringLiteral("/large.bin"), source);
        const QString path = m_dir.filePath(QStringLiteral("large.bin"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The older file is 4096 bytes longer than the new body. If the download wrote over it
            // without cutting it, a tail of x would remain and the final comparison would fail.
            QVERIFY(old.write(QByteArray(body.size() + 4096, 'x')) > 0);
        }
        HttpClient client(testTimeouts());
        HttpRequestOptions options;
        options.syncToDisk = syncToDisk;
        QCoro::Task<HttpDownload> task =
            client.downloadWithStatus(m_provider->baseUrl().resolved(QUrl(QStringLiteral("/large.bin"))), path, options);
        auto result = awaitResult(std::move(task));
        QVERIFY(result.ok());
        QCOMPARE(result.value->statusCode, 200);
        QCOMPARE(result.value->bytes, body.size());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == body);
    }

    void downloadWithRangeHeader()
    {
        HttpClient client(testTimeouts());
        const QString path = m_dir.filePath(QStringLiteral("part.bin"));
        HttpRequestOptions options;
        // Both ends of an HTTP range are included: 199 - 100 + 1 gives 100 bytes, which is
        // mid(100, 100) of the full body.
        options.headers = {{"Range", "bytes=100-199"}};
        QUrl url(m_provider->baseUrl().toString() + QStringLiteral("/movie/user/pass/7.mp4"));
        auto result = awaitResult(client.download(url, path, options));
        QVERIFY(result.ok());
        QCOMPARE(*result.value, 100);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), m_provider->data().streamBody().mid(100, 100));
        QCOMPARE(m_provider->lastRequest()->header("Range"), QByteArray("bytes=100-199"));
    }

    // The four rows break the download at different stages: a refusal by status, a dropped
    // connection, a body that ends too soon and a reply that never comes. The enum travels through
    // the table as int and is cast back in the test.
    void failedDownloadLeavesTheFileAlone_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("status 500") << int(FaultKind::Status);
        QTest::newRow("reset") << int(FaultKind::Reset);
        QTest::newRow("cut with length") << int(FaultKind::TruncatedBody);
        QTest::newRow("silence") << int(FaultKind::Silence);
    }

    void failedDownloadLeavesTheFileAlone()
    {
        QFETCH(int, kind);
        const QString path = m_dir.filePath(QStringLiteral("kept.txt"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("previous content");
        }
        Fault fault;
        // One Fault serves all rows. The status is there for the status row and keepLength for the
        // cut row, where the loss shows only against the announced length.
        fault.kind = FaultKind(kind);
        fault.status = 500;
        fault.keepLength = true;
        m_provider->addFault(fault);
        HttpClient client(testTimeouts());
        QUrl url = HttpClient::buildUrl(m_provider->baseUrl().resolved(QUrl(QStringLiteral("/xmltv.php"))),
                                        credentials(*m_provider));
        auto result = awaitResult(client.download(url, path));
        QVERIFY(!result.ok());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("previous content"));
        const auto error = result.errorAs<HttpError>();
        QVERIFY(error);
        // Only this row has a complete reply behind the failure, so only here are a status and a
        // body expected in the error.
        if (FaultKind(kind) == FaultKind::Status) {
            QCOMPARE(error->statusCode(), 500);
            QVERIFY(!error->body().isEmpty());
        }
        // No stray temporary files either.
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("kept.txt*")}, QDir::Files | QDir::Hidden).size(), 1);
    }

    void downloadIntoAnUnwritablePlace()
    {
        HttpClient client(testTimeouts());
        // The parent directories do not exist, so the failure lies in the file and not in the
        // network. It must still arrive as HttpError, with the kind Unknown because no transport
        // kind fits.
        auto result = awaitResult(client.download(m_provider->baseUrl(), m_dir.filePath(QStringLiteral("no/such/dir/x"))));
        const auto error = result.errorAs<HttpError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpErrorKind::Unknown);
    }

    void parallelRequests()
    {
        HttpClient client(testTimeouts());
        std::vector<QCoro::Task<HttpResponse>> tasks;
        // Qt by default opens at most six connections to one HTTP/1.1 host, so with eight requests
        // some have to wait their turn. Being queued must not make them fail.
        for (int i = 1; i <= 8; ++i) {
            HttpQuery query = credentials(*m_provider);
            query.append({QStringLiteral("action"), QStringLiteral("get_vod_info")});
            query.append({QStringLiteral("vod_id"), QString::number(i)});
            tasks.push_back(client.get(api(), query));
        }
        for (int i = 1; i <= 8; ++i) {
            auto result = awaitResult(std::move(tasks[i - 1]));
            QVERIFY(result.ok());
            // Each request asks for its own vod_id, so a reply handed to the wrong task shows up
            // as a different body.
            QCOMPARE(result.value->body, m_provider->data().vodInfo(i));
        }
    }

    void postSendsBodyAndContentType()
    {
        HttpClient client(testTimeouts());
        auto result = awaitResult(client.post(m_provider->baseUrl().resolved(QUrl(QStringLiteral("/corvel/api"))),
                                              "data=eyJhY3RpdmF0aW9uX2NvZGUiOiJ4In0=",
                                              "application/x-www-form-urlencoded"));
        QVERIFY(result.ok());
        QCOMPARE(result.value->body, QByteArray("{\"VANTREL_APP\":[]}"));
        const auto request = m_provider->lastRequest();
        QCOMPARE(request->method, QByteArray("POST"));
        // The body must arrive byte for byte. The equals sign at its end would turn into %3D if
        // the client applied form encoding to text that is already prepared.
        QCOMPARE(request->body, QByteArray("data=eyJhY3RpdmF0aW9uX2NvZGUiOiJ4In0="));
        QCOMPARE(request->header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    }
};

QM_TEST_CLASS(TestHttpClient)
#include "tst_http_client.moc"
