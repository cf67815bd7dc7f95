/*
 * Drives the retry controller with real timers, shortened to keep the run quick. An Owner supplies
 * the two callbacks and records what they receive; each test reports errors, lets the event loop
 * run and compares the number of reopens with the retry count. An error either schedules a reopen
 * after a delay or, once the retries are used up, calls the give-up callback. Reporting readiness
 * starts a second timer, and only when that runs out does the count return to zero.
 */
#include "core/services/player/playback_retry_controller.h"
#include "multi_test.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Owner of a controller: counts reopens and give-ups.
struct Owner {
    int reopens = 0;
    QStringList gaveUp;
    // Started by the test just before the error whose delay it wants to measure; reopenDelayMs
    // means something only in tests that do so.
    QElapsedTimer sinceError;
    // Stays at -1 until the first reopen, so a check for a minimum delay cannot pass by accident.
    qint64 reopenDelayMs = -1;

    // The callbacks hold a pointer to this Owner, so it must outlive the controller and must not
    // move. The tests get this by declaring the owner first, which destroys the controller before
    // it.
    std::unique_ptr<PlaybackRetryController> make(qint64 maxRetries, std::chrono::milliseconds delay = 30ms,
                                                  std::chrono::milliseconds stable = 150ms)
    {
        return std::make_unique<PlaybackRetryController>(
            maxRetries, [this](const QString &error) { gaveUp << error; },
            [this]() -> QCoro::Task<> {
                ++reopens;
                reopenDelayMs = sinceError.elapsed();
                // Makes the lambda a coroutine. It never suspends, so a reopen is finished as soon
                // as it has been counted.
                co_return;
            },
            nullptr, delay, stable);
    }
};

} // namespace

class TestRetryController : public QObject {
    Q_OBJECT

private slots:
    void defaults()
    {
        QCOMPARE(PlaybackRetryController::maxRetriesFor(true), qint64(5));
        QCOMPARE(PlaybackRetryController::maxRetriesFor(false), qint64(0));
        Owner owner;
        // Empty callbacks are enough here, as no error is reported and neither is called.
        PlaybackRetryController controller(5, {}, {});
        QCOMPARE(controller.retryDelay(), 600ms);
        QCOMPARE(controller.stablePlayback(), 30000ms);
        QCOMPARE(controller.retryCount(), qint64(0));
        QVERIFY(!controller.isRetrying());
    }

    void realDelayIsSixHundredMilliseconds()
    {
        Owner owner;
        auto controller = owner.make(5, PlaybackRetryController::kDefaultRetryDelay);
        owner.sinceError.start();
        QVERIFY(controller->onPlaybackError(QStringLiteral("drop")));
        QTRY_COMPARE_WITH_TIMEOUT(owner.reopens, 1, 2000);
        // The limit is 590 rather than 600 to allow for a timer that fires a little early.
        QVERIFY2(owner.reopenDelayMs >= 590, qPrintable(QString::number(owner.reopenDelayMs)));
    }

    void zeroRetriesGivesUpAtOnce()
    {
        Owner owner;
        auto controller = owner.make(0);
        // False tells the caller that no retry follows. The give-up callback has already run by
        // the time the call returns, as the next line checks before any event loop runs.
        QVERIFY(!controller->onPlaybackError(QStringLiteral("Connection refused")));
        QCOMPARE(owner.gaveUp, QStringList{QStringLiteral("Connection refused")});
        // Longer than the 30 ms delay, so a reopen scheduled by mistake would show up.
        QTest::qWait(80);
        QCOMPARE(owner.reopens, 0);
    }

    void fiveRetriesThenGiveUpThenAgain()
    {
        Owner owner;
        auto controller = owner.make(5);
        // Each round waits for its reopen before the next error. The count rises from 1 to 5 and
        // is not lowered by the reopen, while isRetrying covers only the time until it.
        for (int i = 1; i <= 5; ++i) {
            QVERIFY(controller->onPlaybackError(QStringLiteral("drop")));
            QCOMPARE(controller->retryCount(), qint64(i));
            QVERIFY(controller->isRetrying());
            QTRY_COMPARE(owner.reopens, i);
            QVERIFY(!controller->isRetrying());
        }
        // Giving up also resets the count, which is why the seventh error is accepted again and
        // leads to the sixth reopen.
        QVERIFY(!controller->onPlaybackError(QStringLiteral("sixth")));
        QCOMPARE(owner.gaveUp, QStringList{QStringLiteral("sixth")});
        QCOMPARE(controller->retryCount(), qint64(0));
        QVERIFY(controller->onPlaybackError(QStringLiteral("seventh")));
        QTRY_COMPARE(owner.reopens, 6);
    }

    void twoErrorsWithinTheDelayReopenOnce()
    {
        Owner owner;
        auto controller = owner.make(5, 100ms);
        QVERIFY(controller->onPlaybackError(QStringLiteral("a")));
        QTest::qWait(40);
        // The clock starts with the second error. If the delay still ran from the first, the
        // reopen would come about 60 ms after this point instead of 100, and the check for 95
        // would fail.
        owner.sinceError.start();
        QVERIFY(controller->onPlaybackError(QStringLiteral("b")));
        QCOMPARE(controller->retryCount(), qint64(2));
        QTRY_COMPARE(owner.reopens, 1);
        QVERIFY(owner.reopenDelayMs >= 95);
        // Leaves time for a leftover timer of the first error to fire.
        QTest::qWait(150);
        QCOMPARE(owner.reopens, 1);
    }

    // An item that is ready again after every reopen and fails again soon after (a file that
    // ends in an error) uses up its retries: readiness alone does not give them back.
    void readyThenFailingAgainGivesUp()
    {
        Owner owner;
        // The stable time of ten seconds cannot run out during the test, so no retry is given
        // back.
        auto controller = owner.make(2, 30ms, 10000ms);
        for (int round = 0; round < 2; ++round) {
            QVERIFY(controller->onPlaybackError(QStringLiteral("ended in an error")));
            QTRY_COMPARE(owner.reopens, round + 1);
            controller->onPlaybackReady();
            QCOMPARE(controller->retryCount(), qint64(round + 1));
        }
        QVERIFY(!controller->onPlaybackError(QStringLiteral("ended in an error")));
        QCOMPARE(owner.gaveUp, QStringList{QStringLiteral("ended in an error")});
        QTest::qWait(80);
        QCOMPARE(owner.reopens, 2);
    }

    // Playback that goes on for the stable time after a reopen gives the retries back, so a
    // stream that plays for a while between drops is retried every time.
    void stablePlaybackGivesTheRetriesBack()
    {
        Owner owner;
        auto controller = owner.make(2, 30ms, 100ms);
        // Four rounds with only two retries: without the reset at the end of each round, the third
        // error would give up.
        for (int round = 0; round < 4; ++round) {
            QVERIFY(controller->onPlaybackError(QStringLiteral("drop")));
            QTRY_COMPARE(owner.reopens, round + 1);
            controller->onPlaybackReady();
            QVERIFY(controller->isTimingStablePlayback());
            QTRY_COMPARE(controller->retryCount(), qint64(0));
        }
        QVERIFY(owner.gaveUp.isEmpty());
        // An error before the stable time is up keeps the count.
        QVERIFY(controller->onPlaybackError(QStringLiteral("drop")));
        // Four reopens came from the loop, so this one is the fifth.
        QTRY_COMPARE(owner.reopens, 5);
        controller->onPlaybackReady();
        // Comes right after readiness, well within the 100 ms. It stops the stable timer and
        // raises the count from 1 to 2.
        QVERIFY(controller->onPlaybackError(QStringLiteral("drop")));
        QCOMPARE(controller->retryCount(), qint64(2));
        QVERIFY(!controller->isTimingStablePlayback());
    }

    // Another item starts with all its retries.
    void resetForAnotherItem()
    {
        Owner owner;
        // With a single retry, the second error below would give up if reset() had not cleared the
        // count.
        auto controller = owner.make(1, 30ms, 10000ms);
        QVERIFY(controller->onPlaybackError(QStringLiteral("drop")));
        QTRY_COMPARE(owner.reopens, 1);
        controller->onPlaybackReady();
        controller->reset();
        QCOMPARE(controller->retryCount(), qint64(0));
        QVERIFY(!controller->isTimingStablePlayback());
        QVERIFY(controller->onPlaybackError(QStringLiteral("drop")));
        QTRY_COMPARE(owner.reopens, 2);
    }

    void cancelKeepsTheCount()
    {
        Owner owner;
        auto controller = owner.make(5, 50ms);
        QVERIFY(controller->onPlaybackError(QStringLiteral("drop")));
        // Drops the scheduled reopen but not the attempt already counted.
        controller->cancel();
        QVERIFY(!controller->isRetrying());
        QCOMPARE(controller->retryCount(), qint64(1));
        QTest::qWait(120);
        QCOMPARE(owner.reopens, 0);
    }

    void manualRetryAndDispose()
    {
        Owner owner;
        auto controller = owner.make(5, 50ms);
        QVERIFY(controller->onPlaybackError(QStringLiteral("drop")));
        QVERIFY(controller->onPlaybackError(QStringLiteral("drop")));
        // Reopens at once instead of waiting for the 50 ms timer, and clears the count of 2 left
        // by the errors.
        QCoro::waitFor(controller->manualRetry());
        QCOMPARE(owner.reopens, 1);
        QCOMPARE(controller->retryCount(), qint64(0));
        QVERIFY(!controller->isRetrying());
        QTest::qWait(100);
        QCOMPARE(owner.reopens, 1); // the pending automatic retry was dropped
        QVERIFY(controller->onPlaybackError(QStringLiteral("drop")));
        // A reopen is pending at this point; after disposal it must not run.
        controller->dispose();
        QTest::qWait(100);
        QCOMPARE(owner.reopens, 1);
    }

    void failingReopenIsContained()
    {
        int calls = 0;
        PlaybackRetryController controller(
            5, {},
            [&calls]() -> QCoro::Task<> {
                ++calls;
                // The exception ends up in the task rather than in the caller. The unreachable
                // co_return after it is what makes the lambda a coroutine.
                throw std::runtime_error("reopen failed");
                co_return;
            },
            nullptr, 10ms);
        QVERIFY(controller.onPlaybackError(QStringLiteral("x")));
        QTRY_COMPARE(calls, 1);
        // After a failed reopen the controller has to accept the next error and try again.
        QVERIFY(controller.onPlaybackError(QStringLiteral("y")));
        QTRY_COMPARE(calls, 2);
    }
};

QM_TEST_CLASS(TestRetryController)
#include "tst_retry_controller.moc"
