// The router: redirects, refresh, the page stack, push results and the navigation operations.
#include "core/logging/app_logger.h"
#include "presentation/router/app_router.h"

#include <QSignalSpy>
#include <QtTest>

#include "multi_test.h"

namespace {

QStringList g_messages;

void captureMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages.append(message);
}

// Collects the result of a push.
struct PushResult {
    bool done = false;
    QVariant value;
};

std::shared_ptr<PushResult> collect(QCoro::Task<QVariant> task)
{
    auto result = std::make_shared<PushResult>();
    task.then([result](QVariant value) {
        result->done = true;
        result->value = std::move(value);
    });
    return result;
}

} // namespace

class TestAppRouter : public QObject {
    Q_OBJECT

private slots:
    void startsAtTheSplashWithoutProfile()
    {
        ManualAccountState accounts;
        AppRouter router(&accounts);
        QCOMPARE(router.location(), QStringLiteral("/"));
        QCOMPARE(router.depth(), 1);
        QCOMPARE(router.pages().constFirst().screen, QStringLiteral("SplashScreen"));
    }

    void startsAtHomeWhenSignedIn()
    {
        ManualAccountState accounts;
        accounts.setActiveProfileId(QStringLiteral("7"));
        AppRouter router(&accounts);
        QCOMPARE(router.location(), QStringLiteral("/home"));
    }

    void redirects_data()
    {
        QTest::addColumn<int>("state"); // 0 nobody, 1 own media only, 2 profile
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("result");
        QTest::newRow("nobody /vod") << 0 << QStringLiteral("/vod") << QStringLiteral("/login");
        QTest::newRow("nobody /login/m3u") << 0 << QStringLiteral("/login/m3u") << QStringLiteral("/login/m3u");
        QTest::newRow("nobody /login") << 0 << QStringLiteral("/login") << QStringLiteral("/login");
        QTest::newRow("nobody /login/xtream") << 0 << QStringLiteral("/login/xtream") << QStringLiteral("/login/xtream");
        QTest::newRow("nobody /login/activation") << 0 << QStringLiteral("/login/activation") << QStringLiteral("/login/activation");
        QTest::newRow("nobody /") << 0 << QStringLiteral("/") << QStringLiteral("/");
        QTest::newRow("nobody /home") << 0 << QStringLiteral("/home") << QStringLiteral("/login");
        QTest::newRow("nobody /vod/1 with query") << 0 << QStringLiteral("/vod/1?x=y") << QStringLiteral("/login");
        QTest::newRow("own media /") << 1 << QStringLiteral("/") << QStringLiteral("/home");
        QTest::newRow("own media /live") << 1 << QStringLiteral("/live") << QStringLiteral("/live");
        QTest::newRow("own media /login") << 1 << QStringLiteral("/login") << QStringLiteral("/login");
        QTest::newRow("profile /") << 2 << QStringLiteral("/") << QStringLiteral("/home");
        QTest::newRow("profile /series/3") << 2 << QStringLiteral("/series/3") << QStringLiteral("/series/3");
    }

    void redirects()
    {
        QFETCH(int, state);
        QFETCH(QString, location);
        QFETCH(QString, result);
        ManualAccountState accounts;
        if (state == 1)
            accounts.setLocalMediaMode(true);
        if (state == 2)
            accounts.setActiveProfileId(QStringLiteral("p1"));
        AppRouter router(&accounts);
        router.go(location);
        QCOMPARE(router.location(), result);
        QCOMPARE(router.depth(), 1);
    }

    void unmatchedLocationShowsTheErrorPage()
    {
        ManualAccountState accounts;
        AppRouter router(&accounts);
        router.go(QStringLiteral("/no/such/page"));
        const RoutePage &page = router.pages().constLast();
        QVERIFY(page.isError);
        QCOMPARE(page.screen, QStringLiteral("ErrorPage"));
        QCOMPARE(page.arguments.value("location").toString(), QStringLiteral("/no/such/page"));
        QCOMPARE(router.componentUrl(page.screen).toString(), QStringLiteral("qrc:/qt/qml/Quillmere/Shell/ErrorPage.qml"));
        // A profile change does not move the error page.
        accounts.setActiveProfileId(QStringLiteral("p"));
        QVERIFY(router.pages().constLast().isError);
    }

    void refreshFollowsTheAccounts()
    {
        ManualAccountState accounts;
        AppRouter router(&accounts);
        QCOMPARE(router.location(), QStringLiteral("/"));

        // A profile appears while the splash is shown: the redirect replaces it by the hub.
        accounts.setActiveProfileId(QStringLiteral("p1"));
        QCOMPARE(router.location(), QStringLiteral("/home"));
        router.go(QStringLiteral("/vod"));
        QCOMPARE(router.location(), QStringLiteral("/vod"));

        // The profile goes away while a catalogue screen is shown: back to sign-in.
        accounts.setActiveProfileId(std::nullopt);
        QCOMPARE(router.location(), QStringLiteral("/login"));

        // Own-media-only mode switches on while at sign-in: no redirect from a sign-in route.
        accounts.setLocalMediaMode(true);
        QCOMPARE(router.location(), QStringLiteral("/login"));
        router.go(QStringLiteral("/local-media"));
        QCOMPARE(router.location(), QStringLiteral("/local-media"));
        accounts.setLocalMediaMode(false);
        QCOMPARE(router.location(), QStringLiteral("/login"));
    }

    void sameProfileRunsNoRedirect()
    {
        ManualAccountState accounts;
        accounts.setActiveProfileId(QStringLiteral("p1"));
        AppRouter router(&accounts);
        QSignalSpy notified(&router.authNotifier(), &RouteNotifiers::AuthNotifier::changed);
        QSignalSpy stack(&router, &AppRouter::stackChanged);
        accounts.setActiveProfileId(QStringLiteral("p1"));
        QCOMPARE(notified.count(), 0);
        QCOMPARE(stack.count(), 0);
        accounts.setActiveProfileId(QStringLiteral("p2"));
        QCOMPARE(notified.count(), 1);
        accounts.setActiveProfileId(std::nullopt);
        accounts.setActiveProfileId(std::nullopt);
        QCOMPARE(notified.count(), 2);
    }

    void pushCompletesWithThePopResult()
    {
        ManualAccountState accounts;
        accounts.setActiveProfileId(QStringLiteral("p"));
        AppRouter router(&accounts);
        const auto first = collect(router.push(QStringLiteral("/settings")));
        const auto second = collect(router.push(QStringLiteral("/local-media"), QVariantMap{{"isFilePicker", true}}));
        QCOMPARE(router.depth(), 3);
        QVERIFY(!first->done && !second->done);
        QVERIFY(router.pop(QStringLiteral("/videos/a.srt")));
        QTRY_VERIFY(second->done); // the awaiting coroutine resumes on the next event-loop turn
        QCOMPARE(second->value.toString(), QStringLiteral("/videos/a.srt"));
        QVERIFY(!first->done);
        QVERIFY(router.pop());
        QTRY_VERIFY(first->done);
        QVERIFY(!first->value.isValid());
        // The last page is never popped.
        QVERIFY(!router.pop());
        QCOMPARE(router.depth(), 1);
    }

    void goEndsPendingPushes()
    {
        ManualAccountState accounts;
        accounts.setActiveProfileId(QStringLiteral("p"));
        AppRouter router(&accounts);
        const auto pending = collect(router.push(QStringLiteral("/favorites")));
        router.go(QStringLiteral("/home"));
        QTRY_VERIFY(pending->done);
        QVERIFY(!pending->value.isValid());
        QCOMPARE(router.depth(), 1);
    }

    void destroyedRouterEndsPendingPushes()
    {
        ManualAccountState accounts;
        accounts.setActiveProfileId(QStringLiteral("p"));
        auto router = std::make_unique<AppRouter>(&accounts);
        const auto pending = collect(router->push(QStringLiteral("/settings")));
        router.reset();
        QTRY_VERIFY(pending->done);
    }

    void pushIsRedirectedToo()
    {
        ManualAccountState accounts;
        AppRouter router(&accounts);
        const auto result = collect(router.push(QStringLiteral("/vod")));
        QCOMPARE(router.location(), QStringLiteral("/login"));
        QCOMPARE(router.depth(), 2);
        router.pop(42);
        QTRY_VERIFY(result->done);
        QCOMPARE(result->value.toInt(), 42);
    }

    void livePlayerPagesAreKeyedByUrl()
    {
        ManualAccountState accounts;
        accounts.setActiveProfileId(QStringLiteral("p"));
        AppRouter router(&accounts);
        router.goToLivePlayer(QStringLiteral("http://h/live/u/p/1.ts"), QStringLiteral("One"), QStringLiteral("http://h/1.png"));
        router.goToLivePlayer(QStringLiteral("http://h/live/u/p/2.ts"), QStringLiteral("Two"), std::nullopt);
        QCOMPARE(router.depth(), 3);
        QCOMPARE(router.pages().at(1).pageKey, QStringLiteral("live_player_http://h/live/u/p/1.ts"));
        QCOMPARE(router.pages().at(2).pageKey, QStringLiteral("live_player_http://h/live/u/p/2.ts"));
        const QVariantMap extra = router.pages().at(1).extra;
        QCOMPARE(extra, AppRouter::livePlayerMap(QStringLiteral("http://h/live/u/p/1.ts"), QStringLiteral("One"),
                                                 QStringLiteral("http://h/1.png")));
        QCOMPARE(extra.value("channelLogo").toString(), QStringLiteral("http://h/1.png"));
        QVERIFY(extra.contains("channelId") && extra.value("channelId").isNull());
        QCOMPARE(extra.value("channelIndex").toInt(), 0);
        const QVariantMap args = router.pages().at(2).arguments;
        QCOMPARE(args.value("channelName").toString(), QStringLiteral("Two"));
        QCOMPARE(args.value("channelIndex").toInt(), 0);
        QVERIFY(args.value("channels").isNull());
    }

    void playerOperationsWriteTheirMaps()
    {
        ManualAccountState accounts;
        accounts.setActiveProfileId(QStringLiteral("p"));
        AppRouter router(&accounts);

        router.goToVodPlayer(QStringLiteral("7_vod_1"), QStringLiteral("Film"), QStringLiteral("http://h/movie/u/p/1.mp4"),
                             QStringLiteral("1"), std::nullopt);
        RoutePage page = router.pages().constLast();
        QCOMPARE(page.location, QStringLiteral("/player/vod"));
        QCOMPARE(page.extra.value("vodType").toString(), QStringLiteral("movie"));
        QCOMPARE(page.extra.value("movieId").toString(), QStringLiteral("1"));
        QVERIFY(page.extra.value("posterUrl").isNull());
        QCOMPARE(page.arguments.value("vodType").toString(), QStringLiteral("movie"));
        QCOMPARE(page.arguments.value("contentId").toString(), QStringLiteral("7_vod_1"));
        QCOMPARE(page.arguments.value("title").toString(), QStringLiteral("Film"));
        QCOMPARE(page.pageKey, QStringLiteral("vod_player_http://h/movie/u/p/1.mp4"));

        router.goToSeriesPlayer(QStringLiteral("7_ep_5"), QStringLiteral("http://h/p.jpg"), QStringLiteral("7_series_2"),
                                QStringLiteral("S1E1"), QStringLiteral("http://h/series/u/p/5.mkv"));
        page = router.pages().constLast();
        QCOMPARE(page.extra.value("vodType").toString(), QStringLiteral("episodes"));
        QVERIFY(page.extra.contains("episodes") && page.extra.value("episodes").isNull());
        QCOMPARE(page.extra.value("episodeIndex").toInt(), 0);
        QCOMPARE(page.arguments.value("vodType").toString(), QStringLiteral("episodes"));
        QCOMPARE(page.arguments.value("seriesId").toString(), QStringLiteral("7_series_2"));
        QVERIFY(page.arguments.value("episodes").isNull());

        router.goToVodDetail(QStringLiteral("7_vod_1"));
        QCOMPARE(router.location(), QStringLiteral("/vod/7_vod_1"));
        QCOMPARE(router.pages().constLast().arguments.value("id").toString(), QStringLiteral("7_vod_1"));
        QVERIFY(router.pages().constLast().extra.isEmpty());

        // An identifier with a slash stays one path segment.
        router.goToSeriesDetail(QStringLiteral("a/b"));
        QCOMPARE(router.location(), QStringLiteral("/series/a%2Fb"));
        QCOMPARE(router.pages().constLast().arguments.value("id").toString(), QStringLiteral("a/b"));

        router.goToEpgGrid();
        QCOMPARE(router.location(), QStringLiteral("/live/epg"));
        QCOMPARE(router.depth(), 6);
    }

    void routeLogNeverShowsStreamCredentials()
    {
        AppLogger::setOutputEnabled(true);
        g_messages.clear();
        const auto previous = qInstallMessageHandler(captureMessages);
        {
            ManualAccountState accounts;
            accounts.setActiveProfileId(QStringLiteral("p"));
            AppRouter router(&accounts);
            router.goToLivePlayer(QStringLiteral("http://joe:pw1@h:8080/live/joe/s3cret/9.ts?token=t0k3n"),
                                  QStringLiteral("News"), std::nullopt);
            router.push(QStringLiteral("/player/vod"),
                        QVariantMap{{"url", "http://h/movie/joe/s3cret/1.mp4"}, {"title", "F"}});
        }
        qInstallMessageHandler(previous);
        AppLogger::setOutputEnabled(false);
        const QString all = g_messages.join(u'\n');
        QVERIFY2(all.contains(QStringLiteral("[ROUTER] ========== livePlayer pageBuilder CALLED ==========")), qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("[ROUTER] channelName: News")), qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("[ROUTER] matchedLocation: /player/live")), qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("[ROUTER] streamUrl: ")), qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("[ROUTER] pageKeyValue: live_player_")), qPrintable(all));
        for (const char *secret : {"s3cret", "pw1", "t0k3n", "/joe/"})
            QVERIFY2(!all.contains(QLatin1String(secret)), qPrintable(all));
    }

    void screensWithoutComponentOpenThePlaceholder()
    {
        ManualAccountState accounts;
        AppRouter router(&accounts);
        QCOMPARE(router.componentUrl(QStringLiteral("LoginScreen")).toString(),
                 QStringLiteral("qrc:/qt/qml/Quillmere/Shell/RoutePlaceholder.qml"));
        QVERIFY(router.hasScreenComponent(QStringLiteral("SplashScreen")));
        router.setScreenComponent(QStringLiteral("LoginScreen"), QUrl(QStringLiteral("qrc:/x/Login.qml")));
        QCOMPARE(router.componentUrl(QStringLiteral("LoginScreen")).toString(), QStringLiteral("qrc:/x/Login.qml"));
        router.go(QStringLiteral("/login/m3u"));
        const QVariantMap view = router.pagesForView().constLast().toMap();
        QCOMPARE(view.value("screen").toString(), QStringLiteral("M3uLoginScreen"));
        QCOMPARE(view.value("isPlaceholder").toBool(), true);
        QCOMPARE(view.value("transition").toString(), QStringLiteral("fadeSlide"));
        QCOMPARE(view.value("durationMs").toInt(), 250);
        QCOMPARE(view.value("kind").toString(), QStringLiteral("animated"));
    }
};

QM_TEST_CLASS(TestAppRouter)
#include "tst_app_router.moc"
