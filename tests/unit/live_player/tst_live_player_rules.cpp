// The live player's rules as tables: the stream number for the guide, the engine errors it
// ignores or treats as codec errors, the preferred audio track; the keys of the main node and
// of the error overlay; and the manual time source its timers run on.
#include "multi_test.h"

#include "presentation/screens/player/live_player_screen_state.h"
#include "presentation/screens/player/player_error_text.h"
#include "presentation/widgets/player/error/player_error_overlay_controller.h"
#include "presentation/screens/player/screen_time.h"

#include <QSignalSpy>
#include <QtTest>

// QTest pairs a slot with its table by name, the table having the suffix _data, so the two must be
// renamed together. Enum values cross the tables as ints and are cast back in the slot.
class TestLivePlayerRules : public QObject {
    Q_OBJECT

private slots:
    // The rows set the order of sources: a channel id that is a non-zero number wins, then the
    // last path segment of the URL without its extension, and 0 when neither gives a number.
    void streamNumber_data()
    {
        QTest::addColumn<QString>("channelId");
        QTest::addColumn<QString>("url");
        QTest::addColumn<qint64>("number");
        QTest::newRow("segment with .ts") << QString() << "http://host/live/u/p/12345.ts" << qint64(12345);
        QTest::newRow("segment with .m3u8") << QString() << "http://host/live/u/p/77.m3u8" << qint64(77);
        QTest::newRow("bare segment") << QString() << "http://host/u/p/901" << qint64(901);
        // The query holds a slash itself. Cutting at the last slash before removing the query
        // would leave "b" and give 0 where 42 is expected.
        QTest::newRow("query ignored") << QString() << "http://host/u/p/42.ts?token=a/b" << qint64(42);
        QTest::newRow("not a number") << QString() << "http://host/live/news.ts" << qint64(0);
        // Nothing follows the last slash, so the result is 0; the 5 in the segment before it must
        // not be picked up.
        QTest::newRow("trailing slash") << QString() << "http://host/live/5/" << qint64(0);
        QTest::newRow("empty") << QString() << QString() << qint64(0);
        QTest::newRow("channel id first") << "314" << "http://host/u/p/12.ts" << qint64(314);
        // 0 is also the answer for "no number", so an id of "0" counts as none and the URL
        // decides.
        QTest::newRow("channel id 0 falls back") << "0" << "http://host/u/p/12.ts" << qint64(12);
        QTest::newRow("channel id no number") << "abc" << "http://host/u/p/12.ts" << qint64(12);
    }
    void streamNumber()
    {
        QFETCH(QString, channelId);
        QFETCH(QString, url);
        QFETCH(qint64, number);
        // A null string in the table stands for a missing id and becomes an empty optional; "0"
        // and "abc" are passed on as real ids.
        const std::optional<QString> id = channelId.isNull() ? std::nullopt : std::optional<QString>(channelId);
        QCOMPARE(LivePlayerScreenState::streamNumber(id, url), number);
    }

    // Each row carries the expected answer of both classifiers, so a message that belongs to one
    // is also held against the other. No row expects both to be true.
    void engineErrors_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("seek");
        QTest::addColumn<bool>("codec");
        // With this code the message text alone has to decide, so these rows test the wording and
        // not the code.
        const int unknown = int(PlayerErrorCode::Unknown);
        QTest::newRow("cannot seek") << "Cannot seek in this stream" << unknown << true << false;
        QTest::newRow("force-seekable") << "use --force-seekable" << unknown << true << false;
        // Mixed case must still be recognised as a seek error, unlike the decoder wording further
        // down, where case counts.
        QTest::newRow("seek unavailable") << "Seek is UNAVAILABLE" << unknown << true << false;
        QTest::newRow("demuxer") << "Demuxer does not support seeking" << unknown << true << false;
        QTest::newRow("not seekable") << "stream is not seekable" << unknown << true << false;
        // The message says nothing useful here, so the code alone must be enough to make it a
        // codec error.
        QTest::newRow("codec code") << "whatever" << int(PlayerErrorCode::CodecError) << false << true;
        QTest::newRow("format code") << "whatever" << int(PlayerErrorCode::UnsupportedFormat) << false << true;
        // Lower-case "no decoder" matches, while the same words capitalised in the next row do
        // not. Making this comparison ignore case would break that row.
        QTest::newRow("decoder, case kept") << "no decoder for stream" << unknown << false << true;
        QTest::newRow("Decoder capitalised") << "No Decoder found" << unknown << false << false;
        QTest::newRow("MediaCodec") << "MediaCodecVideoRenderer error" << unknown << false << true;
        QTest::newRow("OMX.") << "OMX.qcom failed" << unknown << false << true;
        QTest::newRow("3003") << "Source error (code: 3003)" << unknown << false << true;
        QTest::newRow("container") << "Unsupported container format" << unknown << false << true;
        QTest::newRow("network") << "Network connection lost before the end of the stream" << unknown << false << false;
        // A file no reader recognises is no decoder's failure, whatever its code says.
        QTest::newRow("unrecognized file format") << "unrecognized file format" << int(PlayerErrorCode::UnsupportedFormat)
                                                  << false << false;
    }

    // The error overlay's sentence for what the player reported.
    void errorSentences_data()
    {
        QTest::addColumn<QString>("technical");
        QTest::addColumn<QString>("sentence");
        // The viewer's sentence takes nothing over from the raw text: address, port and library
        // names stay out of it.
        QTest::newRow("refused") << "loading failed: ffmpeg/tcp: Connection to tcp://127.0.0.1:9 failed: Connection refused"
                                 << "The channel's server could not be reached. Check the network connection.";
        QTest::newRow("dropped") << "Network connection lost before the end of the stream"
                                 << "The connection to the channel was lost.";
        // The engine reports a stall and a drop in different words, and both must lead to the same
        // sentence.
        QTest::newRow("stalled") << "Network stream stalled (connection lost)" << "The connection to the channel was lost.";
        QTest::newRow("404") << "loading failed: ffmpeg: http: HTTP error 404 Not Found"
                             << "The provider does not offer this channel right now.";
        QTest::newRow("403") << "loading failed: ffmpeg: http: HTTP error 403 Forbidden"
                             << "The provider refused this channel. Check that the subscription is active.";
        QTest::newRow("not a stream") << "unrecognized file format" << "The channel sends something that is not a video stream.";
        // The text begins like the "something else" row below, which gets only the general
        // sentence. The part about the decoder is what has to decide here.
        QTest::newRow("codec") << "no audio or video data played: vd: Failed to initialize a decoder for codec 'hevc'"
                               << "This channel uses a video format that cannot be played here.";
        QTest::newRow("certificate") << "loading failed: ffmpeg/tls: certificate verify failed"
                                     << "The provider's security certificate was not accepted.";
        QTest::newRow("nothing said") << "" << "Unable to play this channel";
        // "loading failed" also starts the refused, 404 and 403 rows. Here no closer cause
        // follows, so the broad sentence about opening the stream applies.
        QTest::newRow("not opened") << "loading failed: stream: Failed to open http://127.0.0.1:9/live/4.ts"
                                    << "The channel's stream could not be opened. The provider may be having trouble; try again later.";
        QTest::newRow("something else") << "no audio or video data played" << "Unable to play this channel";
    }
    void errorSentences()
    {
        QFETCH(QString, technical);
        QFETCH(QString, sentence);
        QCOMPARE(LivePlayerScreenState::errorSentence(technical), sentence);
    }
    // The same causes in the words of what plays: a provider's video, a file; the engine's own
    // texts as it writes them.
    void errorSentencesOfEachSubject_data()
    {
        QTest::addColumn<QString>("technical");
        QTest::addColumn<int>("subject");
        QTest::addColumn<QString>("sentence");
        const int channel = int(PlayerErrorText::Subject::Channel);
        const int video = int(PlayerErrorText::Subject::Video);
        const int file = int(PlayerErrorText::Subject::File);
        // One technical text is tried with three subjects: the cause found must stay the same and
        // only the noun in the sentence changes.
        const QString noHost = QStringLiteral("loading failed: ffmpeg: tcp: Failed to resolve hostname nosuch.example: "
                                              "Name or service not known");
        const QString notVideo = QStringLiteral("unrecognized file format: cplayer: Failed to recognize file format.");
        QTest::newRow("no host, video") << noHost << video
                                        << "The video's server could not be found. Check the network connection.";
        QTest::newRow("no host, channel") << noHost << channel
                                          << "The channel's server could not be found. Check the network connection.";
        QTest::newRow("no host, file") << noHost << file
                                       << "The file's server could not be found. Check the network connection.";
        // Here the subject changes more than the noun: a file is itself named as unreadable, while
        // for a video the sentence speaks of what the provider sends.
        QTest::newRow("not a video, file") << notVideo << file << "This file is not a video the player can read.";
        QTest::newRow("not a video, video") << notVideo << video << "The provider sends something that is not a video.";
        // The engine's own line must be recognised without the leading "unrecognized file format"
        // that the two rows above carry.
        QTest::newRow("engine's line only") << "cplayer: Failed to recognize file format." << file
                                            << "This file is not a video the player can read.";
        QTest::newRow("lost, video") << "Network connection lost before the end of the stream" << video
                                     << "The connection to the video was lost.";
        QTest::newRow("404, video") << "loading failed: ffmpeg: http: HTTP error 404 Not Found" << video
                                    << "The provider does not offer this video right now.";
        // The same 404 as in the row above, but a file has no provider to offer it, so the
        // sentence speaks of a moved or deleted file.
        QTest::newRow("404, file") << "loading failed: ffmpeg: http: HTTP error 404 Not Found" << file
                                   << "The file is not there any more. It may have been moved or deleted.";
        QTest::newRow("403, video") << "loading failed: ffmpeg: http: HTTP error 403 Forbidden" << video
                                    << "The provider refused this video. Check that the subscription is active.";
        // Port 40312 begins with the digits 403, so a plain search for that number would report a
        // refused subscription. The row must end in the sentence about opening the video.
        QTest::newRow("a port is no status")
            << "loading failed: stream: Failed to open http://127.0.0.1:40312/movie/***/***/7.mp4" << video
            << "The video could not be opened. The provider may be having trouble; try again later.";
        // For a file the sentence drops both the provider and the advice to try again later that
        // the video row above has.
        QTest::newRow("opened nothing, file") << "loading failed: stream: Failed to open /media/films/a.mkv." << file
                                              << "The file could not be opened.";
        // The text says both "Cannot open" and "Permission denied"; the more exact cause must win
        // over the general sentence about opening.
        QTest::newRow("permission, file") << "loading failed: file: Cannot open file '/a.mkv': Permission denied" << file
                                          << "The file cannot be read: permission denied.";
        QTest::newRow("codec, file") << "no audio or video data played: vd: Failed to initialize a decoder for codec 'av2'"
                                     << file << "This file uses a video format that cannot be played here.";
        // Video and file share this last resort, while the channel table above expects "Unable to
        // play this channel" for the same empty text.
        QTest::newRow("nothing said, video") << "" << video << "Unable to play this content";
        QTest::newRow("nothing known, file") << "no audio or video data played" << file << "Unable to play this content";
    }
    void errorSentencesOfEachSubject()
    {
        QFETCH(QString, technical);
        QFETCH(int, subject);
        QFETCH(QString, sentence);
        QCOMPARE(PlayerErrorText::sentence(technical, PlayerErrorText::Subject(subject)), sentence);
    }

    // Both classifiers get the same message. The seek check sees the text alone, while the codec
    // check gets the code with it.
    void engineErrors()
    {
        QFETCH(QString, message);
        QFETCH(int, code);
        QFETCH(bool, seek);
        QFETCH(bool, codec);
        QCOMPARE(LivePlayerScreenState::isSeekError(message), seek);
        QCOMPARE(LivePlayerScreenState::isCodecError(PlayerError{PlayerErrorCode(code), message}), codec);
    }

    void preferredAudioTrack_data()
    {
        QTest::addColumn<QStringList>("languages"); // "-" for a track without one
        QTest::addColumn<QString>("preference");
        QTest::addColumn<int>("chosen"); // -1: none
        // The two sides may use different code lengths: "en" on the track must satisfy a
        // preference of "eng", so comparing the raw strings is not enough.
        QTest::newRow("three letters, two letters") << QStringList{"fr", "en"} << "eng" << 1;
        QTest::newRow("name") << QStringList{"ger", "fre"} << "French" << 1;
        // ISO 639-2 has two codes for French, "fra" and the bibliographic "fre"; a track with one
        // must be found by the other.
        QTest::newRow("bibliographic code") << QStringList{"deu", "fra"} << "fre" << 1;
        // The region does not count: "en-US" satisfies "en".
        QTest::newRow("region") << QStringList{"en-US"} << "en" << 0;
        // Both tracks are English, so the order of the tracks decides and index 0 wins.
        QTest::newRow("first match") << QStringList{"eng", "en"} << "english" << 0;
        // A track without a language is passed over but still takes up its place, so the English
        // one is found at index 1.
        QTest::newRow("no language matches nothing") << QStringList{"-", "en"} << "eng" << 1;
        QTest::newRow("only no language") << QStringList{"-"} << "eng" << -1;
        // "und" is the standard code for an undetermined language. Even though both sides are
        // equal, it must not select a track.
        QTest::newRow("undetermined") << QStringList{"und"} << "und" << -1;
        // "ben" contains "en", so a substring comparison would pick the English track for someone
        // who asked for another language.
        QTest::newRow("containing is no match") << QStringList{"en"} << "ben" << -1;
        QTest::newRow("no preference") << QStringList{"en"} << "" << -1;
    }
    void preferredAudioTrack()
    {
        QFETCH(QStringList, languages);
        QFETCH(QString, preference);
        QFETCH(int, chosen);
        TrackAvailability tracks;
        for (int i = 0; i < languages.size(); ++i) {
            AudioTrackData track;
            // Ids start at 1 and indexes at 0, so a choice that returned the id in place of the
            // index would be off by one and fail.
            track.id = QString::number(i + 1);
            track.index = i;
            if (languages.at(i) != QLatin1String("-"))
                track.language = languages.at(i);
            tracks.audioTracks << track;
        }
        const std::optional<qint64> index = LivePlayerScreenState::preferredAudioTrack(tracks, preference);
        // An empty optional is folded into -1 so that "none" fits the int column.
        QCOMPARE(index.has_value() ? int(*index) : -1, chosen);
    }

    // handleKeyFor takes the key, whether it is a release, whether it is a repeat, and the focused
    // button. True means the key was used, false that it passes on.
    void errorOverlayKeys()
    {
        LivePlayerScreenState::Dependencies deps;
        // This time source moves only when advanced, and nothing here advances it, so no timer on
        // it falls due between the key checks.
        deps.time = std::make_shared<ManualScreenTime>();
        LivePlayerScreenState screen(deps);
        PlayerErrorOverlayController &overlay = *screen.errorOverlay();
        using E = PlayerErrorOverlayController;
        QCOMPARE(overlay.title(), QStringLiteral("Playback Error"));
        QCOMPARE(overlay.buttonLabels(), (QStringList{"Try Again", "Diagnose", "Go Back"}));
        QCOMPARE(overlay.accentColor(), screen.accentColor());
        // Right and Left move between the buttons; at the ends they pass on.
        QVERIFY(overlay.handleKeyFor(Qt::Key_Right, false, false, E::Retry));
        QVERIFY(overlay.handleKeyFor(Qt::Key_Right, false, false, E::Diagnose));
        QVERIFY(!overlay.handleKeyFor(Qt::Key_Right, false, false, E::GoBack));
        QVERIFY(overlay.handleKeyFor(Qt::Key_Left, false, false, E::GoBack));
        QVERIFY(overlay.handleKeyFor(Qt::Key_Left, false, false, E::Diagnose));
        QVERIFY(!overlay.handleKeyFor(Qt::Key_Left, false, false, E::Retry));
        // Select runs the focused one (the screen's diagnosis here); without one it passes on.
        QSignalSpy diagnosis(&screen, &LivePlayerScreenState::diagnosisRequested);
        for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Select), int(Qt::Key_Space)})
            QVERIFY(overlay.handleKeyFor(key, false, false, E::Diagnose));
        // Four keys were pressed, so exactly four requests must have come; a key handled twice
        // would show here as well.
        QCOMPARE(diagnosis.size(), 4);
        // -1 stands for no focused button, and Return then has nothing to run.
        QVERIFY(!overlay.handleKeyFor(Qt::Key_Return, false, false, -1));
        // Releases, repeats and other keys pass on.
        QVERIFY(!overlay.handleKeyFor(Qt::Key_Right, true, false, E::Retry));
        QVERIFY(!overlay.handleKeyFor(Qt::Key_Right, false, true, E::Retry));
        QVERIFY(!overlay.handleKeyFor(Qt::Key_Up, false, false, E::Retry));
        QVERIFY(!overlay.handleKeyFor(Qt::Key_Escape, false, false, E::Retry));
        // The outer binding takes Escape and Back, press and release.
        QVERIFY(screen.handleOuterKey(Qt::Key_Back, true, false));
        // Other keys pass the outer binding by, so Left stays free for whatever handles it next.
        QVERIFY(!screen.handleOuterKey(Qt::Key_Left, false, false));
    }

    // The handlers note the clock at the moment they run, so the list checks both the firing order
    // and that each one sees its own deadline, not the end of the advance.
    void manualTimeFiresInDeadlineOrder()
    {
        ManualScreenTime time;
        auto a = time.createTimer();
        auto b = time.createTimer();
        auto repeating = time.createTimer();
        QStringList fired;
        connect(a.get(), &ScreenTimer::timeout, this, [&] { fired << QStringLiteral("a@%1").arg(time.monotonicMs()); });
        connect(b.get(), &ScreenTimer::timeout, this, [&] {
            fired << QStringLiteral("b@%1").arg(time.monotonicMs());
            // Started while time moves: fires within the same advance when it falls due.
            a->start(std::chrono::milliseconds(100));
        });
        connect(repeating.get(), &ScreenTimer::timeout, this, [&] { fired << QStringLiteral("r@%1").arg(time.monotonicMs()); });
        // Counted from 0, b is due at 200, the repeating timer at 250 and 500, and a at 300. When
        // b fires at 200 it restarts a with 100 ms, which again gives 300. The restart must
        // replace the first deadline, so a appears once and not twice.
        a->start(std::chrono::milliseconds(300));
        b->start(std::chrono::milliseconds(200));
        repeating->start(std::chrono::milliseconds(250), true);
        // One millisecond short of the first deadline, where nothing may have fired yet.
        time.advanceMs(199);
        QVERIFY(fired.isEmpty());
        // 199 + 401 = 600, which lies past the second repeat at 500 and before the third at 750.
        time.advanceMs(401);
        QCOMPARE(fired, (QStringList{"b@200", "r@250", "a@300", "r@500"}));
        QVERIFY(!a->isActive());
        QVERIFY(repeating->isActive());
        // The two single-shot timers have run out, so only the repeating one still counts as
        // active.
        QCOMPARE(time.activeTimers(), 1);
        repeating->stop();
        // This moves the clock to 1600, past the next repeat at 750, so an unchanged count of 4
        // shows that stop() cancelled it.
        time.advanceMs(1000);
        QCOMPARE(fired.size(), 4);
    }
};

QM_TEST_CLASS(TestLivePlayerRules)
#include "tst_live_player_rules.moc"
