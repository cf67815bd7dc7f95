// Pictures of the live player over the fake provider's test stream in a real window (Xvfb,
// OpenGL): the controls with the programme indicator, the video alone, the error overlay.
// Saved to QUILLMERE_SCREENSHOT_DIR (default: <tmp>/live_player) to look at.
#include "live_player_fixture.h"
#include "multi_test.h"

#include "core/services/player/adapters/mpv_player_adapter.h"
#include "core/services/player/mpv/mpv_core.h"
#include "presentation/widgets/player/scope/player_focus_scope_controller.h"
#include "presentation/router/app_router.h"
#include "presentation/widgets/player/controls/player_controls_controller.h"
#include "presentation/widgets/player/video/mpv_video_output.h"
#include "presentation/widgets/player/video/player_qml_types.h"
#include "quick_harness/quick_harness.h"
#include "router_scene.h"
#include "x11_keys.h"

#include <QCoro/QCoroQml>
#include <QDir>
#include <QGuiApplication>
#include <QQmlContext>
#include <QtTest>

using namespace livetest;
using testsupport::litPixels;

namespace {

// An unset variable and an empty one both read as an empty string, so either gives the folder
// under the system's temporary path.
QString screenshotDir()
{
    const QString dir = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
    return dir.isEmpty() ? QDir::temp().filePath(QStringLiteral("live_player")) : dir;
}

} // namespace

class TestLivePlayerShot : public QObject {
    Q_OBJECT

private slots:
    // One player goes through every picture in turn, so the steps depend on their order: loading,
    // playing with controls, controls hidden, pause on and off, then the error. Two clocks run:
    // f.advance moves the screen's own time, while the QTRY waits and qWait give libmpv and the
    // renderer real time.
    void pictures()
    {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("the pictures are taken in a real window (xcb)");
        QString error;
        const playertest::TestMedia *media = playertest::sharedMedia(&error);
        QVERIFY2(media, qPrintable(error));
        // Comes before the harness makes its window; the renderApi check below expects the video
        // item to draw through OpenGL.
        configurePlayerGraphics();
        LiveFixture f;
        QVERIFY(f.start(media->live));
        // With reconnecting on, the error injected at the end could lead to a new attempt in place
        // of the overlay to be pictured.
        f.settings->setReconnectOnFailure(false);

        MpvEngineOptions engine;
        // The video has to be drawn into the scene here to appear in a screenshot. Sound and
        // hardware decoding are off, so the run needs neither an audio device nor a video decoder.
        engine.videoOutput = MpvEngineOptions::VideoOutput::View;
        engine.audioOutput = false;
        engine.hardwareDecoding = false;
        LivePlayerScreenState::Dependencies deps = f.dependencies(engine);
        // Must be set before the router opens the page, whose state takes its dependencies from
        // here.
        LivePlayerScreenState::setDependencyOverride([deps] { return deps; });

        ManualAccountState accounts;
        accounts.setActiveProfileId(QStringLiteral("p1"));
        AppRouter router(&accounts);
        QuickHarness h;
        QCoro::Qml::registerTypes();
        h.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The QML below names testRouter, so the property has to exist before loadQml.
        h.engine()->rootContext()->setContextProperty(QStringLiteral("testRouter"), &router);
        // Without animations the player's page is the current item after one frame, and no picture
        // catches a transition halfway.
        QVERIFY2(h.loadQml(R"qml(
            import QtQuick
            import Quillmere.Shell
            RouterView { objectName: "routerView"; router: testRouter; animationsEnabled: false; focus: true }
        )qml",
                           QSize(1280, 720)),
                 qPrintable(h.errors()));
        // The task is kept but not awaited: the test has to go on while the page is open.
        QCoro::Task<QVariant> pushed = router.goToLivePlayer(f.streamUrl(3), QStringLiteral("News 24 HD"), std::nullopt);
        Q_UNUSED(pushed)
        h.waitForFrame();
        auto *page = h.item(QStringLiteral("routerView"))->property("currentItem").value<QQuickItem *>();
        QVERIFY(page);
        auto *screen = page->findChild<LivePlayerScreenState *>(QStringLiteral("livePlayerScreenState"));
        QVERIFY(screen);
        // Taken before the screen's time moves, while the player is not yet created and the
        // loading view still shows.
        const QString loading = h.saveScreenshot(screenshotDir(), QStringLiteral("live_player_loading"));
        QVERIFY(!loading.isEmpty());

        QVERIFY(f.advanceUntil([&] { return screen->player() != nullptr; }));
        QTRY_COMPARE_WITH_TIMEOUT(screen->sessionState().kind, PlayerScreenState::Kind::Playing, 15000);
        auto *video = qobject_cast<MpvVideoOutput *>(screen->videoItem());
        QVERIFY(video);
        QCOMPARE(video->renderApi(), QStringLiteral("opengl"));
        // The Playing state alone does not prove that a picture was drawn; more than five rendered
        // frames do.
        QTRY_VERIFY_WITH_TIMEOUT(video->framesRendered() > 5, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(screen->controls()->showProgramme(), 10000);
        h.waitForFrame();
        QTest::qWait(150);
        const QString overlay = h.saveScreenshot(screenshotDir(), QStringLiteral("live_player_overlay"));
        QVERIFY(!overlay.isEmpty());
        // Read back from the saved file, so the pixel check covers what was really written.
        const QImage withControls(overlay);
        // The test pattern fills the middle, the controls draw over it.
        QVERIFY(litPixels(withControls, QRect(500, 250, 280, 200)) > 100);

        // Controls hidden after five seconds: the picture alone.
        f.advance(5200);
        h.waitForFrame();
        QTest::qWait(150);
        const QString plain = h.saveScreenshot(screenshotDir(), QStringLiteral("live_player_video"));
        QVERIFY(!plain.isEmpty());
        // With the controls gone a larger area is checked, 680 by 520 pixels, and more than 500 of
        // them must be lit.
        QVERIFY(litPixels(QImage(plain), QRect(300, 100, 680, 520)) > 500);

        // The remote's Play/Pause key as X11 sends it (XF86AudioPlay, which Qt delivers as
        // Key_MediaPlay), typed into the window twice: libmpv's pause goes on, then off.
        QVERIFY2(x11keys::available(), "xdotool (scripts/deps.txt) is needed");
        // The pause property is read from libmpv itself, which shows that the key got through to
        // the engine.
        MpvCore *core = qobject_cast<MpvPlayerAdapter *>(screen->player())->engine();
        QCOMPARE(core->propertyString("pause"), QStringLiteral("no"));
        // Each press is awaited before the next: the first turns "no" into "yes", the second turns
        // it back, so playback runs again when the error comes.
        for (const char *expected : {"yes", "no"}) {
            QVERIFY(x11keys::key(h.window(), QStringLiteral("XF86AudioPlay")));
            QTRY_COMPARE(core->propertyString("pause"), QString::fromLatin1(expected));
        }

        // The error overlay.
        qobject_cast<MpvPlayerAdapter *>(screen->player())
            ->handleEngineError(QStringLiteral("Network connection lost before the end of the stream"));
        QTRY_VERIFY(screen->hasError());
        h.waitForFrame();
        QTest::qWait(150);
        QVERIFY(!h.saveScreenshot(screenshotDir(), QStringLiteral("live_player_error")).isEmpty());
        // The override is cleared and the player's page left while the fixture and router it uses
        // still exist.
        LivePlayerScreenState::setDependencyOverride({});
        router.go(QStringLiteral("/home"));
        h.waitForFrame();
    }
};

QM_TEST_CLASS(TestLivePlayerShot)
#include "tst_live_player_shot.moc"
