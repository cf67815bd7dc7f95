// The movie player in a real window (Xvfb, OpenGL, 1920x1080) over the test movie, driven by
// X11 keys sent with xdotool: pictures of the controls, the embedded subtitle, the media
// information, the lock, the episode panel and the error overlay with "Retry" focused (saved
// to QUILLMERE_SCREENSHOT_DIR, default <tmp>/vod_player, to look at); Go Back and a held Escape.
#include "vod_player_fixture.h"
#include "multi_test.h"

#include "core/services/player/adapters/mpv_player_adapter.h"
#include "core/services/player/subtitle_settings_service.h"
#include "presentation/providers/media/srt_association_service.h"
#include "presentation/screens/player/external_subtitles.h"
#include "presentation/widgets/player/dialogs/track_dialog_controller.h"
#include "presentation/widgets/player/subtitles/subtitle_quick_adjust_controller.h"
#include "presentation/router/app_router.h"
#include "presentation/widgets/player/video/mpv_video_output.h"
#include "presentation/widgets/player/video/player_qml_types.h"
#include "router_scene.h"
#include "media_scene.h"
#include "presentation/screens/media/file_explorer_screen_state.h"
#include "x11_keys.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QProcess>
#include <QtTest>

using namespace vodtest;
using testsupport::litPixels;

namespace {

// An unset and an empty variable both read as an empty string, so either one falls back to
// vod_player in the temporary directory.
QString screenshotDir()
{
    const QString dir = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
    return dir.isEmpty() ? QDir::temp().filePath(QStringLiteral("vod_player")) : dir;
}

// Keys as X11 sends them, into the focused window (xdotool through XTEST).
bool xdotool(const QStringList &arguments)
{
    // Blocks without running this process's event loop, so the window handles the keys only when
    // the caller pumps or waits afterwards. A missing tool, a timeout after 15 s or a non-zero
    // exit code all give false.
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(15000) && tool.exitCode() == 0;
}

// Holds the fixture by reference, and the dependencies handed to the player come from it, so a
// test declares the VodFixture first and it outlives the scene.
struct ShotScene : testsupport::RouterScene {
    VodFixture &f;

    // Set this before load(), which copies it into the dependencies; a later change does not reach
    // the player.
    std::function<std::unique_ptr<VodSubtitleExtension>()> extension;
    // Read once by load(), so another window size has to be set before that call.
    QSize size{1920, 1080};

    explicit ShotScene(VodFixture &fixture)
        : f(fixture)
    {
    }
    // The override is static and would outlive this scene; clearing it keeps the next test from
    // getting dependencies that point into a fixture already gone.
    ~ShotScene() { VodPlayerScreenState::setDependencyOverride({}); }

    // Installs the override before any player page is pushed. The lambda holds its own copy of the
    // dependencies, so it does not refer to this function's locals.
    bool load()
    {
        MpvEngineOptions engine;
        // playingWithFrames() counts the frames of an MpvVideoOutput item, so the engine has to
        // render into the view. Audio and hardware decoding are off, so the run needs neither a
        // sound device nor a hardware decoder.
        engine.videoOutput = MpvEngineOptions::VideoOutput::View;
        engine.audioOutput = false;
        engine.hardwareDecoding = false;
        VodPlayerScreenState::Dependencies deps = f.dependencies(engine);
        deps.subtitleExtension = extension;
        VodPlayerScreenState::setDependencyOverride([deps] { return deps; });
        return loadRouterView(size);
    }
    // Looked up on each call instead of being kept; playingWithFrames() allows for null while the
    // page is not there yet.
    VodPlayerScreenState *screen() const
    {
        return onPage<VodPlayerScreenState>(QStringLiteral("vodPlayerScreenState"));
    }
    // Both waits share one timer: up to 15 s for playback to start, and up to 20 s counted from
    // the same start for five frames. If playback needs 14 s, 6 s are left for the frames. A
    // timeout returns false, so the failure is reported at the caller's line.
    bool playingWithFrames()
    {
        QElapsedTimer timer;
        timer.start();
        while (!(screen() && screen()->isPlaying()) && timer.elapsed() < 15000)
            pump(20);
        // The first wait may have ended without a screen; video is then null, the second wait is
        // skipped and the result is false.
        auto *video = screen() ? qobject_cast<MpvVideoOutput *>(screen()->videoItem()) : nullptr;
        while (video && video->framesRendered() < 5 && timer.elapsed() < 20000)
            pump(20);
        // The scene graph this display gets (the software one under Xvfb): either API shows video.
        return video && !video->renderApi().isEmpty() && video->framesRendered() >= 5;
    }
    // Reads the picture back from the saved file, so the pixel checks see what is on disk. A
    // failed save gives a null image; callers that drop the result only want the file and do not
    // fail on it.
    QImage shot(const QString &name)
    {
        h.waitForFrame();
        // This is real time. The screen's timers follow the clock that f.advance() moves, so the
        // controls do not hide while the picture settles.
        QTest::qWait(200);
        const QString file = h.saveScreenshot(screenshotDir(), name);
        return file.isEmpty() ? QImage() : QImage(file);
    }
    // The key commands name no window and go to whichever has the focus, so this comes before the
    // first x11() call; --sync makes xdotool wait until the focus has changed.
    bool focusWindow() { return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(h.window()->winId())}); }
    // True only says that xdotool sent the key. The 60 ms of event handling let it arrive, and the
    // tests wait for its effect with QTRY_ checks.
    bool x11(const QString &key)
    {
        const bool ok = xdotool({QStringLiteral("key"), key});
        pump(60);
        return ok;
    }
};

} // namespace

// The test functions build their fixture and scene as locals, fixture first, so the window and its
// pages go before the data they use.
class TestVodPlayerShot : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Qt Test calls init() before each test function, and a skip here skips the function that
        // was about to run.
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("the pictures are taken in a real window (xcb)");
        configurePlayerGraphics();
    }

    // One long session on a single page: each step closes what it opened, because the next step
    // relies on the router depth and on which overlay takes the keys.
    void picturesAndX11Keys()
    {
        VodFixture f;
        QVERIFY(f.start());
        // Set before the page opens: the embedded subtitle is expected further down without a
        // track being picked by hand.
        f.settings->setPreferredSubtitleLanguage(QStringLiteral("eng"));
        // The connection error injected later has to end in the error overlay, not in an automatic
        // new attempt.
        f.settings->setReconnectOnFailure(false);
        f.setProgress(QStringLiteral("vods"), kMovieId, 0.25);
        ShotScene s(f);
        QVERIFY2(s.load(), qPrintable(s.h.errors()));
        QVERIFY(s.focusWindow());
        // The task is kept but not awaited, as the test goes on while the page is open. The title
        // mixes non-ASCII letters with markup, so the saved picture shows whether it is drawn as
        // typed.
        QCoro::Task<QVariant> pushed = s.router->goToVodPlayer(kMovieId, QStringLiteral("Der Film: Ünïcode & <b>plain</b>"), f.movieUrl());
        Q_UNUSED(pushed)
        QVERIFY(s.playingWithFrames());
        QTRY_COMPARE(s.focused(), QStringLiteral("control_playPause"));
        // Playback that began at zero would need 14 s to get this far.
        QVERIFY(s.screen()->positionNotifier()->value() >= 14000); // resumed at a quarter
        const QImage controls = s.shot(QStringLiteral("vod_controls"));
        // The rectangle is centred on the window: 700 + 520 / 2 = 960 and 350 + 380 / 2 = 540, the
        // middle of 1920x1080.
        QVERIFY(litPixels(controls, QRect(700, 350, 520, 380)) > 200);

        // The controls hide; the embedded subtitle shows.
        f.advance(5200);
        // The 5200 ms step moves the screen's own clock past the delay after which the controls
        // hide; no real time has to pass for it.
        QTRY_VERIFY(s.screen()->showEmbeddedSubtitle());
        auto *subtitle = s.page()->findChild<QQuickItem *>(QStringLiteral("vodEmbeddedSubtitle"));
        QVERIFY(subtitle && subtitle->isVisible());
        const QRectF box = subtitle->property("boxRect").toRectF();
        // With a height of 1080 the box has to end within the lowest 80 pixels; the width check
        // rules out an empty box.
        QVERIFY(box.bottom() > 1000 && box.width() > 40);
        const QImage withSubtitle = s.shot(QStringLiteral("vod_subtitle"));
        // The box has fractional edges: it is widened to whole pixels, then clipped so that no
        // pixel outside the picture is counted.
        QVERIFY(litPixels(withSubtitle, box.toAlignedRect().intersected(withSubtitle.rect())) > 10);

        // X11 keys: a direction wakes the controls; "i" opens the media information.
        QVERIFY(s.x11(QStringLiteral("Up")));
        QTRY_VERIFY(s.screen()->controlsVisible());
        QVERIFY(s.x11(QStringLiteral("i")));
        QTRY_VERIFY(s.screen()->mediaInfoShown());
        s.shot(QStringLiteral("vod_media_info"));
        QVERIFY(s.x11(QStringLiteral("XF86Back")));
        QTRY_VERIFY(!s.screen()->mediaInfoShown());
        // Depth 2 is the start page plus the player: Back closed the information and left the page
        // open.
        QCOMPARE(s.router->depth(), 2);

        // Locked.
        QVERIFY(s.x11(QStringLiteral("l")));
        QTRY_VERIFY(s.screen()->locked());
        s.shot(QStringLiteral("vod_locked"));
        // Neither Back nor Escape may leave the page while it is locked. x11() has already handled
        // events after each key, so the depth check sees any effect.
        QVERIFY(s.x11(QStringLiteral("XF86Back")));
        QVERIFY(s.x11(QStringLiteral("Escape")));
        QCOMPARE(s.router->depth(), 2);
        QVERIFY(s.x11(QStringLiteral("l")));
        QTRY_VERIFY(!s.screen()->locked());

        // The error overlay with "Retry" focused.
        qobject_cast<MpvPlayerAdapter *>(s.screen()->player())
            ->handleEngineError(QStringLiteral("Network connection lost before the end of the stream"));
        // The error goes straight into the adapter, as if the engine had reported it. The movie
        // itself is intact, so "Retry" can succeed.
        QTRY_VERIFY_WITH_TIMEOUT(s.screen()->hasError(), 10000);
        QTRY_COMPARE(s.focused(), QStringLiteral("vodErrorButton_retry"));
        s.shot(QStringLiteral("vod_error"));
        QVERIFY(s.x11(QStringLiteral("Return")));
        // Both conditions are checked together, since an overlay that closes without playback must
        // not pass.
        QTRY_VERIFY_WITH_TIMEOUT(!s.screen()->hasError() && s.screen()->isPlaying(), 15000);

        // Go Back: the controls, then (after the guard) the page.
        s.screen()->showControlsWithTimer();
        // 600 ms gets past the guard yet stays well under the 5200 ms used to hide the controls,
        // so they are still up for the first Back to close.
        f.advance(600);
        QVERIFY(s.x11(QStringLiteral("XF86Back")));
        QTRY_VERIFY(!s.screen()->controlsVisible());
        // Without this step the second Back would still fall within the guard, as the screen's
        // clock does not move by itself.
        f.advance(600);
        QVERIFY(s.x11(QStringLiteral("XF86Back")));
        QTRY_COMPARE(s.router->depth(), 1);
    }

    // External subtitles drawn through the window's frame ticker, then a remote-only walk from
    // the subtitle button through the dialog into the quick-adjust panel and back to the button;
    // the style the panel stored; the panel in portrait.
    void externalSubtitlesAndTheQuickAdjustPanel()
    {
        VodFixture f;
        QVERIFY(f.start());
        SubtitleSettingsService &style = SubtitleSettingsService::instance();
        // The service is a process-wide singleton, while the store belongs to this test's fixture,
        // so it has to be detached again before the fixture goes.
        style.setStore(f.preferences.get());
        // Declared after the fixture and before the scene, so it runs when the page is gone and
        // the store still exists. The defaults are saved first, then the store is detached.
        const auto restore = qScopeGuard([&] {
            style.save(SubtitleSettings{});
            style.setStore(nullptr);
        });
        style.save(SubtitleSettings{});
        QTemporaryDir folder;
        const QString video = folder.filePath(QStringLiteral("my_film.mp4"));
        // The link gives the movie a path in a folder of its own, next to a subtitle with the same
        // base name. No subtitle is picked by hand in this test.
        QVERIFY(QFile::link(f.movie->mp4, video));
        {
            // The inner block closes the file, which flushes it to disk before the player looks
            // for it.
            QFile srt(folder.filePath(QStringLiteral("my_film.srt")));
            QVERIFY(srt.open(QIODevice::WriteOnly));
            // UTF-8 bytes with accents and curly quotes, on two lines. The cues meet at 20 s, the
            // boundary that the end of the test waits for.
            srt.write("1\n00:00:00,000 --> 00:00:20,000\nExternal \xc3\xa9t\xc3\xa9 \xe2\x80\x9cline\xe2\x80\x9d\n"
                      "second line\n\n2\n00:00:20,000 --> 00:01:00,000\nLater cue\n\n");
        }
        SrtAssociationService::Dependencies a;
        a.preferences = f.preferences.get();
        // Declared before the scene because the extension keeps a plain pointer to it.
        SrtAssociationService associations(a);

        ShotScene s(f);
        s.extension = [&]() -> std::unique_ptr<VodSubtitleExtension> {
            ExternalSubtitles::Dependencies d;
            d.associations = &associations; // the window's ticker: none given
            return std::make_unique<ExternalSubtitles>(std::move(d));
        };
        QVERIFY2(s.load(), qPrintable(s.h.errors()));
        QVERIFY(s.focusWindow());
        QCoro::Task<QVariant> pushed = s.router->goToVodPlayer(QStringLiteral("local"), QStringLiteral("My film"), video);
        Q_UNUSED(pushed)
        QVERIFY(s.playingWithFrames());
        f.advance(5200);
        QTRY_VERIFY(s.screen()->showExternalSubtitle());
        auto *external = s.page()->findChild<QQuickItem *>(QStringLiteral("vodExternalSubtitle"));
        QVERIFY(external && external->isVisible());
        QRectF box = external->property("boxRect").toRectF();
        // 0.08 * 1080 = 86.4, so the box ends at 993.6.
        QCOMPARE(box.bottom(), 1080 - 0.08 * 1080); // 8 % of the height
        QImage picture = s.shot(QStringLiteral("vod_external_default"));
        QVERIFY(litPixels(picture, box.toAlignedRect().intersected(picture.rect())) > 10);

        // Remote only: wake the controls, walk to the subtitle button, open the dialog, go up to
        // "Adjust Size & Position".
        QVERIFY(s.x11(QStringLiteral("Up")));
        QTRY_VERIFY(s.screen()->controlsVisible());
        QTRY_COMPARE(s.focused(), QStringLiteral("control_playPause"));
        QVERIFY(s.x11(QStringLiteral("Down"))); // the seek bar
        QVERIFY(s.x11(QStringLiteral("Down"))); // the first track button
        // The position of the subtitle button in the row is not assumed: up to three steps to the
        // right, and the comparison below fails if it was not reached.
        for (int i = 0; i < 3 && s.focused() != QStringLiteral("control_subtitles"); ++i)
            QVERIFY(s.x11(QStringLiteral("Right")));
        QCOMPARE(s.focused(), QStringLiteral("control_subtitles"));
        QVERIFY(s.x11(QStringLiteral("Return")));
        QTRY_VERIFY(s.screen()->trackDialog()->shown());
        // Up through the entries (from the close button: down to the first entry).
        for (int i = 0; i < 10 && s.focused() != QStringLiteral("trackEntry_0"); ++i)
            QVERIFY(s.x11(s.focused() == QStringLiteral("trackDialogClose") ? QStringLiteral("Down") : QStringLiteral("Up")));
        QCOMPARE(s.focused(), QStringLiteral("trackEntry_0"));
        QVERIFY(s.x11(QStringLiteral("Return")));
        QTRY_VERIFY(s.screen()->subtitleAdjustShown());
        // The focus has to be in the panel before the next keys, or Right and Down would go
        // elsewhere.
        QTRY_COMPARE(s.focused(), QStringLiteral("quickAdjustFocus"));
        for (int i = 0; i < 4; ++i)
            QVERIFY(s.x11(QStringLiteral("Right"))); // size 120 %
        QVERIFY(s.x11(QStringLiteral("Down")));
        for (int i = 0; i < 4; ++i)
            QVERIFY(s.x11(QStringLiteral("Right"))); // position 8 -> 30 (the external limit)
        QVERIFY(s.x11(QStringLiteral("Down")));
        QVERIFY(s.x11(QStringLiteral("Return"))); // background on
        // Read from the screen while the panel is still open: changes apply at once, before
        // anything is closed. The stored style is checked after Back, further down.
        QCOMPARE(s.screen()->subtitleSettings().fontSize, 1.2);
        QCOMPARE(s.screen()->subtitleSettings().paddingBottom, 30.0);
        QCOMPARE(s.screen()->subtitleSettings().backgroundOpacity, 0.7);
        QTRY_VERIFY(s.screen()->showExternalSubtitle());
        s.shot(QStringLiteral("vod_quick_adjust_landscape"));
        QVERIFY(s.x11(QStringLiteral("XF86Back")));
        QTRY_VERIFY(!s.screen()->subtitleAdjustShown());
        // Closing the panel gives the focus back to the button from which the walk began, not to
        // play/pause.
        QTRY_COMPARE(s.focused(), QStringLiteral("control_subtitles"));
        QCOMPARE(style.current().fontSize, 1.2);
        QCOMPARE(s.router->depth(), 2);
        f.advance(5200);
        QTRY_VERIFY(s.screen()->showExternalSubtitle());
        box = external->property("boxRect").toRectF();
        // 30 % of 1080 is 324, so the box now ends at 756 instead of 993.6.
        QCOMPARE(box.bottom(), 1080 - 0.3 * 1080);
        s.shot(QStringLiteral("vod_external_background"));

        // Top placement.
        SubtitleSettings::Changes top;
        // With top placement the padding counts from the upper edge: 5 % of 1080 puts the top of
        // the box at 54.
        top.position = SubtitlePosition::Top;
        top.paddingBottom = 5;
        s.screen()->quickAdjust()->open(style.current().copyWith(top), true, QColor(Qt::red));
        s.screen()->quickAdjust()->adjustFontSize(0); // hands the settings to the screen
        s.screen()->quickAdjust()->hide();
        QTRY_COMPARE(external->property("boxRect").toRectF().top(), 0.05 * 1080);
        s.shot(QStringLiteral("vod_external_top"));

        // The window's frames move the cues on while the video plays (no seek involved).
        QTRY_COMPARE_WITH_TIMEOUT(s.screen()->externalSubtitleText(), QStringLiteral("Later cue"), 30000);
        // The second cue starts at 20 s, so a smaller position here would mean that the text
        // changed too early.
        QVERIFY(s.screen()->positionNotifier()->value() >= 20000);
    }

    // Calls the screen and the panel directly and sends no X11 keys, so the window is not given
    // the focus.
    void theQuickAdjustPanelInPortrait()
    {
        VodFixture f;
        QVERIFY(f.start());
        ShotScene s(f);
        s.size = QSize(720, 1280);
        QVERIFY2(s.load(), qPrintable(s.h.errors()));
        QCoro::Task<QVariant> pushed = s.router->goToVodPlayer(kMovieId, QStringLiteral("Portrait"), f.movieUrl());
        Q_UNUSED(pushed)
        QVERIFY(s.playingWithFrames());
        s.screen()->showSubtitleQuickAdjust();
        QTRY_VERIFY(s.page()->findChild<QQuickItem *>(QStringLiteral("quickAdjustPanel")));
        s.screen()->quickAdjust()->toggleBackground();
        auto *panel = s.page()->findChild<QQuickItem *>(QStringLiteral("quickAdjustPanel"));
        // The panel has to use most of the 720 pixels and still be narrower than the window.
        QVERIFY(panel->width() > 600 && panel->width() < 720);
        s.shot(QStringLiteral("vod_quick_adjust_portrait"));
        s.screen()->quickAdjust()->saveAndClose();
        QTRY_VERIFY(!s.screen()->subtitleAdjustShown());
        // saveAndClose() put the toggled background into the shared service; the defaults go back
        // so that later tests do not inherit it.
        SubtitleSettingsService::instance().save(SubtitleSettings{});
    }

    void heldEscapeLeavesOnceAndTheEpisodePanel()
    {
        VodFixture f;
        QVERIFY(f.start());
        ShotScene s(f);
        QVERIFY2(s.load(), qPrintable(s.h.errors()));
        QVERIFY(s.focusWindow());
        QVariantMap arguments = VodFixture::episodeArguments(f.episodeUrl(10101));
        QVariantList list;
        // The first entry has the id and address of the episode being played (10100 + 1 = 10101);
        // the others run up to p1_ep_10108.
        for (int i = 1; i <= 8; ++i)
            list << EpisodeInfo{i == 1 ? kEpisodeId : QStringLiteral("p1_ep_%1").arg(10100 + i),
                                QStringLiteral("S1 E%1 - Episode %1").arg(i), f.episodeUrl(10100 + i), 1, i}
                        .toVariant();
        arguments.insert(QStringLiteral("episodes"), list);
        arguments.insert(QStringLiteral("title"), QStringLiteral("Show"));
        QCoro::Task<QVariant> pushed = s.router->push(QStringLiteral("/player/vod"), arguments);
        Q_UNUSED(pushed)
        QVERIFY(s.playingWithFrames());
        QVERIFY(s.x11(QStringLiteral("e")));
        QTRY_VERIFY(s.screen()->showEpisodePanel());
        s.shot(QStringLiteral("vod_episode_panel"));
        QVERIFY(s.x11(QStringLiteral("XF86Back")));
        QTRY_VERIFY(!s.screen()->showEpisodePanel());

        // A held Escape (the server repeats it) leaves once.
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("Escape"), QStringLiteral("sleep"), QStringLiteral("0.9"),
                         QStringLiteral("keyup"), QStringLiteral("Escape")}));
        // xdotool() blocked for the whole 0.9 s, so the repeated presses are already queued when
        // events are handled again.
        QTRY_COMPARE(s.router->depth(), 1);
        // Leaves time for late repeats to arrive; one that still counted as Back would show in the
        // depth or the location below.
        QTest::qWait(300);
        QCOMPARE(s.router->depth(), 1);
        QCOMPARE(s.router->location(), QStringLiteral("/home"));
    }

    // A subtitle file picked inside a local folder with the remote's keys only (X11): the
    // subtitle button, "Load External SRT", the hub in picker mode, the folder's card, the file
    // explorer at the folder (folders and .srt files), the file; its cue is drawn. The picker
    // again, left with XF86Back: nothing changes and playback goes on.
    void pickingASubtitleInsideAFolderWithKeys()
    {
        VodFixture f;
        QVERIFY(f.start());
        MediaSceneTest::MediaScene app; // the application's container: hub, explorer, router
        app.start();
        const QString subs = app.addFolder(QStringLiteral("Untertitel"));
        // The folder gets a subfolder, a text file and a subtitle file. The explorer must list two
        // of the three, with notes.txt left out.
        QVERIFY(QDir().mkpath(subs + QStringLiteral("/Alt")));
        for (const auto &[name, bytes] : {std::pair{QStringLiteral("notes.txt"), QByteArray("text")},
                                          std::pair{QStringLiteral("picked.srt"),
                                                    QByteArray("1\n00:00:00,000 --> 00:01:00,000\nPicked cue\n\n")}}) {
            QFile file(subs + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        // The movie lies in a different folder from the subtitle and has none beside it, so the
        // cue can only come from the picker.
        QTemporaryDir folder;
        const QString video = folder.filePath(QStringLiteral("my_film.mp4"));
        QVERIFY(QFile::link(f.movie->mp4, video));
        SrtAssociationService::Dependencies a;
        a.preferences = f.preferences.get();
        SrtAssociationService associations(a);
        MpvEngineOptions engine;
        engine.videoOutput = MpvEngineOptions::VideoOutput::View;
        engine.audioOutput = false;
        engine.hardwareDecoding = false;
        VodPlayerScreenState::Dependencies deps = f.dependencies(engine);
        deps.subtitleExtension = [&]() -> std::unique_ptr<VodSubtitleExtension> {
            ExternalSubtitles::Dependencies d;
            d.associations = &associations; // the picker: the router's pages
            return std::make_unique<ExternalSubtitles>(std::move(d));
        };
        // ShotScene is not used here, so the override is installed by hand and the guard below
        // clears it, also when a check returns early.
        VodPlayerScreenState::setDependencyOverride([deps] { return deps; });
        const auto restore = qScopeGuard([] { VodPlayerScreenState::setDependencyOverride({}); });

        AppRouter *router = app.services->router();
        router->go(QStringLiteral("/home"));
        QVERIFY(app.loadScene(QSize(1920, 1080), testsupport::routerViewScene()));
        QWindow *window = app.harness->window();
        QCoro::Task<QVariant> pushed = router->goToVodPlayer(QStringLiteral("local"), QStringLiteral("My film"), video);
        Q_UNUSED(pushed)
        const auto page = [&] {
            QQuickItem *view = app.item(QStringLiteral("routerView"));
            return view ? view->property("currentItem").value<QQuickItem *>() : nullptr;
        };
        // Kept for the whole test: the player page stays alive beneath the picker, and later
        // checks compare against this pointer to prove that the same page came back.
        VodPlayerScreenState *player = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((player = page() ? page()->findChild<VodPlayerScreenState *>(QStringLiteral("vodPlayerScreenState")) : nullptr)
                                     && player->isPlaying(),
                                 15000);
        const auto key = [&](const char *keysym) {
            const bool sent = x11keys::key(window, QString::fromLatin1(keysym));
            testsupport::pump(60);
            return sent;
        };
        const auto focused = [&] { return app.activeFocusName(); };

        // The subtitle button (the controls show while the screen's clock stands), its dialog,
        // "Load External SRT".
        QTRY_VERIFY(player->controlsVisible());
        QTRY_COMPARE(focused(), QStringLiteral("control_playPause"));
        QVERIFY(key("Down")); // the seek bar
        QVERIFY(key("Down")); // the first track button
        for (int i = 0; i < 3 && focused() != QStringLiteral("control_subtitles"); ++i)
            QVERIFY(key("Right"));
        QCOMPARE(focused(), QStringLiteral("control_subtitles"));
        QVERIFY(key("Return"));
        QTRY_VERIFY(player->trackDialog()->shown());
        // Found by title, since its index depends on the other entries of the dialog; -1 fails the
        // check before any key is sent.
        int load = -1;
        const QList<TrackDialogEntry> entries = player->trackDialog()->entryList();
        for (int i = 0; i < entries.size(); ++i)
            if (entries.at(i).title == QStringLiteral("Load External SRT"))
                load = i;
        QVERIFY(load >= 0);
        const QString loadEntry = QStringLiteral("trackEntry_%1").arg(load);
        QTRY_VERIFY(focused().startsWith(QStringLiteral("trackEntry_")) || focused() == QStringLiteral("trackDialogClose"));
        // "trackEntry_" has 11 characters, so mid(11) leaves the index: with load at 3,
        // "trackEntry_1" gives 1 and the key is Down, while "trackEntry_5" gives Up. From the
        // close button it is Down. Twelve steps at most keep a stuck focus from looping forever.
        for (int i = 0; i < 12 && focused() != loadEntry; ++i) {
            const bool below = focused() == QStringLiteral("trackDialogClose")
                               || focused().mid(11).toInt() < load;
            QVERIFY(key(below ? "Down" : "Up"));
        }
        QCOMPARE(focused(), loadEntry);
        QVERIFY(key("Return"));

        // The hub in picker mode: Down to the folder, Return opens the explorer there.
        QTRY_VERIFY_WITH_TIMEOUT(focused() == QStringLiteral("localMediaKeys"), 10000);
        // The pause is libmpv's answer: it may come after the hub's first frame.
        QTRY_VERIFY(!player->isPlaying());
        QCOMPARE(app.text(QStringLiteral("localMediaTitle")), QStringLiteral("Select File"));
        QVERIFY(key("Down")); // from "Browse Files" to the back arrow
        QVERIFY(key("Down")); // the folder's card
        QVERIFY(key("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(focused() == QStringLiteral("fileExplorerKeys"), 10000);
        auto *explorer = page()->findChild<FileExplorerScreenState *>(QStringLiteral("fileExplorerState"));
        QVERIFY(explorer);
        // Waits for the listing to fill before entry 1 is read below. The subfolder comes first,
        // so a single Down selects the file.
        QTRY_COMPARE(explorer->entryCount(), 2);
        QCOMPARE(explorer->currentPath(), subs);
        QCOMPARE(explorer->entries().at(1).name, QStringLiteral("picked.srt"));
        QVERIFY(key("Down"));
        QTRY_COMPARE(explorer->selectedIndex(), 1);
        app.screenshot(QStringLiteral("vod_picker_explorer"));
        QVERIFY(key("Return"));

        // Back in the player: playing again, the picked cue drawn.
        QTRY_VERIFY_WITH_TIMEOUT(page() && page()->findChild<VodPlayerScreenState *>(QStringLiteral("vodPlayerScreenState")) == player, 10000);
        // No key is sent for this: playback stopped for the picker and has to go on by itself.
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(player->externalSubtitleText(), QStringLiteral("Picked cue"), 10000);
        f.advance(5200); // the controls hide
        QTRY_VERIFY(player->showExternalSubtitle());
        auto *drawn = page()->findChild<QQuickItem *>(QStringLiteral("vodExternalSubtitle"));
        QVERIFY(drawn && drawn->isVisible());
        QVERIFY(app.harness->waitForFrame());
        QTest::qWait(200);
        const QImage picture(app.harness->saveScreenshot(screenshotDir(), QStringLiteral("vod_picked_in_folder")));
        const QRect box = drawn->property("boxRect").toRectF().toAlignedRect().intersected(picture.rect());
        // A failed save gives a null picture and so an empty intersection, which fails here.
        QVERIFY(!box.isEmpty());
        QVERIFY(litPixels(picture, box) > 10);

        // The picker again, left with the remote's back key: to the hub's back arrow, then out.
        auto *external = dynamic_cast<ExternalSubtitles *>(player->subtitleExtension());
        QVERIFY(external);
        // Opens the picker directly; the walk through the dialog has been tested above.
        external->showFilePicker();
        QTRY_VERIFY_WITH_TIMEOUT(focused() == QStringLiteral("localMediaKeys"), 10000);
        QTRY_VERIFY(!player->isPlaying());
        QVERIFY(key("XF86Back"));
        QVERIFY(key("XF86Back"));
        QTRY_VERIFY_WITH_TIMEOUT(page() && page()->findChild<VodPlayerScreenState *>(QStringLiteral("vodPlayerScreenState")) == player, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 10000);
        // Leaving the picker without a choice keeps both the cue on screen and the stored
        // association with the first file.
        QCOMPARE(player->externalSubtitleText(), QStringLiteral("Picked cue"));
        QCOMPARE(associations.getAssociation(video)->srtPath, subs + QStringLiteral("/picked.srt"));
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so its generated moc code has to be included
// after it.
QM_TEST_CLASS(TestVodPlayerShot)
#include "tst_vod_player_shot.moc"
