/*
 * Plays short generated clips through a real player built on libmpv and checks what comes out as
 * signals, track lists, media info and log lines. A one-time setup makes the clip and starts an
 * HTTP server that the network cases share, while the cases that play media build their own player
 * and dispose it at the end. In those cases spies are attached before the open call, the test then
 * polls with a time limit, and the recorded signals are compared afterwards. Because the engine
 * answers asynchronously, a wait comes before most checks of state.
 */
#include "core/services/player/adapters/mpv_player_adapter.h"
#include "core/services/player/mpv/mpv_core.h"
#include "core/services/player/mpv_config_service.h"
#include "fake_provider/fake_provider.h"
#include "multi_test.h"
#include "player_test_support.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

using namespace playertest;

namespace {

using Properties = QList<QPair<QByteArray, QString>>;

// Turns the recorded signals into typed values in emission order, so a test can compare positions
// with indexOf(). The spy keeps its arguments as QVariant, and the state is expected as the first
// one.
QList<PlayerPlaybackState> statesOf(const QSignalSpy &spy)
{
    QList<PlayerPlaybackState> result;
    for (const auto &args : spy)
        result << args.at(0).value<PlayerPlaybackState>();
    return result;
}

QList<PlayerError> errorsOf(const QSignalSpy &spy)
{
    QList<PlayerError> result;
    for (const auto &args : spy)
        result << args.at(0).value<PlayerError>();
    return result;
}

// Joins the errors into one line for the failure message of QVERIFY2, so an unexpected error shows
// its text and not just a count.
QString describe(const QList<PlayerError> &errors)
{
    QStringList texts;
    for (const auto &e : errors)
        texts << e.toString();
    return texts.join(QStringLiteral(" | "));
}

} // namespace

// Real libmpv (vo=null, ao=null) on media made at test time, from files and over HTTP.
class TestPlayerPlayback : public QObject {
    Q_OBJECT

    const TestMedia *m_media = nullptr;
    // One server for the whole class. Its request log therefore carries over from one test to the
    // next unless a test clears it.
    std::unique_ptr<fake::FakeProvider> m_server;

    // Builds a player with a 10 second buffer. Tests that need other engine settings start from
    // headlessOptions(), change the copy and pass it in.
    std::unique_ptr<MpvPlayerAdapter> makePlayer(MpvEngineOptions options = headlessOptions())
    {
        return std::make_unique<MpvPlayerAdapter>(UnifiedPlayerConfiguration::fromBufferSeconds(10, options));
    }

    QString http(const QString &path) const { return m_server->baseUrl().toString() + path; }

private slots:
    // Runs once before the tests. A failed QVERIFY here makes Qt Test skip the remaining
    // functions, so they can use m_media and m_server without null checks.
    void initTestCase()
    {
        QString error;
        m_media = sharedMedia(&error);
        QVERIFY2(m_media, qPrintable(error));
        writeConfig(sharedFolder());
        // Files and folders are added after listen(); the tests reach them by the paths given
        // here, through http().
        m_server = std::make_unique<fake::FakeProvider>();
        QVERIFY(m_server->listen());
        m_server->addFile(QStringLiteral("/media/clip.mp4"), m_media->mp4);
        m_server->addFile(QStringLiteral("/media/clip.ts"), m_media->ts);
        m_server->addStaticFolder(QStringLiteral("/hls"), m_media->hlsFolder);
    }

    // One pass through a whole playback: open, tracks, pause, track switching, seek, volume and
    // the natural end. The steps build on each other, as the seek shortens the remaining time and
    // the end check relies on it.
    void localFileFullFlow()
    {
        LogCapture log;
        auto player = makePlayer();
        // Connected before open(), because the first recorded state must be Loading and a later
        // spy could miss it.
        QSignalSpy states(player.get(), &UnifiedPlayer::stateChanged);
        QSignalSpy errors(player.get(), &UnifiedPlayer::errorOccurred);
        QSignalSpy positions(player.get(), &UnifiedPlayer::positionChanged);
        QSignalSpy durations(player.get(), &UnifiedPlayer::durationChanged);
        QSignalSpy volumes(player.get(), &UnifiedPlayer::volumeChanged);
        QSignalSpy subtitles(player.get(), &UnifiedPlayer::subtitleTextChanged);

        QCoro::waitFor(player->open(m_media->mp4));
        QTRY_COMPARE_WITH_TIMEOUT(player->currentState(), PlayerPlaybackState::Playing, 5000);
        const auto seen = statesOf(states);
        QCOMPARE(seen.first(), PlayerPlaybackState::Loading);
        // indexOf() gives -1 for a state never seen and 0 for the first, so a result above 0
        // proves that Buffering occurred and came after Loading.
        QVERIFY(seen.indexOf(PlayerPlaybackState::Buffering) > 0);
        QVERIFY(seen.indexOf(PlayerPlaybackState::Buffering) < seen.indexOf(PlayerPlaybackState::Playing));

        // Tracks: two audio, one subtitle, one video, pseudo-tracks left out.
        QTRY_COMPARE(player->currentTracks().audioTracks.size(), 2);
        UnifiedTrackList tracks = player->currentTracks();
        QCOMPARE(tracks.subtitleTracks.size(), 1);
        QCOMPARE(tracks.videoTracks.size(), 1);
        QCOMPARE(tracks.audioTracks.at(0).language, std::optional<QString>(QStringLiteral("eng")));
        QCOMPARE(tracks.audioTracks.at(1).language, std::optional<QString>(QStringLiteral("fre")));
        QCOMPARE(tracks.audioTracks.at(1).index, 1);
        // Indexes count from 0 within one kind of track, so the first audio and the first video
        // track are both 0. The selection is polled because it may be reported later than the list
        // itself.
        QTRY_COMPARE(player->currentTracks().selectedAudioIndex, std::optional<qint64>(0));
        QCOMPARE(player->currentTracks().selectedVideoIndex, std::optional<qint64>(0));

        QTRY_VERIFY(!durations.isEmpty());
        // Durations are in milliseconds: the 4 s clip may report between 3851 and 4149, which
        // leaves room for container rounding.
        QVERIFY(qAbs(durations.last().at(0).toLongLong() - 4000) < 150);
        QTRY_VERIFY(positions.size() > 2);
        const PlayerMediaInfo info = player->mediaInfo();
        QCOMPARE(info.width, QStringLiteral("320"));
        QCOMPARE(info.height, QStringLiteral("240"));
        QCOMPARE(info.videoCodec.contains(QStringLiteral("264")), true);
        QCOMPARE(info.frameRate, QStringLiteral("25.00"));
        QCOMPARE(info.channelCount, QStringLiteral("1"));

        // Pause and play.
        QCoro::waitFor(player->playOrPause());
        QTRY_COMPARE(player->currentState(), PlayerPlaybackState::Paused);
        // Over the 300 ms wait a running player would advance by about 300 ms, so a drift below 50
        // ms shows that the clock really stopped.
        const qint64 pausedAt = positions.last().at(0).toLongLong();
        QTest::qWait(300);
        QVERIFY(qAbs(positions.last().at(0).toLongLong() - pausedAt) < 50);
        QCoro::waitFor(player->playOrPause());
        QTRY_COMPARE(player->currentState(), PlayerPlaybackState::Playing);

        // Audio and subtitle switching.
        QCoro::waitFor(player->selectAudioTrack(1));
        QTRY_COMPARE(player->currentTracks().selectedAudioIndex, std::optional<qint64>(1));
        // The player's index and the engine's id differ: mpv numbers the tracks of a kind from 1,
        // so audio index 1 is id "2" here.
        QCOMPARE(player->engine()->currentAudioId(), QStringLiteral("2"));
        // A subtitle index of -1 turns subtitles off, which is reported as an empty optional and
        // not as -1.
        QCoro::waitFor(player->selectSubtitleTrack(-1));
        QTRY_COMPARE(player->currentTracks().selectedSubtitleIndex, std::nullopt);
        QCoro::waitFor(player->selectSubtitleTrack(0));
        QTRY_COMPARE(player->currentTracks().selectedSubtitleIndex, std::optional<qint64>(0));

        // Seek: the position follows, and the subtitle of that time is reported.
        QVERIFY(QCoro::waitFor(player->seek(2500)));
        QTRY_VERIFY(positions.last().at(0).toLongLong() >= 2500);
        QTRY_VERIFY_WITH_TIMEOUT(!subtitles.isEmpty() && subtitles.last().at(0).toString() == QLatin1String("Hello two"), 3000);

        // Volume is clamped to 0..100.
        QCoro::waitFor(player->setVolume(130));
        QTRY_COMPARE(volumes.last().at(0).toDouble(), 100.0);
        QCoro::waitFor(player->setVolume(40));
        QTRY_COMPARE(volumes.last().at(0).toDouble(), 40.0);

        // End of file.
        QTRY_COMPARE_WITH_TIMEOUT(player->currentState(), PlayerPlaybackState::Completed, 4000);
        QVERIFY2(errors.isEmpty(), qPrintable(describe(errorsOf(errors))));
        // Disposal comes before the log checks, so lines written during shutdown are examined too.
        QCoro::waitFor(player->dispose());
        QVERIFY2(!log.joined().contains(QStringLiteral("Option rejected")), qPrintable(log.joined()));
        // The log names the engine's id, so choosing audio index 1 above appears as track 2.
        QVERIFY(log.joined().contains(QStringLiteral("[MpvPlayerAdapter] Selected audio track: 2")));
    }

    void httpStreams_data()
    {
        // Each row gives a path on the shared server and a seek target in milliseconds. The
        // targets lie inside the 4 s clip and leave at least a second to play before the end.
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("seekTo");
        QTest::newRow("mp4 with ranges") << QStringLiteral("/media/clip.mp4") << qint64(3000);
        QTest::newRow("mpeg-ts") << QStringLiteral("/media/clip.ts") << qint64(2500);
        QTest::newRow("hls") << QStringLiteral("/hls/index.m3u8") << qint64(2500);
    }

    void httpStreams()
    {
        QFETCH(QString, path);
        QFETCH(qint64, seekTo);
        auto player = makePlayer();
        QSignalSpy errors(player.get(), &UnifiedPlayer::errorOccurred);
        QSignalSpy durations(player.get(), &UnifiedPlayer::durationChanged);
        QSignalSpy positions(player.get(), &UnifiedPlayer::positionChanged);
        // Drops the requests of earlier tests and rows, so that requests().first() below belongs
        // to this player.
        m_server->clearRequests();
        QCoro::waitFor(player->open(http(path)));
        QTRY_COMPARE_WITH_TIMEOUT(player->currentState(), PlayerPlaybackState::Playing, 5000);
        QTRY_VERIFY(!durations.isEmpty());
        // The limit is wider than for the local file, 300 ms instead of 150, as the same check
        // also covers the transport stream and the segmented playlist.
        QVERIFY2(qAbs(durations.last().at(0).toLongLong() - 4000) < 300,
                 qPrintable(QString::number(durations.last().at(0).toLongLong())));
        QVERIFY(player->currentTracks().videoTracks.size() == 1);
        QVERIFY(QCoro::waitFor(player->seek(seekTo)));
        // Allows landing slightly early: a seek to 2500 passes from 2400 on. The empty check comes
        // first because last() on an empty spy is invalid.
        QTRY_VERIFY(!positions.isEmpty() && positions.last().at(0).toLongLong() >= seekTo - 100);
        QTRY_COMPARE_WITH_TIMEOUT(player->currentState(), PlayerPlaybackState::Completed, 5000);
        QVERIFY2(errors.isEmpty(), qPrintable(describe(errorsOf(errors))));
        const auto requests = m_server->requests();
        QVERIFY(!requests.isEmpty());
        // The server sees the agent string that the configuration service holds, which shows that
        // the setting reaches the HTTP requests. It is dereferenced, so writeConfig() must have
        // led to a value.
        QCOMPARE(QString::fromLatin1(requests.first().header("User-Agent")), *MpvConfigService::instance().userAgent());
        QCoro::waitFor(player->dispose());
    }

    // Loops that flush deferred deletions between two passes of events (QTest::qWait, nested
    // loops) must not swallow the answer to a command: its caller resumes every time.
    void answersSurviveDeferredDeletions()
    {
        MpvCore core(headlessOptions());
        // Twenty rounds, since a lost answer depends on timing and a single command could pass by
        // luck. The values run from 50 to 69.
        for (int i = 0; i < 20; ++i) {
            QCoro::Task<int> answer = core.command(QStringList{QStringLiteral("set"), QStringLiteral("volume"),
                                                               QString::number(50 + i)});
            QElapsedTimer timer;
            timer.start();
            // The answer is polled by hand instead of with waitFor(), so this loop alone decides
            // when events and deletions run. The 3 s limit turns a lost answer into a failure
            // rather than a hang.
            while (!answer.isReady() && timer.elapsed() < 3000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                // processEvents() does not deliver these deletions here, so they are flushed
                // explicitly, right between two passes of events.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                QThread::msleep(1);
            }
            QVERIFY2(answer.isReady(), qPrintable(QStringLiteral("command %1 never answered").arg(i)));
            QCOMPARE(QCoro::waitFor(answer), 0);
        }
        // The last round sent 50 + 19, so 69 proves that the commands took effect in order and
        // were not merely answered.
        QCOMPARE(core.propertyString("volume").toDouble(), 69.0);
        QCoro::waitFor(core.terminate());
    }

    // No sound device (this machine and the CI have none; a device that does not exist stands
    // for it elsewhere): the file plays without sound to its end and completes, with one
    // notice and no error.
    void withoutASoundDeviceAFilePlaysToItsEnd_data()
    {
        QTest::addColumn<Properties>("extra");
        QTest::newRow("an audio device that does not exist")
            << Properties{{"ao", QStringLiteral("alsa")}, {"audio-device", QStringLiteral("alsa/quillmere-no-such-device")}};
        QTest::newRow("the machine's own audio outputs") << Properties{};
    }
    void withoutASoundDeviceAFilePlaysToItsEnd()
    {
        // The alias is needed here: QFETCH is a macro, and the comma inside QPair<QByteArray,
        // QString> would split its arguments.
        QFETCH(Properties, extra);
        MpvEngineOptions options = headlessOptions();
        // Sound has to be enabled, because headlessOptions() normally selects the null output and
        // no device would be tried.
        options.audioOutput = true;
        options.source = MpvEngineOptions::Source::OnDemand;
        // Appended to the properties already present, so the row adds to the headless settings
        // instead of replacing them.
        options.extraProperties += extra;
        auto player = makePlayer(options);
        QSignalSpy states(player.get(), &UnifiedPlayer::stateChanged);
        QSignalSpy errors(player.get(), &UnifiedPlayer::errorOccurred);
        QSignalSpy withoutSound(player.get(), &UnifiedPlayer::audioOutputUnavailable);
        QCoro::waitFor(player->open(m_media->mp4));
        QTRY_COMPARE_WITH_TIMEOUT(player->currentState(), PlayerPlaybackState::Completed, 15000);
        QVERIFY2(errors.isEmpty(), qPrintable(describe(errorsOf(errors))));
        QVERIFY(statesOf(states).contains(PlayerPlaybackState::Playing));
        const QString output = qobject_cast<MpvPlayerAdapter *>(player.get())->engine()->currentAudioOutput();
        // Only the row with the nonexistent device has a known outcome. With the machine's own
        // outputs the result depends on the hardware, so the notice is compared with the output in
        // use.
        if (!extra.isEmpty())
            QCOMPARE(output, QStringLiteral("null"));
        // The notice comes exactly when the engine fell back to no sound, and only once.
        QCOMPARE(withoutSound.size(), output == u"null" ? 1 : 0);
        // Leaves time for a late error or state change after completion, which the checks below
        // would catch.
        QTest::qWait(300);
        QVERIFY(errors.isEmpty());
        QCOMPARE(player->currentState(), PlayerPlaybackState::Completed);
        QCoro::waitFor(player->dispose());
    }

    void missingFileIsOneError()
    {
        auto player = makePlayer();
        QSignalSpy errors(player.get(), &UnifiedPlayer::errorOccurred);
        // The server is running but has no such path, so this is an HTTP error answer and not a
        // failed connection.
        QCoro::waitFor(player->open(http(QStringLiteral("/media/missing.mp4"))));
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 5000);
        // The wait above ends as soon as one error arrives. This pause gives a duplicate time to
        // show up before the count is checked again.
        QTest::qWait(300);
        QCOMPARE(errors.size(), 1);
        const PlayerError error = errors.at(0).at(0).value<PlayerError>();
        QVERIFY2(error.message.contains(QStringLiteral("404")), qPrintable(error.toString()));
        QCOMPARE(error.code, PlayerErrorCode::InvalidSource);
        QCOMPARE(player->currentState(), PlayerPlaybackState::Error);
        QCoro::waitFor(player->dispose());
    }

    void credentialsNeverReachLogsOrErrors()
    {
        LogCapture log;
        auto player = makePlayer();
        QSignalSpy errors(player.get(), &UnifiedPlayer::errorOccurred);
        // A provider stream URL whose server is gone (port 9: nothing listens).
        QCoro::waitFor(player->open(QStringLiteral("http://127.0.0.1:9/live/someuser/s3cretpass/1234.ts")));
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 5000);
        const PlayerError error = errors.at(0).at(0).value<PlayerError>();
        QCOMPARE(error.code, PlayerErrorCode::NetworkError); // "Connection refused", FFmpeg's reason
        QVERIFY2(error.message.contains(QStringLiteral("Connection refused")), qPrintable(error.message));
        QVERIFY2(!error.message.contains(QStringLiteral("s3cretpass")), qPrintable(error.message));
        QVERIFY2(!error.message.contains(QStringLiteral("someuser")), qPrintable(error.message));
        QCoro::waitFor(player->dispose());
        // Read after dispose(), so messages from the shutdown are covered as well.
        const QString all = log.joined();
        // Proves that the line announcing the address was captured. Without it, an empty log would
        // pass the next check.
        QVERIFY(all.contains(QStringLiteral("Opening: ")));
        QVERIFY2(!all.contains(QStringLiteral("s3cretpass")), qPrintable(all));
    }

    // Opens the same clip over TLS twice. A refusal alone could come from broken TLS support, so
    // the second half shows that a known authority makes it play.
    void certificatesAreChecked()
    {
        QString error;
        const auto certificates = fake::TestCertificates::generate(sharedFolder() + QStringLiteral("/tls"), &error);
        QVERIFY2(certificates, qPrintable(error));
        QVERIFY(m_server->listenTls(*certificates));

        // The self-signed port is refused.
        auto refused = makePlayer();
        QSignalSpy errors(refused.get(), &UnifiedPlayer::errorOccurred);
        QSignalSpy states(refused.get(), &UnifiedPlayer::stateChanged);
        QCoro::waitFor(refused->open(m_server->untrustedTlsBaseUrl().toString() + QStringLiteral("/media/clip.ts")));
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 6000);
        // Checks the whole history and not just the current state, so even a brief start of
        // playback before the error fails the test.
        QVERIFY(!statesOf(states).contains(PlayerPlaybackState::Playing));
        QCoro::waitFor(refused->dispose());

        // The port whose CA the player is given plays: verification is on, not broken.
        MpvEngineOptions options = headlessOptions();
        // Verification stays on for this player; it only learns of the generated authority that
        // vouches for the server's certificate.
        options.extraProperties.append({"tls-ca-file", certificates->caFile});
        auto trusted = makePlayer(options);
        QSignalSpy trustedErrors(trusted.get(), &UnifiedPlayer::errorOccurred);
        QCoro::waitFor(trusted->open(m_server->tlsBaseUrl().toString() + QStringLiteral("/media/clip.ts")));
        QTRY_COMPARE_WITH_TIMEOUT(trusted->currentState(), PlayerPlaybackState::Playing, 6000);
        QVERIFY2(trustedErrors.isEmpty(), qPrintable(describe(errorsOf(trustedErrors))));
        QCoro::waitFor(trusted->dispose());
    }
};

QM_TEST_CLASS(TestPlayerPlayback)
#include "tst_player_playback.moc"
