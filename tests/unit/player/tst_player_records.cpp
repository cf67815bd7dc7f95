/*
 * Checks the player's small value types and pure helpers without opening any media. Error texts go
 * in and codes come out; lists of mpv tracks go through buildTrackList into zero-based records,
 * and updateSelection then works on such a list. Language names, screen states and the engine
 * factory are checked by plain comparison. The slots share no state, so they can run in any order
 * or alone; only the classification pair belongs together, one filling the table the other reads.
 */
#include "core/services/player/adapters/mpv_player_adapter.h"
#include "core/services/player/language_codes.h"
#include "core/services/player/player_error.h"
#include "core/services/player/player_factory.h"
#include "core/services/player/player_state.h"
#include "core/services/player/track_service.h"
#include "multi_test.h"

#include <QtTest>

// A test table stores its cells by metatype, and this makes the enum usable as a column type. The
// macro specialises a Qt template, so it has to stay at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(PlayerErrorCode)

namespace {

// Title and language default to no value, which is not the same as an empty string: the records
// compare them as optionals.
MpvTrack track(const QString &id, std::optional<QString> title = {}, std::optional<QString> lang = {})
{
    return MpvTrack{id, std::move(title), std::move(lang)};
}

// Puts the two entries that stand for a mode rather than a real track in front of the list. The
// second prepend lands first, so a list holding "1" becomes "auto", "no", "1". The builder has to
// skip both for the real track to get index 0.
QList<MpvTrack> withPseudo(QList<MpvTrack> tracks)
{
    tracks.prepend(track(QStringLiteral("no")));
    tracks.prepend(track(QStringLiteral("auto")));
    return tracks;
}

} // namespace

class TestPlayerRecords : public QObject {
    Q_OBJECT

private slots:
    // Rows whose text fits two codes fix the order in which the rules are tried; changing that
    // order in fromMessage breaks them even when each rule still works alone.
    void classification_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<PlayerErrorCode>("code");
        QTest::newRow("empty") << QString() << PlayerErrorCode::Unknown;
        QTest::newRow("network") << "Network is down" << PlayerErrorCode::NetworkError;
        QTest::newRow("connection") << "tcp: Connection refused" << PlayerErrorCode::NetworkError;
        // The network rule wins although the text also names a format, and the upper-case word
        // shows that matching ignores case.
        QTest::newRow("timeout beats format") << "TIMEOUT reading format" << PlayerErrorCode::NetworkError;
        QTest::newRow("404") << "HTTP error 404" << PlayerErrorCode::InvalidSource;
        // "not found" is tried before "certificate": alone, the latter gives SslError, as a later
        // row shows.
        QTest::newRow("certificate and not found") << "certificate not found" << PlayerErrorCode::InvalidSource;
        // Contains "codec" too, but "unsupported" decides first, so the result is
        // UnsupportedFormat and not CodecError.
        QTest::newRow("unsupported beats codec") << "Unsupported codec" << PlayerErrorCode::UnsupportedFormat;
        QTest::newRow("decoder init failed") << "decoder init failed" << PlayerErrorCode::CodecError;
        QTest::newRow("omx") << "OMX.google.h264 broke" << PlayerErrorCode::CodecError;
        QTest::newRow("ssl only") << "SSL handshake" << PlayerErrorCode::SslError;
        QTest::newRow("certificate") << "The certificate is NOT trusted" << PlayerErrorCode::SslError;
        QTest::newRow("drm") << "DRM license" << PlayerErrorCode::DrmError;
        QTest::newRow("protected") << "content is protected" << PlayerErrorCode::DrmError;
        QTest::newRow("stalled") << "Network stream stalled (connection lost)" << PlayerErrorCode::NetworkError;
        QTest::newRow("ended early") << "Network connection lost before the end of the stream"
                                     << PlayerErrorCode::NetworkError;
        // A text that fits no rule ends in the same code as an empty one.
        QTest::newRow("plain") << "loading failed" << PlayerErrorCode::Unknown;
    }

    void classification()
    {
        QFETCH(QString, message);
        QFETCH(PlayerErrorCode, code);
        const PlayerError error = PlayerError::fromMessage(message);
        QCOMPARE(error.code, code);
        QCOMPARE(error.message, message); // kept as received, letter case included
    }

    void textForms()
    {
        const PlayerError error = PlayerError::fromMessage(QStringLiteral("Connection Reset"));
        // The code is printed with a lower-case first letter and the message exactly as it came
        // in.
        QCOMPARE(error.toString(), QStringLiteral("PlayerError(PlayerErrorCode.networkError): Connection Reset"));
        QCOMPARE(PlayerError::codeName(PlayerErrorCode::UnsupportedFormat),
                 QStringLiteral("PlayerErrorCode.unsupportedFormat"));
        QCOMPARE(playerPlaybackStateName(PlayerPlaybackState::Completed), QStringLiteral("completed"));
        // The numeric values are pinned along with the names, so inserting or reordering states up
        // to Completed fails here.
        QCOMPARE(int(PlayerPlaybackState::Loading), 1);
        QCOMPARE(int(PlayerPlaybackState::Completed), 6);
    }

    void transientErrors()
    {
        // The odd letter case is deliberate input: the test for a passing error must not depend on
        // how the text is capitalised.
        QVERIFY(MpvPlayerAdapter::isTransientError(QStringLiteral("Invalid PTS and DtS values")));
        QVERIFY(MpvPlayerAdapter::isTransientError(QStringLiteral("Error decoding VIDEO frame")));
        QVERIFY(MpvPlayerAdapter::isTransientError(QStringLiteral("ffurl_read returned -5")));
        // One of the words is not enough. "Invalid PTS and DtS values" counts as transient, while
        // a text with only "pts" has to be treated as a real error.
        QVERIFY(!MpvPlayerAdapter::isTransientError(QStringLiteral("pts only")));
        QVERIFY(!MpvPlayerAdapter::isTransientError(QStringLiteral("Connection refused")));
    }

    void onlyPseudoTracksGiveEmptyLists()
    {
        // The list arguments and the selected identifiers share one order: audio, subtitle, video.
        // Neither "auto" nor "no" names a record, so no index is selected.
        const auto list = MpvPlayerAdapter::buildTrackList(withPseudo({}), withPseudo({}), withPseudo({}),
                                                           QStringLiteral("auto"), QStringLiteral("no"),
                                                           QStringLiteral("auto"));
        QCOMPARE(list, UnifiedTrackList{});
        // Identifier "1" is in none of the lists, so every selection stays without a value.
        // Nothing has changed, and the result is therefore empty.
        QVERIFY(!MpvPlayerAdapter::updateSelection(list, "1", "1", "1"));
    }

    void buildsIndexedRecords()
    {
        // Identifiers are texts that start at "1" here, while indexes count records from 0.
        // Selecting audio "2" therefore gives index 1, video "1" gives index 0, and subtitle "no"
        // gives no index.
        const auto list = MpvPlayerAdapter::buildTrackList(
            withPseudo({track("1", QStringLiteral("Main"), QStringLiteral("eng")), track("2", {}, QStringLiteral("fre"))}),
            withPseudo({track("1", {}, QStringLiteral("eng"))}), withPseudo({track("1")}), "2", "no", "1");
        QCOMPARE(list.audioTracks.size(), 2);
        QCOMPARE(list.audioTracks.at(0), (UnifiedAudioTrack{0, "1", QStringLiteral("Main"), QStringLiteral("eng")}));
        QCOMPARE(list.audioTracks.at(1).index, 1);
        QCOMPARE(list.selectedAudioIndex, std::optional<qint64>(1));
        QCOMPARE(list.selectedSubtitleIndex, std::nullopt);
        QCOMPARE(list.selectedVideoIndex, std::optional<qint64>(0));
        QCOMPARE(list.subtitleTracks.at(0).language, std::optional<QString>(QStringLiteral("eng")));
    }

    void duplicateIdentifiers()
    {
        // A rebuilt list marks the later record, a selection change the earlier one.
        const auto audio = withPseudo({track("3"), track("3")});
        // Both records answer to "3". Building ends on the later one, index 1.
        const auto list = MpvPlayerAdapter::buildTrackList(audio, withPseudo({}), withPseudo({}), "3", "no", "auto");
        QCOMPARE(list.selectedAudioIndex, std::optional<qint64>(1));
        // The identifiers are the same as in the build, yet this counts as a change: the lookup
        // finds index 0 first, and that differs from the stored 1.
        const auto updated = MpvPlayerAdapter::updateSelection(list, "3", "no", "auto");
        QVERIFY(updated);
        QCOMPARE(updated->selectedAudioIndex, std::optional<qint64>(0));
    }

    void selectionChanges()
    {
        const auto list = MpvPlayerAdapter::buildTrackList(withPseudo({track("1"), track("2")}),
                                                           withPseudo({track("1"), track("2")}),
                                                           withPseudo({track("1")}), "1", "1", "1");
        QCOMPARE(list.selectedSubtitleIndex, std::optional<qint64>(0));
        // Empty means "nothing to publish". A caller has to test the result before using it, since
        // this is the normal answer when a selection is repeated.
        QVERIFY(!MpvPlayerAdapter::updateSelection(list, "1", "1", "1")); // unchanged
        // Audio moves from index 0 to 1 and the subtitle goes from index 0 to none, while the
        // video stays. One differing selection is enough to get a list back.
        const auto off = MpvPlayerAdapter::updateSelection(list, "2", "no", "1");
        QVERIFY(off);
        QCOMPARE(off->selectedAudioIndex, std::optional<qint64>(1));
        QCOMPARE(off->selectedSubtitleIndex, std::nullopt);
        // A selection change carries the track records over untouched.
        QCOMPARE(off->audioTracks, list.audioTracks);
        // Identifiers without a record clear the selection instead of keeping the old index. That
        // is a change too, as audio and subtitle were both at index 0.
        const auto unknown = MpvPlayerAdapter::updateSelection(list, "9", "7", "1");
        QCOMPARE(unknown->selectedAudioIndex, std::nullopt);
        QCOMPARE(unknown->selectedSubtitleIndex, std::nullopt);
    }

    void trackAvailability()
    {
        QCOMPARE(TrackAvailability::fromTrackList(UnifiedTrackList{}), TrackAvailability{});
        UnifiedTrackList list;
        // A lone video track is no choice for the user, so hasVideoTracks needs at least two.
        // Audio already counts with one track.
        list.videoTracks = {UnifiedVideoTrack{0, "1"}};
        list.audioTracks = {UnifiedAudioTrack{0, "1", QStringLiteral("T"), QStringLiteral("eng")}};
        list.selectedAudioIndex = 0;
        list.selectedSubtitleIndex = std::nullopt;
        list.selectedVideoIndex = 0;
        auto availability = TrackAvailability::fromTrackList(list);
        QVERIFY(!availability.hasVideoTracks());
        QVERIFY(availability.hasAudioTracks());
        QVERIFY(!availability.hasSubtitleTracks());
        // The two records order their fields differently: the source holds index, identifier,
        // title, language, the result identifier, index, language, title. Distinct values "T" and
        // "eng" would expose a swap.
        QCOMPARE(availability.audioTracks.at(0), (AudioTrackData{"1", 0, QStringLiteral("eng"), QStringLiteral("T")}));
        // The selected index is passed on even while hasVideoTracks says no.
        QCOMPARE(availability.selectedVideoIndex, std::optional<qint64>(0));
        list.videoTracks.append(UnifiedVideoTrack{1, "2"});
        QVERIFY(TrackAvailability::fromTrackList(list).hasVideoTracks());
    }

    void languageCodes()
    {
        QCOMPARE(LanguageCodes::displayName(QStringLiteral("eng")), QStringLiteral("English"));
        QCOMPARE(LanguageCodes::displayName(QStringLiteral("FRE")), QStringLiteral("French"));
        // A code without a known name is shown in upper case, while "und" has a text of its own.
        QCOMPARE(LanguageCodes::displayName(QStringLiteral("xyz")), QStringLiteral("XYZ"));
        QCOMPARE(LanguageCodes::displayName(QStringLiteral("und")), QStringLiteral("Unknown"));
        QCOMPARE(LanguageCodes::normalize(QStringLiteral("ger")), QStringLiteral("de"));
        // Names are accepted as well as codes, after trimming and without regard to case.
        QCOMPARE(LanguageCodes::normalize(QStringLiteral(" German ")), QStringLiteral("de"));
        // The region is cut off at an underscore here and at a hyphen in the next line, so both
        // spellings reduce to the plain language.
        QCOMPARE(LanguageCodes::normalize(QStringLiteral("pt_BR")), QStringLiteral("pt"));
        QCOMPARE(LanguageCodes::normalize(QStringLiteral("en-US")), QStringLiteral("en"));
        QCOMPARE(LanguageCodes::normalize(QStringLiteral("tlh")), QStringLiteral("tlh"));
        QVERIFY(LanguageCodes::sameLanguage(QStringLiteral("fre"), QStringLiteral("French")));
        QVERIFY(LanguageCodes::sameLanguage(QStringLiteral("ENG"), QStringLiteral("en")));
        // Substrings never match: "en" is not "eng"'s neighbour "ben" (Bengali).
        QVERIFY(!LanguageCodes::sameLanguage(QStringLiteral("en"), QStringLiteral("ben")));
        // Two unknown languages are not the same language, even when their texts are equal.
        // Without this rule, any two untagged tracks would match.
        QVERIFY(!LanguageCodes::sameLanguage(QString(), QString()));
        QVERIFY(!LanguageCodes::sameLanguage(QStringLiteral("und"), QStringLiteral("und")));
    }

    void screenStates()
    {
        // Names and states are paired by position, so an entry added to one list needs its partner
        // at the same place in the other.
        const QStringList names{"idle", "initializing", "openingMedia", "buffering", "playing",
                                "paused", "completed", "error", "disposed"};
        const QList<PlayerScreenState> states{
            PlayerScreenState::idle(), PlayerScreenState::initializing(), PlayerScreenState::openingMedia(),
            PlayerScreenState::buffering(), PlayerScreenState::playing(), PlayerScreenState::paused(),
            PlayerScreenState::completed(), PlayerScreenState::error("x", true), PlayerScreenState::disposed()};
        for (int i = 0; i < states.size(); ++i)
            QCOMPARE(states.at(i).debugName(), names.at(i));

        // Declared before the machine because the callback writes to it by reference.
        QList<QString> seen;
        PlayerStateMachine machine(QStringLiteral("Session-Test"),
                                   [&](const PlayerScreenState &s) { seen << s.debugName() + ":" + s.message; });
        machine.transition(PlayerScreenState::error("first", true));
        // Same kind as the state before but another message: the callback still has to run, or the
        // second error would never be shown.
        machine.transition(PlayerScreenState::error("second", false));
        machine.transition(PlayerScreenState::playing());
        // Exactly three entries: the state the machine starts in is not reported.
        QCOMPARE(seen, (QList<QString>{"error:first", "error:second", "playing:"}));
        QCOMPARE(machine.state().kind, PlayerScreenState::Kind::Playing);
    }

    void factoryTexts()
    {
        QCOMPARE(PlayerFactory::getAvailableEngines(), QList<PlayerEngine>{PlayerEngine::Mpv});
        // Validation replaces an engine that cannot be used with one that can, whereas create()
        // below throws for the same value.
        QCOMPARE(PlayerFactory::validateForStream(PlayerEngine::NativeAndroid), PlayerEngine::Mpv);
        QCOMPARE(playerEngineName(PlayerEngine::NativeAndroid), QStringLiteral("nativeAndroid"));
        QCOMPARE(playerEngineFromName(QStringLiteral("mpv")), std::optional<PlayerEngine>(PlayerEngine::Mpv));
        QCOMPARE(playerEngineFromName(QStringLiteral("vlc")), std::nullopt);
        QVERIFY(!PlatformPlayerUtils::supportsGestureControls());
        try {
            PlayerFactory::create(PlayerEngine::NativeAndroid, UnifiedPlayerConfiguration{});
            QFAIL("no exception");
        } catch (const UnsupportedPlayerException &e) {
            // The platform name is part of the expected text, so this comparison holds on Linux
            // only.
            QCOMPARE(e.toString(),
                     QStringLiteral("UnsupportedPlayerException: Native Android is not available on linux"));
        }
        // The size follows from 1,536,000 bytes for each second: 60 times that is 92,160,000.
        QCOMPARE(UnifiedPlayerConfiguration::fromBufferSeconds(60).bufferBytes, qint64(92160000));
    }
};

// The moc output is included after the class because a Q_OBJECT class defined in a source file
// needs its generated code in the same unit.
QM_TEST_CLASS(TestPlayerRecords)
#include "tst_player_records.moc"
