// The movie player in a window, opened by the router as the detail pages open it ("/player/vod"
// over the home page) and driven by keys only: the loading view, the controls and their
// timers, the back chain with its guard, the media information, the lock, the error overlay's
// keys, Escape, the seek bar and the episode panel; and the movie page below it showing the
// progress the player saved as it closed. libmpv plays the test movie without outputs; the
// screen's time is the test's.
#include "vod_player_fixture.h"
#include "multi_test.h"

#include "core/services/player/adapters/mpv_player_adapter.h"
#include "presentation/router/app_router.h"
#include "presentation/widgets/player/controls/player_controls_controller.h"
#include "presentation/widgets/player/media_info/media_info_panel_controller.h"
#include "router_scene.h"

#include "presentation/screens/vod/vod_detail_screen_state.h"

#include <QJsonDocument>
#include <QScopeGuard>
#include <QtTest>
#include <QtQml/qqmlextensionplugin.h>

// The movie page that opens the player (this test only).
Q_IMPORT_QML_PLUGIN(Quillmere_BrowsePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_SupportPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_CataloguePlugin)

using namespace vodtest;
using testsupport::shown;
using testsupport::textOf;

namespace {

// The movie player's page over the home page.
struct Scene : testsupport::RouterScene {
    // Held by reference, so the fixture must outlive the scene. The tests declare the fixture
    // first, which makes C++ destroy it last.
    VodFixture &f;

    explicit Scene(VodFixture &fixture)
        : f(fixture)
    {
    }

    // The override goes in before the view loads, so a page opened later finds it. It is set
    // through a static call and nothing here resets it; a test that builds its own view instead of
    // calling this has to set the override itself.
    bool load(VodPlayerScreenState::Dependencies deps, QSize size = QSize(1280, 720))
    {
        VodPlayerScreenState::setDependencyOverride([deps] { return deps; });
        return loadRouterView(size);
    }

    // The push is started but not awaited: QCoro runs a task eagerly, so the page is on its way
    // without it. On return one frame has passed and playback may not have begun; call
    // waitPlaying() before relying on it.
    void openMovie(const QString &url, const QString &title = QStringLiteral("The Movie"))
    {
        QCoro::Task<QVariant> pushed = router->goToVodPlayer(kMovieId, title, url);
        Q_UNUSED(pushed)
        h.waitForFrame();
    }

    // Looks the state up on each call and gives null while no player page is there. Don't keep the
    // pointer across a page change.
    VodPlayerScreenState *screen() const
    {
        return onPage<VodPlayerScreenState>(QStringLiteral("vodPlayerScreenState"));
    }
    // Polls until the page exists, plays and knows its duration, or 15 s have passed. A timeout
    // does not abort the test by itself, so wrap the call in QVERIFY. The extra frame and 50 ms
    // let the view catch up with the state before a test looks at it.
    bool waitPlaying()
    {
        // Measures real time, because libmpv plays in real time while f.advance() moves the
        // screen's own clock.
        QElapsedTimer timer;
        timer.start();
        while (!(screen() && screen()->isPlaying() && screen()->durationNotifier()->value() > 0)
               && timer.elapsed() < 15000)
            pump(20);
        h.waitForFrame();
        pump(50);
        return screen() && screen()->isPlaying();
    }
};

} // namespace

// Each test builds its own fixture, then its own scene, so router, focus and saved progress start
// fresh. Time passes in two ways: f.advance() for the screen's timers, pump() and the QTRY macros
// for libmpv and the event loop.
class TestVodPlayerScreen : public QObject {
    Q_OBJECT

private slots:
    // Qt Test skips the remaining tests when this fails, so a movie that can't be had is reported
    // once with its reason instead of as a row of timeouts.
    void initTestCase()
    {
        QString error;
        QVERIFY2(playertest::sharedMovie(&error), qPrintable(error));
    }

    void loadingViewThenTheControls()
    {
        VodFixture f;
        QVERIFY(f.start());
        Scene s(f);
        QVERIFY2(s.load(f.dependencies()), qPrintable(s.h.errors()));
        QCOMPARE(s.router->location(), QStringLiteral("/home"));
        s.openMovie(f.movieUrl());
        QCOMPARE(s.router->location(), QStringLiteral("/player/vod"));
        QVERIFY(s.screen());
        // Checked before waiting for playback: the title travels with the route, and the loading
        // view is gone once the movie plays.
        QCOMPARE(textOf(s.page(), QStringLiteral("vodLoadingTitle")), QStringLiteral("The Movie"));
        QVERIFY(s.waitPlaying());
        QVERIFY(!shown(s.page(), QStringLiteral("vodLoadingView")));
        QVERIFY(shown(s.page(), QStringLiteral("vodControlsOverlay")));
        QCOMPARE(textOf(s.page(), QStringLiteral("playerTitle")), QStringLiteral("The Movie"));
        QTRY_COMPARE(s.focused(), QStringLiteral("control_playPause"));
        // A movie: skip buttons and the seek bar; one video track: no quality button; no
        // favourite, list or episode steps.
        for (const char *name : {"control_skipBack", "control_skipForward", "control_seekBar", "control_audio",
                                 "control_subtitles"})
            QVERIFY2(shown(s.page(), QLatin1String(name)), name);
        for (const char *name : {"control_quality", "control_favorite", "control_list", "control_previous", "control_next"})
            QVERIFY2(!shown(s.page(), QLatin1String(name)), name);
    }

    void keysWakeTheControlsAndBackClosesThenLeaves()
    {
        VodFixture f;
        QVERIFY(f.start());
        Scene s(f);
        QVERIFY2(s.load(f.dependencies()), qPrintable(s.h.errors()));
        s.openMovie(f.movieUrl());
        QVERIFY(s.waitPlaying());
        QTRY_COMPARE(s.focused(), QStringLiteral("control_playPause"));

        // Five seconds of playback hide the controls; the main node takes the focus.
        f.advance(5100);
        // 5100 ms is just past the five-second limit; the frame lets the hidden state reach the
        // items.
        s.h.waitForFrame();
        QVERIFY(!shown(s.page(), QStringLiteral("vodControlsOverlay")));
        QCOMPARE(s.focused(), QStringLiteral("vodMainFocus"));
        // A direction key only shows them.
        s.key(Qt::Key_Right);
        QVERIFY(shown(s.page(), QStringLiteral("vodControlsOverlay")));
        // Focus on play/pause, not on a neighbour to its right, shows that the waking key was used
        // up and did not also move the focus.
        QTRY_COMPARE(s.focused(), QStringLiteral("control_playPause"));
        QVERIFY(s.screen()->isPlaying());

        // "I" opens the media information with libmpv's values.
        s.key(Qt::Key_I);
        s.h.waitForFrame();
        QVERIFY(shown(s.page(), QStringLiteral("vodMediaInfoPanel")));
        // The sections are searched as JSON text, so the check doesn't depend on which section or
        // row holds the video size.
        QVERIFY2(QJsonDocument::fromVariant(s.screen()->mediaInfo()->sections()).toJson().contains("640x360"),
                 qPrintable(QJsonDocument::fromVariant(s.screen()->mediaInfo()->sections()).toJson()));
        // The panel keeps the controls up.
        f.advance(6000, 200);
        // 6000 ms is longer than the 5 s that hid the controls earlier, so their staying up is due
        // to the open panel.
        QVERIFY(shown(s.page(), QStringLiteral("vodControlsOverlay")));

        // Back: the panel, then the controls, then (not within 500 ms) the exit.
        s.key(Qt::Key_Back);
        s.h.waitForFrame();
        QVERIFY(!shown(s.page(), QStringLiteral("vodMediaInfoPanel")));
        QVERIFY(shown(s.page(), QStringLiteral("vodControlsOverlay")));
        // Moves past the 500 ms guard before the next Back, which should then hide the controls.
        f.advance(600);
        s.key(Qt::Key_Back);
        s.h.waitForFrame();
        QVERIFY(!shown(s.page(), QStringLiteral("vodControlsOverlay")));
        // 300 ms after the controls were hidden, Back is still inside the guard and must be
        // ignored: the depth stays 2, home plus player.
        f.advance(300);
        s.key(Qt::Key_Back);
        QCOMPARE(s.router->depth(), 2);
        // Now 600 ms have passed since the controls were hidden, but 300 ms since the ignored
        // press. The exit below therefore also proves that an ignored Back does not restart the
        // guard.
        f.advance(300);
        // Taken before leaving, because screen() finds nothing once the page is popped. The shared
        // pointer keeps the session readable until its disposal can be checked.
        const std::shared_ptr<PlayerSession> session = s.screen()->session();
        s.key(Qt::Key_Back);
        QTRY_COMPARE(s.router->depth(), 1);
        QCOMPARE(s.router->location(), QStringLiteral("/home"));
        // Disposal may finish after the page has gone, so it is polled separately from the
        // router's depth.
        QTRY_VERIFY_WITH_TIMEOUT(session->state().kind == PlayerScreenState::Kind::Disposed, 10000);
    }

    void theSeekBarSeeksByKeys()
    {
        VodFixture f;
        QVERIFY(f.start());
        Scene s(f);
        QVERIFY2(s.load(f.dependencies()), qPrintable(s.h.errors()));
        s.openMovie(f.movieUrl());
        QVERIFY(s.waitPlaying());
        QTRY_COMPARE(s.focused(), QStringLiteral("control_playPause"));
        s.key(Qt::Key_Down);
        QCOMPARE(s.focused(), QStringLiteral("control_seekBar"));
        // The movie lasts 60 s and has barely started, so a 30 s step stays well inside it.
        const qint64 before = s.screen()->positionNotifier()->value();
        // A press moves the bar 30 s on at once; the player follows 100 ms later.
        s.key(Qt::Key_Right);
        // Read straight after the key, before the 100 ms delay has run, so this is the bar's
        // target and not yet a position reached by the player. The 1 s tolerance below covers
        // playback between the two reads.
        const qint64 target = s.screen()->positionNotifier()->value();
        QVERIFY2(std::abs(target - (before + 30000)) <= 1000, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(target)));
        QCOMPARE(s.focused(), QStringLiteral("control_seekBar"));
        // 120 ms on the screen's clock releases the delayed seek; the real second after it gives
        // libmpv time to carry it out and play on.
        f.advance(120, 20);
        pump(1000);
        const qint64 now = s.screen()->positionNotifier()->value();
        // With a start at 1000 and a target of 31000, positions from 30500 to 34000 pass. A player
        // that never got the seek would still be near 2000.
        QVERIFY2(now >= target - 500 && now <= target + 3000, qPrintable(QString::number(now)));
    }

    void lockedOnlyLActs()
    {
        VodFixture f;
        QVERIFY(f.start());
        Scene s(f);
        QVERIFY2(s.load(f.dependencies()), qPrintable(s.h.errors()));
        s.openMovie(f.movieUrl());
        QVERIFY(s.waitPlaying());
        s.key(Qt::Key_L);
        s.h.waitForFrame();
        QVERIFY(s.screen()->locked());
        QVERIFY(!shown(s.page(), QStringLiteral("vodControlsOverlay")));
        for (int k : {int(Qt::Key_Up), int(Qt::Key_Left), int(Qt::Key_Back), int(Qt::Key_Escape), int(Qt::Key_M),
                      int(Qt::Key_I), int(Qt::Key_Space)}) {
            s.key(k);
            QVERIFY(s.screen()->locked());
            QVERIFY(!s.screen()->exiting());
            QVERIFY(!s.screen()->mediaInfoShown());
        }
        // Depth and playback are checked once after the loop: a page popped or a movie paused by
        // one of the keys would still show here.
        QCOMPARE(s.router->depth(), 2);
        QVERIFY(s.screen()->isPlaying());
        s.key(Qt::Key_L);
        QTRY_VERIFY(!s.screen()->locked());
        s.h.waitForFrame();
        QVERIFY(shown(s.page(), QStringLiteral("vodControlsOverlay")));
    }

    void theErrorOverlayTakesTheKeys()
    {
        VodFixture f;
        QVERIFY(f.start());
        // With reconnecting on, a lost connection could be retried instead of shown; switching it
        // off before the player is created brings the overlay up at once.
        f.settings->setReconnectOnFailure(false);
        Scene s(f);
        QVERIFY2(s.load(f.dependencies()), qPrintable(s.h.errors()));
        s.openMovie(f.movieUrl());
        QVERIFY(s.waitPlaying());
        auto *player = qobject_cast<MpvPlayerAdapter *>(s.screen()->player());
        // The error is injected into the adapter while the stream itself stays intact, which is
        // why "Retry" can succeed further down.
        player->handleEngineError(QStringLiteral("Network connection lost before the end of the stream"));
        s.h.waitForFrame();
        QVERIFY(shown(s.page(), QStringLiteral("vodErrorOverlay")));
        QVERIFY(!shown(s.page(), QStringLiteral("vodControlsOverlay")));
        QCOMPARE(textOf(s.page(), QStringLiteral("vodErrorTitle")), QStringLiteral("Playback Error"));
        // A sentence for the user; the player's own words stay in the media information.
        QCOMPARE(textOf(s.page(), QStringLiteral("vodErrorMessage")), QStringLiteral("The connection to the video was lost."));
        // The same failure is kept in two forms: the overlay's sentence above and the engine's raw
        // text here.
        QCOMPARE(s.screen()->mediaInfo()->errorDetail(), QStringLiteral("Network connection lost before the end of the stream"));
        QTRY_COMPARE(s.focused(), QStringLiteral("vodErrorButton_retry"));
        s.key(Qt::Key_Right);
        QCOMPARE(s.focused(), QStringLiteral("vodErrorButton_diagnose"));
        s.key(Qt::Key_Right);
        QCOMPARE(s.focused(), QStringLiteral("vodErrorButton_goBack"));
        // A further Right on the last button must stay there; the row does not wrap round to
        // "Retry".
        s.key(Qt::Key_Right);
        QCOMPARE(s.focused(), QStringLiteral("vodErrorButton_goBack"));
        s.key(Qt::Key_Left);
        s.key(Qt::Key_Left);
        QCOMPARE(s.focused(), QStringLiteral("vodErrorButton_retry"));
        // "Retry" plays again.
        s.key(Qt::Key_Return);
        QTRY_VERIFY(!shown(s.page(), QStringLiteral("vodErrorOverlay")));
        QVERIFY(s.waitPlaying());
        // Again; "Go Back" leaves.
        player = qobject_cast<MpvPlayerAdapter *>(s.screen()->player());
        // The adapter was fetched again just above because a retry may replace it, leaving the
        // earlier pointer stale.
        player->handleEngineError(QStringLiteral("Network stream stalled (connection lost)"));
        QTRY_COMPARE(s.focused(), QStringLiteral("vodErrorButton_retry"));
        // Two steps from "Retry" pass "Diagnose" and reach "Go Back". Space then presses it, where
        // Return was used for "Retry".
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Space);
        QTRY_COMPARE(s.router->depth(), 1);
    }

    void oneEscapeExitsOnceAlsoWhileLoading()
    {
        VodFixture f;
        QVERIFY(f.start());
        Scene s(f);
        QVERIFY2(s.load(f.dependencies()), qPrintable(s.h.errors()));
        // An extra page between home and player makes a double exit visible: one Escape goes from
        // depth 3 to 2, a second pop would end at 1.
        QCoro::Task<QVariant> vod = s.router->push(QStringLiteral("/vod"));
        Q_UNUSED(vod)
        s.openMovie(f.movieUrl());
        QCOMPARE(s.router->depth(), 3);
        QVERIFY(s.waitPlaying());
        s.key(Qt::Key_Escape);
        QTRY_COMPARE(s.router->depth(), 2);
        QCOMPARE(s.router->location(), QStringLiteral("/vod"));
        // Gives a late second pop time to happen before the depth is compared again.
        pump(300);
        QCOMPARE(s.router->depth(), 2);
        // Back before the player exists leaves at once: another player is still being disposed.
        auto previous = PlayerSessionHolder::createAndSetCurrent(QStringLiteral("Previous"));
        PlayerSessionConfig config;
        config.engineOptions = playertest::headlessOptions();
        awaited(previous->createPlayer(config));
        awaited(previous->openMedia(f.tsUrl()));
        // The earlier session must really be playing, so that opening the movie finds a live
        // player to dispose of and the loading view is still up when Back arrives.
        QTRY_COMPARE_WITH_TIMEOUT(previous->state().kind, PlayerScreenState::Kind::Playing, 10000);
        s.openMovie(f.movieUrl());
        QVERIFY(shown(s.page(), QStringLiteral("vodLoadingView")));
        s.key(Qt::Key_Back);
        QTRY_COMPARE(s.router->depth(), 2);
        pump(300);
        QCOMPARE(s.router->depth(), 2);
    }

    // The movie page opens the player by keys; back from it after a few seconds (the player
    // writes the progress as it closes, after the page below is on top again), the page reads
    // "Resume" without being opened again. Router animations on, as in the application.
    void theMoviePageResumesWhenThePlayerReturns()
    {
        VodFixture f;
        QVERIFY(f.start());
        Scene s(f);
        // The movie page reads the same database the player writes to, which is how the new
        // progress can reach it. The profile is looked up through the fixture at each call.
        VodDetailScreenState::setDependencyOverride([&f] {
            VodDetailScreenState::Dependencies d;
            d.database = f.database.get();
            d.activeProfile = [&f] { return f.active; };
            d.registerFocusScope = false;
            return d;
        });
        // A failed QVERIFY returns from the function, so the reset is tied to the scope. It
        // matters because the override captures the local fixture, which must not be used after
        // this test.
        const auto restore = qScopeGuard([] { VodDetailScreenState::setDependencyOverride({}); });
        // Set by hand because this test skips Scene::load() in order to build its own view with
        // animations on.
        VodPlayerScreenState::setDependencyOverride([deps = f.dependencies()] { return deps; });
        s.router->setScreenComponent(QStringLiteral("VodDetailScreen"),
                                     QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Catalogue/VodDetailScreen.qml")));
        QCoro::Qml::registerTypes();
        s.h.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The QML below names testRouter, so the property has to exist before loading. The scene
        // keeps owning the router.
        s.h.engine()->rootContext()->setContextProperty(QStringLiteral("testRouter"), s.router.get());
        QVERIFY2(s.h.loadQml(R"qml(
            import QtQuick
            import Quillmere.Shell
            RouterView { objectName: "routerView"; router: testRouter; animationsEnabled: true; focus: true }
        )qml",
                             QSize(1280, 720)),
                 qPrintable(s.h.errors()));
        s.router->go(QStringLiteral("/home"));
        QCoro::Task<QVariant> detail = s.router->push(QStringLiteral("/vod/") + kMovieId);
        Q_UNUSED(detail)
        VodDetailScreenState *movie = nullptr;
        // The assignment inside the polled condition leaves movie pointing at the page once it
        // exists and has loaded.
        QTRY_VERIFY((movie = s.onPage<VodDetailScreenState>(QStringLiteral("vodState"))) && !movie->loading());
        QCOMPARE(movie->playLabel(), QStringLiteral("Play"));
        pump(600); // the page's transition
        s.key(Qt::Key_Return);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/player/vod"));
        QVERIFY(s.waitPlaying());
        // Five seconds is short of the player's first 10 s tick, so the progress found later comes
        // from closing.
        QTRY_VERIFY_WITH_TIMEOUT(s.screen() && s.screen()->positionNotifier()->value() >= 5000, 15000);
        s.key(Qt::Key_Escape);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/vod/") + kMovieId);
        // The page can be back on top before the write is done, hence the polling. Five whole
        // seconds of 60 give about 0.083, above the limit; 3 s would give 0.05 and fail.
        QTRY_VERIFY(f.progressOf(QStringLiteral("vods"), kMovieId).first > 0.06);
        // Still the pointer taken before the player opened: the page stayed alive underneath and
        // changed its own label.
        QTRY_COMPARE_WITH_TIMEOUT(movie->playLabel(), QStringLiteral("Resume"), 3000);
        // The state alone isn't enough; the visible button must have followed it too.
        auto *button = s.page()->findChild<QQuickItem *>(QStringLiteral("actionPlay"));
        QVERIFY(button);
        QCOMPARE(button->property("label").toString(), QStringLiteral("Resume"));
    }

    void theEpisodePanelByKeys()
    {
        VodFixture f;
        QVERIFY(f.start());
        Scene s(f);
        QVERIFY2(s.load(f.dependencies()), qPrintable(s.h.errors()));
        QVariantMap arguments = VodFixture::episodeArguments(f.episodeUrl(10101));
        // List order gives the indices used below: the pilot being played is 0, the second episode
        // is 1.
        arguments.insert(QStringLiteral("episodes"),
                         QVariantList{EpisodeInfo{kEpisodeId, QStringLiteral("S1 E1 - Pilot"), f.episodeUrl(10101), 1, 1}.toVariant(),
                                      EpisodeInfo{kProviderEpisodeId, QStringLiteral("S1 E2 - Second"), f.episodeUrl(5003), 1, 2}.toVariant()});
        // Pushed by path with an argument map, because openMovie() passes just a title and an
        // address and has no place for the episode list.
        QCoro::Task<QVariant> pushed = s.router->push(QStringLiteral("/player/vod"), arguments);
        Q_UNUSED(pushed)
        QVERIFY(s.waitPlaying());
        // The counterpart of the movie case, where these two controls stay hidden.
        QVERIFY(shown(s.page(), QStringLiteral("control_next")));
        QVERIFY(shown(s.page(), QStringLiteral("control_list")));
        s.key(Qt::Key_E);
        s.h.waitForFrame();
        QVERIFY(s.screen()->showEpisodePanel());
        QVERIFY(shown(s.page(), QStringLiteral("vodEpisodeLoader")));
        // Down to the next episode, select plays it.
        QTRY_VERIFY(s.h.activeFocusItem() && s.page()->findChild<QQuickItem *>(QStringLiteral("vodEpisodeLoader"))->isAncestorOf(s.h.activeFocusItem()));
        // The focus had to be inside the panel first, or the keys would go to the player behind
        // it. One Down then leads from index 0 to 1.
        s.key(Qt::Key_Down);
        s.key(Qt::Key_Return);
        QTRY_COMPARE(s.screen()->currentEpisodeIndex(), 1);
        QVERIFY(!s.screen()->showEpisodePanel());
        QVERIFY(s.waitPlaying());
        // The title must follow the chosen entry and not remain the one the page was opened with.
        QCOMPARE(textOf(s.page(), QStringLiteral("playerTitle")), QStringLiteral("S1 E2 - Second"));
        // Back closes an open panel before anything else.
        s.key(Qt::Key_E);
        QVERIFY(s.screen()->showEpisodePanel());
        s.key(Qt::Key_Back);
        QVERIFY(!s.screen()->showEpisodePanel());
        // Depth 2 is home plus player: this Back was used up by the panel and did not reach the
        // exit.
        QCOMPARE(s.router->depth(), 2);
    }
};

QM_TEST_CLASS(TestVodPlayerScreen)
#include "tst_vod_player_screen.moc"
