/*
 * Plays a live stream from a test server and then breaks it, by freezing the connection or by
 * dropping it, to check which errors the player raises and how often it is reopened.
 * RetryingPlayer closes the loop: a player error goes to PlaybackRetryController, which calls back
 * to reopen the same URL, and a failed reopen comes round as the next error. It records errors,
 * retry counts, reopens and the final giving up, and the cases compare these numbers.
 */
#include "core/services/player/adapters/mpv_player_adapter.h"
#include "core/services/player/mpv/mpv_core.h"
#include "core/services/player/playback_retry_controller.h"
#include "multi_test.h"
#include "player_test_support.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using namespace playertest;

namespace {

// A player fed into a retry controller the way the player screens do it.
struct RetryingPlayer {
    // Declared before the controller, so it is destroyed after it. The callbacks below capture
    // this, so a RetryingPlayer must stay where it was built.
    std::unique_ptr<MpvPlayerAdapter> player;
    std::unique_ptr<PlaybackRetryController> retry;
    QString url;
    QList<PlayerError> errors;
    // The controller's retry count as read right after it has handled an error, one entry per
    // error.
    QList<qint64> countsAfterError;
    QStringList gaveUp;
    int reopens = 0;

    // With readyWhenPlaying false the controller is not told that playback works, so its count is
    // not given back between errors. stablePlayback is how long playback must last before the
    // count returns to 0.
    RetryingPlayer(const QString &streamUrl, qint64 maxRetries, bool readyWhenPlaying,
                   std::chrono::milliseconds stablePlayback = PlaybackRetryController::kDefaultStablePlayback)
        : url(streamUrl)
    {
        player = std::make_unique<MpvPlayerAdapter>(UnifiedPlayerConfiguration::fromBufferSeconds(10, headlessOptions()));
        retry = std::make_unique<PlaybackRetryController>(
            maxRetries, [this](const QString &error) { gaveUp << error; },
            [this]() -> QCoro::Task<> { return reopen(); }, nullptr, PlaybackRetryController::kDefaultRetryDelay,
            stablePlayback);
        // The player is also the context object, so the connection ends with it.
        QObject::connect(player.get(), &UnifiedPlayer::errorOccurred, player.get(), [this](const PlayerError &error) {
            errors << error;
            // The controller must handle the error before the count is read: the first error is to
            // be recorded as 1, not 0.
            retry->onPlaybackError(error.message);
            countsAfterError << retry->retryCount();
        });
        if (readyWhenPlaying) {
            QObject::connect(player.get(), &UnifiedPlayer::stateChanged, player.get(), [this](PlayerPlaybackState s) {
                if (s == PlayerPlaybackState::Playing)
                    retry->onPlaybackReady();
            });
        }
    }

    QCoro::Task<> reopen()
    {
        // Counted before the open, so refused attempts count as well.
        ++reopens;
        QPointer<MpvPlayerAdapter> target(player.get());
        co_await target->open(url);
    }

    QString describeErrors() const
    {
        QStringList texts;
        for (const auto &e : errors)
            texts << e.toString();
        return texts.join(QStringLiteral(" | "));
    }
};

} // namespace

// Streams that stall or drop: libmpv reports these late or never, the player's watchdog turns
// each into exactly one network error, and the retry controller reopens.
class TestStreamDrops : public QObject {
    Q_OBJECT

    const TestMedia *m_media = nullptr;

private slots:
    void initTestCase()
    {
        QString error;
        m_media = sharedMedia(&error);
        QVERIFY2(m_media, qPrintable(error));
        writeConfig(sharedFolder());
    }

    void hungServerIsOneStallError()
    {
        LogCapture log;
        LiveStreamServer server(m_media->live, 20.0);
        QVERIFY(server.start());
        auto player = std::make_unique<MpvPlayerAdapter>(
            UnifiedPlayerConfiguration::fromBufferSeconds(10, headlessOptions()));
        // Set up before open(), so an error raised while opening would be counted too.
        QSignalSpy errors(player.get(), &UnifiedPlayer::errorOccurred);
        QCoro::waitFor(player->open(server.url()));
        QTRY_COMPARE_WITH_TIMEOUT(player->currentState(), PlayerPlaybackState::Playing, 5000);
        server.freeze(true); // connection open, nothing more arrives: libmpv never ends the file
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 10000);
        // First emission, first argument.
        const auto error = errors.at(0).at(0).value<PlayerError>();
        QCOMPARE(error.message, MpvCore::kStalledMessage);
        QCOMPARE(error.code, PlayerErrorCode::NetworkError);
        QCOMPARE(player->currentState(), PlayerPlaybackState::Error);
        // Waits on after the error, since a watchdog that fired again would show as a second
        // entry.
        QTest::qWait(1500);
        QCOMPARE(errors.size(), 1);
        QCoro::waitFor(player->dispose());
    }

    void droppedStreamRetriesUpToTheLimit()
    {
        LogCapture log;
        LiveStreamServer server(m_media->live, 20.0);
        QVERIFY(server.start());
        // Five retries, and Playing is not reported as ready.
        RetryingPlayer subject(server.url(), 5, false);
        QCoro::waitFor(subject.player->open(server.url()));
        QTRY_COMPARE_WITH_TIMEOUT(subject.player->currentState(), PlayerPlaybackState::Playing, 5000);
        server.drop(); // stays down: every reopen is refused
        // The time limit has to cover five retry delays and five refused connections.
        QTRY_COMPARE_WITH_TIMEOUT(subject.gaveUp.size(), 1, 25000);
        // One error from the drop plus one from each of the five refused reopens.
        QCOMPARE(subject.errors.size(), 6);
        QCOMPARE(subject.reopens, 5);
        // Errors one to five each use up a retry. The sixth finds none left: the controller gives
        // up and its count is back at 0.
        QCOMPARE(subject.countsAfterError, (QList<qint64>{1, 2, 3, 4, 5, 0}));
        for (const PlayerError &error : std::as_const(subject.errors))
            QVERIFY2(error.code == PlayerErrorCode::NetworkError, qPrintable(subject.describeErrors()));
        QTest::qWait(1500);
        QCOMPARE(subject.errors.size(), 6); // one error per failure, nothing late
        QCoro::waitFor(subject.player->dispose());
    }

    void recoveringStreamResetsTheCount()
    {
        LogCapture log;
        LiveStreamServer server(m_media->live, 20.0);
        QVERIFY(server.start());
        // One second of stable playback instead of the default, so the reset can be seen within
        // the three-second limit below.
        RetryingPlayer subject(server.url(), 5, true, std::chrono::milliseconds(1000));
        QCoro::waitFor(subject.player->open(server.url()));
        QTRY_COMPARE_WITH_TIMEOUT(subject.player->currentState(), PlayerPlaybackState::Playing, 5000);

        server.drop();
        QTRY_COMPARE_WITH_TIMEOUT(subject.errors.size(), 1, 10000);
        QCOMPARE(subject.countsAfterError.last(), qint64(1));
        QCOMPARE(subject.errors.last().code, PlayerErrorCode::NetworkError);
        // The server must be back before the reopen; a refused attempt would add another error and
        // push reopens past 1.
        QVERIFY(server.restore());
        QTRY_COMPARE_WITH_TIMEOUT(subject.reopens, 1, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(subject.player->currentState(), PlayerPlaybackState::Playing, 5000);
        // A second of playback without an error gives the retry back.
        QTRY_COMPARE_WITH_TIMEOUT(subject.retry->retryCount(), qint64(0), 3000);

        // Had the count not been reset, this second drop would be recorded as 2.
        server.drop();
        QTRY_COMPARE_WITH_TIMEOUT(subject.errors.size(), 2, 10000);
        QCOMPARE(subject.countsAfterError.last(), qint64(1)); // counted from 0 again
        QVERIFY2(subject.gaveUp.isEmpty(), qPrintable(subject.describeErrors()));
        // The second error has left a retry pending. It is cancelled first, so that no reopen
        // reaches the player during or after dispose().
        subject.retry->cancel();
        QCoro::waitFor(subject.player->dispose());
    }
};

QM_TEST_CLASS(TestStreamDrops)
#include "tst_stream_drops.moc"
