/*
 * Checks how SettingsService maps the keys of a PreferencesStore to one AppSettings value and
 * back. The service is expected to hold the stored state as soon as it is constructed; its setters
 * change memory, pass the key to the store and signal the change, while the file is written later.
 * To see what persisted, tests flush and then build a fresh store and service on the same path.
 * The static helpers for enum names, stream URLs and adult titles are tested here as well.
 */
#include "core/preferences/preferences_store.h"
#include "core/services/settings/settings_service.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "log_capture.h"
#include "multi_test.h"

using namespace Settings;

class TestSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers the files prefs-1.json, prefs-2.json and so on. init raises it before each test and
    // each data row, so no run sees another's settings and no cleanup is needed.
    int m_case = 0;
    QString m_path;

private slots:
    void init() { m_path = m_dir.filePath(QStringLiteral("prefs-%1.json").arg(++m_case)); }

    void emptyStoreYieldsDefaults()
    {
        // The store is declared before the service throughout, so it is destroyed after it; the
        // service goes on using the store it was given.
        PreferencesStore store(m_path);
        SettingsService service(store);
        const AppSettings &s = service.settings();
        // Comparing with a default AppSettings shows only that nothing was altered on loading. The
        // literal values that follow pin the defaults themselves, which this line would not notice
        // changing.
        QCOMPARE(s, AppSettings{});
        QCOMPARE(s.preBufferDuration, PreBufferDuration::Seconds5);
        QCOMPARE(s.playbackBufferDuration, PlaybackBufferDuration::Seconds60);
        QCOMPARE(s.aspectRatio, AspectRatioMode::Auto);
        QCOMPARE(s.seekDuration, SeekDuration::Seconds10);
        QVERIFY(s.hardwareAcceleration);
        QCOMPARE(s.livePlayerEngine, PlayerEngine::Mpv);
        QCOMPARE(s.vodPlayerEngine, PlayerEngine::Mpv);
        QCOMPARE(s.streamFormat, StreamFormat::Ts);
        QVERIFY(s.reconnectOnFailure);
        QVERIFY(!s.hideAdultChannels);
        QVERIFY(!s.parentalControlEnabled);
        QVERIFY(!s.startOnLastChannel);
        QVERIFY(!s.highQualityImages);
        QVERIFY(s.enableAds);
        QVERIFY(!s.lastChannelId && !s.preferredAudioLanguage && !s.preferredSubtitleLanguage);
        QCOMPARE(s.epgRefreshInterval, EpgRefreshInterval::Daily);
        QCOMPARE(s.epgTimeOffsetMinutes, 0);
        // The unlocked state is asked of the service and is no field of AppSettings, so it needs
        // its own check.
        QVERIFY(!service.parentalSessionUnlocked());
    }

    void everyFieldRoundTripsThroughTheFile()
    {
        AppSettings expected;
        {
            PreferencesStore store(m_path);
            SettingsService service(store);
            QSignalSpy changed(&service, &SettingsService::settingsChanged);
            // Each setter gets a value that differs from the default. A field forgotten in saving
            // or loading would read back as its default, and that would go unnoticed if the two
            // were equal.
            service.setPreBufferDuration(PreBufferDuration::Seconds10);
            service.setPlaybackBufferDuration(PlaybackBufferDuration::Seconds120);
            service.setAspectRatio(AspectRatioMode::Fill);
            service.setSeekDuration(SeekDuration::Seconds30);
            service.setHardwareAcceleration(false);
            service.setLivePlayerEngine(PlayerEngine::NativeAndroid);
            service.setVodPlayerEngine(PlayerEngine::NativeAndroid);
            service.setStreamFormat(StreamFormat::Hls);
            service.setReconnectOnFailure(false);
            service.setHideAdultChannels(true);
            service.setParentalControlEnabled(true);
            service.setStartOnLastChannel(true);
            service.setHighQualityImages(true);
            service.setLastChannelId(QStringLiteral("7_ch_42"));
            service.setPreferredAudioLanguage(QStringLiteral("deu"));
            service.setPreferredSubtitleLanguage(QStringLiteral("fra"));
            service.setEpgRefreshInterval(EpgRefreshInterval::Weekly);
            service.setEpgTimeOffset(-90);
            // Eighteen setters, each making a real change, give one signal apiece. A setter added
            // above must raise this number.
            QCOMPARE(changed.count(), 18);
            expected = service.settings();
            QVERIFY(store.flush());
            // Pins key names and value forms, because files already written depend on them: the
            // offset is a signed int in minutes, and enums are stored as text, not as numbers.
            // Renaming either would make stored values read as defaults.
            QCOMPARE(store.getInt(QStringLiteral("settings_epg_time_offset")), std::optional<qint64>(-90));
            QCOMPARE(store.getString(QStringLiteral("settings_live_player_engine_linux")),
                     std::optional<QString>(QStringLiteral("nativeAndroid")));
            QCOMPARE(store.getString(QStringLiteral("settings_stream_format")),
                     std::optional<QString>(QStringLiteral("hls")));
            QCOMPARE(store.getString(QStringLiteral("settings_seek_duration")),
                     std::optional<QString>(QStringLiteral("seconds30")));
        }
        PreferencesStore store(m_path);
        SettingsService service(store);
        // Compares the whole struct, so a field added to AppSettings and its comparison is covered
        // once it is also set above.
        QCOMPARE(service.settings(), expected);
        QCOMPARE(service.settings().epgTimeOffsetMinutes, -90);
        QCOMPARE(service.settings().lastChannelId, std::optional<QString>(QStringLiteral("7_ch_42")));
    }

    void unknownNamesReadAsDefaults()
    {
        {
            PreferencesStore store(m_path);
            // Names are matched exactly: HLS differs from the valid hls only in case and still
            // reads as Ts. The valid weekly shows that an unknown name costs its own field only.
            store.setString(QStringLiteral("settings_stream_format"), QStringLiteral("HLS"));
            store.setString(QStringLiteral("settings_aspect_ratio"), QStringLiteral("stretch"));
            store.setString(QStringLiteral("settings_epg_refresh_interval"), QStringLiteral("weekly"));
            store.flush();
        }
        PreferencesStore store(m_path);
        SettingsService service(store);
        QCOMPARE(service.settings().streamFormat, StreamFormat::Ts);
        QCOMPARE(service.settings().aspectRatio, AspectRatioMode::Auto);
        QCOMPARE(service.settings().epgRefreshInterval, EpgRefreshInterval::Weekly);
        // The unrecognised text stays stored until its setter writes the key again.
        QCOMPARE(store.getString(QStringLiteral("settings_stream_format")), std::optional<QString>(QStringLiteral("HLS")));
    }

    void valueOfAnotherKindFallsBackToAllDefaults()
    {
        {
            PreferencesStore store(m_path);
            store.setString(QStringLiteral("settings_seek_duration"), QStringLiteral("seconds30"));
            // A consistent string entry under a key the service reads as bool. The store throws
            // KindError for such a read, and one such failure is expected to discard the whole
            // load: seconds30 is valid, yet seekDuration comes back as its default too.
            store.setString(QStringLiteral("settings_hide_adult_channels"), QStringLiteral("yes"));
            store.flush();
        }
        PreferencesStore store(m_path);
        SettingsService service(store);
        QCOMPARE(service.settings(), AppSettings{});
        // Nothing stored is changed or removed.
        QCOMPARE(store.getString(QStringLiteral("settings_hide_adult_channels")), std::optional<QString>(QStringLiteral("yes")));
    }

    // A file with one entry whose value contradicts its own type: that entry alone is gone (it
    // reads as absent, so its field takes the default); the others keep their values.
    void oneDamagedEntryKeepsTheOthers()
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The middle entry contradicts itself, bool holding text, so the store drops it while
        // loading and the service simply finds the key absent. In the test above the entry was
        // sound and only its kind was unexpected, which is why that case loses all fields and this
        // one loses one.
        file.write(R"({"version":1,"values":{
            "settings_seek_duration":{"type":"string","value":"seconds30"},
            "settings_hide_adult_channels":{"type":"bool","value":"yes"},
            "settings_epg_time_offset":{"type":"int","value":-90}}})");
        // Closing pushes the buffered bytes to disk before the store reads the file.
        file.close();
        PreferencesStore store(m_path);
        SettingsService service(store);
        QCOMPARE(service.settings().seekDuration, SeekDuration::Seconds30);
        QCOMPARE(service.settings().epgTimeOffsetMinutes, -90);
        QCOMPARE(service.settings().hideAdultChannels, false);
    }

    // Writes are queued; the store's failure names the keys, and the settings log the line of
    // each of theirs.
    void aFailedWriteIsLogged()
    {
        // An ordinary file stands where the store needs a folder, so preferences.json cannot be
        // created below it.
        const QString blocker = m_dir.filePath(QStringLiteral("blocked-%1").arg(m_case));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        testsupport::LogCapture logs({LogCategory::Utility});
        PreferencesStore store(blocker + QStringLiteral("/preferences.json"));
        SettingsService service(store);
        service.setHideAdultChannels(true);
        // The store can carry keys of other owners, and a failure may name them all; the service
        // has to pick out its own.
        store.setString(QStringLiteral("current_theme"), QStringLiteral("ocean")); // not the settings' key
        store.waitForWrites();
        // Waits because the failure may reach the service only through the event loop, after
        // waitForWrites has returned.
        QTRY_VERIFY(logs.contains(QStringLiteral("Failed to save setting settings_hide_adult_channels: ")));
        // Checked after the expected line has arrived. Asked earlier, it would hold merely because
        // nothing had been logged yet.
        QVERIFY(!logs.contains(QStringLiteral("Failed to save setting current_theme")));
        QVERIFY(service.settings().hideAdultChannels); // memory keeps the new value
    }

    void clearingTextsRemovesTheirKeys()
    {
        PreferencesStore store(m_path);
        SettingsService service(store);
        service.setLastChannelId(QStringLiteral("1_ch_2"));
        service.setPreferredAudioLanguage(QStringLiteral("eng"));
        QVERIFY(store.contains(QStringLiteral("settings_last_channel_id")));
        // Passing nullopt removes the key instead of storing an empty text, so a cleared setting
        // and one never chosen look the same in the file.
        service.setLastChannelId(std::nullopt);
        service.setPreferredAudioLanguage(std::nullopt);
        QVERIFY(!service.settings().lastChannelId);
        QVERIFY(!service.settings().preferredAudioLanguage);
        QVERIFY(!store.contains(QStringLiteral("settings_last_channel_id")));
        QVERIFY(!store.contains(QStringLiteral("settings_preferred_audio_lang")));
        store.flush();
        PreferencesStore reread(m_path);
        SettingsService again(reread);
        QVERIFY(!again.settings().lastChannelId);
    }

    void settingRightAfterStartIsStored()
    {
        {
            PreferencesStore store(m_path);
            store.setString(QStringLiteral("settings_aspect_ratio"), QStringLiteral("fit"));
            store.flush();
        }
        PreferencesStore store(m_path);
        SettingsService service(store);
        QCOMPARE(service.settings().aspectRatio, AspectRatioMode::Fit); // first state is the stored one
        // Called straight after construction on purpose: a load that finished later would undo
        // this value, and saving from defaults not yet replaced would lose the stored fit.
        service.setStreamFormat(StreamFormat::Hls);
        store.flush();
        PreferencesStore reread(m_path);
        SettingsService again(reread);
        QCOMPARE(again.settings().streamFormat, StreamFormat::Hls);
        QCOMPARE(again.settings().aspectRatio, AspectRatioMode::Fit);
    }

    void enumTables()
    {
        // One enumerator has several texts: textForm includes the type, label is the wording for
        // people, where 120 seconds becomes "2 minutes", and storedName is the bare name kept in
        // the file.
        QCOMPARE(textForm(SeekDuration::Seconds10), QStringLiteral("SeekDuration.seconds10"));
        QCOMPARE(label(PlaybackBufferDuration::Seconds120), QStringLiteral("2 minutes"));
        QCOMPARE(duration(PreBufferDuration::Seconds2), std::chrono::seconds(2));
        QCOMPARE(label(PlayerEngine::NativeAndroid), QStringLiteral("Native Android"));
        QCOMPARE(storedName(AspectRatioMode::Auto), QStringLiteral("auto"));
        // Absent text is treated like an unknown name and gives the default, the same Daily that
        // an empty store yields.
        QCOMPARE(parse<EpgRefreshInterval>(std::nullopt), EpgRefreshInterval::Daily);
    }

    void applyStreamFormat_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        const int hls = int(StreamFormat::Hls), ts = int(StreamFormat::Ts);
        QTest::newRow("hls ts") << hls << "http://h/live/u/p/1.ts" << "http://h/live/u/p/1.m3u8";
        // Hls appends its ending when the path has none, while the "ts none" row leaves such a
        // path alone.
        QTest::newRow("hls none") << hls << "http://h/u/p/1" << "http://h/u/p/1.m3u8";
        QTest::newRow("hls m3u8") << hls << "http://h/1.m3u8" << "http://h/1.m3u8";
        // The ending is compared by case, so .TS is not recognised and .m3u8 is added behind it.
        QTest::newRow("hls upper TS") << hls << "http://h/1.TS" << "http://h/1.TS.m3u8";
        QTest::newRow("hls empty") << hls << "" << "";
        // Only the part before ? or # is rewritten: 1.ts becomes 1.m3u8, while the a.ts inside the
        // query stays. Replacing at the end of the whole string would damage the token.
        QTest::newRow("hls query kept") << hls << "http://h/1.ts?token=a.ts" << "http://h/1.m3u8?token=a.ts";
        QTest::newRow("hls query none") << hls << "http://h/play?id=1" << "http://h/play.m3u8?id=1";
        QTest::newRow("hls fragment") << hls << "http://h/1#x" << "http://h/1.m3u8#x";
        // In the Ts direction only .m3u8 is exchanged; other endings such as .mp4 pass unchanged.
        QTest::newRow("ts m3u8") << ts << "http://h/1.m3u8" << "http://h/1.ts";
        QTest::newRow("ts mp4") << ts << "http://h/1.mp4" << "http://h/1.mp4";
        QTest::newRow("ts none") << ts << "http://h/1" << "http://h/1";
        QTest::newRow("ts query") << ts << "http://h/1.m3u8?a=b.m3u8" << "http://h/1.ts?a=b.m3u8";
    }
    void applyStreamFormat()
    {
        QFETCH(int, format);
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(SettingsService::applyStreamFormat(url, StreamFormat(format)), expected);
        PreferencesStore store(m_path);
        SettingsService service(store);
        service.setStreamFormat(StreamFormat(format));
        // This overload takes the format from the current settings, and must agree with the static
        // one that is given it explicitly.
        QCOMPARE(service.applyStreamFormat(url), expected);
    }

    void adultContent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("adult");
        QTest::newRow("XXX Movies") << "XXX Movies" << true;
        QTest::newRow("Adults Only") << "Adults Only" << true;
        // The plus may stand on either side of 18, as the next row shows, while the 17 in "Teen
        // 17" must not match.
        QTest::newRow("Kids 18+") << "Kids 18+" << true;
        QTest::newRow("+18 Club") << "+18 Club" << true;
        QTest::newRow("Erotica") << "Erotica" << true;
        QTest::newRow("Pornography") << "Pornography" << true;
        QTest::newRow("Teen 17") << "Teen 17" << false;
        QTest::newRow("News") << "News" << false;
        QTest::newRow("empty") << "" << false;
    }
    void adultContent()
    {
        QFETCH(QString, name);
        QFETCH(bool, adult);
        QCOMPARE(SettingsService::isAdultContent(name), adult);
    }

    void parentalUnlockLastsForTheRunOnly()
    {
        {
            PreferencesStore store(m_path);
            SettingsService service(store);
            QSignalSpy spy(&service, &SettingsService::parentalSessionUnlockedChanged);
            QVERIFY(service.unlockParentalSession());
            QVERIFY(service.parentalSessionUnlocked());
            // A second unlock also returns true but sends no signal, so the count stays at 1. The
            // result tells that the session is unlocked, not that it changed.
            QVERIFY(service.unlockParentalSession());
            QCOMPARE(spy.count(), 1);
            // Flushed so that an unlock state stored by mistake would reach the file and show up
            // in the second service.
            store.flush();
        }
        PreferencesStore store(m_path);
        SettingsService service(store);
        QVERIFY(!service.parentalSessionUnlocked());
    }
};

QM_TEST_CLASS(TestSettings)
#include "tst_settings.moc"
