/*
 * Plays a looping test clip through libmpv under the player overlay and walks the overlay through
 * its states, saving a picture of each and finally one contact sheet. A single long test does it
 * all: every step starts from the state the previous one left, so dialogs, panels and bubbles have
 * to be closed again before the next picture. Changes to the screen's records take effect through
 * rebuild(). Besides the pictures, it checks that the video really moves under the overlay and
 * that the keys open what they should.
 */
#include "core/services/focus/focus_tooltip_service.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/services/player/adapters/mpv_player_adapter.h"
#include "multi_test.h"
#include "player_test_screen.h"
#include "player_test_support.h"
#include "presentation/widgets/player/video/mpv_video_output.h"
#include "presentation/widgets/player/video/player_qml_types.h"
#include "quick_harness/quick_harness.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlProperty>
#include <QtTest>

using namespace playertest;

namespace {

// An unset variable and an empty one are treated alike: both fall back to a folder under the
// system's temporary directory.
QString screenshotDir()
{
    const QString dir = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
    return dir.isEmpty() ? QDir::temp().filePath(QStringLiteral("player_controls")) : dir;
}

// Pixels that differ clearly between two pictures inside `area`.
int changedPixels(const QImage &a, const QImage &b, QRect area)
{
    // The three channel differences are added up and must exceed 90. A grey shift of 30 per
    // channel gives exactly 90 and is ignored, 31 gives 93 and counts. `area` has to lie inside
    // both images, and its bottom and right edges are included, as QRect defines them.
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q)) > 90)
                ++changed;
        }
    }
    return changed;
}

} // namespace

// The overlay states over a playing test video in a real window (Xvfb, OpenGL), saved one
// picture per state and as one sheet (player_controls_sheet.png) to look at.
class TestOverlaySheet : public QObject {
    Q_OBJECT

    struct Shot {
        QString label;
        QImage image;
    };
    // Filled by shoot() in the order of the calls, which is also the order of the cells on the
    // sheet.
    QList<Shot> m_shots;

    // Saves the current window and keeps the picture for the sheet. A failed save marks the test
    // as failed but returns from this function alone, so sheet() goes on without that picture.
    void shoot(QuickHarness &h, const QString &name, const QString &label)
    {
        h.waitForFrame();
        // Gives running transitions time to settle. The second wait for a frame makes sure that
        // the saved picture was drawn after the pause.
        QTest::qWait(120);
        h.waitForFrame();
        const QString path = h.saveScreenshot(screenshotDir(), name);
        QVERIFY2(!path.isEmpty(), qPrintable(name));
        m_shots.append({label, QImage(path)});
    }

private slots:
    void sheet()
    {
        // The video needs OpenGL and a real window, so there is nothing to photograph on the
        // offscreen platform.
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("the sheet is taken in a real window (xcb)");
        QString error;
        const TestMedia *media = sharedMedia(&error);
        QVERIFY2(media, qPrintable(error));
        writeConfig(sharedFolder());
        // Has to come before the harness is created, because Qt Quick expects its graphics API to
        // be chosen before the first window exists.
        configurePlayerGraphics(); // OpenGL for the window: the video is drawn through it
        GlobalFocusEngine::instance()->resetForTests();
        FocusTooltipService::instance()->resetForTests();
        FocusTooltipService::instance()->setDelaysForTests(0, 60000);

        QuickHarness h;
        auto screen = PlayerTestScreen::load(h, PlayerTestScreen::Kind::Movie, &error);
        QVERIFY2(screen, qPrintable(error));
        auto *view = new MpvVideoOutput(h.item(QStringLiteral("videoLayer")));
        view->setSize(QSizeF(1280, 720));
        QCOMPARE(view->renderApi(), QStringLiteral("opengl"));

        MpvEngineOptions options = headlessOptions();
        options.videoOutput = MpvEngineOptions::VideoOutput::View;
        // mpv's loop-file=inf repeats the clip endlessly, so playback does not end while the
        // pictures are being taken. The options must be complete before the next line builds the
        // configuration from them.
        options.extraProperties.append({"loop-file", QStringLiteral("inf")});
        MpvPlayerAdapter player(UnifiedPlayerConfiguration::fromBufferSeconds(10, options));
        // The view and the screen are connected before open(), so they are in place when the first
        // tracks, states and frames arrive.
        view->setPlayer(&player);
        screen->attachPlayer(&player);
        // Runs an event loop until the coroutine has finished, so this plain test function can
        // wait for it.
        QCoro::waitFor(player.open(media->mp4));
        QTRY_COMPARE_WITH_TIMEOUT(player.currentState(), PlayerPlaybackState::Playing, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(view->framesRendered() >= 5, 5000);
        QTRY_COMPARE(player.currentTracks().audioTracks.size(), 2);

        // The video plays under the overlay: the running counter changes between two grabs.
        const QImage a = h.grab();
        // Slightly more than a second, so even a counter that shows whole seconds changes between
        // the two grabs.
        QTest::qWait(1100);
        const QImage b = h.grab();
        const QRectF picture = view->mapRectToScene(view->videoRect());
        // Compares just a part of the picture, from 70% to 95% of its width and from 30% to 70% of
        // its height. For a picture of 1280 x 720 at the origin that is x 896 to 1216 and y 216 to
        // 504.
        QVERIFY2(changedPixels(a, b, picture.toRect().adjusted(picture.width() * 0.7, picture.height() * 0.3,
                                                             -picture.width() * 0.05, -picture.height() * 0.3))
                     > 100,
                 "the video under the overlay is not moving");

        // 1. The movie controls, play/pause focused with its tooltip.
        // Room for a loaded machine: the window draws the playing video through software OpenGL.
        QTRY_COMPARE_WITH_TIMEOUT(screen->focused(), QStringLiteral("playPause"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(FocusTooltipService::instance()->isShown(), 15000);
        shoot(h, QStringLiteral("01_controls"), QStringLiteral("movie controls, play/pause focused"));

        // 2. The seek bar and the volume slider focused.
        h.keyClick(Qt::Key_Down);
        QCOMPARE(screen->focused(), QStringLiteral("seekBar"));
        shoot(h, QStringLiteral("02_seek_focused"), QStringLiteral("seek bar focused"));
        h.keyClick(Qt::Key_Down);
        // Right on the volume slider raises the volume and keeps the focus. Three presses
        // therefore end on the slider even if fewer buttons lie before it.
        for (int i = 0; i < 3; ++i)
            h.keyClick(Qt::Key_Right);
        QCOMPARE(screen->focused(), QStringLiteral("volume"));
        shoot(h, QStringLiteral("03_volume_focused"), QStringLiteral("volume slider focused"));

        // 3. The audio, subtitle and quality dialogs.
        h.keyClick(Qt::Key_T);
        QTRY_COMPARE(screen->dialog->focusedRow(), 0);
        shoot(h, QStringLiteral("04_audio_dialog"), QStringLiteral("audio dialog (libmpv tracks)"));
        h.keyClick(Qt::Key_Escape);
        h.keyClick(Qt::Key_S);
        QVERIFY(screen->dialog->shown());
        h.keyClick(Qt::Key_Down);
        shoot(h, QStringLiteral("05_subtitle_dialog"), QStringLiteral("subtitle dialog"));
        h.keyClick(Qt::Key_Escape);
        // A second video track for the picture (the test clip has one).
        screen->tracks.videoTracks.append({QStringLiteral("2"), 1});
        screen->config.hasVideoQuality = true;
        // The edited records reach the controllers here, so this has to happen before Q asks for
        // the quality dialog.
        screen->rebuild();
        h.keyClick(Qt::Key_Q);
        QVERIFY(screen->dialog->shown());
        shoot(h, QStringLiteral("06_quality_dialog"), QStringLiteral("quality dialog"));
        h.keyClick(Qt::Key_Escape);
        QVERIFY(!screen->dialog->shown());

        // 4. The media information from libmpv, the episode panel.
        h.keyClick(Qt::Key_I);
        QVERIFY(screen->panel("showMediaInfo"));
        shoot(h, QStringLiteral("07_media_info"), QStringLiteral("media information (libmpv)"));
        // The same key closes the panel again, which clears the way for the episode panel.
        h.keyClick(Qt::Key_I);
        screen->config.hasEpisodeList = true;
        screen->episodes->setEpisodes({{QStringLiteral("Pilot"), 1, 1}, {QStringLiteral("The Test Card"), 1, 2},
                                       {QStringLiteral("Colour Bars"), 1, 3}, {QStringLiteral("Finale"), 1, 4}},
                                      1, screen->state.title);
        screen->rebuild();
        h.keyClick(Qt::Key_E);
        // The list may not exist until the panel has opened, so each poll checks for null before
        // asking for the focus.
        QTRY_VERIFY(h.item(QStringLiteral("episodeList")) && h.item(QStringLiteral("episodeList"))->hasActiveFocus());
        h.keyClick(Qt::Key_Down);
        shoot(h, QStringLiteral("08_episodes"), QStringLiteral("episode panel"));
        h.keyClick(Qt::Key_Escape);

        // 5. The volume bubble after a volume key, the zoom bubble after a pinch.
        h.keyClick(Qt::Key_VolumeDown);
        QVERIFY(screen->gestures->bubbleVisible());
        shoot(h, QStringLiteral("09_volume_bubble"), QStringLiteral("volume bubble (Volume Down)"));
        // Hides the controls so that the zoom bubble is photographed without them.
        screen->setControlsVisible(false);
        // The gesture is fed straight into the binding in the order of a real pinch: start, scale,
        // finish. A scale of 1.25 is the 125% of the label.
        screen->gestures->pinchStarted();
        screen->gestures->pinchUpdated(1.25);
        screen->gestures->pinchFinished();
        QVERIFY(screen->gestures->zoomVisible());
        shoot(h, QStringLiteral("10_zoom"), QStringLiteral("pinch zoom 125%"));
        screen->gestures->resetZoom();
        screen->setControlsVisible(true);
        // Both bubbles go away on their own after a while. Waiting for that keeps them out of the
        // locked picture.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->gestures->zoomVisible() && !screen->gestures->bubbleVisible(), 5000);

        // 6. Locked, with the unlock hint.
        h.keyClick(Qt::Key_L);
        QVERIFY(screen->locked());
        // The hint fades in, so the picture waits for full opacity.
        QTRY_COMPARE(h.item(QStringLiteral("lockHint"))->opacity(), 1.0);
        shoot(h, QStringLiteral("11_locked"), QStringLiteral("locked, hint shown"));
        h.keyClick(Qt::Key_L);
        QTRY_VERIFY(!screen->locked());

        // 7. The live overlay, over the same video.
        screen->kind = PlayerTestScreen::Kind::Live;
        screen->config = PlayerControlsConfig::live(true, false, true);
        screen->state.title = QStringLiteral("News 24");
        screen->state.programTitle = QStringLiteral("Evening News");
        const QDateTime now = QDateTime::currentDateTime();
        // 20 minutes gone and 40 to go make a one-hour programme that is one third over, relative
        // to the current time.
        screen->state.programStart = now.addSecs(-20 * 60);
        screen->state.programEnd = now.addSecs(40 * 60);
        screen->state.isFavorite = true;
        screen->controls->setAccentColor(QColor(0xFF, 0x98, 0x00));
        screen->rebuild();
        // The movie layout has no "favorite" node, so the focus can be set only after rebuild()
        // has switched to the live one.
        screen->controls->focusNode(QStringLiteral("favorite"));
        shoot(h, QStringLiteral("12_live"), QStringLiteral("live controls, favourite focused"));

        // The player is shut down while the view, the screen and the window it works with still
        // exist.
        QCoro::waitFor(player.dispose());

        // The sheet: three pictures a row, each labelled.
        const int cellW = 640, cellH = 360, label = 28, columns = 3;
        // Rounds up so that a partly filled last row gets its space: 12 pictures give (12 + 2) / 3
        // = 4 rows, and a 13th would give 5.
        const int rows = int((m_shots.size() + columns - 1) / columns);
        QImage sheet(columns * cellW, rows * (cellH + label), QImage::Format_RGB32);
        sheet.fill(QColor(0x20, 0x20, 0x20));
        QPainter p(&sheet);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QFont font = p.font();
        font.setPixelSize(16);
        p.setFont(font);
        for (qsizetype i = 0; i < m_shots.size(); ++i) {
            // Column from the remainder, row from the quotient. Picture 4 goes to column 1, row 1,
            // so x = 640 and y = 360 + 28 = 388. The label takes the top 28 pixels of the cell and
            // the picture starts below it.
            const int x = int(i % columns) * cellW;
            const int y = int(i / columns) * (cellH + label);
            p.drawImage(QRect(x, y + label, cellW, cellH), m_shots.at(i).image);
            p.setPen(Qt::white);
            p.drawText(QRect(x + 8, y, cellW - 16, label), Qt::AlignVCenter, m_shots.at(i).label);
        }
        // Ends painting before the image is saved, so the file holds everything that was drawn.
        p.end();
        const QString path = QDir(screenshotDir()).filePath(QStringLiteral("player_controls_sheet.png"));
        QVERIFY(sheet.save(path));
        qInfo("sheet: %s", qPrintable(path));
    }
};

QM_TEST_CLASS(TestOverlaySheet)
#include "tst_overlay_sheet.moc"
