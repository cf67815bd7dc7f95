/*
 * Drives the full-screen service through a window that records its calls, then repeats the main
 * paths on a real QWindow. A transition has a first step that runs at once and a second that runs
 * later. The tests therefore send a request, check the log, let the event loop run until isBusy()
 * is false, and check the log again. makeInitialized() clears the log after start-up, so that the
 * compared lists hold just the calls caused by the request under test. The service owns the fake
 * window, and the tests reach it through a plain pointer that is valid only while the service
 * lives.
 */
#include "core/services/display/fullscreen_service.h"
#include "core/services/display/qwindow_control.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>
#include <stdexcept>

#include "multi_test.h"

namespace {

// Records every call with the time it was made; no window manager needed.
class FakeWindow final : public WindowControl {
public:
    // The argument is part of the text: setFullScreen(on) and setFullScreen(off) are different
    // entries, so comparing one string list checks calls, arguments and order together.
    struct Call {
        QString what;
        qint64 atMs;
    };

    // The clock has to run before the first record(), because elapsed() is undefined on a timer
    // that was not started.
    FakeWindow() { clock.start(); }

    void ensureInitialized() override { record(QStringLiteral("ensureInitialized")); }
    // Keeps the callback instead of calling it, so a test decides when the window becomes ready
    // and can see that nothing is shown before that.
    void waitUntilReadyToShow(const ShowOptions &options, std::function<void()> onReady) override
    {
        record(QStringLiteral("waitUntilReadyToShow"));
        lastOptions = options;
        ready = std::move(onReady);
    }
    void show() override { record(QStringLiteral("show")); }
    void focus() override { record(QStringLiteral("focus")); }
    bool isFullScreen() const override
    {
        // Queries are logged too, which needs the cast in a const method. A service that asked the
        // window again during a transition would therefore fail the list comparisons.
        const_cast<FakeWindow *>(this)->record(QStringLiteral("isFullScreen"));
        return fullScreen;
    }
    void setFullScreen(bool on) override
    {
        record(on ? QStringLiteral("setFullScreen(on)") : QStringLiteral("setFullScreen(off)"));
        // Throws after the call is logged but before the state changes: the log shows the attempt
        // while fullScreen keeps its old value.
        if (throwOnFullScreen)
            throw std::runtime_error("platform refused");
        fullScreen = on;
    }
    void setResizable(bool resizable) override
    {
        record(resizable ? QStringLiteral("setResizable(true)") : QStringLiteral("setResizable(false)"));
    }
    void setTitleBarStyle(TitleBarStyle style, bool buttons) override
    {
        record(QStringLiteral("setTitleBarStyle(%1,%2)")
                   .arg(style == TitleBarStyle::Hidden ? u"hidden" : u"normal", buttons ? u"buttons" : u"nobuttons"));
        // Follows the style alone; the buttons argument can be seen only in the logged text.
        titleBarHidden = style == TitleBarStyle::Hidden;
    }

    QStringList names() const
    {
        QStringList out;
        for (const auto &c : calls)
            out << c.what;
        return out;
    }
    // Time of the first call with this text, or -1 if there was none. Compare names() before
    // subtracting two of these times, since a missing entry would put -1 into the difference.
    qint64 at(const QString &what) const
    {
        for (const auto &c : calls) {
            if (c.what == what)
                return c.atMs;
        }
        return -1;
    }

    QList<Call> calls;
    QElapsedTimer clock;
    ShowOptions lastOptions;
    std::function<void()> ready;
    // Also the starting state: makeInitialized() sets it before the service reads it.
    bool fullScreen = false;
    bool titleBarHidden = false;
    bool throwOnFullScreen = false;

private:
    void record(const QString &what) { calls.push_back({what, clock.elapsed()}); }
};

} // namespace

class TestFullscreen : public QObject {
    Q_OBJECT

    std::unique_ptr<FullscreenService> m_service;
    // Not owned. It points into the control held by m_service and dangles once that service is
    // destroyed.
    FakeWindow *m_window = nullptr;

    // Processes events while it polls, so the delayed step can run. The 5000 ms are an upper
    // limit; the function returns as soon as the service is idle.
    void settle() { QTRY_VERIFY_WITH_TIMEOUT(!m_service->isBusy(), 5000); }

    // A service on a fake window, initialised, with the call log cleared.
    void makeInitialized(bool windowStartsFullScreen = false)
    {
        m_service = std::make_unique<FullscreenService>();
        auto window = std::make_unique<FakeWindow>();
        // Taken before the move below, which leaves `window` empty.
        m_window = window.get();
        // Must be set before initialize(), which reads the window state once and takes it over as
        // the service's own.
        m_window->fullScreen = windowStartsFullScreen;
        m_service->setWindowControl(std::move(window));
        m_service->initialize();
        // The ready callback has not been called at this point, so later logs contain no show or
        // focus unless a test calls it.
        m_window->calls.clear();
    }

private slots:
    // Runs after each test function, because they all share one test object. The pointer is
    // cleared along with the service that owned its target.
    void cleanup()
    {
        m_service.reset();
        m_window = nullptr;
    }

    void instanceIsOneObject()
    {
        QCOMPARE(&FullscreenService::instance(), &FullscreenService::instance());
        // The other tests build services of their own. Initialising the shared instance in one of
        // them would make these two checks depend on the order of the tests.
        QVERIFY(!FullscreenService::instance().isFullscreen());
        QVERIFY(!FullscreenService::instance().isInitialized());
    }

    void freshServiceFlagsAreFalse()
    {
        FullscreenService service;
        QVERIFY(!service.isFullscreen());
        QVERIFY(!service.isInitialized());
        QVERIFY(!service.wasFullscreenBeforePlayer());
    }

    void initializeRunsOnce()
    {
        m_service = std::make_unique<FullscreenService>();
        auto window = std::make_unique<FakeWindow>();
        m_window = window.get();
        m_service->setWindowControl(std::move(window));
        m_service->initialize();

        QCOMPARE(m_window->names(), (QStringList{QStringLiteral("ensureInitialized"), QStringLiteral("waitUntilReadyToShow"),
                                                 QStringLiteral("isFullScreen"), QStringLiteral("setResizable(true)")}));
        QCOMPARE(m_window->lastOptions.backgroundColor, QColor(Qt::transparent));
        QVERIFY(!m_window->lastOptions.skipTaskbar);
        QCOMPARE(m_window->lastOptions.titleBarStyle, WindowControl::TitleBarStyle::Normal);
        QVERIFY(m_service->isInitialized());

        // Show and focus follow the ready notification, not initialize itself.
        QVERIFY(m_window->ready);
        m_window->ready();
        // The four calls from initialize() are still in the log, so the new ones start at index 4.
        QCOMPARE(m_window->names().mid(4), (QStringList{QStringLiteral("show"), QStringLiteral("focus")}));

        m_window->calls.clear();
        // A second call must not even query the window; the log stays completely empty.
        m_service->initialize();
        QVERIFY(m_window->calls.isEmpty());
    }

    void initializeReadsTheWindowState()
    {
        makeInitialized(true);
        QVERIFY(m_service->isFullscreen());
    }

    void initializeWithoutWindowDoesNothing()
    {
        FullscreenService service;
        service.initialize();
        QVERIFY(!service.isInitialized());
        // With no window control the request is dropped, not queued: the service is idle straight
        // afterwards.
        service.enterFullscreen();
        QVERIFY(!service.isBusy());
        QVERIFY(!service.isFullscreen());
    }

    void enterHidesTitleBarThenWaits()
    {
        makeInitialized();
        QSignalSpy changed(m_service.get(), &FullscreenService::isFullscreenChanged);
        m_service->enterFullscreen();
        // The title bar goes at once; full screen only after the wait.
        QCOMPARE(m_window->names(), QStringList{QStringLiteral("setTitleBarStyle(hidden,nobuttons)")});
        // The service's flag changes with the second step, not when the request is made.
        QVERIFY(!m_service->isFullscreen());
        settle();
        QCOMPARE(m_window->names(), (QStringList{QStringLiteral("setTitleBarStyle(hidden,nobuttons)"),
                                                 QStringLiteral("setFullScreen(on)")}));
        const qint64 waited = m_window->at(QStringLiteral("setFullScreen(on)")) - m_window->at(QStringLiteral("setTitleBarStyle(hidden,nobuttons)"));
        // Only a lower bound is checked: a loaded machine may lengthen the wait, but the
        // full-screen call must not come early.
        QVERIFY2(waited >= 145, qPrintable(QString::number(waited)));
        QVERIFY(m_service->isFullscreen());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toBool(), true);
    }

    void enterWhenAlreadyFullscreenDoesNothing()
    {
        makeInitialized(true);
        m_service->enterFullscreen();
        settle();
        // Not even the title bar is touched when the requested state is already there.
        QVERIFY(m_window->calls.isEmpty());
    }

    void exitLeavesFullscreenThenRestoresTitleBar()
    {
        makeInitialized(true);
        QSignalSpy changed(m_service.get(), &FullscreenService::isFullscreenChanged);
        m_service->exitFullscreen();
        QCOMPARE(m_window->names(), QStringList{QStringLiteral("setFullScreen(off)")});
        // The mirror image of entering: the window has already been told to leave, but the flag
        // stays true until the title bar is back.
        QVERIFY(m_service->isFullscreen());
        settle();
        QCOMPARE(m_window->names(), (QStringList{QStringLiteral("setFullScreen(off)"),
                                                 QStringLiteral("setTitleBarStyle(normal,buttons)")}));
        const qint64 waited = m_window->at(QStringLiteral("setTitleBarStyle(normal,buttons)")) - m_window->at(QStringLiteral("setFullScreen(off)"));
        QVERIFY2(waited >= 145, qPrintable(QString::number(waited)));
        QVERIFY(!m_service->isFullscreen());
        QCOMPARE(changed.count(), 1);
    }

    void exitWhenNotFullscreenDoesNotTouchTheWindow()
    {
        makeInitialized();
        m_service->exitFullscreen();
        settle();
        QVERIFY(m_window->calls.isEmpty());
        QVERIFY(!m_service->isFullscreen());
    }

    void toggleGoesBothWays()
    {
        makeInitialized();
        m_service->toggleFullscreen();
        settle();
        QVERIFY(m_service->isFullscreen());
        // The window is checked beside the service, so that a flag which changed without its
        // window would fail.
        QVERIFY(m_window->fullScreen);
        m_service->toggleFullscreen();
        settle();
        QVERIFY(!m_service->isFullscreen());
        QVERIFY(!m_window->fullScreen);
        QVERIFY(!m_window->titleBarHidden);
    }

    void quickDoubleToggleEndsWhereItStarted()
    {
        makeInitialized();
        m_service->toggleFullscreen();
        // The flag is still false here, so a toggle that chose its direction now would enter a
        // second time. The four calls expected below show that the direction is chosen once the
        // first transition has ended.
        m_service->toggleFullscreen();  // pressed again while the first one waits
        settle();
        QVERIFY(!m_service->isFullscreen());
        QVERIFY(!m_window->fullScreen);
        QVERIFY(!m_window->titleBarHidden);
        QCOMPARE(m_window->names(), (QStringList{QStringLiteral("setTitleBarStyle(hidden,nobuttons)"), QStringLiteral("setFullScreen(on)"),
                                                 QStringLiteral("setFullScreen(off)"), QStringLiteral("setTitleBarStyle(normal,buttons)")}));
    }

    void playerOpenedWindowedLeavesFullscreenOnClose()
    {
        makeInitialized();
        m_service->enterPlayerMode();
        m_service->toggleFullscreen();  // the user switches full screen on in the player
        settle();
        QVERIFY(m_service->isFullscreen());
        // The value was taken when the player opened; the later toggle does not alter it, and so
        // closing the player leaves full screen.
        QVERIFY(!m_service->wasFullscreenBeforePlayer());
        m_service->exitPlayerMode();
        settle();
        QVERIFY(!m_service->isFullscreen());
        QVERIFY(!m_window->fullScreen);
    }

    void playerOpenedInFullscreenStaysOnClose()
    {
        makeInitialized(true);
        m_service->enterPlayerMode();
        settle();
        QVERIFY(m_service->wasFullscreenBeforePlayer());
        QVERIFY(m_window->calls.isEmpty());  // entering player mode does not touch the window
        m_service->exitPlayerMode();
        settle();
        QVERIFY(m_service->isFullscreen());
        QVERIFY(m_window->calls.isEmpty());
    }

    void playerModeRemembersTheSettledState()
    {
        makeInitialized();
        m_service->enterFullscreen();
        // The flag is still false at this moment. Reading it at once would remember false, and
        // closing the player would then end full screen.
        m_service->enterPlayerMode();  // queued behind the transition
        settle();
        QVERIFY(m_service->wasFullscreenBeforePlayer());
    }

    void windowFailureDoesNotStopTheService()
    {
        makeInitialized();
        m_window->throwOnFullScreen = true;
        m_service->enterFullscreen();
        settle();
        // The service's flag goes on although the fake threw and stayed windowed. That is what
        // lets the exit below run instead of being skipped as already done.
        QVERIFY(m_service->isFullscreen());
        m_window->throwOnFullScreen = false;
        m_service->exitFullscreen();
        settle();
        QVERIFY(!m_service->isFullscreen());
        QVERIFY(!m_window->titleBarHidden);
    }

    // The service over a real QWindow (no window manager: the window's own state is checked).
    void realWindowEntersAndLeavesFullscreen()
    {
        // Declared before the service so that it is destroyed after the control that points to it.
        QWindow window;
        window.resize(800, 600);
        FullscreenService service;
        service.setWindowControl(std::make_unique<QWindowControl>(&window));
        service.initialize();
        QVERIFY(service.isInitialized());
        QVERIFY(!service.isFullscreen());
        QTRY_VERIFY(window.isVisible());  // shown once ready

        service.enterFullscreen();
        // Checked without running the event loop, as the frame goes in the first step.
        QVERIFY(window.flags().testFlag(Qt::FramelessWindowHint));
        QTRY_VERIFY_WITH_TIMEOUT(!service.isBusy(), 5000);
        QVERIFY(service.isFullscreen());
        QVERIFY(window.windowStates().testFlag(Qt::WindowFullScreen));

        service.exitFullscreen();
        QTRY_VERIFY_WITH_TIMEOUT(!service.isBusy(), 5000);
        QVERIFY(!service.isFullscreen());
        QVERIFY(!window.windowStates().testFlag(Qt::WindowFullScreen));
        QVERIFY(!window.flags().testFlag(Qt::FramelessWindowHint));
    }

    void realWindowControlOperations()
    {
        QWindow window;
        window.resize(640, 480);
        // Equal minimum and maximum sizes make the window fixed to begin with, so
        // setResizable(true) has something to undo.
        window.setMinimumSize(QSize(640, 480));
        window.setMaximumSize(QSize(640, 480));
        QWindowControl control(&window);
        control.setResizable(true);
        QVERIFY(window.maximumSize() != window.minimumSize());
        control.setResizable(false);
        QCOMPARE(window.maximumSize(), window.minimumSize());

        control.setFullScreen(true);
        QVERIFY(control.isFullScreen());
        control.setFullScreen(false);
        QVERIFY(!control.isFullScreen());

        control.setTitleBarStyle(WindowControl::TitleBarStyle::Normal, false);
        QVERIFY(!window.flags().testFlag(Qt::WindowCloseButtonHint));
        control.setTitleBarStyle(WindowControl::TitleBarStyle::Normal, true);
        QVERIFY(!window.flags().testFlag(Qt::CustomizeWindowHint));

        bool ready = false;
        WindowControl::ShowOptions options;
        options.skipTaskbar = true;
        control.waitUntilReadyToShow(options, [&ready] { ready = true; });
        // skipTaskbar becomes the Tool window flag, set during the call itself; the callback may
        // come later, hence the polling below.
        QVERIFY(window.flags().testFlag(Qt::Tool));
        QTRY_VERIFY(ready);
    }

    void controlOutlivingItsWindowIsHarmless()
    {
        auto window = std::make_unique<QWindow>();
        QWindowControl control(window.get());
        // The window goes first here. The control has to notice this by itself: the calls below do
        // nothing, and isFullScreen() answers false even after setFullScreen(true).
        window.reset();
        control.setFullScreen(true);
        control.show();
        QVERIFY(!control.isFullScreen());
    }
};

QM_TEST_CLASS(TestFullscreen)
#include "tst_fullscreen.moc"
