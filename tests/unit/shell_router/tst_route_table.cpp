// The route table: paths, screens, pages, and the values each route reads with their defaults.
#include "presentation/router/route_table.h"

#include <QJSEngine>
#include <QtTest>

#include "multi_test.h"

namespace {

Routes::Built buildFor(const QString &location, const QVariant &extra = {})
{
    const auto match = Routes::match(Routes::canonicalPath(location));
    if (!match)
        return {};
    return Routes::build(*match, extra);
}

} // namespace

class TestRouteTable : public QObject {
    Q_OBJECT

private slots:
    void tableHasEveryRouteInOrder()
    {
        QStringList paths;
        for (const RouteDefinition &route : Routes::table())
            paths.append(route.path);
        QCOMPARE(paths, (QStringList{"/", "/login", "/login/xtream", "/login/m3u", "/login/activation", "/home",
                                     "/live", "/live/epg", "/vod", "/vod/:id", "/series", "/series/:id",
                                     "/player/vod", "/player/live", "/favorites", "/local-media",
                                     "/local-media/:id", "/file-explorer", "/network-browser/:id", "/settings",
                                     "/user-manager", "/consent-fallback"}));
    }

    void routesBuildTheirScreensAndPages_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("transition");
        QTest::addColumn<int>("duration");
        const int std = int(RoutePageKind::Standard);
        const int anim = int(RoutePageKind::Animated);
        const int dialog = int(RoutePageKind::FullscreenDialog);
        const int none = int(PageTransitionType::None);
        const int fade = int(PageTransitionType::Fade);
        const int slide = int(PageTransitionType::FadeSlide);
        QTest::newRow("/") << QStringLiteral("/") << QStringLiteral("SplashScreen") << std << none << 0;
        QTest::newRow("/login") << QStringLiteral("/login") << QStringLiteral("LoginScreen") << anim << fade << 200;
        QTest::newRow("/login/xtream") << QStringLiteral("/login/xtream") << QStringLiteral("XtreamLoginScreen") << anim << slide << 250;
        QTest::newRow("/login/m3u") << QStringLiteral("/login/m3u") << QStringLiteral("M3uLoginScreen") << anim << slide << 250;
        QTest::newRow("/login/activation") << QStringLiteral("/login/activation") << QStringLiteral("ActivationCodeScreen") << anim << slide << 250;
        QTest::newRow("/home") << QStringLiteral("/home") << QStringLiteral("HomeScreen") << anim << fade << 200;
        QTest::newRow("/live") << QStringLiteral("/live") << QStringLiteral("LiveCategoriesScreen") << anim << slide << 250;
        QTest::newRow("/live/epg") << QStringLiteral("/live/epg") << QStringLiteral("EpgGridScreenV2") << anim << slide << 250;
        QTest::newRow("/vod") << QStringLiteral("/vod") << QStringLiteral("VodCategoriesScreen") << anim << slide << 250;
        QTest::newRow("/vod/:id") << QStringLiteral("/vod/7_vod_9") << QStringLiteral("VodDetailScreen") << anim << slide << 250;
        QTest::newRow("/series") << QStringLiteral("/series") << QStringLiteral("SeriesCategoriesScreen") << anim << slide << 250;
        QTest::newRow("/series/:id") << QStringLiteral("/series/7_series_3") << QStringLiteral("SeriesDetailScreen") << anim << slide << 250;
        QTest::newRow("/player/vod") << QStringLiteral("/player/vod") << QStringLiteral("VodPlayerScreen") << std << none << 0;
        QTest::newRow("/player/live") << QStringLiteral("/player/live") << QStringLiteral("LivePlayerScreen") << std << none << 0;
        QTest::newRow("/favorites") << QStringLiteral("/favorites") << QStringLiteral("FavoritesScreen") << anim << slide << 250;
        QTest::newRow("/local-media") << QStringLiteral("/local-media") << QStringLiteral("LocalMediaScreen") << anim << slide << 250;
        QTest::newRow("/local-media/:id") << QStringLiteral("/local-media/f1") << QStringLiteral("LocalFolderScreen") << anim << slide << 250;
        QTest::newRow("/file-explorer") << QStringLiteral("/file-explorer") << QStringLiteral("FileExplorerScreen") << dialog << none << 0;
        QTest::newRow("/network-browser/:id") << QStringLiteral("/network-browser/s1") << QStringLiteral("NetworkBrowserScreen") << anim << slide << 250;
        QTest::newRow("/settings") << QStringLiteral("/settings") << QStringLiteral("SettingsScreen") << anim << slide << 250;
        QTest::newRow("/user-manager") << QStringLiteral("/user-manager") << QStringLiteral("UserManagerScreen") << anim << slide << 250;
        QTest::newRow("/consent-fallback") << QStringLiteral("/consent-fallback") << QStringLiteral("ConsentFallbackScreen") << dialog << none << 0;
    }

    void routesBuildTheirScreensAndPages()
    {
        QFETCH(QString, location);
        QFETCH(QString, screen);
        QFETCH(int, kind);
        QFETCH(int, transition);
        QFETCH(int, duration);
        const auto match = Routes::match(location);
        QVERIFY(match.has_value());
        QCOMPARE(match->route->screen, screen);
        QCOMPARE(int(match->route->kind), kind);
        QCOMPARE(int(match->route->transition), transition);
        QCOMPARE(match->route->durationMs, duration);
        QCOMPARE(match->location, location);
    }

    void canonicalPaths_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << QStringLiteral("/vod") << QStringLiteral("/vod");
        QTest::newRow("query") << QStringLiteral("/vod?sort=name") << QStringLiteral("/vod");
        QTest::newRow("fragment") << QStringLiteral("/vod#top") << QStringLiteral("/vod");
        QTest::newRow("trailing slash") << QStringLiteral("/vod/") << QStringLiteral("/vod");
        QTest::newRow("empty") << QStringLiteral("") << QStringLiteral("/");
        QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("/");
        QTest::newRow("query only") << QStringLiteral("?a=1") << QStringLiteral("/");
    }

    void canonicalPaths()
    {
        QFETCH(QString, input);
        QFETCH(QString, path);
        QCOMPARE(Routes::canonicalPath(input), path);
    }

    void unmatchedLocations()
    {
        QVERIFY(!Routes::match(u"/nope"));
        QVERIFY(!Routes::match(u"/vod/a/b"));
        QVERIFY(!Routes::match(u"/VOD"));
        QVERIFY(!Routes::match(u"vod"));
        QVERIFY(!Routes::match(u"/player"));
    }

    void pathParameterIsDecoded()
    {
        const auto match = Routes::match(u"/vod/a%2Fb%3Fc");
        QVERIFY(match);
        QCOMPARE(match->id, QStringLiteral("a/b?c"));
        QCOMPARE(buildFor(QStringLiteral("/series/9_series_1")).arguments.value("id").toString(),
                 QStringLiteral("9_series_1"));
        QCOMPARE(buildFor(QStringLiteral("/local-media/f-1")).arguments.value("id").toString(), QStringLiteral("f-1"));
    }

    void livePlayerDefaults()
    {
        const auto built = buildFor(QStringLiteral("/player/live"));
        const QVariantMap &a = built.arguments;
        QCOMPARE(a.value("url").toString(), QString());
        QCOMPARE(a.value("channelName").toString(), QStringLiteral("Channel"));
        QVERIFY(a.contains("channelId") && a.value("channelId").isNull());
        QVERIFY(a.contains("channels") && a.value("channels").isNull());
        QCOMPARE(a.value("channelIndex").toInt(), 0);
        QVERIFY(a.contains("categoryName") && a.value("categoryName").isNull());
        QVERIFY(!a.contains("channelLogo")); // not handed to the player
        QCOMPARE(built.pageKey, QStringLiteral("live_player_"));
    }

    void livePlayerValues()
    {
        const QVariantMap extra{{"url", "http://h/live/u/p/1.ts"}, {"channelName", "News"}, {"channelId", "7_ch_1"},
                                {"channelLogo", "http://h/logo.png"}, {"channels", QVariantList{QVariantMap{{"n", 1}}}},
                                {"channelIndex", 4}, {"categoryName", "Info"}};
        const auto built = buildFor(QStringLiteral("/player/live"), extra);
        QCOMPARE(built.arguments.value("url").toString(), QStringLiteral("http://h/live/u/p/1.ts"));
        QCOMPARE(built.arguments.value("channelName").toString(), QStringLiteral("News"));
        QCOMPARE(built.arguments.value("channelId").toString(), QStringLiteral("7_ch_1"));
        QCOMPARE(built.arguments.value("channels").toList().size(), 1);
        QCOMPARE(built.arguments.value("channelIndex").toInt(), 4);
        QCOMPARE(built.arguments.value("categoryName").toString(), QStringLiteral("Info"));
        QCOMPARE(built.pageKey, QStringLiteral("live_player_http://h/live/u/p/1.ts"));
    }

    void wrongTypesCountAsAbsent()
    {
        const QVariantMap live{{"url", 42}, {"channelName", QVariantList{}}, {"channelIndex", "3"},
                               {"channels", "not a list"}, {"categoryName", 1.5}};
        auto a = buildFor(QStringLiteral("/player/live"), live).arguments;
        QCOMPARE(a.value("url").toString(), QString());
        QCOMPARE(a.value("channelName").toString(), QStringLiteral("Channel"));
        QCOMPARE(a.value("channelIndex").toInt(), 0);
        QVERIFY(a.value("channels").isNull());
        QVERIFY(a.value("categoryName").isNull());

        const QVariantMap fractional{{"channelIndex", 2.5}, {"url", QByteArray("bytes")}};
        a = buildFor(QStringLiteral("/player/live"), fractional).arguments;
        QCOMPARE(a.value("channelIndex").toInt(), 0);
        QCOMPARE(a.value("url").toString(), QString());

        const QVariantMap tooLarge{{"channelIndex", qlonglong(1) << 40}};
        QCOMPARE(buildFor(QStringLiteral("/player/live"), tooLarge).arguments.value("channelIndex").toInt(), 0);
        const QVariantMap unsignedIndex{{"channelIndex", 7u}};
        QCOMPARE(buildFor(QStringLiteral("/player/live"), unsignedIndex).arguments.value("channelIndex").toInt(), 7);
        QCOMPARE(a.value("url").toString(), QString());

        const QVariantMap picker{{"isFilePicker", "true"}, {"allowedExtensions", QVariantList{".srt", 5}}};
        a = buildFor(QStringLiteral("/local-media"), picker).arguments;
        QCOMPARE(a.value("isFilePicker").toBool(), false);
        QVERIFY(a.value("allowedExtensions").isNull());

        const QVariantMap vod{{"vodType", "Episodes"}, {"episodeIndex", true}, {"title", 3}};
        a = buildFor(QStringLiteral("/player/vod"), vod).arguments;
        QCOMPARE(a.value("vodType").toString(), QStringLiteral("movie"));
        QCOMPARE(a.value("episodeIndex").toInt(), 0);
        QCOMPARE(a.value("title").toString(), QStringLiteral("Player"));

        // An extra value that is not a map counts as none.
        a = buildFor(QStringLiteral("/player/vod"), QStringLiteral("http://h/movie/u/p/1.mp4")).arguments;
        QCOMPARE(a.value("url").toString(), QString());
    }

    void vodPlayerDefaultsAndValues()
    {
        auto built = buildFor(QStringLiteral("/player/vod"));
        QCOMPARE(built.arguments.value("url").toString(), QString());
        QCOMPARE(built.arguments.value("title").toString(), QStringLiteral("Player"));
        QVERIFY(built.arguments.value("contentId").isNull());
        QCOMPARE(built.arguments.value("vodType").toString(), QStringLiteral("movie"));
        QVERIFY(built.arguments.value("episodes").isNull());
        QCOMPARE(built.arguments.value("episodeIndex").toInt(), 0);
        QVERIFY(built.arguments.value("seriesId").isNull());
        QVERIFY(!built.arguments.contains("movieId"));
        QVERIFY(!built.arguments.contains("posterUrl"));
        QCOMPARE(built.pageKey, QStringLiteral("vod_player_"));

        built = buildFor(QStringLiteral("/player/vod"),
                         QVariantMap{{"url", "u"}, {"vodType", "episodes"}, {"episodes", QStringList{"a", "b"}},
                                     {"episodeIndex", qlonglong(1)}, {"seriesId", "s"}});
        QCOMPARE(built.arguments.value("vodType").toString(), QStringLiteral("episodes"));
        QCOMPARE(built.arguments.value("episodes").toStringList(), (QStringList{"a", "b"}));
        QCOMPARE(built.arguments.value("episodeIndex").toInt(), 1);
        QCOMPARE(built.arguments.value("seriesId").toString(), QStringLiteral("s"));
        QCOMPARE(built.pageKey, QStringLiteral("vod_player_u"));
    }

    void pickerRoutes()
    {
        auto a = buildFor(QStringLiteral("/local-media")).arguments;
        QCOMPARE(a.value("isFilePicker").toBool(), false);
        QVERIFY(a.contains("allowedExtensions") && a.value("allowedExtensions").isNull());

        a = buildFor(QStringLiteral("/local-media"),
                     QVariantMap{{"isFilePicker", true}, {"allowedExtensions", QVariantList{".srt"}}})
                .arguments;
        QCOMPARE(a.value("isFilePicker").toBool(), true);
        QCOMPARE(a.value("allowedExtensions").toStringList(), QStringList{".srt"});

        a = buildFor(QStringLiteral("/file-explorer"), QVariantMap{{"initialPath", "/home/me"}}).arguments;
        QCOMPARE(a.value("initialPath").toString(), QStringLiteral("/home/me"));
        QCOMPARE(a.value("isFilePicker").toBool(), false);

        a = buildFor(QStringLiteral("/file-explorer")).arguments;
        QVERIFY(a.contains("initialPath") && a.value("initialPath").isNull());

        a = buildFor(QStringLiteral("/network-browser/abc"), QVariantMap{{"isFilePicker", true}}).arguments;
        QCOMPARE(a.value("id").toString(), QStringLiteral("abc"));
        QCOMPARE(a.value("isFilePicker").toBool(), true);
    }

    void consentCallbacks()
    {
        // Defaults do nothing and can be called.
        auto a = buildFor(QStringLiteral("/consent-fallback")).arguments;
        QCOMPARE(a.value("onRetry").metaType(), QMetaType::fromType<RouteCallback>());
        Routes::invokeCallback(a.value("onRetry"));
        Routes::invokeCallback(a.value("onContinueWithoutAds"));

        int retries = 0;
        const RouteCallback retry = [&retries] { ++retries; };
        a = buildFor(QStringLiteral("/consent-fallback"),
                     QVariantMap{{"onRetry", QVariant::fromValue(retry)}, {"onContinueWithoutAds", "no"}})
                .arguments;
        Routes::invokeCallback(a.value("onRetry"));
        Routes::invokeCallback(a.value("onContinueWithoutAds"));
        QCOMPARE(retries, 1);

        // A QML function is accepted as a callback.
        QJSEngine engine;
        engine.globalObject().setProperty("calls", 0);
        const QJSValue function = engine.evaluate("(function() { calls = calls + 1; })");
        a = buildFor(QStringLiteral("/consent-fallback"), QVariantMap{{"onRetry", QVariant::fromValue(function)}}).arguments;
        Routes::invokeCallback(a.value("onRetry"));
        QCOMPARE(engine.globalObject().property("calls").toInt(), 1);
    }

    void signInRoutes()
    {
        for (const char *path : {"/login", "/login/xtream", "/login/m3u", "/login/activation"})
            QVERIFY(Routes::isSignInRoute(QString::fromLatin1(path)));
        for (const char *path : {"/", "/home", "/login/other", "/loginx"})
            QVERIFY(!Routes::isSignInRoute(QString::fromLatin1(path)));
    }

    void urlsForTheLog()
    {
        const QString logged = Routes::urlForLog(
            QStringLiteral("http://joe:hunter2@tv.example:8080/live/joe/s3cret/101.ts?token=abc#x"));
        QVERIFY2(!logged.contains(u"hunter2") && !logged.contains(u"s3cret") && !logged.contains(u"abc")
                     && !logged.contains(u"/joe/"),
                 qPrintable(logged));
        QVERIFY2(logged.contains(u"tv.example:8080") && logged.contains(u"101.ts"), qPrintable(logged));
        QCOMPARE(Routes::urlForLog(QStringLiteral("/media/film.mkv?x=1")), QStringLiteral("/media/film.mkv"));
    }
};

QM_TEST_CLASS(TestRouteTable)
#include "tst_route_table.moc"
