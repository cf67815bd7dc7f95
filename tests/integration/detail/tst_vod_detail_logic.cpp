// The movie detail page's state over a real catalogue file, the router, and the fake provider's
// movie information on loopback (with its quirks, its faults and hand-written replies): the
// chips, Play or Resume, the zones, the values the extended information gives, play with its
// address, gate and route values, the favourite mark, the not-found view and the progress
// shown after the player is popped.
#include "detail_fixture.h"
#include "multi_test.h"
#include "presentation/providers/playback/stream_url_resolver.h"

#include "catalogue_support.h"
#include "presentation/behaviours/detail_navigation_behaviour.h"
#include "presentation/screens/player/vod_watch_progress.h"
#include "presentation/screens/vod/detail_texts.h"

#include <QtTest>

using namespace detailtest;

namespace {

QStringList chipsOf(const VodDetailScreenState &page)
{
    QStringList out;
    for (const QVariant &chip : page.chips())
        out << chip.toMap().value(QStringLiteral("icon")).toString() + u'=' + chip.toMap().value(QStringLiteral("text")).toString();
    return out;
}

QList<DetailNavigationZone> zonesOf(const VodDetailScreenState &page)
{
    QList<DetailNavigationZone> out;
    for (const QVariant &z : page.zones())
        out << z.value<DetailNavigationZone>();
    return out;
}

} // namespace

class TestVodDetailLogic : public QObject {
    Q_OBJECT

private slots:
    void chipTexts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1h 30m") << "duration" << QVariant(5400) << "1h 30m";
        QTest::newRow("45m") << "duration" << QVariant(2700) << "45m";
        QTest::newRow("0m") << "duration" << QVariant(59) << "0m";
        QTest::newRow("no duration") << "duration" << QVariant(0) << "";
        QTest::newRow("minutes") << "minutes" << QVariant(2700) << "45m";
        QTest::newRow("minutes 59 s") << "minutes" << QVariant(59) << "0m";
        QTest::newRow("rating 8") << "rating" << QVariant(8.0) << "8";
        QTest::newRow("rating 7.5") << "rating" << QVariant(7.5) << "7.5";
        QTest::newRow("year") << "year" << QVariant(QStringLiteral("2019-05-01")) << "2019";
        QTest::newRow("short date") << "year" << QVariant(QStringLiteral("201")) << "";
        QTest::newRow("genre") << "genre" << QVariant(QStringLiteral(" ,Drama,Comedy")) << "Drama";
        QTest::newRow("blank genre") << "genre" << QVariant(QStringLiteral(" , ")) << "";
        // Hours before "now" for the added chip.
        QTest::newRow("today") << "added" << QVariant(5) << "Added Today";
        QTest::newRow("36 h") << "added" << QVariant(36) << "Added Yesterday";
        QTest::newRow("3 d") << "added" << QVariant(72) << "Added 3d ago";
        QTest::newRow("10 d") << "added" << QVariant(240) << "Added 1w ago";
        QTest::newRow("45 d") << "added" << QVariant(1080) << "Added 1mo ago";
        QTest::newRow("future") << "added" << QVariant(-100) << "Added Today";
    }
    void chipTexts()
    {
        QFETCH(QString, kind);
        QFETCH(QVariant, input);
        QFETCH(QString, expected);
        const QDateTime now(QDate(2026, 6, 15), QTime(12, 0));
        QString got;
        if (kind == u"duration")
            got = DetailTexts::durationText(input.toLongLong());
        else if (kind == u"minutes")
            got = DetailTexts::minutesText(input.toLongLong());
        else if (kind == u"rating")
            got = DetailTexts::ratingText(input.toDouble());
        else if (kind == u"year")
            got = DetailTexts::releaseYear(input.toString());
        else if (kind == u"genre")
            got = DetailTexts::firstGenre(input.toString());
        else
            got = DetailTexts::addedText(now.addSecs(-input.toLongLong() * 3600), now);
        QCOMPARE(got, expected);
        // 400 days: the date itself, without leading zeros.
        QCOMPARE(DetailTexts::addedText(QDateTime(QDate(2025, 5, 6), QTime(12, 0)), now), QStringLiteral("Added 6/5/2025"));
    }

    // A provider row with every chip; the same row on a playlist profile has no genre chip; a
    // time added in 2000 or before shows no "Added" chip.
    void chipsOfTheRow()
    {
        DetailFixture f(false);
        f.addMovie(QStringLiteral("m1"), 5, QStringLiteral("Movie"),
                   QStringLiteral("rating = 7.5, release_date = '2019-05-01', duration = 5400, added_at = ?, "
                                  "genre = ' ,Drama,Comedy'"),
                   {f.now.addSecs(-36 * 3600)});
        f.addMovie(QStringLiteral("m2"), 6, QStringLiteral("Old"), QStringLiteral("added_at = ?, rating = 0"),
                   {QDateTime(QDate(2000, 6, 1), QTime(12, 0))});
        VodDetailScreenState page(f.vodDependencies());
        page.setItemId(QStringLiteral("m1"));
        loadedPage(page);
        QCOMPARE(chipsOf(page), (QStringList{"rating=7.5", "year=2019", "duration=1h 30m", "added=Added Yesterday"}));
        VodDetailScreenState old(f.vodDependencies());
        old.setItemId(QStringLiteral("m2"));
        loadedPage(old);
        QVERIFY(chipsOf(old).isEmpty());
    }

    void playOrResume_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("label");
        QTest::newRow("0") << 0.0 << "Play";
        QTest::newRow("0.05") << 0.05 << "Play";
        QTest::newRow("0.06") << 0.06 << "Resume";
        QTest::newRow("0.95") << 0.95 << "Play";
    }
    void playOrResume()
    {
        QFETCH(double, progress);
        QFETCH(QString, label);
        DetailFixture f(false);
        f.addMovie(QStringLiteral("m1"), 5, QStringLiteral("Movie"), QStringLiteral("watch_progress = ?"), {progress});
        VodDetailScreenState page(f.vodDependencies());
        page.setItemId(QStringLiteral("m1"));
        loadedPage(page);
        QCOMPARE(page.playLabel(), label);
        QCOMPARE(page.resuming(), label == u"Resume");
        QCOMPARE(page.watchProgress(), progress);
    }

    // Playlist: header and actions only. Provider: the info zone with the provider's values; a
    // failed request keeps the row's values and the info zone when the row has a plot.
    void zonesAndExtendedValues()
    {
        {
            DetailFixture f(false);
            f.addMovie(QStringLiteral("m1"), 5, QStringLiteral("Movie"), QStringLiteral("plot = 'Row plot'"));
            VodDetailScreenState page(f.vodDependencies());
            page.setItemId(QStringLiteral("m1"));
            loadedPage(page);
            QCOMPARE(zonesOf(page), (QList{DetailNavigationZone::Header, DetailNavigationZone::Actions}));
            QVERIFY(!page.showsPlot());
            QVERIFY(!page.showsInfoCard());
            QVERIFY(f.provider->requests().isEmpty());
        }
        DetailFixture f(true);
        f.addMovie(QStringLiteral("m1"), 7, QStringLiteral("Movie"), QStringLiteral("duration = 60, rating = 2"));
        f.addMovie(QStringLiteral("m2"), 8, QStringLiteral("Other"), QStringLiteral("plot = 'Row plot'"));
        f.addMovie(QStringLiteral("m3"), 9, QStringLiteral("Plain"));
        {
            VodDetailScreenState page(f.vodDependencies());
            page.setItemId(QStringLiteral("m1"));
            page.start();
            awaited(page.loaded());
            QVERIFY(!page.loadingExtended());
            QCOMPARE(zonesOf(page), (QList{DetailNavigationZone::Header, DetailNavigationZone::Actions,
                                           DetailNavigationZone::Info}));
            QVERIFY(page.plot().startsWith(u"A film about "));
            QCOMPARE(page.durationSeconds(), std::optional<qint64>(4800 + 7 * 60));
            QCOMPARE(page.rating(), std::optional<double>(8.5));
            QVERIFY(page.showsPlot());
            const auto request = f.provider->lastRequest();
            QVERIFY(request && request->queryValue(QStringLiteral("action")) == u"get_vod_info");
            QCOMPARE(request->queryValue(QStringLiteral("vod_id")), QStringLiteral("7"));
        }
        // Blank texts and zeros of the provider fall back to the row's values.
        fake::Fault blank;
        blank.action = QStringLiteral("get_vod_info");
        blank.kind = fake::FaultKind::Body;
        blank.contentType = "application/json";
        blank.body = R"({"info":{"plot":"  ","duration_secs":0,"rating":"0","genre":""},"movie_data":{"stream_id":"8"}})";
        blank.times = 1;
        f.provider->addFault(blank);
        {
            VodDetailScreenState page(f.vodDependencies());
            page.setItemId(QStringLiteral("m2"));
            loadedPage(page);
            QCOMPARE(page.plot(), QStringLiteral("Row plot"));
            QVERIFY(page.vodInfo().has_value());
        }
        // Faults: the row's values, the info zone only with the row's plot.
        for (const fake::FaultKind kind : {fake::FaultKind::Status, fake::FaultKind::MalformedJson,
                                           fake::FaultKind::Reset, fake::FaultKind::Silence}) {
            f.provider->clearFaults();
            testsupport::addFault(*f.provider, QStringLiteral("/player_api.php"), QStringLiteral("get_vod_info"), kind, 500);
            for (const QString &id : {QStringLiteral("m2"), QStringLiteral("m3")}) {
                VodDetailScreenState page(f.vodDependencies());
                page.setItemId(id);
                loadedPage(page);
                QVERIFY(!page.loadingExtended());
                QVERIFY(!page.vodInfo());
                QCOMPARE(zonesOf(page).contains(DetailNavigationZone::Info), id == u"m2");
            }
        }
    }

    // The address: stored, or the provider's movie address with "mp4" or the row's extension;
    // the route values; a refused gate pushes nothing; a second play while the gate asks does
    // nothing; no address: the notice and no player.
    void playPushesThePlayerWithItsValues()
    {
        DetailFixture f(true);
        f.addMovie(QStringLiteral("m1"), 7, QStringLiteral("Movie"), QStringLiteral("cover_url = 'http://x/c.jpg'"));
        f.addMovie(QStringLiteral("m2"), 8, QStringLiteral("Mkv"), QStringLiteral("container_extension = 'mkv'"));
        f.addMovie(QStringLiteral("m3"), 9, QStringLiteral("Stored"), QStringLiteral("stream_url = 'http://s/9.ts'"));
        // The page hands the player the address without credentials; the player's resolver
        // completes it (the provider's movie address) when it opens it.
        const QString base = XtreamCodesClient::normalizeUrl(f.provider->baseUrl().toString());
        const QString markers = QStringLiteral("{user}/{password}/");
        const QString credentials = f.provider->username() + u'/' + f.provider->password() + u'/';
        const StreamUrlResolver resolver;
        const QList<std::tuple<QString, QString, QString>> cases{
            {QStringLiteral("m1"), base + QStringLiteral("/movie/") + markers + QStringLiteral("7.mp4"),
             base + QStringLiteral("/movie/") + credentials + QStringLiteral("7.mp4")},
            {QStringLiteral("m2"), base + QStringLiteral("/movie/") + markers + QStringLiteral("8.mkv"),
             base + QStringLiteral("/movie/") + credentials + QStringLiteral("8.mkv")},
            {QStringLiteral("m3"), QStringLiteral("http://s/9.ts"), QStringLiteral("http://s/9.ts")}};
        for (const auto &[id, url, played] : cases) {
            VodDetailScreenState page(f.vodDependencies());
            page.setItemId(id);
            loadedPage(page);
            QCOMPARE(page.streamAddress(), std::optional<QString>(url));
            QVERIFY(!url.contains(u'/' + credentials));
            QCOMPARE(awaited(resolver.resolve(url, f.active)), played);
        }
        const std::optional<QString> noExtension;
        const QString firstUrl = std::get<1>(cases[0]);
        QCOMPARE(awaited(resolver.resolve(firstUrl, f.active)), awaited(resolver.movieUrl(*f.active, 7, noExtension)));

        VodDetailScreenState page(f.vodDependencies());
        page.setItemId(QStringLiteral("m1"));
        loadedPage(page);
        f.gateAnswer = false;
        page.play();
        QTRY_COMPARE(f.gateAsked, QStringList{QStringLiteral("Movie")});
        testsupport::pump(50);
        QCOMPARE(f.location(), QStringLiteral("/home"));
        QVERIFY(!page.playing());

        f.gateAnswer = true;
        f.gateHeld = std::make_shared<bool>(true);
        page.activate(int(DetailNavigationZone::Actions), 0);
        page.play();
        page.activate(int(DetailNavigationZone::Actions), 0);
        QTRY_COMPARE(f.gateAsked.size(), 2);
        *f.gateHeld = false;
        QTRY_COMPARE(f.location(), QStringLiteral("/player/vod"));
        const QVariantMap values = f.topArguments();
        QCOMPARE(values.value(QStringLiteral("url")).toString(), std::get<1>(cases[0]));
        QCOMPARE(values.value(QStringLiteral("title")).toString(), QStringLiteral("Movie"));
        QCOMPARE(values.value(QStringLiteral("contentId")).toString(), QStringLiteral("m1"));
        QCOMPARE(values.value(QStringLiteral("movieId")).toString(), QStringLiteral("m1"));
        QCOMPARE(values.value(QStringLiteral("posterUrl")).toString(), QStringLiteral("http://x/c.jpg"));
        QCOMPARE(values.value(QStringLiteral("vodType")).toString(), QStringLiteral("movie"));
        // While the player is open, plays do nothing.
        page.play();
        testsupport::pump(30);
        QCOMPARE(f.gateAsked.size(), 2);
        QCOMPARE(f.router->depth(), 2);
        f.router->pop();
        QTRY_VERIFY(!page.playing());

        // A playlist row without an address: the notice, no player.
        DetailFixture playlist(false);
        playlist.addMovie(QStringLiteral("m1"), 7, QStringLiteral("Movie"));
        VodDetailScreenState bare(playlist.vodDependencies());
        bare.setItemId(QStringLiteral("m1"));
        loadedPage(bare);
        QVERIFY(!bare.streamAddress());
        bare.play();
        QTRY_VERIFY(bare.snackBar()->isVisible());
        QCOMPARE(bare.snackBar()->text(), QStringLiteral("This title has no stream address"));
        QCOMPARE(playlist.location(), QStringLiteral("/home"));
        QTRY_VERIFY(!bare.playing());
        // A provider profile without its password still hands over the address (the resolver
        // asks the credential service when the player opens it); one without a server forms none.
        f.active->password.reset();
        VodDetailScreenState noPassword(f.vodDependencies());
        noPassword.setItemId(QStringLiteral("m1"));
        loadedPage(noPassword);
        QCOMPARE(noPassword.streamAddress(), std::optional<QString>(std::get<1>(cases[0])));
        f.active->serverUrl.reset();
        VodDetailScreenState noServer(f.vodDependencies());
        noServer.setItemId(QStringLiteral("m1"));
        loadedPage(noServer);
        QVERIFY(!noServer.streamAddress());
    }

    // Back from the player the page shows the progress the player saved (Resume), read again.
    // Both pages: a page that goes away while the gate asks opens no player when the gate
    // answers yes.
    void leavingWhileTheGateAsksOpensNoPlayer()
    {
        DetailFixture f(false);
        f.addMovie(QStringLiteral("m1"), 7, QStringLiteral("Movie"), QStringLiteral("stream_url = ?"),
                   {QStringLiteral("http://127.0.0.1:9/m.mkv")});
        f.addSeries(QStringLiteral("s1"), 3, QStringLiteral("Show"));
        f.addEpisode(3, 30, 1, 1, QStringLiteral("Pilot"));
        f.gateHeld = std::make_shared<bool>(true);

        VodDetailScreenState movie(f.vodDependencies());
        movie.setItemId(QStringLiteral("m1"));
        loadedPage(movie);
        movie.play();
        QTRY_COMPARE(f.gateAsked, QStringList{QStringLiteral("Movie")});
        QVERIFY(movie.playing());
        movie.dispose();

        SeriesDetailScreenState series(f.seriesDependencies());
        series.setItemId(QStringLiteral("s1"));
        loadedPage(series);
        QCOMPARE(series.filteredEpisodes().size(), 1);
        series.playFirstEpisode();
        QTRY_COMPARE(f.gateAsked, (QStringList{QStringLiteral("Movie"), QStringLiteral("Show")}));
        QVERIFY(series.playing());
        series.dispose();

        *f.gateHeld = false;
        testsupport::pump(100);
        QCOMPARE(f.location(), QStringLiteral("/home"));
        QCOMPARE(f.router->depth(), 1);
        // A play asked of a page that went away does nothing.
        movie.play();
        series.playFirstEpisode();
        testsupport::pump(30);
        QCOMPARE(f.gateAsked.size(), 2);
    }

    void theProgressSavedByThePlayerShowsOnReturn()
    {
        DetailFixture f(false);
        f.addMovie(QStringLiteral("m1"), 7, QStringLiteral("Movie"), QStringLiteral("stream_url = 'http://s/7.mp4'"));
        VodDetailScreenState page(f.vodDependencies());
        page.setItemId(QStringLiteral("m1"));
        loadedPage(page);
        QCOMPARE(page.playLabel(), QStringLiteral("Play"));
        page.play();
        QTRY_COMPARE(f.location(), QStringLiteral("/player/vod"));
        QCOMPARE(awaited(VodWatchProgress::write(*f.database, VodPlayerType::Movie, QStringLiteral("m1"), 0.4,
                                                 QDateTime::currentDateTime())),
                 qint64(1));
        f.router->pop();
        QTRY_COMPARE(page.watchProgress(), 0.4);
        QCOMPARE(page.playLabel(), QStringLiteral("Resume"));
    }

    void favouriteToggleShowsTheNewMark()
    {
        DetailFixture f(false);
        f.addMovie(QStringLiteral("m1"), 7, QStringLiteral("Movie"));
        VodDetailScreenState page(f.vodDependencies());
        page.setItemId(QStringLiteral("m1"));
        loadedPage(page);
        QVERIFY(!page.isFavorite());
        page.activate(int(DetailNavigationZone::Actions), 1);
        QTRY_VERIFY(page.isFavorite());
        page.toggleFavorite();
        QTRY_VERIFY(!page.isFavorite());
    }

    // A missing row, a row of another profile and a failed read: the not-found view (the
    // failed read says so), never an endless loading view.
    void notFound()
    {
        DetailFixture f(false);
        f.addMovie(QStringLiteral("theirs"), 7, QStringLiteral("Theirs"), {}, {}, kOtherUser);
        for (const QString &id : {QStringLiteral("missing"), QStringLiteral("theirs")}) {
            VodDetailScreenState page(f.vodDependencies());
            page.setItemId(id);
            loadedPage(page);
            QVERIFY(!page.loading());
            QVERIFY(!page.found());
            QCOMPARE(page.notFoundText(), QStringLiteral("Movie not found"));
            QVERIFY(page.notFoundDetail().isEmpty());
        }
        f.sql(QStringLiteral("DROP TABLE vods"));
        VodDetailScreenState page(f.vodDependencies());
        page.setItemId(QStringLiteral("m1"));
        loadedPage(page);
        QVERIFY(!page.loading());
        QVERIFY(!page.found());
        QCOMPARE(page.notFoundDetail(), QStringLiteral("Could not load this movie."));
        // Its buttons go to the movies.
        page.goToMovies();
        QCOMPARE(f.location(), QStringLiteral("/vod"));
    }

    // Back pops (or goes to "/vod" without a page below); the header's activation goes to "/vod".
    void backAndHeader()
    {
        DetailFixture f(false);
        f.addMovie(QStringLiteral("m1"), 7, QStringLiteral("Movie"));
        QCoro::Task<QVariant> pushed = f.router->push(QStringLiteral("/vod/m1"));
        QCOMPARE(f.router->depth(), 2);
        VodDetailScreenState page(f.vodDependencies());
        page.setItemId(QStringLiteral("m1"));
        loadedPage(page);
        QVERIFY(page.handleBackKey(Qt::Key_Escape, false, false));
        QCOMPARE(f.router->depth(), 2); // acts on the release
        QVERIFY(page.handleBackKey(Qt::Key_Escape, true, false));
        QCOMPARE(f.router->depth(), 1);
        QVERIFY(!page.handleBackKey(Qt::Key_Backspace, false, false));
        page.back();
        QCOMPARE(f.location(), QStringLiteral("/vod"));
        f.router->go(QStringLiteral("/home"));
        page.activate(int(DetailNavigationZone::Header), 0);
        QCOMPARE(f.location(), QStringLiteral("/vod"));
    }
};

QM_TEST_CLASS(TestVodDetailLogic)
#include "tst_vod_detail_logic.moc"
