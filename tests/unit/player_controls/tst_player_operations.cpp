/*
 * Exercises the parts that surround playback: retrying after an error, keeping the screen awake,
 * and pausing when the application goes to the background. Fakes stand in for the player, the wake
 * lock, the background source and the desktop's screen saver, and each records what was done to it
 * so the tests can compare counts and states. The retry tests pass the controller a coroutine that
 * takes time, to see what happens when a manual and an automatic reopen overlap. The screen saver
 * tests talk over a real session bus, so their results arrive later and are polled for. The fake
 * service exists only during the test that registers it, because cleanup() removes it again.
 */
#include "core/services/player/lifecycle/app_background_source.h"
#include "core/services/player/lifecycle/playback_lifecycle_guard.h"
#include "core/services/player/lifecycle/wake_lock.h"
#include "core/services/player/orientation_lock_service.h"
#include "core/services/player/playback_retry_controller.h"
#include "core/services/player/player_type_texts.h"
#include "fake_provider/await_result.h"
#include "multi_test.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {

// A screen saver on the session bus, on a connection of its own (the inhibitor's calls travel
// through the bus daemon like a real desktop's).
class FakeScreenSaver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // Cookies handed out and not yet given back; an empty list means nothing keeps the screen
    // awake.
    QList<uint> active;
    QStringList log;
    // Raised before it is handed out, so the first cookie is 42 and each inhibit gets a different
    // one.
    uint next = 41;

public slots:
    // Exported as a D-Bus method through ExportAllSlots, so the slot's name and argument types are
    // what a caller on the bus has to match.
    uint Inhibit(const QString &application, const QString &reason)
    {
        log << QStringLiteral("Inhibit %1 / %2").arg(application, reason);
        active << ++next;
        return next;
    }
    // The call is logged even when the cookie is not in the list, so a surplus release shows up in
    // the log although the list of active cookies does not change.
    void UnInhibit(uint cookie)
    {
        log << QStringLiteral("UnInhibit %1").arg(cookie);
        active.removeAll(cookie);
    }
};

// A player whose state the test sets.
class FakePlayer : public UnifiedPlayer {
    Q_OBJECT
public:
    PlayerPlaybackState state = PlayerPlaybackState::Idle;
    // Counts calls to playOrPause(), which tells a player that was left alone from one that was
    // toggled twice and ended in the same state.
    int toggles = 0;
    bool disposed = false;

    // Stores the state before emitting, so a listener that asks currentState() from its slot
    // already sees the new value. The signal is emitted even when the state does not change.
    void set(PlayerPlaybackState s)
    {
        state = s;
        emit stateChanged(s);
    }
    QCoro::Task<> open(QString) override { co_return; }
    // A true toggle: in any state but Playing it starts playback. Code that wants to pause
    // therefore has to check the state first, or it would resume a paused player.
    QCoro::Task<> playOrPause() override
    {
        ++toggles;
        set(state == PlayerPlaybackState::Playing ? PlayerPlaybackState::Paused : PlayerPlaybackState::Playing);
        co_return;
    }
    QCoro::Task<bool> seek(qint64) override { co_return true; }
    QCoro::Task<> setVolume(double) override { co_return; }
    QCoro::Task<> selectAudioTrack(qint64) override { co_return; }
    QCoro::Task<> selectSubtitleTrack(qint64) override { co_return; }
    QCoro::Task<> selectVideoTrack(qint64) override { co_return; }
    QQuickItem *buildVideoWidget(const QColor &, VideoFit) override { return nullptr; }
    // Marks the player disposed before going to Idle, so a listener woken by that last state
    // change already finds isDisposed() true.
    QCoro::Task<> dispose() override
    {
        disposed = true;
        set(PlayerPlaybackState::Idle);
        co_return;
    }
    PlayerPlaybackState currentState() const override { return state; }
    UnifiedTrackList currentTracks() const override { return {}; }
    PlayerMediaInfo mediaInfo() const override { return {}; }
    bool isDisposed() const override { return disposed; }
    QString describe() const override { return QStringLiteral("FakePlayer"); }
};

// What a wake lock went through; it outlives the lock (the guard owns and frees the lock).
struct WakeLockRecord {
    bool held = false;
    int acquires = 0;
    int releases = 0;
};

// Writes each acquire and release to a shared record. The guard owns the lock and destroys it, so
// a test that wants to check the release made at that moment needs a record that lives on.
class CountingWakeLock : public WakeLock {
public:
    // Tests that do not look at the lock can leave the record out and get a private one.
    explicit CountingWakeLock(std::shared_ptr<WakeLockRecord> record = std::make_shared<WakeLockRecord>())
        : m_record(std::move(record))
    {
    }
    void acquire() override
    {
        m_record->held = true;
        ++m_record->acquires;
    }
    void release() override
    {
        m_record->held = false;
        ++m_record->releases;
    }
    bool isHeld() const override { return m_record->held; }

private:
    std::shared_ptr<WakeLockRecord> m_record;
};

class ManualBackground : public AppBackgroundSource {
public:
    bool background = false;
    bool isInBackground() const override { return background; }
    // Updates the flag before the signal, so that isInBackground() agrees with the value the
    // signal carries.
    void set(bool on)
    {
        background = on;
        emit backgroundChanged(on);
    }
};

// Suspends the calling coroutine without blocking the thread. The event loop keeps running, which
// lets a test act while a reopen is still sleeping. The timer lives in the coroutine's frame and
// so stays alive until the wait is over.
QCoro::Task<> sleep(std::chrono::milliseconds ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await qCoro(&timer).waitForTimeout();
}

} // namespace

class TestPlayerOperations : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeScreenSaver> m_saver;
    // Optional because a QDBusConnection cannot be made without naming a connection;
    // initTestCase() fills it before the first test uses it.
    std::optional<QDBusConnection> m_serviceBus;

private slots:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the tests run inside a private session bus");
        m_serviceBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake_saver"));
        QVERIFY(m_serviceBus->isConnected());
    }

    // Runs after each test, also after one that failed. The name and object must leave the bus
    // before the next test, since wakeLockWithoutService() relies on no screen saver being there,
    // and the object is unregistered before it is deleted.
    void cleanup()
    {
        if (m_saver) {
            m_serviceBus->unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
            m_serviceBus->unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
            m_saver.reset();
        }
    }

    void cleanupTestCase() { QDBusConnection::disconnectFromBus(QStringLiteral("fake_saver")); }

    void textForms()
    {
        QCOMPARE(PlayerTypeTexts::text(GestureType::Volume), QStringLiteral("GestureType.volume"));
        QCOMPARE(PlayerTypeTexts::text(GestureType::Brightness), QStringLiteral("GestureType.brightness"));
        QCOMPARE(PlayerTypeTexts::text(PlayerEngine::Mpv), QStringLiteral("PlayerEngine.mpv"));
        QCOMPARE(PlayerTypeTexts::text(PlayerEngine::NativeAndroid), QStringLiteral("PlayerEngine.nativeAndroid"));
        QCOMPARE(PlayerTypeTexts::text(PlayerPlaybackState::Buffering), QStringLiteral("PlayerPlaybackState.buffering"));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE((PlayerError{PlayerErrorCode::NetworkError, QStringLiteral("down")}.toString()),
                 QStringLiteral("PlayerError(PlayerErrorCode.networkError): down"));
        QCOMPARE(playerEngineDisplayName(PlayerEngine::NativeAndroid), QStringLiteral("Native Android"));
        QCOMPARE(&OrientationLockService::instance(), &OrientationLockService::instance());
        QVERIFY(!OrientationLockService::instance().isSupported());
    }

    // A manual retry while an automatic reopen is under way waits for it: one reopen.
    void manualRetryDuringAutomaticReopen()
    {
        // The counters are declared before the controller, so they outlive the reopen coroutine
        // that refers to them. The highest number of reopens running at once is kept in
        // maxRunning; a value of 2 would mean that two had overlapped.
        int reopens = 0;
        int running = 0;
        int maxRunning = 0;
        PlaybackRetryController controller(
            5, {},
            [&]() -> QCoro::Task<> {
                ++reopens;
                maxRunning = std::max(maxRunning, ++running);
                // Long compared with the 20 ms retry delay, so there is ample time to call
                // manualRetry() while the automatic reopen is still running.
                co_await sleep(150ms);
                --running;
            },
            nullptr, 20ms);
        QVERIFY(controller.onPlaybackError(QStringLiteral("drop")));
        QTRY_VERIFY(controller.isReopening());
        // Runs the event loop until the manual retry is done. It joins the reopen already in
        // progress, so the count stays at 1, and the retry count is back at 0 afterwards.
        QCoro::waitFor(controller.manualRetry());
        QCOMPARE(reopens, 1);
        QCOMPARE(maxRunning, 1);
        QVERIFY(!controller.isReopening());
        QCOMPARE(controller.retryCount(), qint64(0));
        // With nothing under way, a manual retry reopens at once and drops the pending timer.
        QVERIFY(controller.onPlaybackError(QStringLiteral("drop")));
        QVERIFY(controller.hasPendingRetry());
        QCoro::waitFor(controller.manualRetry());
        QCOMPARE(reopens, 2);
        // Five times the retry delay: a timer that had survived the manual retry would fire in
        // this time and raise the count to 3.
        QTest::qWait(100);
        QCOMPARE(reopens, 2);
        // An error during a manual reopen schedules a retry; it runs after the manual reopen,
        // never beside it.
        QCoro::Task<> manual = controller.manualRetry();
        // The task is not awaited yet but has already run up to its first suspension, so the
        // controller reports the reopen as under way at once.
        QVERIFY(controller.isReopening());
        QVERIFY(controller.onPlaybackError(QStringLiteral("drop")));
        // Finishes the manual reopen, which is the third. The retry scheduled by the error above
        // then makes the fourth, and maxRunning still being 1 at the end shows that they ran one
        // after the other.
        QCoro::waitFor(std::move(manual));
        QCOMPARE(reopens, 3);
        QTRY_COMPARE(reopens, 4);
        QTRY_VERIFY(!controller.isReopening());
        QCOMPARE(maxRunning, 1);
    }

    // The viewer's Retry on the error of the last automatic reopen, while that reopen still
    // unwinds (a slow seek after a failed open): it waits for it, then reopens once more.
    void aManualRetryAfterAFailedReopenReopensAgain()
    {
        int reopens = 0;
        QStringList gaveUp;
        // The reopen callback has to report an error to the controller, but it is written before
        // the controller exists. The pointer bridges that gap and must be set before the first
        // error starts a reopen.
        PlaybackRetryController *controllerPtr = nullptr;
        PlaybackRetryController controller(
            1, [&](const QString &error) { gaveUp << error; },
            [&]() -> QCoro::Task<> {
                // Only the first attempt fails. With a limit of one automatic retry, "drop" uses
                // it up, so the "refused" reported from inside that reopen goes to the give-up
                // callback instead of scheduling another.
                const int attempt = ++reopens;
                if (attempt == 1) {
                    // The open fails at once; the rest of the reopen takes a while.
                    controllerPtr->onPlaybackError(QStringLiteral("refused"));
                    co_await sleep(150ms);
                }
            },
            nullptr, 20ms);
        controllerPtr = &controller;
        QVERIFY(controller.onPlaybackError(QStringLiteral("drop")));
        QTRY_VERIFY(controller.isReopening());
        // The give-up message has arrived although the reopen that caused it is still sleeping;
        // this is the moment at which a viewer could press Retry.
        QCOMPARE(gaveUp, QStringList{QStringLiteral("refused")});
        QCoro::waitFor(controller.manualRetry());
        // One automatic reopen and one manual. Joining the failed one, as happens with a reopen
        // that has not failed, would leave the count at 1 and the viewer without a new attempt.
        QCOMPARE(reopens, 2);
        QVERIFY(!controller.isReopening());
        QVERIFY(!controller.hasPendingRetry());
        QCOMPARE(gaveUp.size(), 1);
    }

    void manualRetryFailureReachesTheCaller()
    {
        PlaybackRetryController controller(
            5, {},
            []() -> QCoro::Task<> {
                throw std::runtime_error("reopen failed");
                // Never reached, but it makes the lambda a coroutine. Without it the exception
                // would leave the call itself instead of being stored in the task and thrown to
                // whoever awaits it.
                co_return;
            },
            nullptr, 20ms);
        const auto result = fake::awaitResult(controller.manualRetry());
        QVERIFY(result.errorAs<std::runtime_error>());
        // The reopening state has to be cleared on the exception path too, or later retries would
        // wait for a reopen that is already over.
        QVERIFY(!controller.isReopening());
    }

    void wakeLockOnTheSessionBus()
    {
        m_saver = std::make_unique<FakeScreenSaver>();
        QVERIFY(m_serviceBus->registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        QVERIFY(m_serviceBus->registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), m_saver.get(),
                                             QDBusConnection::ExportAllSlots));
        {
            ScreenSaverInhibitor lock;
            // Counts answers to inhibit calls. The spy is connected before acquire(), so the first
            // answer cannot be missed.
            QSignalSpy answered(&lock, &ScreenSaverInhibitor::inhibitAnswered);
            lock.acquire();
            lock.acquire(); // one inhibit however often
            QTRY_COMPARE(answered.size(), 1);
            QCOMPARE(m_saver->active.size(), 1);
            QCOMPARE(m_saver->log.first(), QStringLiteral("Inhibit Quillmere / Playing video"));
            QVERIFY(lock.cookie());
            lock.release();
            // The release travels over the bus as well, so the list empties only after the event
            // loop has delivered the call.
            QTRY_VERIFY(m_saver->active.isEmpty());
            // Released while the inhibit is on its way: undone when the answer comes.
            lock.acquire();
            lock.release();
            // The answer still comes in although the lock was released in the meantime. The cookie
            // it brings is given back at once, which is why the list ends up empty and the lock
            // holds no cookie.
            QTRY_COMPARE(answered.size(), 2);
            QTRY_VERIFY(m_saver->active.isEmpty());
            QVERIFY(!lock.cookie());
            lock.acquire();
            QTRY_COMPARE(m_saver->active.size(), 1);
        }
        // Gone while held: released.
        QTRY_VERIFY(m_saver->active.isEmpty());
        {
            ScreenSaverInhibitor lock;
            lock.acquire();
        } // gone before the answer
        // Each inhibit must have its matching release, including the one whose lock was destroyed
        // before the answer. The inhibits are counted with the application name because "Inhibit"
        // alone would also match the "UnInhibit" lines.
        QTRY_COMPARE(m_saver->log.filter(QStringLiteral("UnInhibit")).size(),
                     m_saver->log.filter(QStringLiteral("Inhibit Quillmere")).size());
        QTRY_VERIFY(m_saver->active.isEmpty());
    }

    void wakeLockWithoutService()
    {
        // No screen saver on the bus: nothing happens and nothing is reported.
        ScreenSaverInhibitor lock;
        QSignalSpy answered(&lock, &ScreenSaverInhibitor::inhibitAnswered);
        lock.acquire();
        // A failed inhibit is still answered, with false as the signal's argument, so a listener
        // is not left waiting.
        QTRY_COMPARE(answered.size(), 1);
        QCOMPARE(answered.at(0).at(0).toBool(), false);
        QVERIFY(!lock.cookie());
        lock.release();
        // No bus at all: not even a call.
        ScreenSaverInhibitor offline(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                                   QStringLiteral("no_bus")));
        QSignalSpy offlineAnswers(&offline, &ScreenSaverInhibitor::inhibitAnswered);
        offline.acquire();
        offline.release();
        // Gives a stray answer time to arrive before the check that there is none.
        QTest::qWait(50);
        QVERIFY(offlineAnswers.isEmpty());
        QVERIFY(!offline.cookie());
        QDBusConnection::disconnectFromBus(QStringLiteral("no_bus"));
    }

    void guardHoldsTheLockWhilePlaying()
    {
        FakePlayer player;
        auto l = std::make_shared<WakeLockRecord>();
        auto guard = std::make_unique<PlaybackLifecycleGuard>(&player, std::make_unique<CountingWakeLock>(l));
        QVERIFY(!l->held);
        player.set(PlayerPlaybackState::Loading);
        // Loading alone does not take the lock; it is acquired once playback really starts.
        QVERIFY(!l->held);
        player.set(PlayerPlaybackState::Playing);
        QVERIFY(l->held);
        player.set(PlayerPlaybackState::Buffering); // a stall mid-play keeps it
        QVERIFY(l->held);
        player.set(PlayerPlaybackState::Paused);
        QVERIFY(!l->held);
        player.set(PlayerPlaybackState::Playing);
        player.set(PlayerPlaybackState::Completed);
        QVERIFY(!l->held);
        player.set(PlayerPlaybackState::Playing);
        player.set(PlayerPlaybackState::Error);
        QVERIFY(!l->held);
        player.set(PlayerPlaybackState::Playing);
        // Disposing moves the player from Playing to Idle, and that state change is what releases
        // the lock.
        QCoro::waitFor(player.dispose());
        QVERIFY(!l->held);
        // Clears the flag by hand so the same player can play again and the guard can be destroyed
        // while the lock is held.
        player.disposed = false;
        player.set(PlayerPlaybackState::Playing);
        QVERIFY(l->held);
        guard.reset(); // the view goes: released
        QVERIFY(!l->held);
    }

    // The guard pauses through the player's toggle, so it must act only on a playing one. The
    // first switch to the background makes one toggle; coming back makes none; a second switch
    // finds the player paused and makes none either. A toggle there would start playback in the
    // background and raise the count to 2.
    void backgroundPausesAndDoesNotResume()
    {
        FakePlayer player;
        PlaybackLifecycleGuard guard(&player, std::make_unique<CountingWakeLock>());
        ManualBackground source;
        guard.setBackgroundSource(&source);
        player.set(PlayerPlaybackState::Playing);
        source.set(true);
        QCOMPARE(player.state, PlayerPlaybackState::Paused);
        QCOMPARE(guard.backgroundPauses(), 1);
        source.set(false);
        QCOMPARE(player.state, PlayerPlaybackState::Paused); // not resumed
        source.set(true); // already paused: nothing toggled back on
        QCOMPARE(player.state, PlayerPlaybackState::Paused);
        QCOMPARE(player.toggles, 1);
    }

    // The background is a minimised or hidden window; another window taking the keyboard focus
    // is not.
    void windowBackgroundSource()
    {
        QWindow window;
        window.resize(200, 100);
        window.show();
        // The source is created only once the window is on screen; before that it could begin in
        // the background state.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WindowBackgroundSource source(&window);
        QSignalSpy changes(&source, &AppBackgroundSource::backgroundChanged);
        QVERIFY(!source.isInBackground());

        QWindow other;
        other.resize(100, 100);
        other.show();
        other.requestActivate();
        // Lets any wrong change caused by the focus request arrive before the spy is checked for
        // being empty.
        QTest::qWait(100);
        QVERIFY(!source.isInBackground());
        QVERIFY(changes.isEmpty());

        window.setWindowState(Qt::WindowMinimized);
        // Window state changes pass through the window system, so the result is polled rather than
        // read straight after the call.
        QTRY_VERIFY(source.isInBackground());
        window.setWindowState(Qt::WindowNoState);
        window.show();
        QTRY_VERIFY(!source.isInBackground());
        window.hide();
        QTRY_VERIFY(source.isInBackground());
        QVERIFY(WindowBackgroundSource::isBackgroundVisibility(QWindow::Minimized));
        QVERIFY(WindowBackgroundSource::isBackgroundVisibility(QWindow::Hidden));
        QVERIFY(!WindowBackgroundSource::isBackgroundVisibility(QWindow::Windowed));
        QVERIFY(!WindowBackgroundSource::isBackgroundVisibility(QWindow::FullScreen));

        // The application's own source, once set, is followed instead of a view's window.
        ManualBackground app;
        AppBackgroundSource::setApplicationSource(&app);
        FakePlayer player;
        PlaybackLifecycleGuard guard(&player, std::make_unique<CountingWakeLock>());
        // There is no item to take a window from here, yet the guard still reacts below, because
        // the application's source takes precedence.
        guard.followWindowOf(nullptr);
        player.set(PlayerPlaybackState::Playing);
        app.set(true);
        QCOMPARE(player.state, PlayerPlaybackState::Paused);
        // The source is set for the whole application while the object is local to this test, so
        // it is taken out again before the object goes away.
        AppBackgroundSource::setApplicationSource(nullptr);
    }
};

QM_TEST_CLASS(TestPlayerOperations)
#include "tst_player_operations.moc"
