// The Xtream Codes client against the fake provider on loopback.
#include "multi_test.h"

#include "core/network/http_client.h"
#include "data/datasources/remote/common/guide_text.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "fake_provider/await_result.h"
#include "fake_provider/fake_provider.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace std::chrono_literals;
using fake::awaitResult;
using fake::Fault;
using fake::FaultKind;

namespace {

// Both values hold characters that need encoding, so the ordinary requests of this class test the
// encoding as well.
const QString kUser = QStringLiteral("vip user");
const QString kPass = QStringLiteral("p&ss#+/ w");

// Empty when the task succeeded and also when it failed with another type, so QVERIFY on the
// result rejects both. The call is written with "template" because the result's type depends on T
// and the compiler would otherwise read < as less-than.
template <typename T>
std::optional<XtreamError> xtreamError(QCoro::Task<T> task)
{
    return awaitResult(std::move(task)).template errorAs<XtreamError>();
}

// Counterpart for failures below the Xtream layer. Tests that use it also show that
// XtreamCodesClient lets an HttpError through as it is, without turning it into an XtreamError.
template <typename T>
std::optional<HttpError> httpError(QCoro::Task<T> task)
{
    return awaitResult(std::move(task)).template errorAs<HttpError>();
}

} // namespace

// Checks XtreamCodesClient from the call down to the wire: the query it sends, the typed values it
// reads from the reply, and which error type a failure has. Unlike the HTTP tests, most tests here
// share one HttpClient and one XtreamCodesClient, built in initTestCase on top of the provider,
// while init() clears only faults and recorded requests. Expected values come mostly from the
// provider's own data. Transport trouble and rejected statuses must appear as HttpError, replies
// that arrive but cannot be used as XtreamError.
class TestXtreamClient : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<fake::FakeProvider> m_provider;
    std::optional<fake::TestCertificates> m_certs;
    std::unique_ptr<HttpClient> m_http;
    // Built with a plain pointer to m_http. Members are destroyed in reverse order, so this one
    // has to stay declared below m_http to go first.
    std::unique_ptr<XtreamCodesClient> m_client;
    QTemporaryDir m_dir;

    QString server() const { return m_provider->baseUrl().toString(); }
    fake::ProviderData &data() { return m_provider->data(); }

    // Runs `call` for each of the ten requests; each yields the failure text it got.
    QStringList failureTexts()
    {
        QStringList texts;
        const QString s = server();
        // A generic lambda, because the ten calls return tasks of different types. Each task is
        // awaited before the next call is made, so the texts come out in the order of the calls,
        // which the expected list in status204GivesTheOperationsText follows.
        const auto text = [&](auto task) {
            const auto error = xtreamError(std::move(task));
            // Success and a failure of another type both add a text of their own, so the list
            // keeps ten entries and a mismatch shows at the right position.
            texts << (error ? error->toString() : QStringLiteral("no failure"));
        };
        text(m_client->authenticate(s, kUser, kPass));
        text(m_client->getLiveCategories(s, kUser, kPass));
        text(m_client->getVodCategories(s, kUser, kPass));
        text(m_client->getSeriesCategories(s, kUser, kPass));
        text(m_client->getLiveStreams(s, kUser, kPass));
        text(m_client->getVodStreams(s, kUser, kPass));
        text(m_client->getSeries(s, kUser, kPass));
        text(m_client->getVodInfo(s, kUser, kPass, 1));
        text(m_client->getSeriesInfo(s, kUser, kPass, 1));
        text(m_client->getSimpleDataTable(s, kUser, kPass, 1));
        return texts;
    }

private Q_SLOTS:
    void initTestCase()
    {
        fake::ProviderOptions options;
        options.username = kUser;
        options.password = kPass;
        // Series 5 sends its episodes as a list, which details() expects to be refused. The series
        // read successfully there is number 3.
        options.seriesWithEpisodeList = {5};
        m_provider = std::make_unique<fake::FakeProvider>(options);
        QVERIFY(m_provider->listen());
        QString error;
        m_certs = fake::TestCertificates::generate(m_dir.filePath(QStringLiteral("certs")), &error);
        QVERIFY2(m_certs, qPrintable(error));
        QVERIFY(m_provider->listenTls(*m_certs));
        // Connecting also gets only 200 ms here, which keeps the unreachable address in
        // transportFailures quick.
        m_http = std::make_unique<HttpClient>(HttpTimeouts{200ms, 200ms, 200ms});
        // Needed by serverUrlForms, which reaches the provider over TLS through this client. The
        // untrusted server in transportFailures must fail in spite of it.
        m_http->addCaCertificates({m_certs->ca});
        m_client = std::make_unique<XtreamCodesClient>(m_http.get());
    }

    // The credentials are not reset, as no test here changes them on the provider. Tests that
    // count requests or read the last one depend on the cleared record.
    void init()
    {
        m_provider->clearFaults();
        m_provider->clearRequests();
    }

    void authenticates()
    {
        auto result = awaitResult(m_client->authenticate(server(), kUser, kPass));
        QVERIFY(result.ok());
        const XtreamUserInfo &user = result.value->userInfo;
        QCOMPARE(user.username, kUser);
        QCOMPARE(user.password, kPass);
        QVERIFY(user.isActive());
        QVERIFY(!user.isExpired());
        QCOMPARE(user.maxConnections, 2);
        // The expected value is wrapped in an optional, so a missing date fails the comparison
        // instead of being dereferenced.
        QCOMPARE(user.expDate, std::optional<QDateTime>(QDateTime::fromSecsSinceEpoch(1893456000)));
        // The raw reply is kept beside the typed fields, so parts such as server_info stay within
        // reach.
        QVERIFY(result.value->raw.member(QLatin1StringView("server_info")).isObject());
        // The request as it went out: parameters in order, every reserved character encoded.
        const auto request = m_provider->lastRequest();
        QCOMPARE(request->path, QStringLiteral("/player_api.php"));
        // Signing in sends no action at all. In the password & becomes %26, # %23, + %2B, / %2F
        // and the space %20.
        QCOMPARE(request->rawQuery, QByteArray("username=vip%20user&password=p%26ss%23%2B%2F%20w"));
    }

    void wrongPasswordIs401()
    {
        // Differs from kPass only by the missing space. It is refused with 401, so the space in
        // the real password must count and cannot be dropped along the way.
        const auto error = httpError(m_client->authenticate(server(), kUser, QStringLiteral("p&ss#+/w")));
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpErrorKind::BadResponse);
        QCOMPARE(error->statusCode(), 401);
    }

    void categories()
    {
        auto live = awaitResult(m_client->getLiveCategories(server(), kUser, kPass));
        auto vod = awaitResult(m_client->getVodCategories(server(), kUser, kPass));
        auto series = awaitResult(m_client->getSeriesCategories(server(), kUser, kPass));
        QVERIFY(live.ok() && vod.ok() && series.ok());
        QCOMPARE(live.value->size(), m_provider->options().categoriesPerSection);
        QCOMPARE(live.value->at(0).categoryId, QStringLiteral("1"));
        QCOMPARE(live.value->at(0).categoryName, QStringLiteral("News"));
        // The parent is an optional string, so "0" is a value that was present and differs from a
        // missing one.
        QCOMPARE(live.value->at(0).parentId, std::optional<QString>(QStringLiteral("0")));
        QCOMPARE(vod.value->at(1).categoryName, QStringLiteral("Comedy"));
        QCOMPARE(series.value->at(2).categoryName, QStringLiteral("Reality"));
        const auto requests = m_provider->requests(QStringLiteral("/player_api.php"));
        // Exactly three, because init() emptied the record. The calls were awaited one after the
        // other, so the indexes below follow the order of the calls.
        QCOMPARE(requests.size(), 3);
        QVERIFY(requests[0].rawQuery.endsWith("&action=get_live_categories"));
        QVERIFY(requests[1].rawQuery.endsWith("&action=get_vod_categories"));
        QVERIFY(requests[2].rawQuery.endsWith("&action=get_series_categories"));
    }

    void liveStreams()
    {
        auto all = awaitResult(m_client->getLiveStreams(server(), kUser, kPass));
        QVERIFY(all.ok());
        QCOMPARE(all.value->size(), m_provider->options().liveCount);
        for (const auto &s : std::as_const(*all.value)) {
            QCOMPARE(s.name, data().liveName(int(s.streamId)));
            QCOMPARE(s.categoryId, data().categoryIdOf(QStringLiteral("live"), int(s.streamId)));
            const QString epg = data().epgChannelId(int(s.streamId));
            // A channel for which the provider has no guide id must come back with an empty
            // optional and not with an empty string, so "has a guide" can be tested with
            // has_value().
            QCOMPARE(s.epgChannelId.has_value(), !epg.isEmpty());
            // Checked in one direction only: a name with HD must set the flag, while a flag set
            // for other names is not looked at.
            if (s.name.contains(QLatin1String("HD")))
                QVERIFY(s.isHd);
        }
        // The optional last argument narrows the list on the server: it adds category_id=2 after
        // the action, as the raw query below shows.
        auto filtered = awaitResult(m_client->getLiveStreams(server(), kUser, kPass, QStringLiteral("2")));
        QVERIFY(filtered.ok());
        QCOMPARE(filtered.value->size(), 10);
        for (const auto &s : std::as_const(*filtered.value))
            QCOMPARE(s.categoryId, QStringLiteral("2"));
        QCOMPARE(m_provider->lastRequest()->rawQuery,
                 QByteArray("username=vip%20user&password=p%26ss%23%2B%2F%20w&action=get_live_streams&category_id=2"));
    }

    void vodStreamsAndSeries()
    {
        auto vod = awaitResult(m_client->getVodStreams(server(), kUser, kPass));
        QVERIFY(vod.ok());
        QCOMPARE(vod.value->size(), m_provider->options().vodCount);
        for (int i = 0; i < vod.value->size(); ++i) {
            const auto &s = vod.value->at(i);
            // Ids start at 1 while the list starts at 0. The check also fixes the order, since
            // entry i must be stream i + 1.
            QCOMPARE(s.streamId, i + 1);
            QCOMPARE(s.name, data().vodName(i + 1));
            const QString ext = data().vodExtension(i + 1);
            QCOMPARE(s.containerExtension, std::optional<QString>(ext));
            QVERIFY(s.added.has_value());
        }
        auto series = awaitResult(m_client->getSeries(server(), kUser, kPass));
        QVERIFY(series.ok());
        QCOMPARE(series.value->size(), m_provider->options().seriesCount);
        QCOMPARE(series.value->at(3).seriesId, 4);
        QCOMPARE(series.value->at(3).name, data().seriesName(4));
        QVERIFY(series.value->at(3).releaseDate.has_value());
    }

    void details()
    {
        auto info = awaitResult(m_client->getVodInfo(server(), kUser, kPass, 7));
        QVERIFY(info.ok());
        QCOMPARE(info.value->streamId, 7);
        QCOMPARE(info.value->name, std::optional<QString>(data().vodName(7)));
        QVERIFY(info.value->duration.has_value());
        // Both sides are cut to their last 25 characters, "ion=get_vod_info&vod_id=7", which
        // leaves the credentials before them out of the comparison.
        QCOMPARE(m_provider->lastRequest()->rawQuery.right(25), QByteArray("&action=get_vod_info&vod_id=7").right(25));

        // "info": [] from the panel: the movie data still reads.
        auto bare = awaitResult(m_client->getVodInfo(server(), kUser, kPass, 10));
        QVERIFY(bare.ok());
        QCOMPARE(bare.value->streamId, 10);
        QCOMPARE(bare.value->name, std::optional<QString>(data().vodName(10)));

        auto series = awaitResult(m_client->getSeriesInfo(server(), kUser, kPass, 3));
        QVERIFY(series.ok());
        QCOMPARE(series.value->seriesId, 3);
        QCOMPARE(series.value->seasons.size(), data().seasonCount(3));
        // The season list and the map of episodes are separate parts of the reply, so both sizes
        // are checked before the loop asks for each season.
        QCOMPARE(series.value->episodesBySeason.size(), data().seasonCount(3));
        for (int season = 1; season <= data().seasonCount(3); ++season) {
            const auto episodes = series.value->episodes(season);
            QCOMPARE(episodes.size(), data().episodeCount(3, season));
            // The first episode's id is made of series, season and number: for series 3, season 2
            // it is 3000 + 200 + 1 = 3201.
            QCOMPARE(episodes.first().id, 3000 + season * 100 + 1);
        }
        QVERIFY(m_provider->lastRequest()->rawQuery.endsWith("&action=get_series_info&series_id=3"));

        // Episodes as a list: the type failure.
        const auto listError = xtreamError(m_client->getSeriesInfo(server(), kUser, kPass, 5));
        QVERIFY(listError);
        QCOMPARE(listError->kind(), XtreamError::Kind::Type);
    }

    void guideListings()
    {
        auto items = awaitResult(m_client->getSimpleDataTable(server(), kUser, kPass, 1));
        QVERIFY(items.ok());
        QCOMPARE(items.value->size(), m_provider->options().programmesPerChannel);
        const QDateTime start = data().guideStart();
        for (int i = 0; i < items.value->size(); ++i) {
            const auto &item = items.value->at(i);
            QCOMPARE(item.title, data().programmeTitle(1, i)); // sent base64-encoded
            // Programmes follow each other in slots of 1800 seconds: for i = 3 the start lies 5400
            // seconds after the guide's start and the end 7200. The product is computed as qint64,
            // the type addSecs() takes.
            QCOMPARE(item.startTime, start.addSecs(qint64(i) * 1800).toLocalTime());
            QCOMPARE(item.endTime, start.addSecs(qint64(i) * 1800 + 1800).toLocalTime());
            QVERIFY(item.description && item.description->startsWith(QLatin1String("About ")));
        }
        QVERIFY(m_provider->lastRequest()->rawQuery.endsWith("&action=get_simple_data_table&stream_id=1"));
    }

    void status204GivesTheOperationsText()
    {
        Fault fault;
        fault.kind = FaultKind::Status;
        // HttpClient treats 204 as success, so no HttpError arises and the Xtream client has to
        // reject the status itself. The fault names no action and no number of uses, so it meets
        // all ten requests.
        fault.status = 204;
        m_provider->addFault(fault);
        const QStringList expected = {
            QStringLiteral("Exception: Authentication failed: 204"),
            QStringLiteral("Exception: Failed to get categories: 204"),
            QStringLiteral("Exception: Failed to get categories: 204"),
            QStringLiteral("Exception: Failed to get categories: 204"),
            QStringLiteral("Exception: Failed to get live streams: 204"),
            QStringLiteral("Exception: Failed to get VOD streams: 204"),
            QStringLiteral("Exception: Failed to get series: 204"),
            QStringLiteral("Exception: Failed to get VOD info: 204"),
            QStringLiteral("Exception: Failed to get series info: 204"),
            QStringLiteral("Exception: Failed to get EPG data: 204"),
        };
        QCOMPARE(failureTexts(), expected);
    }

    void rejectedStatusesAreBadResponses_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("401") << 401;
        QTest::newRow("403") << 403;
        QTest::newRow("500") << 500;
    }

    // These statuses are already refused by HttpClient and pass through as HttpError. That is the
    // difference from 204 above, which gets that far and fails as XtreamError with a text for each
    // operation.
    void rejectedStatusesAreBadResponses()
    {
        QFETCH(int, status);
        Fault fault;
        fault.kind = FaultKind::Status;
        fault.status = status;
        m_provider->addFault(fault);
        const auto error = httpError(m_client->getVodStreams(server(), kUser, kPass));
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpErrorKind::BadResponse);
        QCOMPARE(error->statusCode(), status);
    }

    void transportFailures()
    {
        Fault silence;
        silence.kind = FaultKind::Silence;
        // One use only, so this fault is spent on the first request and does not reach the
        // getSeries call further down, which is to meet the reset instead.
        silence.times = 1;
        m_provider->addFault(silence);
        auto error = httpError(m_client->getLiveCategories(server(), kUser, kPass));
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpErrorKind::ReceiveTimeout);

        error = httpError(m_client->authenticate(m_provider->unreachableUrl().toString(), kUser, kPass));
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpErrorKind::ConnectionTimeout);

        // Every attempt reset (Qt resends once over a fresh connection when a reused one drops).
        Fault reset;
        reset.kind = FaultKind::Reset;
        m_provider->addFault(reset);
        error = httpError(m_client->getSeries(server(), kUser, kPass));
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpErrorKind::ConnectionError);
        // The reset fault has no limit on its uses, so it is removed before the TLS case. That
        // failure must come from the certificate and not from a dropped connection.
        m_provider->clearFaults();

        error = httpError(m_client->authenticate(m_provider->untrustedTlsBaseUrl().toString(), kUser, kPass));
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpErrorKind::BadCertificate);
        // No credential in any text of the failure.
        QVERIFY(!error->message().contains(QLatin1String("p%26ss")));
        QVERIFY(!error->url().contains(QLatin1String("vip%20user")));
    }

    void abortIsCancelled()
    {
        Fault silence;
        silence.kind = FaultKind::Silence;
        m_provider->addFault(silence);
        // A client of its own, because the shared one would run into its 200 ms time-outs and
        // cancelAll() would act on it for the whole class. It is declared before the
        // XtreamCodesClient that points to it, so it is destroyed after it.
        HttpClient patient(HttpTimeouts{5s, 5s, 5s});
        XtreamCodesClient client(&patient);
        // Fires while httpError keeps the event loop running. The timer is bound to the client and
        // lapses if that is destroyed first.
        QTimer::singleShot(50, &patient, [&patient] { patient.cancelAll(); });
        const auto error = httpError(client.getVodStreams(server(), kUser, kPass));
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpErrorKind::Cancelled);
    }

    void malformedBodiesAreInvalidResponses_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("action");
        QTest::newRow("malformed list") << int(FaultKind::MalformedJson) << QStringLiteral("get_vod_streams");
        QTest::newRow("html page, list") << int(FaultKind::HtmlPage) << QStringLiteral("get_live_streams");
        QTest::newRow("cut list of 120") << int(FaultKind::TruncatedBody) << QStringLiteral("get_vod_streams");
        QTest::newRow("cut categories") << int(FaultKind::TruncatedBody) << QStringLiteral("get_live_categories");
        // The action "-" goes with signing in, which sends no action. In the test below it matches
        // none of the named actions and ends in the last branch.
        QTest::newRow("html page, sign-in") << int(FaultKind::HtmlPage) << QStringLiteral("-");
        QTest::newRow("cut sign-in") << int(FaultKind::TruncatedBody) << QStringLiteral("-");
        QTest::newRow("cut series info") << int(FaultKind::TruncatedBody) << QStringLiteral("get_series_info");
        QTest::newRow("cut guide listings") << int(FaultKind::TruncatedBody) << QStringLiteral("get_simple_data_table");
    }

    void malformedBodiesAreInvalidResponses()
    {
        QFETCH(int, kind);
        QFETCH(QString, action);
        Fault fault;
        fault.kind = FaultKind(kind);
        // The cut rows leave keepLength unset, so the transfer itself counts as complete and the
        // broken JSON reaches the parser. With the length kept, the same cut would be a
        // ConnectionError from HttpClient.
        fault.action = action;
        m_provider->addFault(fault);
        std::optional<XtreamError> error;
        const QString s = server();
        if (action == u"get_vod_streams")
            error = xtreamError(m_client->getVodStreams(s, kUser, kPass));
        else if (action == u"get_live_streams")
            error = xtreamError(m_client->getLiveStreams(s, kUser, kPass));
        else if (action == u"get_live_categories")
            error = xtreamError(m_client->getLiveCategories(s, kUser, kPass));
        else if (action == u"get_series_info")
            error = xtreamError(m_client->getSeriesInfo(s, kUser, kPass, 2));
        else if (action == u"get_simple_data_table")
            error = xtreamError(m_client->getSimpleDataTable(s, kUser, kPass, 2));
        else
            error = xtreamError(m_client->authenticate(s, kUser, kPass));
        // An HttpError would leave this empty, so the check also confirms that the failure arose
        // while reading the body and not in the transport.
        QVERIFY(error);
        QCOMPARE(error->kind(), XtreamError::Kind::InvalidResponse);
        QVERIFY2(error->toString().startsWith(QLatin1String("Exception: Invalid response: ")),
                 qPrintable(error->toString()));
    }

    void otherShapesOfValidJson()
    {
        Fault object;
        object.kind = FaultKind::Body;
        object.body = R"({"user_info":{"auth":0}})";
        object.action = QStringLiteral("get_live_categories");
        m_provider->addFault(object);
        // Copies the kind and the body and changes only the action, so the same account reply
        // meets a second list request. The faults in this test are told apart by their actions and
        // can all be in place at once.
        Fault vodObject = object;
        vodObject.action = QStringLiteral("get_vod_streams");
        m_provider->addFault(vodObject);
        Fault mixed;
        mixed.kind = FaultKind::Body;
        // Four entries, of which the bare 7 is no object. It is dropped alone, and the two objects
        // without a name are kept, so three streams remain.
        mixed.body = R"([{"stream_id":1,"name":"a"},{"stream_id":2},7,{"stream_id":3}])";
        mixed.action = QStringLiteral("get_live_streams");
        m_provider->addFault(mixed);
        Fault noUser;
        noUser.kind = FaultKind::Body;
        noUser.body = R"({"user_info":null,"server_info":{}})";
        noUser.action = QStringLiteral("-");
        m_provider->addFault(noUser);
        Fault epgObject;
        epgObject.kind = FaultKind::Body;
        // The outer object is right but epg_listings holds an object where a list belongs. That
        // gives the kind Type, while a wrong shape of the whole reply, as for the categories,
        // gives InvalidResponse.
        epgObject.body = R"({"epg_listings":{"a":1}})";
        epgObject.action = QStringLiteral("get_simple_data_table");
        m_provider->addFault(epgObject);

        // A list reply that is no list is a failure, never an empty list (that would empty a
        // section).
        const auto categories = xtreamError(m_client->getLiveCategories(server(), kUser, kPass));
        QVERIFY(categories);
        QCOMPARE(categories->kind(), XtreamError::Kind::InvalidResponse);
        QCOMPARE(categories->toString(), QStringLiteral("Exception: Invalid response: expected a list of categories, "
                                                        "got the account's details (the account may be refused)"));
        const auto vod = xtreamError(m_client->getVodStreams(server(), kUser, kPass));
        QVERIFY(vod);
        QCOMPARE(vod->kind(), XtreamError::Kind::InvalidResponse);
        auto live = awaitResult(m_client->getLiveStreams(server(), kUser, kPass));
        QVERIFY(live.ok());
        QCOMPARE(live.value->size(), 3);
        const auto missing = xtreamError(m_client->authenticate(server(), kUser, kPass));
        QVERIFY(missing);
        QCOMPARE(missing->toString(), QStringLiteral("Exception: Invalid response: missing user_info"));
        const auto epg = xtreamError(m_client->getSimpleDataTable(server(), kUser, kPass, 1));
        QVERIFY(epg);
        QCOMPARE(epg->kind(), XtreamError::Kind::Type);
    }

    void serverUrlForms()
    {
        // No scheme and a trailing slash: https is put in front, the slash goes.
        const QString bare = QStringLiteral("  127.0.0.1:%1/ ").arg(m_provider->tlsBaseUrl().port());
        auto result = awaitResult(m_client->authenticate(bare, kUser, kPass));
        QVERIFY(result.ok());
        QVERIFY(m_provider->lastRequest()->tls);
        // One slash only: the slash at the end of the address must not be joined to the one that
        // starts the path.
        QCOMPARE(m_provider->lastRequest()->rawPath, QByteArray("/player_api.php"));
        // A scheme in capitals counts as a scheme.
        const QString upper = server().replace(QLatin1String("http://"), QLatin1String("HTTP://")) + u'/';
        QVERIFY(awaitResult(m_client->getLiveCategories(upper, kUser, kPass)).ok());
        // Had the capital scheme not been recognised, https would have been put in front of it and
        // the request could not have arrived over plain HTTP.
        QVERIFY(!m_provider->lastRequest()->tls);
    }

    void guideAndStreamUrlsFetchWithTheSpecialPassword()
    {
        // Ends with a slash on purpose for the builders, which have to drop it. The check in the
        // loop looks for a doubled slash before live and movie.
        const QString s = server() + u'/';
        QStringList urls = {XtreamCodesClient::buildVodStreamUrl(s, kUser, kPass, 3, data().vodExtension(3)),
                            XtreamCodesClient::buildVodStreamUrl(s, kUser, kPass, 4, std::nullopt),
                            XtreamCodesClient::buildSeriesStreamUrl(s, kUser, kPass, 1101, QStringLiteral("mkv")),
                            XtreamCodesClient::buildLiveStreamUrl(s, kUser, kPass, 2),
                            XtreamCodesClient::buildLazyLiveStreamUrl(s, kUser, kPass, 2)};
        for (const QString &url : std::as_const(urls)) {
            QVERIFY2(!url.contains(QLatin1String("//live")) && !url.contains(QLatin1String("//movie")), qPrintable(url));
            HttpRequestOptions options;
            options.headers = {{"Range", "bytes=1000-1999"}};
            const QString file = m_dir.filePath(QStringLiteral("stream.part"));
            // StrictMode makes QUrl reject characters that should have been encoded, where the
            // tolerant mode would quietly repair them. A gap in the builders' encoding therefore
            // shows up as a failed request.
            auto result = awaitResult(m_http->download(QUrl(url, QUrl::StrictMode), file, options));
            QVERIFY2(result.ok(), qPrintable(url));
            // The range 1000-1999 includes both ends, so 1000 bytes are due. The same file name is
            // used in each round, so each download also has to replace the part from the round
            // before.
            QCOMPARE(*result.value, 1000);
            QFile part(file);
            QVERIFY(part.open(QIODevice::ReadOnly));
            QCOMPARE(part.readAll(), data().streamBody().mid(1000, 1000));
        }
        const QString guide = XtreamCodesClient::getXmltvUrl(s, kUser, kPass);
        auto body = awaitResult(m_http->get(QUrl(guide, QUrl::StrictMode)));
        QVERIFY2(body.ok(), body.what());
        QCOMPARE(body.value->body, data().xmltv());
        // Decoding the query on the server must give back the exact password, which shows that it
        // was encoded once and not twice.
        QCOMPARE(m_provider->lastRequest()->queryValue(QStringLiteral("password")), kPass);
    }
};

QM_TEST_CLASS(TestXtreamClient)
#include "tst_xtream_client.moc"
