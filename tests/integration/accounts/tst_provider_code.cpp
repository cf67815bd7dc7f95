// The provider-code exchange against the fake vendor service.
#include "core/services/provider_code/activation_code_service.h"

#include "await_task.h"
#include "vendor_fixture.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include "multi_test.h"

// Checks how ActivationCodeService turns a code into credentials or an error, over a local TLS
// server whose replies and faults the tests script. A test sets a reply or a fault on the
// fixture's provider, runs the exchange to its end, then compares the result and sometimes the
// recorded requests. The fixture is started once and shared, while the service is rebuilt before
// each test, so changed time-outs, addresses or a disposed state do not leak. Recorded requests
// and faults are cleared at the same point, which the request counts depend on.
Q_DECLARE_METATYPE(ActivationErrorType)

namespace {
// JSON written with single quotes (easier to read in C++ strings).
QByteArray j(const char *text)
{
    // Replaces every single quote, so test data must not contain an apostrophe inside a value:
    // {'a':'b'} becomes {"a":"b"}, but an apostrophe in the text would end the string early.
    return QByteArray(text).replace('\'', '"');
}
} // namespace

// The service is declared after the fixture, so it is destroyed first, while the server it talked
// to still exists.
class TestProviderCode : public QObject {
    Q_OBJECT

    VendorFixture m_fixture;
    std::unique_ptr<ActivationCodeService> m_service;

    // Waits for the whole exchange and returns a copy of its result. QVERIFY cannot be used here
    // because on failure it returns without a value, so an exception from validateCode aborts the
    // process through qFatal instead. Failures of the exchange itself are expected to arrive as
    // fields of the result.
    ActivationCodeResult exchange(const QString &code)
    {
        auto result = awaitTask(m_service->validateCode(code));
        if (!result.ok())
            qFatal("validateCode must never throw");
        return *result.value;
    }

    // The lambda holds its own copy of the address, so it stays valid after this call returns.
    // Calling it again redirects the next exchange of the same service, as statusesAndFailures()
    // does several times.
    void useBase(QUrl base)
    {
        m_service->setBaseUrlResolver([base] { return base; });
    }

private slots:
    // A failed check here makes Qt Test skip the test functions, so none of them runs without a
    // server.
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_fixture.start(&error), qPrintable(error));
    }

    // Clearing comes before the new service is made, so a test sees no requests or faults from the
    // one before it. The new client must be given the fixture's trust again, or TLS exchanges
    // would fail on the certificate.
    void init()
    {
        m_fixture.provider->clearRequests();
        m_fixture.provider->clearFaults();
        m_service = std::make_unique<ActivationCodeService>(nullptr);
        m_fixture.trust(m_service->httpClient());
        useBase(m_fixture.provider->tlsBaseUrl());
    }

    // The reply is registered under the trimmed code, while the exchange gets it with blanks and a
    // tab around it. The inner space must survive, and "+", "/" and "é" show that the text is
    // encoded as UTF-8 and not altered on the way.
    void requestIsTheExactFormBody()
    {
        m_fixture.provider->setActivationReply(
            QStringLiteral("AB C+/é1"),
            j("{'VANTREL_APP':[{'user_type':'xui','dns_base':'http://tv.example:8080','user_name':'u1','user_password':'p1'}]}"));
        const ActivationCodeResult result = exchange(QStringLiteral("  AB C+/é1 \t"));
        QVERIFY(result.success);

        const auto requests = m_fixture.provider->requests(QStringLiteral("/corvel/api"));
        // Exactly one request also means that a successful exchange is neither repeated nor
        // preceded by a probe.
        QCOMPARE(requests.size(), 1);
        const fake::RecordedRequest &request = requests.first();
        QCOMPARE(request.method, QByteArray("POST"));
        QVERIFY(request.tls);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        // Written out by hand: members in this order, the code trimmed, UTF-8.
        const QByteArray json =
            j("{'helper_name':'get_activation_code','application_id':'com.orbelcraft.tarnwick','activation_code':'AB C+/é1'}");
        QCOMPARE(request.body, QByteArray("data=") + json.toBase64());
        // The base64 keeps "+", "/" and "=" as they are (no percent-encoding).
        QVERIFY(!request.body.contains('%'));
        // The JSON is 110 bytes long, with "é" counting as two. 110 is 36 groups of three plus 2
        // bytes, so the base64 has 148 characters and ends in one "=". Changing the length of the
        // code or the names above can make this padding vanish.
        QVERIFY(request.body.endsWith('='));
    }

    // One row per reply shape. The values streamed into a row must follow the column order, and
    // the error type can be a column because it is declared as a metatype at the top.
    void replyKinds_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("success");
        QTest::addColumn<ActivationErrorType>("type");
        QTest::addColumn<QString>("message");

        const auto none = ActivationErrorType::None;
        QTest::newRow("xui") << QByteArray(j("{'VANTREL_APP':[{'user_type':'xui','dns_base':'http://h:1','user_name':'u','user_password':'p'}]}"))
                             << true << none << QString();
        // The first entry decides. The valid m3u entry after it neither changes the outcome nor
        // causes an error.
        QTest::newRow("xui, first of two")
            << QByteArray(j("{'VANTREL_APP':[{'user_type':'xui','dns_base':'http://h:1','user_name':'u','user_password':'p'},{'user_type':'m3u','m3u_url':'http://x'}]}"))
            << true << none << QString();
        QTest::newRow("xui missing password")
            << QByteArray(j("{'VANTREL_APP':[{'user_type':'xui','dns_base':'http://h:1','user_name':'u'}]}")) << false
            << ActivationErrorType::ServerError << QStringLiteral("Invalid server response: missing credentials");
        // A null member counts as missing and gives the credentials error, unlike a member of the
        // wrong type, which the last row covers.
        QTest::newRow("xui null base")
            << QByteArray(j("{'VANTREL_APP':[{'user_type':'xui','dns_base':null,'user_name':'u','user_password':'p'}]}"))
            << false << ActivationErrorType::ServerError << QStringLiteral("Invalid server response: missing credentials");
        QTest::newRow("m3u with guide")
            << QByteArray(j("{'VANTREL_APP':[{'user_type':'m3u','m3u_url':'http://pl.example/get.php','epg_url':'http://pl.example/epg'}]}"))
            << true << none << QString();
        // The guide address is optional, but the playlist address is not, as the next row shows.
        QTest::newRow("m3u without guide") << QByteArray(j("{'VANTREL_APP':[{'user_type':'m3u','m3u_url':'http://pl.example/a.m3u'}]}"))
                                           << true << none << QString();
        QTest::newRow("m3u without url") << QByteArray(j("{'VANTREL_APP':[{'user_type':'m3u','epg_url':'http://e'}]}")) << false
                                         << ActivationErrorType::ServerError << QStringLiteral("Invalid server response: missing M3U URL");
        QTest::newRow("other type") << QByteArray(j("{'VANTREL_APP':[{'user_type':'stalker'}]}")) << false
                                    << ActivationErrorType::Unknown << QStringLiteral("Unsupported account type: stalker");
        // An absent type is reported as the word "null" inside the message, and the playlist
        // address present in the entry does not make it an m3u account.
        QTest::newRow("no type") << QByteArray(j("{'VANTREL_APP':[{'m3u_url':'http://x'}]}")) << false
                                 << ActivationErrorType::Unknown << QStringLiteral("Unsupported account type: null");
        // An empty list, a null list and no list at all mean the same: the code is not accepted.
        // None of them counts as a broken reply.
        QTest::newRow("empty list") << QByteArray(j("{'VANTREL_APP':[]}")) << false << ActivationErrorType::InvalidCode
                                    << QStringLiteral("Invalid or expired activation code");
        QTest::newRow("null list") << QByteArray(j("{'VANTREL_APP':null}")) << false << ActivationErrorType::InvalidCode
                                   << QStringLiteral("Invalid or expired activation code");
        QTest::newRow("missing list") << QByteArray(j("{'status':'nope'}")) << false << ActivationErrorType::InvalidCode
                                      << QStringLiteral("Invalid or expired activation code");
        // Text that does not parse is a ServerError, while JSON that parses but has the wrong
        // shape, as in the next three rows, is Unknown with the detail in the message.
        QTest::newRow("malformed") << QByteArray(j("{'VANTREL_APP':[{")) << false << ActivationErrorType::ServerError
                                   << QStringLiteral("Invalid server response format");
        QTest::newRow("not an object") << QByteArray(j("[1,2]")) << false << ActivationErrorType::Unknown
                                       << QStringLiteral("Unexpected error: the reply is not a JSON object");
        QTest::newRow("list of wrong type") << QByteArray(j("{'VANTREL_APP':'x'}")) << false << ActivationErrorType::Unknown
                                            << QStringLiteral("Unexpected error: \"VANTREL_APP\" is a string, not a list");
        QTest::newRow("member of wrong type")
            << QByteArray(j("{'VANTREL_APP':[{'user_type':'xui','dns_base':5,'user_name':'u','user_password':'p'}]}")) << false
            << ActivationErrorType::Unknown << QStringLiteral("Unexpected error: \"dns_base\" is a number, not a text");
    }

    // Success rows carry an empty text, so value_or() lets a missing message match it. Credentials
    // must be present exactly when the exchange succeeded, and a bad reply must not be mistaken
    // for a cancelled attempt.
    void replyKinds()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, success);
        QFETCH(ActivationErrorType, type);
        QFETCH(QString, message);
        m_fixture.provider->setActivationReply(QStringLiteral("CODE-1"), reply);
        const ActivationCodeResult result = exchange(QStringLiteral("CODE-1"));
        QCOMPARE(result.success, success);
        QCOMPARE(result.errorType, type);
        QCOMPARE(result.errorMessage.value_or(QString()), message);
        QCOMPARE(result.credentials.has_value(), success);
        QVERIFY(!result.cancelled);
    }

    void credentialsAreRead()
    {
        m_fixture.provider->setActivationReply(
            QStringLiteral("X1"),
            j("{'VANTREL_APP':[{'user_type':'xui','dns_base':'http://tv.example:8080','user_name':'alice','user_password':'s3cret'}]}"));
        auto result = exchange(QStringLiteral("X1"));
        // std::get throws if the variant holds the other kind, so this checks the kind as well as
        // the values. The extra parentheses keep the commas inside the braces from splitting the
        // macro's arguments.
        QCOMPARE(std::get<XtreamCodesCredentials>(*result.credentials),
                 (XtreamCodesCredentials{QStringLiteral("http://tv.example:8080"), QStringLiteral("alice"), QStringLiteral("s3cret")}));

        m_fixture.provider->setActivationReply(QStringLiteral("M1"),
                                               j("{'VANTREL_APP':[{'user_type':'m3u','m3u_url':'http://pl.example/a.m3u'}]}"));
        result = exchange(QStringLiteral("M1"));
        QCOMPARE(std::get<M3uCredentials>(*result.credentials),
                 (M3uCredentials{QStringLiteral("http://pl.example/a.m3u"), std::nullopt}));
    }

    // Walks one service through several failures in turn. Each fault is limited to one use, so it
    // is spent by the exchange that follows it and cannot disturb the next step.
    void statusesAndFailures()
    {
        fake::Fault fault;
        fault.path = QStringLiteral("/corvel/api");
        fault.kind = fake::FaultKind::Status;
        fault.status = 404;
        fault.times = 1;
        m_fixture.provider->addFault(fault);
        auto result = exchange(QStringLiteral("A"));
        QCOMPARE(result.errorType, ActivationErrorType::ConnectionError);
        QVERIFY2(result.errorMessage->startsWith(QStringLiteral("Network error: ")), qPrintable(*result.errorMessage));
        // The prefix alone would tell the user nothing, so some detail must follow it.
        QVERIFY(result.errorMessage->size() > QStringLiteral("Network error: ").size());

        // Path and use count are kept from the step above. The body is a well-formed empty list,
        // which with status 200 would give InvalidCode, so this proves that the status is judged
        // before the body, and that 202 is not accepted although it is a 2xx status.
        fault.kind = fake::FaultKind::Body;
        fault.status = 202;
        fault.body = j("{'VANTREL_APP':[]}");
        fault.contentType = "application/json";
        m_fixture.provider->addFault(fault);
        result = exchange(QStringLiteral("A"));
        QCOMPARE(result.errorType, ActivationErrorType::ServerError);
        QCOMPARE(*result.errorMessage, QStringLiteral("Server error: 202"));

        // Receive time-out (the service's own 30 s, shortened here).
        m_service->httpClient().setTimeouts(HttpTimeouts{std::chrono::milliseconds(1500), std::chrono::milliseconds(1500),
                                                         std::chrono::milliseconds(300)});
        // Resets the status, body and content type left over from the previous step. The shortened
        // time-outs stay on the client and also keep the unreachable address below from taking 30
        // s.
        fault = {};
        fault.path = QStringLiteral("/corvel/api");
        fault.kind = fake::FaultKind::Silence;
        fault.times = 1;
        m_fixture.provider->addFault(fault);
        result = exchange(QStringLiteral("A"));
        QCOMPARE(result.errorType, ActivationErrorType::ConnectionError);
        QCOMPARE(*result.errorMessage, QStringLiteral("Connection timed out. Please try again."));

        // Connection time-out.
        useBase(m_fixture.provider->unreachableUrl());
        result = exchange(QStringLiteral("A"));
        QCOMPARE(*result.errorMessage, QStringLiteral("Connection timed out. Please try again."));

        // Refused connection.
        useBase(VendorFixture::closedPortUrl(QStringLiteral("https")));
        result = exchange(QStringLiteral("A"));
        QCOMPARE(result.errorType, ActivationErrorType::ConnectionError);
        QCOMPARE(*result.errorMessage, QStringLiteral("No internet connection. Please check your network."));

        // A certificate nobody trusts.
        useBase(m_fixture.provider->untrustedTlsBaseUrl());
        result = exchange(QStringLiteral("A"));
        QCOMPARE(result.errorType, ActivationErrorType::ConnectionError);
        QVERIFY(result.errorMessage->startsWith(QStringLiteral("Network error: ")));
    }

    // Uses a service of its own, whose client no helper has touched, to read the defaults.
    void timeoutsAreThirtySeconds()
    {
        ActivationCodeService service(nullptr);
        QCOMPARE(service.httpClient().timeouts().connect, std::chrono::milliseconds(30000));
        QCOMPARE(service.httpClient().timeouts().receive, std::chrono::milliseconds(30000));
    }

    // The reply is held for 3000 ms and the cancel comes at 150 ms, so finishing under 2500 ms
    // proves that the exchange did not wait for the reply. The lambda cancels a copy of the token,
    // so copies must share one state.
    void cancelEndsTheAttempt()
    {
        fake::Fault slow;
        slow.path = QStringLiteral("/corvel/api");
        slow.delayMs = 3000;
        m_fixture.provider->addFault(slow);
        HttpCancelToken token;
        QTimer::singleShot(150, [token] { token.cancel(); });
        QElapsedTimer timer;
        timer.start();
        const auto result = awaitTask(m_service->validateCode(QStringLiteral("A"), token));
        QVERIFY(result.ok());
        QVERIFY(result.value->cancelled);
        QVERIFY(!result.value->success);
        QVERIFY(!result.value->credentials);
        QVERIFY(timer.elapsed() < 2500);

        // dispose() also ends running exchanges, and later ones are refused.
        QTimer::singleShot(150, m_service.get(), [this] { m_service->dispose(); });
        const auto disposed = awaitTask(m_service->validateCode(QStringLiteral("A")));
        QVERIFY(disposed.value->cancelled);
        QVERIFY(!m_service->isConfigured());
    }

    // An empty address means not configured. The request list is read without a path filter, so
    // nothing at all may have reached the server.
    void notConfigured()
    {
        useBase(QUrl());
        const auto result = exchange(QStringLiteral("A"));
        QVERIFY(!result.success);
        QCOMPARE(*result.errorMessage, ActivationCodeService::kNotConfiguredMessage);
        QVERIFY(m_fixture.provider->requests().isEmpty());
        QVERIFY(!m_service->isConfigured());
    }

    // The label shows four bullets and the last four characters of the trimmed code: " 98761234 "
    // gives "1234". The part before it is the user name or the playlist's host. Port and query are
    // dropped, which keeps the password in the address out of the name. Text without a host
    // becomes "Playlist", so it is not shown either.
    void profileNameHidesTheCode()
    {
        const XtreamCodesCredentials xtream{QStringLiteral("http://h"), QStringLiteral("alice"), QStringLiteral("p")};
        QCOMPARE(ActivationCodeService::profileName(xtream, QStringLiteral(" 98761234 ")),
                 QStringLiteral("alice - \u2022\u2022\u2022\u20221234"));
        const M3uCredentials m3u{QStringLiteral("http://pl.example:8080/get.php?username=a&password=b"), std::nullopt};
        QCOMPARE(ActivationCodeService::profileName(m3u, QStringLiteral("ABCDEFGH")),
                 QStringLiteral("pl.example - \u2022\u2022\u2022\u2022EFGH"));
        const M3uCredentials noHost{QStringLiteral("secret-token-list"), std::nullopt};
        QCOMPARE(ActivationCodeService::profileName(noHost, QStringLiteral("ABCDEFGH")),
                 QStringLiteral("Playlist - \u2022\u2022\u2022\u2022EFGH"));
        // With four characters, showing the last four would reveal the whole code, so just the
        // bullets remain.
        QCOMPARE(ActivationCodeService::maskedCode(QStringLiteral("1234")), QStringLiteral("\u2022\u2022\u2022\u2022"));
    }
};

QM_TEST_CLASS(TestProviderCode)
#include "tst_provider_code.moc"
