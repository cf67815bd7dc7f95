/*
 * Plays short clips through MpvPlayerAdapter into a video item and judges the result by window
 * pixels, frame counts and mpv thread counts. initTestCase builds one window with one view, and
 * the playback cases share both: a case hands its player to the view, opens a clip, waits for
 * frames, then disposes the player. The geometry and window-parent cases make a view of their own.
 * Which render API is expected follows from gpu(), so the same cases run with OpenGL and with
 * software rendering.
 */
#include "core/services/player/adapters/mpv_player_adapter.h"
#include "core/services/player/mpv/mpv_render_bridge.h"
#include "multi_test.h"
#include "player_test_support.h"
#include "presentation/graphics/graphics_backend.h"
#include "presentation/widgets/player/video/mpv_video_output.h"
#include "presentation/widgets/player/video/player_qml_types.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtTest>

using namespace playertest;

namespace {

// libmpv threads of this process (their names start with "mpv/").
int mpvThreads()
{
    int count = 0;
    // Linux lists one directory per thread here, and its comm file holds the thread's name. A
    // thread that ends between the listing and the open makes open() fail and is not counted.
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("mpv/"))
            ++count;
    }
    return count;
}

// Starts from the headless options and changes the video output alone, so frames go to the view
// and the other settings stay those of the headless tests.
MpvEngineOptions viewOptions()
{
    MpvEngineOptions options = headlessOptions();
    options.videoOutput = MpvEngineOptions::VideoOutput::View;
    return options;
}

// Compares channel by channel and ignores alpha. With tolerance 40, reds of 200 and 235 are near
// (35 apart), while 200 and 241 are not (41 apart), however well green and blue agree.
bool near(QRgb a, QRgb b, int tolerance)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
        && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Pixels that differ clearly between two pictures inside `area`.
int changedPixels(const QImage &a, const QImage &b, QRect area)
{
    int changed = 0;
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence <=.
    // QRect(250, 90, 50, 60) covers x 250 to 299 and y 90 to 149, 3000 pixels. The area must lie
    // inside both images.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (!near(a.pixel(x, y), b.pixel(x, y), 60))
                ++changed;
    return changed;
}

} // namespace

// The video view in a real Qt Quick window: OpenGL render API under Xvfb (xcb), software
// render API with the offscreen platform or the software scene graph (QUILLMERE_GRAPHICS).
class TestPlayerVideo : public QObject {
    Q_OBJECT

    const TestMedia *m_media = nullptr;
    // Child of the test object, so it is still alive when cleanupTestCase deletes the view it
    // created.
    QQmlEngine *m_engine = nullptr;
    std::unique_ptr<QQuickWindow> m_window;
    // Has no QObject parent: the window's content item is its visual parent and does not own it.
    // cleanupTestCase therefore deletes it.
    QPointer<MpvVideoOutput> m_view;

    // Either condition is enough for software rendering: xcb with QUILLMERE_GRAPHICS=software
    // gives false, and so does the offscreen platform without the variable.
    bool gpu() const
    {
        return QGuiApplication::platformName() != QLatin1String("offscreen")
            && qgetenv("QUILLMERE_GRAPHICS") != "software";
    }

private slots:
    void initTestCase()
    {
        QString error;
        m_media = sharedMedia(&error);
        // A failed check in initTestCase makes Qt Test skip the cases, so they may use m_media,
        // m_window and m_view without testing them.
        QVERIFY2(m_media, qPrintable(error));
        writeConfig(sharedFolder());
        // Must come before the component is created, because its QML imports Quillmere.Player.
        registerPlayerQmlTypes();
        m_engine = new QQmlEngine(this);
        QQmlComponent component(m_engine);
        component.setData("import QtQuick\nimport Quillmere.Player 1.0\n"
                          "MpvVideoOutput { width: 320; height: 240; fillMode: MpvVideoOutput.Contain }",
                          QUrl());
        QObject *created = component.create();
        QVERIFY2(created, qPrintable(component.errorString()));
        m_view = qobject_cast<MpvVideoOutput *>(created);
        QVERIFY(m_view);
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(320, 240);
        m_view->setParentItem(m_window->contentItem());
        m_window->show();
        // Qt Quick renders for exposed windows, so the cases that count frames or grab pictures
        // rely on this wait.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QCOMPARE(m_view->renderApi(), gpu() ? QStringLiteral("opengl") : QStringLiteral("software"));
    }

    void cleanupTestCase()
    {
        // The window goes first and lets go of its visual child; the view is then deleted by
        // itself. The engine follows with the test object.
        m_window.reset();
        delete m_view;
    }

    void theDisplaysDriverIsAsked()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("run under Xvfb");
        // A probe that fails would quietly choose the software scene graph on every machine.
        const QByteArray renderer = GraphicsBackend::processInputs().renderer();
        // A CPU rasterizer passes too and is merely logged; an empty renderer name is what fails
        // the case.
        QVERIFY2(!renderer.isEmpty(), "no OpenGL renderer answered on this display");
        qInfo("OpenGL renderer: %s (%s)", renderer.constData(),
              GraphicsBackend::isCpuRasterizer(renderer) ? "drawn by the CPU" : "a GPU");
    }

    void fitModes()
    {
        // Stands in no window: videoRect() is worked out from the item size, the video size and
        // the fill mode.
        MpvVideoOutput view;
        view.setSize(QSizeF(640, 240));
        view.setVideoSize(QSize(320, 240));
        view.setFillMode(VideoFit::Contain);
        // Contain takes the smaller of the scales 640/320 = 2 and 240/240 = 1, so the picture
        // stays 320 wide and is centred at x = (640 - 320) / 2 = 160.
        QCOMPARE(view.videoRect(), QRectF(160, 0, 320, 240));
        view.setFillMode(VideoFit::Cover);
        // Cover takes the larger scale, 2, which gives 640x480. The top is (240 - 480) / 2 = -120,
        // so 120 rows stick out above and below, and the item has to clip them.
        QCOMPARE(view.videoRect(), QRectF(0, -120, 640, 480));
        QVERIFY(view.clip());
        view.setFillMode(VideoFit::Fill);
        QCOMPARE(view.videoRect(), QRectF(0, 0, 640, 240));
        // With no video size there is no aspect ratio to keep, so even Contain gives the whole
        // item.
        view.setVideoSize(QSize());
        view.setFillMode(VideoFit::Contain);
        QCOMPARE(view.videoRect(), QRectF(0, 0, 640, 240));
    }

    void viewMadeInsideAWindow()
    {
        // Created with a parent that is already in the window: it still gets its surface.
        auto *inside = new MpvVideoOutput(m_window->contentItem());
        QCOMPARE(inside->renderApi(), gpu() ? QStringLiteral("opengl") : QStringLiteral("software"));
        delete inside;
    }

    void showsTheTestPattern()
    {
        // The reference: the clip's own first frame, decoded by ffmpeg.
        const QString reference = sharedFolder() + QStringLiteral("/reference.png");
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-nostdin", "-i",
                                                m_media->mp4, "-frames:v", "1", reference});
        // waitForFinished() also returns false when the program could not be started, so a machine
        // without ffmpeg fails here instead of comparing against an old reference picture.
        QVERIFY(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0);
        const QImage expected(reference);
        // Clip, view and window share this size, so a point in a grab is the same point in the
        // reference and needs no scaling.
        QCOMPARE(expected.size(), QSize(320, 240));

        MpvPlayerAdapter player(UnifiedPlayerConfiguration::fromBufferSeconds(10, viewOptions()));
        m_view->setPlayer(&player);
        QCoro::waitFor(player.open(m_media->mp4));
        QTRY_COMPARE_WITH_TIMEOUT(player.currentState(), PlayerPlaybackState::Playing, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(m_view->framesRendered() >= 3, 5000);
        QTRY_COMPARE(m_view->videoRect(), QRectF(0, 0, 320, 240));
        // Both grabs get the same pixel format, so their values compare directly.
        const QImage first = m_window->grabWindow().convertToFormat(QImage::Format_RGB32);
        // Leaves the clip's counter time to move on before the second grab.
        QTest::qWait(1000);
        const QImage second = m_window->grabWindow().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(first.size(), QSize(320, 240));

        // The variable names a folder that must already exist: QImage::save() does not create it,
        // and its result is not checked here.
        if (qEnvironmentVariableIsSet("QUILLMERE_TEST_SAVE_GRABS")) {
            first.save(qEnvironmentVariable("QUILLMERE_TEST_SAVE_GRABS") + QStringLiteral("/first.png"));
            second.save(qEnvironmentVariable("QUILLMERE_TEST_SAVE_GRABS") + QStringLiteral("/second.png"));
        }
        // Colour bars: the middle of the yellow, cyan-green and blue bars, upper part.
        for (const QPoint spot : {QPoint(180, 20), QPoint(140, 20), QPoint(100, 20)}) {
            // The bars stand still, so both grabs must match the reference's first frame although
            // they were taken later.
            const QRgb want = expected.pixel(spot);
            QVERIFY2(near(first.pixel(spot), want, 40) && near(second.pixel(spot), want, 40),
                     qPrintable(QStringLiteral("at %1,%2: %3 and %4, want %5")
                                    .arg(spot.x()).arg(spot.y())
                                    .arg(first.pixel(spot), 8, 16).arg(second.pixel(spot), 8, 16)
                                    .arg(want, 8, 16)));
        }
        // Right way up: the colour strip runs across the lower part (a gradient within one
        // bar's width), the upper part of a bar is one colour.
        QVERIFY(!near(first.pixel(165, 195), first.pixel(195, 195), 40));
        // An upside-down picture would show source row 239 - 195 = 44 at row 195, where a bar has
        // one colour, and row 199 at row 40, inside the strip. Both checks would then fail.
        QVERIFY(near(first.pixel(165, 40), first.pixel(195, 40), 10));
        // The running counter (right of centre) shows another number a second later.
        const int changed = changedPixels(first, second, QRect(250, 90, 50, 60));
        // More than 50 of the area's 3000 pixels must differ. The still region below also has 3000
        // pixels and may have fewer than 30 that differ, which leaves room for decoding noise.
        QVERIFY2(changed > 50, qPrintable(QString::number(changed)));
        // A still region (the top of the bars) did not change.
        QVERIFY(changedPixels(first, second, QRect(90, 5, 100, 30)) < 30);
        // Playback is shut down while the view still holds the player; the view lets go of it
        // before the local player is destroyed.
        QCoro::waitFor(player.dispose());
        QTRY_VERIFY(!player.engine() || player.engine()->isTerminated());
        m_view->setPlayer(nullptr);
    }

    void twentyOpenDisposeCycles()
    {
        if (!gpu())
            QSKIP("run under Xvfb");
        LogCapture log;
        // Threads may end a little after their player, so this retries. The final count is
        // compared with this starting point, and a thread left behind by any cycle would show
        // there.
        QTRY_COMPARE(mpvThreads(), 0); // players of earlier cases are gone
        const int before = mpvThreads();
        for (int i = 0; i < 20; ++i) {
            auto player = std::make_unique<MpvPlayerAdapter>(
                UnifiedPlayerConfiguration::fromBufferSeconds(10, viewOptions()));
            m_view->setPlayer(player.get());
            // Kept apart from the player so that its context can be checked after dispose().
            const auto bridge = player->renderBridge();
            // Odd cycles play the ts clip and even ones the mp4, ten of each.
            QCoro::waitFor(player->open(i % 2 ? m_media->ts : m_media->mp4));
            // Waits for a real frame, so that dispose() has a used render context to free.
            QTRY_VERIFY_WITH_TIMEOUT(bridge->frameCount() > 0, 5000);
            QVERIFY(bridge->hasContext());
            QCoro::waitFor(player->dispose());
            // Checked without retrying: the engine must be terminated by the time the awaited
            // dispose() has finished.
            QVERIFY(player->engine()->isTerminated());
            QVERIFY(!bridge->hasContext()); // freed on the render thread before the core went
            player.reset();
        }
        m_view->setPlayer(nullptr);
        QTRY_COMPARE(mpvThreads(), before);
        QCOMPARE(before, 0);
        // These messages would not fail a cycle by themselves, so the log of all twenty is
        // searched at the end.
        const QString all = log.joined();
        QVERIFY2(!all.contains(QStringLiteral("Option rejected")), qPrintable(all));
        QVERIFY2(!all.contains(QStringLiteral("option not found")), qPrintable(all));
        QVERIFY2(!all.contains(QStringLiteral("did not free its render context")), qPrintable(all));
    }
};

QM_TEST_CLASS(TestPlayerVideo)
#include "tst_player_video.moc"
