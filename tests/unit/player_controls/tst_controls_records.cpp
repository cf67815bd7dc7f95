/*
 * Tests the player controls' logic without a window. Each test hands a controller its config,
 * state or callbacks and then reads back what a view would show: texts, icons, sizes and bar
 * fractions. Times come from the state record or, when all three are set, from notifiers that
 * change on their own. In the other direction, presses, keys and seeks go into the controller and
 * must come out through the matching callback. The table-driven tests build a new controller for
 * each row, so rows don't affect one another.
 */
#include "multi_test.h"
#include "presentation/widgets/player/controls/player_controls_controller.h"

#include <QSignalSpy>
#include <QtTest>

class TestControlsRecords : public QObject {
    Q_OBJECT

private slots:
    void formatDuration_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00";
        QTest::newRow("65 s") << qint64(65000) << "01:05";
        // 3599 s is the last value without an hours part; one second more switches to 1:00:00,
        // with the hour unpadded.
        QTest::newRow("59:59") << qint64((59 * 60 + 59) * 1000) << "59:59";
        QTest::newRow("one hour") << qint64(3600000) << "1:00:00";
        QTest::newRow("3725 s") << qint64(3725000) << "1:02:05";
        // Milliseconds are cut, not rounded: 65999 ms is still 65 s.
        QTest::newRow("fraction cut") << qint64(65999) << "01:05";
        QTest::newRow("12 hours") << qint64(12 * 3600000 + 5000) << "12:00:05";
        QTest::newRow("negative as zero") << qint64(-4000) << "00:00";
    }

    void formatDuration()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(PlayerControlsController::formatDuration(ms), text);
    }

    // Times are cut to whole seconds before dividing. The step is the share of the bar that one
    // arrow key press moves, which matches 30 s of the duration in the longer rows: 30/120 = 0.25,
    // 30/100 = 0.3 and 30/600 = 0.05.
    void progress_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("buffered");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("bufferedValue");
        QTest::addColumn<double>("step");
        // 999 ms is zero whole seconds, so there is nothing to divide by: both fractions are 0 and
        // the step falls back to 0.05.
        QTest::newRow("under one second") << qint64(500) << qint64(999) << qint64(900) << 0.0 << 0.0 << 0.05;
        // 30999 ms counts as 30 s and 120500 ms as 120 s, giving 30/120 = 0.25 and 60/120 = 0.5.
        QTest::newRow("whole seconds") << qint64(30999) << qint64(120500) << qint64(60000) << 0.25 << 0.5 << 0.25;
        // 200/100 and 300/100 are both limited to 1.0.
        QTest::newRow("past the end") << qint64(200000) << qint64(100000) << qint64(300000) << 1.0 << 1.0 << 0.3;
        QTest::newRow("start") << qint64(0) << qint64(600000) << qint64(0) << 0.0 << 0.0 << 0.05;
    }

    void progress()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(qint64, buffered);
        QFETCH(double, value);
        QFETCH(double, bufferedValue);
        QFETCH(double, step);
        PlayerControlsController c;
        PlayerControlsState s;
        s.position = position;
        s.duration = duration;
        s.bufferedPosition = buffered;
        c.setState(s);
        // Compared with a tolerance because fractions such as 0.3 have no exact double.
        QVERIFY(qAbs(c.progressValue() - value) < 1e-9);
        QVERIFY(qAbs(c.bufferedValue() - bufferedValue) < 1e-9);
        QVERIFY(qAbs(c.seekKeyStep() - step) < 1e-9);
    }

    // With all three notifiers, a position tick changes the bar alone.
    void notifiersDriveTheBar()
    {
        PlayerControlsController c;
        DurationNotifier position, buffered, duration;
        duration.setValue(100000);
        PlayerControlsState s;
        s.position = 90000; // ignored while the notifiers are there
        s.duration = 5000;
        s.positionNotifier = &position;
        s.bufferedPositionNotifier = &buffered;
        s.durationNotifier = &duration;
        c.setState(s);
        // Both spies start after setState, so they count just what the notifier triggers.
        QSignalSpy progress(&c, &PlayerControlsController::progressChanged);
        QSignalSpy layout(&c, &PlayerControlsController::changed);
        position.setValue(25000);
        QCOMPARE(progress.size(), 1);
        QCOMPARE(layout.size(), 0);
        // 25 s of 100 s. The state's own 90 s of 5 s would give 1.0, so this also shows which
        // source was used.
        QCOMPARE(c.progressValue(), 0.25);
        QCOMPARE(c.positionText(), QStringLiteral("00:25"));
        QCOMPARE(c.durationText(), QStringLiteral("01:40"));
        buffered.setValue(50000);
        QCOMPARE(c.bufferedValue(), 0.5);
        // Without one of them the state's values count.
        s.bufferedPositionNotifier = nullptr;
        c.setState(s);
        // Back on the state's values: 90 s of 5 s is limited to 1.0.
        QCOMPARE(c.progressValue(), 1.0);
    }

    void seekRoundsToWholeSeconds()
    {
        PlayerControlsController c;
        QList<qint64> seeks;
        PlayerControlsCallbacks cb;
        cb.onSeek = [&](qint64 ms) { seeks << ms; };
        c.setCallbacks(cb);
        PlayerControlsState s;
        s.duration = 100900; // 100 whole seconds
        c.setState(s);
        // 0.255 of 100 s is 25.5 s, which rounds to 26 s; the fractions 1.7 and -1 are limited to
        // the end and the start.
        c.seekToFraction(0.255);
        c.seekToFraction(1.7);
        c.seekToFraction(-1);
        QCOMPARE(seeks, (QList<qint64>{26000, 100000, 0}));
        // Without onSeek nothing happens.
        c.setCallbacks({});
        c.seekToFraction(0.5);
        QCOMPARE(seeks.size(), 3);
    }

    // Two passes over one controller: first playing, fullscreen, favourite and channel navigation,
    // then the opposite of each with episode navigation. The second pass shows that texts and
    // icons follow a new config and state and don't stick to the first.
    void texts()
    {
        PlayerControlsController c;
        PlayerControlsConfig config;
        config.hasChannelList = true;
        config.hasEpisodeList = true;
        config.hasChannelNav = true;
        c.setConfig(config);
        PlayerControlsState s;
        s.isPlaying = true;
        s.isFullscreen = true;
        s.isFavorite = true;
        s.aspectRatioLabel = QStringLiteral("Zoom");
        // 15500 ms shows as 15 s in the skip tooltips, cut and not rounded.
        s.seekStep = 15500;
        s.hasPrevious = true;
        s.hasNext = false;
        c.setState(s);
        PlayerControlsCallbacks cb;
        // The skip and media info buttons depend on their callback being set, so of these only
        // skip back is shown.
        cb.onSeekBackward = [] {};
        c.setCallbacks(cb);
        QCOMPARE(c.listTooltip(), QStringLiteral("Channels")); // both lists: "Channels"
        QCOMPARE(c.aspectTooltip(), QStringLiteral("Aspect Ratio (Zoom)"));
        QCOMPARE(c.fullscreenTooltip(), QStringLiteral("Exit Fullscreen"));
        QCOMPARE(c.fullscreenIcon(), QStringLiteral("fullscreen_exit"));
        QCOMPARE(c.favoriteTooltip(), QStringLiteral("Remove from Favorites"));
        QCOMPARE(c.favoriteIcon(), QStringLiteral("favorite"));
        QCOMPARE(c.playPauseTooltip(), QStringLiteral("Pause"));
        QCOMPARE(c.playPauseIcon(), QStringLiteral("pause"));
        QCOMPARE(c.skipBackTooltip(), QStringLiteral("-15s"));
        QCOMPARE(c.skipForwardTooltip(), QStringLiteral("+15s"));
        QVERIFY(c.showSkipBack());
        QVERIFY(!c.showSkipForward());
        QVERIFY(!c.showMediaInfo());
        // Previous and next need no callback here: with channel navigation on, the state's
        // hasPrevious and hasNext decide.
        QVERIFY(c.showPrevious());
        QVERIFY(!c.showNext());
        QCOMPARE(c.previousTooltip(), QStringLiteral("Previous Channel"));
        QCOMPARE(c.firstTopActionId(), QStringLiteral("list"));

        config.hasChannelNav = false;
        config.hasChannelList = false;
        // The episode list flag is still set from the first pass, so with the channel list off the
        // list tooltip turns to "Episodes".
        config.hasEpisodeNav = true;
        c.setConfig(config);
        s.isPlaying = false;
        s.isFullscreen = false;
        s.isFavorite = false;
        c.setState(s);
        QCOMPARE(c.listTooltip(), QStringLiteral("Episodes"));
        QCOMPARE(c.previousTooltip(), QStringLiteral("Previous Episode"));
        QCOMPARE(c.nextTooltip(), QStringLiteral("Next Episode"));
        QCOMPARE(c.playPauseTooltip(), QStringLiteral("Play"));
        QCOMPARE(c.fullscreenTooltip(), QStringLiteral("Fullscreen"));
        QCOMPARE(c.favoriteTooltip(), QStringLiteral("Add to Favorites"));
        QCOMPARE(c.favoriteIcon(), QStringLiteral("favorite_border"));
        QCOMPARE(c.subtitlesTooltip(), QStringLiteral("Subtitles (long-press to adjust)"));
        QCOMPARE(c.audioTooltip(), QStringLiteral("Audio Tracks"));
        QCOMPARE(c.qualityTooltip(), QStringLiteral("Quality"));
        QCOMPARE(c.diagnoseTooltip(), QStringLiteral("Diagnose Stream"));
        QCOMPARE(c.mediaInfoTooltip(), QStringLiteral("Media Info"));
        QCOMPARE(c.backTooltip(), QStringLiteral("Back"));
    }

    void layoutSizes()
    {
        PlayerControlsController c;
        c.setViewWidth(1280);
        c.setViewHeight(720);
        QVERIFY(!c.isPortrait());
        QCOMPARE(c.topButtonSize(), 40.0);
        QCOMPARE(c.trackGap(), 8.0);
        c.setViewWidth(720);
        QVERIFY(c.isPortrait()); // width <= height
        // The height is still 720. The narrow width shrinks the top buttons and the gaps between
        // tracks.
        c.setViewWidth(600);
        QCOMPARE(c.topButtonSize(), 36.0);
        QCOMPARE(c.trackGap(), 4.0);
        QCOMPARE(c.centerButtonSize(), 72.0);
        // 43.2 is 0.6 of the 72 centre button and has no exact double, hence the tolerance.
        QVERIFY(qAbs(c.sideButtonSize() - 43.2) < 1e-9);
    }

    void configRecords()
    {
        const PlayerControlsConfig live = PlayerControlsConfig::live(true, true, false);
        QCOMPARE(live.playerType, PlayerType::Live);
        QVERIFY(live.hasAudioTracks && live.hasChannelList && live.hasChannelNav);
        QVERIFY(!live.hasFavorite && !live.hasSubtitles && !live.hasVideoQuality && !live.hasEpisodeNav
                && !live.hasEpisodeList);
        // A field left unset in Changes keeps its old value, while one set to false is applied:
        // the navigation goes off and the channel list stays on.
        PlayerControlsConfig::Changes changes;
        changes.hasChannelNav = false;
        const PlayerControlsConfig copy = live.copyWith(changes);
        QVERIFY(!copy.hasChannelNav);
        QVERIFY(copy.hasChannelList);
        QCOMPARE(live.copyWith({}), live);
    }

    void liveProgramme_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("lengthSeconds");
        QTest::addColumn<int>("elapsedSeconds");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("times");
        QTest::addColumn<double>("progress");
        QTest::newRow("half way") << "News" << 3600 << 1800 << true << true << 0.5;
        // A minute before the start would give a negative fraction, so it is limited to 0.
        QTest::newRow("not started") << "News" << 3600 << -60 << true << true << 0.0;
        QTest::newRow("over") << "News" << 3600 << 4000 << true << true << 1.0;
        // A programme of zero length still shows its times, but its progress is 0 instead of a
        // division by zero.
        QTest::newRow("under a second") << "News" << 0 << 10 << true << true << 0.0;
        // The times alone would give one half; without a title the programme is hidden and its
        // progress is 0.
        QTest::newRow("no title") << "" << 3600 << 1800 << false << false << 0.0;
    }

    void liveProgramme()
    {
        QFETCH(QString, title);
        QFETCH(int, lengthSeconds);
        QFETCH(int, elapsedSeconds);
        QFETCH(bool, shown);
        QFETCH(bool, times);
        QFETCH(double, progress);
        // Built in local time, so the start text can be checked as 20:00 without a time zone
        // conversion.
        const QDateTime start(QDate(2026, 3, 1), QTime(20, 0));
        PlayerControlsController c;
        c.setConfig(PlayerControlsConfig::live(false, false, false));
        // A fixed clock instead of the real time makes the progress exact. The lambda refers to
        // locals declared before the controller, so they outlive it.
        c.setClock([&] { return start.addSecs(elapsedSeconds); });
        PlayerControlsState s;
        // An empty title in the table means that the field stays unset, not that it holds an empty
        // string.
        if (!title.isEmpty())
            s.programTitle = title;
        s.programStart = start;
        s.programEnd = start.addSecs(lengthSeconds);
        c.setState(s);
        QCOMPARE(c.showProgramme(), shown);
        QCOMPARE(c.showProgrammeTimes(), times);
        QVERIFY(qAbs(c.programmeProgress() - progress) < 1e-9);
        if (times) {
            QCOMPARE(c.programmeStartText(), QStringLiteral("20:00"));
            QCOMPARE(c.liveBadgeText(), QStringLiteral("LIVE"));
        }
        // A programme title alone shows no times.
        s.programEnd.reset();
        c.setState(s);
        QVERIFY(!c.showProgrammeTimes());
    }

    void pressesReachCallbacks()
    {
        PlayerControlsController c;
        QStringList calls;
        PlayerControlsCallbacks cb;
        // Makes a callback that records its name. The list is captured by reference, but the name
        // by value, because the parameter is gone by the time the callback runs.
        const auto note = [&](const char *name) { return [&calls, name] { calls << QString::fromLatin1(name); }; };
        cb.onBack = note("back");
        cb.onPlayPause = note("playPause");
        cb.onToggleFavorite = note("favourite");
        cb.onToggleContentList = note("list");
        cb.onCycleAspectRatio = note("aspect");
        cb.onToggleFullscreen = note("fullscreen");
        cb.onShowMediaInfo = note("mediaInfo");
        cb.onDiagnose = note("diagnose");
        cb.onPrevious = note("previous");
        cb.onNext = note("next");
        cb.onSeekBackward = note("skipBack");
        cb.onSeekForward = note("skipForward");
        cb.onShowAudioTracks = note("audio");
        cb.onShowSubtitles = note("subtitles");
        cb.onSubtitlesLongPress = note("subtitlesLong");
        cb.onShowQuality = note("quality");
        cb.onKeyPressed = note("key");
        cb.onVolumeChanged = [&](double v) { calls << QStringLiteral("volume %1").arg(v); };
        c.setCallbacks(cb);
        const QStringList ids{"back", "playPause", "favorite", "list", "aspect", "fullscreen", "mediaInfo",
                              "diagnose", "previous", "next", "skipBack", "skipForward", "audio", "subtitles",
                              "quality"};
        // Each button id must reach its own callback. The ids are in the order of the expected
        // list, so crossed wiring shows up as a swapped entry.
        for (const QString &id : ids)
            c.activate(id);
        // The same id as above, but a long press goes to a callback of its own and must not
        // trigger the ordinary press too.
        c.longPress(QStringLiteral("subtitles"));
        c.changeVolume(35);
        // The expected list holds a single key entry, so exactly one of these three reports for
        // the same key may reach onKeyPressed.
        c.reportKey(Qt::Key_A, false, false);
        c.reportKey(Qt::Key_A, false, true); // a repeat is no key-down
        c.reportKey(Qt::Key_A, true, false);
        // Comparing the whole list checks order and count as well, so a callback that fires twice
        // or not at all fails the test.
        QCOMPARE(calls, (QStringList{"back", "playPause", "favourite", "list", "aspect", "fullscreen", "mediaInfo",
                                     "diagnose", "previous", "next", "skipBack", "skipForward", "audio",
                                     "subtitles", "quality", "subtitlesLong", "volume 35", "key"}));
    }
};

QM_TEST_CLASS(TestControlsRecords)
#include "tst_controls_records.moc"
