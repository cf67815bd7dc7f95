/*
 * Drives the player screen's dialogs and panel with key presses over a libmpv-backed player, and
 * checks both what the screen shows and what the engine reports. initTestCase prepares the media
 * the tests share. The tests then build their own harness and player and dispose of the player
 * before they return; the dialog and panel tests attach it to a screen before opening a file.
 * libmpv reports tracks and properties some time after a call, so engine results are polled with
 * the QTRY macros, while dialog entries are compared right after the key press. The wake-lock test
 * has no player screen and puts the video view straight into a bare window.
 */
#include "core/services/focus/focus_tooltip_service.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/services/player/adapters/mpv_player_adapter.h"
#include "core/services/player/lifecycle/playback_lifecycle_guard.h"
#include "fake_screen_saver.h"
#include "multi_test.h"
#include "player_test_screen.h"
#include "player_test_support.h"
#include "presentation/widgets/player/video/mpv_video_output.h"
#include "quick_harness/quick_harness.h"

#include <QProcess>
#include <QQmlProperty>
#include <QtTest>

using namespace playertest;

namespace {

// Two video tracks (320x240 and 160x120) and one audio track, for the quality dialog.
QString makeTwoVideoFile(const QString &folder, QString *error)
{
    const QString path = folder + QStringLiteral("/two-video.mkv");
    // A file already in the folder is used as it is, so a change to the ffmpeg arguments below
    // takes effect only after the old file is gone.
    if (QFile::exists(path))
        return path;
    QProcess ffmpeg;
    // ffmpeg writes its errors to stderr; merging the channels lets readAll() below pick them up
    // for the failure text.
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    // The three -map options put both pictures and the tone in one file; left to itself ffmpeg
    // would keep a single video stream. Their order fixes the track order the quality test relies
    // on: 320x240 first, 160x120 second.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                  "testsrc=size=320x240:rate=25:duration=6", "-f", "lavfi", "-i",
                  "testsrc2=size=160x120:rate=25:duration=6", "-f", "lavfi", "-i", "sine=frequency=440:duration=6",
                  "-map", "0", "-map", "1", "-map", "2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                  "yuv420p", "-c:a", "aac", path});
    // waitForFinished is false both when ffmpeg can't be started and when it takes more than 60
    // seconds. Either case, like a non-zero exit code, gives an empty path, which initTestCase
    // turns into a failure.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        *error = QString::fromUtf8(ffmpeg.readAll());
        return {};
    }
    return path;
}

// The caller owns the player; attachPlayer gets a raw pointer. In the screen tests the player is
// declared after the screen and so is destroyed before it, by then already disposed of.
std::unique_ptr<MpvPlayerAdapter> makePlayer()
{
    return std::make_unique<MpvPlayerAdapter>(UnifiedPlayerConfiguration::fromBufferSeconds(0, headlessOptions()));
}

// Looks a row up by section title and label. The section is needed because a label can occur
// twice: "Codec" is under both Video and Audio. The first match wins, and "<absent>" tells a
// missing row from one with an empty value.
QString rowValue(const QVariantList &sections, const QString &section, const QString &label)
{
    for (const QVariant &s : sections) {
        const QVariantMap map = s.toMap();
        if (map.value(QStringLiteral("title")).toString() != section)
            continue;
        for (const QVariant &r : map.value(QStringLiteral("rows")).toList()) {
            if (r.toMap().value(QStringLiteral("label")).toString() == label)
                return r.toMap().value(QStringLiteral("value")).toString();
        }
    }
    return QStringLiteral("<absent>");
}

// Titles of the tiles in dialog order, the selected ones with a leading "*". Other entries are
// left out, so a position in this list is not a row number: "Off" is the third title of the
// subtitle dialog but row 4 for focusedRow().
QStringList titles(const TrackDialogController *dialog)
{
    QStringList out;
    for (const TrackDialogEntry &e : dialog->entryList()) {
        if (e.isTile())
            out << (e.isSelected ? QStringLiteral("*") : QString()) + e.title;
    }
    return out;
}

} // namespace

// The track dialogs and the media-information panel over a real libmpv player (vo=null) on
// media made with ffmpeg; the wake lock and the background pause of a real player.
class TestRealTracks : public QObject {
    Q_OBJECT

    const TestMedia *m_media = nullptr;
    QString m_twoVideo;

private slots:
    // Runs once. When a check fails here Qt Test skips the test functions, so they use m_media and
    // m_twoVideo without testing them again.
    void initTestCase()
    {
        QString error;
        m_media = sharedMedia(&error);
        QVERIFY2(m_media, qPrintable(error));
        writeConfig(sharedFolder());
        m_twoVideo = makeTwoVideoFile(sharedFolder(), &error);
        QVERIFY2(!m_twoVideo.isEmpty(), qPrintable(error));
    }

    void init()
    {
        // These objects outlive a single test, so focus state left by the previous screen has to
        // be cleared before the next one loads.
        GlobalFocusEngine::instance()->resetForTests();
        FocusTooltipService::instance()->resetForTests();
    }

    void audioAndSubtitleDialogs()
    {
        QuickHarness h;
        QString error;
        auto screen = PlayerTestScreen::load(h, PlayerTestScreen::Kind::Movie, &error);
        QVERIFY2(screen, qPrintable(error));
        auto player = makePlayer();
        screen->attachPlayer(player.get());
        QCoro::waitFor(player->open(m_media->mp4));
        // The track list can still be empty when open() has finished, hence the wait of up to five
        // seconds before the buttons and dialogs that depend on it are tested.
        QTRY_COMPARE_WITH_TIMEOUT(player->currentTracks().audioTracks.size(), 2, 5000);
        QTRY_COMPARE(player->currentTracks().selectedAudioIndex, std::optional<qint64>(0));
        QTRY_VERIFY(screen->controls->showAudio());
        QVERIFY(!screen->controls->showQuality()); // one video track: no choice

        // T opens the audio dialog: libmpv's two tracks by language, the current one marked.
        h.keyClick(Qt::Key_T);
        QVERIFY(screen->dialog->shown());
        QCOMPARE(titles(screen->dialog), (QStringList{"*English", "French"}));
        QTRY_COMPARE(screen->dialog->focusedRow(), 0);
        h.keyClick(Qt::Key_Down);
        h.keyClick(Qt::Key_Return);
        QVERIFY(!screen->dialog->shown());
        QTRY_COMPARE(player->currentTracks().selectedAudioIndex, std::optional<qint64>(1));
        // Positions count from 0 and libmpv's ids from 1, so the second track is index 1 here and
        // id "2" in the engine.
        QCOMPARE(player->engine()->currentAudioId(), QStringLiteral("2"));
        QTRY_COMPARE(screen->focused(), QStringLiteral("audio"));
        h.keyClick(Qt::Key_T);
        // This can be compared at once because the test has already waited for index 1 to become
        // the selected one.
        QCOMPARE(titles(screen->dialog), (QStringList{"English", "*French"}));
        QTRY_COMPARE(screen->dialog->focusedRow(), 1);
        h.keyClick(Qt::Key_Escape);

        // The subtitle dialog: Off, then the file's English track; switching both ways.
        QCoro::waitFor(player->selectSubtitleTrack(0));
        // Choosing the track explicitly fixes the starting point; otherwise the marked row would
        // depend on which subtitle libmpv picks by itself.
        QTRY_COMPARE(player->currentTracks().selectedSubtitleIndex, std::optional<qint64>(0));
        screen->controls->focusNode(QStringLiteral("subtitles"));
        h.keyClick(Qt::Key_Return);
        QCOMPARE(titles(screen->dialog), (QStringList{"Adjust Size & Position", "Load External SRT", "Off", "*English"}));
        QTRY_COMPARE(screen->dialog->focusedRow(), 6);
        // One Up goes from row 6 to row 4: row 5 is an entry that can't take the focus and is
        // passed over.
        h.keyClick(Qt::Key_Up);
        QCOMPARE(screen->dialog->focusedRow(), 4);
        h.keyClick(Qt::Key_Return);
        // Off is an empty index on the adapter's side and the track id "no" on libmpv's, so both
        // are checked.
        QTRY_COMPARE(player->currentTracks().selectedSubtitleIndex, std::nullopt);
        QTRY_COMPARE(player->engine()->currentSubtitleId(), QStringLiteral("no"));
        QTRY_COMPARE(screen->focused(), QStringLiteral("subtitles"));
        h.keyClick(Qt::Key_S);
        QCOMPARE(titles(screen->dialog), (QStringList{"Adjust Size & Position", "Load External SRT", "*Off", "English"}));
        QTRY_COMPARE(screen->dialog->focusedRow(), 4);
        h.keyClick(Qt::Key_Down);
        h.keyClick(Qt::Key_Return);
        QTRY_COMPARE(player->currentTracks().selectedSubtitleIndex, std::optional<qint64>(0));
        // The external-file entries only call their callbacks.
        h.keyClick(Qt::Key_S);
        QTRY_COMPARE(screen->dialog->focusedRow(), 6);
        // From row 6 the first Up lands on "Off" at row 4, the second on "Load External SRT" above
        // it.
        for (int i = 0; i < 2; ++i)
            h.keyClick(Qt::Key_Up);
        h.keyClick(Qt::Key_Return);
        QVERIFY(screen->calls.contains(QStringLiteral("loadSrt")));
        QVERIFY(!screen->dialog->shown());
        QCoro::waitFor(player->dispose());
    }

    void qualityDialogAndAuto()
    {
        QuickHarness h;
        QString error;
        auto screen = PlayerTestScreen::load(h, PlayerTestScreen::Kind::Movie, &error);
        QVERIFY2(screen, qPrintable(error));
        auto player = makePlayer();
        screen->attachPlayer(player.get());
        QCoro::waitFor(player->open(m_twoVideo));
        QTRY_COMPARE_WITH_TIMEOUT(player->currentTracks().videoTracks.size(), 2, 5000);
        QTRY_COMPARE(player->currentTracks().selectedVideoIndex, std::optional<qint64>(0));
        QTRY_VERIFY(screen->controls->showQuality());

        h.keyClick(Qt::Key_Q);
        QCOMPARE(titles(screen->dialog), (QStringList{"Auto", "*Track 1", "Track 2"}));
        // "Auto" is row 0 and the first track row 2; the entry between them is no tile and takes
        // no focus.
        QTRY_COMPARE(screen->dialog->focusedRow(), 2);
        h.keyClick(Qt::Key_Down);
        h.keyClick(Qt::Key_Return);
        QTRY_COMPARE(player->engine()->currentVideoId(), QStringLiteral("2"));
        QTRY_COMPARE(player->currentTracks().selectedVideoIndex, std::optional<qint64>(1));
        // The second track is 160x120, so a height of 120 shows that the picture itself changed
        // and not just the track id.
        QTRY_COMPARE(player->mediaInfo().height, QStringLiteral("120"));

        // "Auto" hands the choice back to libmpv (vid=auto), which picks its default track.
        h.keyClick(Qt::Key_Q);
        QCOMPARE(titles(screen->dialog), (QStringList{"Auto", "Track 1", "*Track 2"}));
        QTRY_COMPARE(screen->dialog->focusedRow(), 3);
        // Two presses from row 3: to row 2, then over row 1 to "Auto" at row 0.
        h.keyClick(Qt::Key_Up);
        h.keyClick(Qt::Key_Up);
        QCOMPARE(screen->dialog->focusedRow(), 0);
        h.keyClick(Qt::Key_Return);
        QVERIFY(screen->calls.contains(QStringLiteral("selectVideo -1 auto")));
        // options/vid holds what was asked for and currentVideoId the track in use, so after
        // "Auto" they differ: "auto" and "1".
        QTRY_COMPARE(player->engine()->propertyString("options/vid"), QStringLiteral("auto"));
        QTRY_COMPARE(player->engine()->currentVideoId(), QStringLiteral("1"));
        h.keyClick(Qt::Key_Q);
        // The mark follows the choice, not the track being played: "Track 1" is playing but "Auto"
        // has the star.
        QCOMPARE(titles(screen->dialog), (QStringList{"*Auto", "Track 1", "Track 2"}));
        h.keyClick(Qt::Key_Escape);

        // A position equal to the list's length does nothing.
        QCoro::waitFor(player->selectVideoTrack(2));
        // With two tracks the valid positions are 0 and 1. The id is "1" before the call as well,
        // so polling would succeed at once; the fixed wait gives a wrong switch time to show.
        QTest::qWait(200);
        QCOMPARE(player->engine()->currentVideoId(), QStringLiteral("1"));

        // Volume: clamped to 0..100; nothing after disposal.
        QCoro::waitFor(player->setVolume(150));
        // Converted to a number so that the check doesn't depend on how many decimals libmpv
        // prints.
        QTRY_COMPARE(player->engine()->propertyString("volume").toDouble(), 100.0);
        QCoro::waitFor(player->setVolume(-5));
        QTRY_COMPARE(player->engine()->propertyString("volume").toDouble(), 0.0);
        // Set up before dispose(), so a signal sent during disposal would be counted too. The two
        // calls after it must still complete, or waitFor would not return.
        QSignalSpy volumes(player.get(), &UnifiedPlayer::volumeChanged);
        QCoro::waitFor(player->dispose());
        QCoro::waitFor(player->setVolume(60));
        QCoro::waitFor(player->selectVideoTrack(-1));
        QTest::qWait(100);
        QVERIFY(volumes.isEmpty());
    }

    void mediaInformationFromLibmpv()
    {
        QuickHarness h;
        QString error;
        auto screen = PlayerTestScreen::load(h, PlayerTestScreen::Kind::Movie, &error);
        QVERIFY2(screen, qPrintable(error));
        auto player = makePlayer();
        screen->attachPlayer(player.get());
        QCoro::waitFor(player->open(m_media->mp4));
        QTRY_COMPARE_WITH_TIMEOUT(player->currentState(), PlayerPlaybackState::Playing, 5000);
        // The audio parameters can arrive after playback has started. The sections are read just
        // once below, so the sample rate has to be known by then.
        QTRY_COMPARE(player->mediaInfo().sampleRate == QLatin1String("Unknown"), false);
        h.keyClick(Qt::Key_I);
        QVERIFY(screen->panel("showMediaInfo"));
        const QVariantList s = screen->mediaInfo->sections();
        QCOMPARE(rowValue(s, "Video", "Quality"), QStringLiteral("240p"));
        QCOMPARE(rowValue(s, "Video", "Resolution"), QStringLiteral("320x240"));
        QVERIFY2(rowValue(s, "Video", "Codec").contains(QStringLiteral("264")), qPrintable(rowValue(s, "Video", "Codec")));
        QCOMPARE(rowValue(s, "Video", "Frame Rate"), QStringLiteral("25.00 fps"));
        // libmpv may have no bitrate estimate this early, so "Unknown" is accepted as well as a
        // figure with its unit.
        const QString bitrate = rowValue(s, "Video", "Bitrate");
        QVERIFY2(bitrate == QLatin1String("Unknown") || bitrate.endsWith(QLatin1String("bps")), qPrintable(bitrate));
        QCOMPARE(rowValue(s, "Audio", "Codec"), QStringLiteral("aac"));
        QCOMPARE(rowValue(s, "Audio", "Channels"), QStringLiteral("Mono"));
        QCOMPARE(rowValue(s, "Audio", "Sample Rate"), QStringLiteral("44.1 kHz"));
        QCOMPARE(rowValue(s, "Audio", "MIME"), QStringLiteral("audio/mp4a-latm"));
        h.keyClick(Qt::Key_I);
        QVERIFY(!screen->panel("showMediaInfo"));
        QCoro::waitFor(player->dispose());
    }

    // The video view of a real player holds the wake lock while playing and pauses when the
    // window is minimised or hidden (not resumed); another window taking the focus changes
    // nothing.
    void wakeLockAndBackground()
    {
        // Has to be published before playback starts, since the wake lock is observed through it:
        // active holds the locks in force, log the requests in order.
        FakeScreenSaver saver;
        QVERIFY(saver.publish());
        QuickHarness h;
        QVERIFY2(h.loadQml("import QtQuick\nItem { objectName: \"holder\" }", QSize(320, 240)), qPrintable(h.errors()));
        auto player = makePlayer();
        MpvVideoOutput::installAsVideoView();
        auto *view = player->buildVideoWidget(Qt::black, VideoFit::Contain);
        QVERIFY(view);
        view->setParentItem(h.item(QStringLiteral("holder")));
        // The guard is a child object of the view. Its counter tells pauses caused by the window
        // from those asked for through playOrPause().
        auto *guard = view->findChild<PlaybackLifecycleGuard *>();
        QVERIFY(guard);
        QCoro::waitFor(player->open(m_media->live));
        QTRY_COMPARE_WITH_TIMEOUT(player->currentState(), PlayerPlaybackState::Playing, 5000);
        QTRY_COMPARE(saver.active.size(), 1);
        QCOMPARE(saver.log.first(), QStringLiteral("Inhibit Quillmere / Playing video"));

        QCoro::waitFor(player->playOrPause());
        QTRY_COMPARE(player->currentState(), PlayerPlaybackState::Paused);
        QTRY_VERIFY(saver.active.isEmpty());
        QCoro::waitFor(player->playOrPause());
        QTRY_COMPARE(player->currentState(), PlayerPlaybackState::Playing);
        QTRY_COMPARE(saver.active.size(), 1);

        // Another window takes the keyboard focus: playback goes on.
        QWindow other;
        other.resize(100, 100);
        other.show();
        other.requestActivate();
        // The state is Playing already, so a polling check would pass before a wrong pause could
        // happen; hence the fixed wait.
        QTest::qWait(300);
        QCOMPARE(player->currentState(), PlayerPlaybackState::Playing);

        // Minimised: paused, and still paused once restored.
        h.window()->setWindowState(Qt::WindowMinimized);
        QTRY_COMPARE(player->currentState(), PlayerPlaybackState::Paused);
        QTRY_VERIFY(saver.active.isEmpty());
        h.window()->setWindowState(Qt::WindowNoState);
        h.window()->show();
        QTest::qWait(300);
        QCOMPARE(player->currentState(), PlayerPlaybackState::Paused);
        // There have been two pauses so far, but the one made through playOrPause() isn't counted.
        QCOMPARE(guard->backgroundPauses(), 1);

        // Hidden while playing: paused too.
        QCoro::waitFor(player->playOrPause());
        QTRY_COMPARE(player->currentState(), PlayerPlaybackState::Playing);
        h.window()->hide();
        QTRY_COMPARE(player->currentState(), PlayerPlaybackState::Paused);
        QCOMPARE(guard->backgroundPauses(), 2);

        // Playing again, then closed: released.
        h.window()->show();
        QCoro::waitFor(player->playOrPause());
        QTRY_COMPARE(saver.active.size(), 1);
        // Disposed of while playing, with no pause first, so the release has to come from the
        // disposal itself.
        QCoro::waitFor(player->dispose());
        QTRY_VERIFY(saver.active.isEmpty());
        // setParentItem sets the visual parent, not the owner, so the window would not delete the
        // view. It goes here, while the player and the harness still exist.
        delete view;
    }
};

QM_TEST_CLASS(TestRealTracks)
#include "tst_real_tracks.moc"
