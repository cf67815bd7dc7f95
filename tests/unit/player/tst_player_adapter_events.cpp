#include "core/services/player/adapters/mpv_player_adapter.h"
#include "core/services/player/mpv/mpv_render_bridge.h"
#include "multi_test.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

UnifiedPlayerConfiguration headless()
{
    MpvEngineOptions options;
    options.videoOutput = MpvEngineOptions::VideoOutput::None;
    options.audioOutput = false;
    options.configDir = QString(); // filled in from the (unused) service folder
    return UnifiedPlayerConfiguration::fromBufferSeconds(0, options);
}

QList<PlayerPlaybackState> states(const QSignalSpy &spy)
{
    QList<PlayerPlaybackState> result;
    for (const auto &args : spy)
        result << args.at(0).value<PlayerPlaybackState>();
    return result;
}

} // namespace

// The adapter's handling of engine events, driven directly on a real (idle) engine.
class TestPlayerAdapterEvents : public QObject {
    Q_OBJECT

private slots:
    void playingIsPublishedOnce()
    {
        MpvPlayerAdapter player(headless());
        QSignalSpy spy(&player, &UnifiedPlayer::stateChanged);
        player.handlePlaying(true);
        player.handlePlaying(true);
        QCOMPARE(states(spy), QList<PlayerPlaybackState>{PlayerPlaybackState::Playing});
        player.handlePlaying(false);
        QCOMPARE(player.currentState(), PlayerPlaybackState::Paused);
        QCoro::waitFor(player.dispose());
    }

    void notPlayingWhileLoadingOrBufferingIsNoPause()
    {
        MpvPlayerAdapter player(headless());
        QSignalSpy spy(&player, &UnifiedPlayer::stateChanged);
        player.handlePlaying(false);
        QVERIFY(spy.isEmpty());
        player.handleBuffering(true);
        player.handlePlaying(false);
        // Buffering ends while the (idle) engine is not playing: the state stays buffering.
        player.handleBuffering(false);
        QCOMPARE(states(spy), QList<PlayerPlaybackState>{PlayerPlaybackState::Buffering});
        player.handleCompleted(false);
        player.handleCompleted(true);
        QCOMPARE(player.currentState(), PlayerPlaybackState::Completed);
        QCoro::waitFor(player.dispose());
    }

    void errorsAreClassifiedAndTransientOnesDropped()
    {
        MpvPlayerAdapter player(headless());
        QSignalSpy errors(&player, &UnifiedPlayer::errorOccurred);
        QSignalSpy spy(&player, &UnifiedPlayer::stateChanged);
        player.handleEngineError(QStringLiteral("Invalid pTs/DTS order"));
        QVERIFY(errors.isEmpty());
        QVERIFY(spy.isEmpty());
        player.handleEngineError(QStringLiteral("Connection to http://user:secret@host/x failed"));
        QCOMPARE(errors.size(), 1);
        const auto error = errors.at(0).at(0).value<PlayerError>();
        QCOMPARE(error.code, PlayerErrorCode::NetworkError);
        QVERIFY2(!error.message.contains(QStringLiteral("secret")), qPrintable(error.message));
        QCOMPARE(player.currentState(), PlayerPlaybackState::Error);
        QCoro::waitFor(player.dispose());
    }

    void subtitleLines()
    {
        MpvPlayerAdapter player(headless());
        QSignalSpy spy(&player, &UnifiedPlayer::subtitleTextChanged);
        player.handleSubtitleLines({QStringLiteral("one"), QStringLiteral("two")});
        player.handleSubtitleLines({});
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("one\ntwo"));
        QVERIFY(spy.at(1).at(0).toString().isNull());
        QCoro::waitFor(player.dispose());
    }

    void videoSizeOnlyRepaints()
    {
        MpvPlayerAdapter player(headless());
        QSignalSpy spy(&player, &UnifiedPlayer::videoOutputChanged);
        const auto bridge = player.renderBridge();
        player.handleVideoSize(640.0, 360.0);
        player.handleVideoSize(640.0, 360.0);
        player.handleVideoSize(0.0, 0.0);
        player.handleVideoSize(std::nullopt, 360.0);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(player.lockedVideoSize(), std::optional<QSizeF>(QSizeF(640, 360)));
        QCOMPARE(player.renderBridge(), bridge); // same render side, no new output
        QCoro::waitFor(player.dispose());
    }

    void mediaInfoIsUnknownWithoutMedia()
    {
        MpvPlayerAdapter player(headless());
        const PlayerMediaInfo info = player.mediaInfo();
        QCOMPARE(info.width, QStringLiteral("Unknown"));
        QCOMPARE(info.videoCodec, QStringLiteral("Unknown"));
        QCOMPARE(info.sampleRate, QStringLiteral("Unknown"));
        QCOMPARE(info.channelCount, QStringLiteral("Unknown"));
        QCoro::waitFor(player.dispose());
    }

    void disposeOnceThenEverythingIsIgnored()
    {
        MpvPlayerAdapter player(headless());
        QSignalSpy spy(&player, &UnifiedPlayer::stateChanged);
        QSignalSpy output(&player, &UnifiedPlayer::videoOutputChanged);
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(player.dispose());
        QVERIFY(timer.elapsed() >= 350); // stop, 300 ms, terminate, 50 ms
        QVERIFY(player.engine()->isTerminated());
        QCOMPARE(output.size(), 1);
        timer.restart();
        QCoro::waitFor(player.dispose());
        QVERIFY(timer.elapsed() < 100);
        QVERIFY(player.isDisposed());
        QCOMPARE(player.renderBridge(), nullptr);

        player.handlePlaying(true);
        player.handleEngineError(QStringLiteral("connection lost"));
        QVERIFY(spy.isEmpty());
        QVERIFY(!QCoro::waitFor(player.seek(1000)));
        QCoro::waitFor(player.selectSubtitleTrack(-1));
        QCoro::waitFor(player.setVolume(50));
        // waitFor never returns from a coroutine that throws: catch inside.
        const QString failure = QCoro::waitFor([](MpvPlayerAdapter *p) -> QCoro::Task<QString> {
            try {
                co_await p->open(QStringLiteral("file:///nothing"));
            } catch (const PlayerStateException &e) {
                co_return QString::fromUtf8(e.what());
            }
            co_return QString();
        }(&player));
        QCOMPARE(failure, QStringLiteral("Cannot open on disposed player"));
    }

    void selectionOutsideTheListsDoesNothing()
    {
        MpvPlayerAdapter player(headless());
        QSignalSpy tracks(&player, &UnifiedPlayer::tracksChanged);
        QCoro::waitFor(player.selectAudioTrack(0));
        QCoro::waitFor(player.selectSubtitleTrack(0)); // index equal to the list length
        QCoro::waitFor(player.selectVideoTrack(5));
        QCoro::waitFor(player.selectVideoTrack(-2));
        QTest::qWait(50);
        QCOMPARE(player.engine()->propertyString("sid"), QStringLiteral("auto"));
        QCoro::waitFor(player.selectVideoTrack(-1)); // automatic quality
        QCOMPARE(player.engine()->propertyString("vid"), QStringLiteral("auto"));
        QCoro::waitFor(player.dispose());
    }
};

QM_TEST_CLASS(TestPlayerAdapterEvents)
#include "tst_player_adapter_events.moc"
