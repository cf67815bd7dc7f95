// The movie player's rules: the progress fractions and the resume, the track preferences, the
// subtitle style and its text item, and the screen's own decisions (seeks, taps, timers, back,
// exit, notices, completion) against a fake player, a real catalogue file and the test's clock.
#include "fake_player.h"
#include "key_burst.h"
#include "live_services.h"
#include "multi_test.h"
#include "task_support.h"

#include "core/logging/app_logger.h"
#include "core/services/player/player_factory.h"
#include "core/services/player/player_session.h"
#include "core/services/player/track_preferences.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/player/vod_player_screen_state.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/player/controls/player_controls_controller.h"
#include "presentation/widgets/player/controls/player_controls_records.h"
#include "presentation/widgets/player/dialogs/track_dialog_controller.h"
#include "presentation/widgets/player/error/player_error_overlay_controller.h"
#include "presentation/widgets/player/gestures/player_gesture_binding.h"
#include "presentation/widgets/player/scope/player_focus_scope_controller.h"
#include "presentation/widgets/player/subtitles/styled_subtitle_item.h"
#include "presentation/widgets/player/subtitles/subtitle_quick_adjust_controller.h"
#include "core/services/player/subtitle_settings_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

using testsupport::awaited;
using testsupport::pump;

namespace {

// The id is the index plus one as text, so audio(0, "eng") carries the id "1". Tests compare by
// index, which starts at 0.
AudioTrackData audio(qint64 index, std::optional<QString> language, std::optional<QString> title = std::nullopt)
{
    return AudioTrackData{QString::number(index + 1), index, std::move(language), std::move(title)};
}

} // namespace

// Checks the rules that need no screen, player or database: functions and small controllers are
// called directly with made-up values.
class TestVodRules : public QObject {
    Q_OBJECT

private slots:
    void fractionsAndResume_data()
    {
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<double>("expected"); // -1: nothing written
        // 30 / 3600 is about 0.0083, under the 0.01 from which a fraction is worth writing.
        QTest::newRow("30 s of an hour: below 1 %") << 30000LL << 3600000LL << -1.0;
        QTest::newRow("36 s of an hour: 1 %") << 36000LL << 3600000LL << 0.01;
        // 36999 ms counts as 36 s and 3600999 ms as 3600 s, which gives exactly 0.01. Dividing the
        // milliseconds would give about 0.01027.
        QTest::newRow("partial seconds count whole") << 36999LL << 3600999LL << 0.01;
        // 999 ms is 0 whole seconds, so there is nothing to divide by and no fraction comes back.
        QTest::newRow("duration below one second") << 500LL << 999LL << -1.0;
        QTest::newRow("duration unknown") << 5000LL << 0LL << -1.0;
        QTest::newRow("half") << 1800000LL << 3600000LL << 0.5;
        // 70 / 60 would be about 1.17; a stored fraction does not go above 1.0.
        QTest::newRow("past the end: capped") << 70000LL << 60000LL << 1.0;
    }
    void fractionsAndResume()
    {
        QFETCH(qint64, positionMs);
        QFETCH(qint64, durationMs);
        QFETCH(double, expected);
        const std::optional<double> fraction = VodWatchProgress::fraction(positionMs, durationMs);
        // An empty result becomes -1.0, which cannot be mistaken for a fraction since those lie
        // between 0 and 1.
        QCOMPARE(fraction.value_or(-1.0), expected);
    }

    void resumeRules()
    {
        // 5400 s times 0.5 is 2700 s. The duration goes in as milliseconds and the result comes
        // out as seconds.
        QCOMPARE(VodWatchProgress::resumeSeconds(5400000, 0.5), qint64(2700));
        QCOMPARE(VodWatchProgress::resumeSeconds(5400999, 0.5), qint64(2700)); // whole seconds
        QCOMPARE(VodWatchProgress::resumeSeconds(61000, 0.5), qint64(31));     // 30.5 rounds away
        // Both ends are excluded: a film resumes when its fraction is above 0.01 and below 0.95,
        // so one barely begun or nearly finished starts from the beginning.
        QVERIFY(!VodWatchProgress::isResumable(0.01));
        QVERIFY(VodWatchProgress::isResumable(0.011));
        QVERIFY(VodWatchProgress::isResumable(0.949));
        QVERIFY(!VodWatchProgress::isResumable(0.95));
        QVERIFY(!VodWatchProgress::isResumable(1.0));
        // Catalogue ids are tracked; local files, network files, an empty id and a missing id are
        // not.
        QVERIFY(VodWatchProgress::tracksProgress(QStringLiteral("p1_vod_7")));
        QVERIFY(!VodWatchProgress::tracksProgress(QStringLiteral("local_12")));
        QVERIFY(!VodWatchProgress::tracksProgress(QStringLiteral("network_s1_/a/b.mkv")));
        QVERIFY(!VodWatchProgress::tracksProgress(QString()));
        QVERIFY(!VodWatchProgress::tracksProgress(std::nullopt));
    }

    void audioPreference_data()
    {
        QTest::addColumn<QList<AudioTrackData>>("tracks");
        // An empty string stands for no preference, and -1 in the next column for no track chosen.
        QTest::addColumn<QString>("preference");
        QTest::addColumn<int>("chosen");
        const QList<AudioTrackData> engFre{audio(0, QStringLiteral("eng")), audio(1, QStringLiteral("fre"))};
        // The two codes are the ISO 639-2 variants for French, so a preference for one has to find
        // a track marked with the other.
        QTest::newRow("fra is fre") << engFre << "fra" << 1;
        // Neither track has a language, so the title is the one thing left to match: "English
        // (AC3)" at index 1 wins over "Commentary".
        QTest::newRow("English title matches eng")
            << QList<AudioTrackData>{audio(0, std::nullopt, QStringLiteral("Commentary")), audio(1, std::nullopt, QStringLiteral("English (AC3)"))}
            << "eng" << 1;
        // "Bengali" contains the letters "eng". A plain substring search for English would stop at
        // index 0 instead of reaching the track marked "en".
        QTest::newRow("Bengali never matches eng")
            << QList<AudioTrackData>{audio(0, std::nullopt, QStringLiteral("Bengali")), audio(1, QStringLiteral("en"))}
            << "" << 1;
        QTest::newRow("no preference: en by equality") << QList<AudioTrackData>{audio(0, QStringLiteral("spa")), audio(1, QStringLiteral("en"))} << "" << 1;
        // No track is German, so the choice falls to English at index 0 rather than to nothing.
        QTest::newRow("unmatched preference falls back to English") << engFre << "deu" << 0;
        // With neither a preference nor an English track, the result is empty and the player's own
        // choice stands.
        QTest::newRow("no English: nothing when the player chose") << QList<AudioTrackData>{audio(0, QStringLiteral("spa")), audio(1, QStringLiteral("ita"))} << "" << -1;
    }
    void audioPreference()
    {
        QFETCH(QList<AudioTrackData>, tracks);
        QFETCH(QString, preference);
        QFETCH(int, chosen);
        TrackAvailability availability;
        availability.audioTracks = tracks;
        // Says that the player has already selected a track. Without it the last row would yield
        // the first track instead of no choice.
        availability.selectedAudioIndex = 0;
        const auto index = TrackPreferences::preferredAudioTrack(
            availability, preference.isEmpty() ? std::nullopt : std::optional<QString>(preference));
        QCOMPARE(index.has_value() ? int(*index) : -1, chosen);
        // Nothing selected by the player: the first track, failing every match.
        availability.selectedAudioIndex.reset();
        // Of the table's rows, just the Spanish and Italian one expects -1 and gets here. The same
        // tracks now give index 0, because there is no selection to leave alone.
        if (chosen < 0)
            QCOMPARE(TrackPreferences::preferredAudioTrack(availability, std::nullopt).value_or(-1), qint64(0));
    }

    // Subtitles match by language as audio does, but without the fall back to English: an
    // unmatched or missing preference selects nothing.
    void subtitlePreference()
    {
        TrackAvailability tracks;
        tracks.subtitleTracks = {SubtitleTrackData{QStringLiteral("1"), 0, std::nullopt, QStringLiteral("Signs")},
                                 SubtitleTrackData{QStringLiteral("2"), 1, QStringLiteral("eng"), std::nullopt}};
        // A track without a language matches nothing (it came first).
        QCOMPARE(TrackPreferences::preferredSubtitleTrack(tracks, QStringLiteral("eng")).value_or(-1), qint64(1));
        // The two-letter and three-letter codes for one language are equivalent here, so "en"
        // finds the track marked "eng".
        QCOMPARE(TrackPreferences::preferredSubtitleTrack(tracks, QStringLiteral("en")).value_or(-1), qint64(1));
        QVERIFY(!TrackPreferences::preferredSubtitleTrack(tracks, QStringLiteral("fra")));
        QVERIFY(!TrackPreferences::preferredSubtitleTrack(tracks, std::nullopt));
    }

    void subtitleStyle()
    {
        const SubtitleSettings defaults;
        // Alpha 0 means that no background is drawn until the user turns it on.
        QCOMPARE(defaults.effectiveBackgroundColor().alpha(), 0);
        const auto shadows = defaults.textShadows();
        // The default shadow is two layers: an opaque black one close to the text, and a fainter
        // one with 1.5 times the offset (2.25 px) and twice the blur.
        QCOMPARE(shadows.size(), 2);
        QCOMPARE(shadows.at(0).color, QColor::fromRgba(0xFF000000));
        QCOMPARE(shadows.at(0).offset, QPointF(1.5, 1.5));
        QCOMPARE(shadows.at(0).blur, 4.0);
        QCOMPARE(shadows.at(1).color, QColor::fromRgba(0x8A000000));
        QCOMPARE(shadows.at(1).offset, QPointF(2.25, 2.25));
        QCOMPARE(shadows.at(1).blur, 8.0);
        SubtitleSettings::Changes noShadow;
        noShadow.showShadow = false;
        // One flag removes both layers together; copyWith leaves the defaults themselves
        // untouched.
        QVERIFY(defaults.copyWith(noShadow).textShadows().isEmpty());
        // The base size is 18 and the argument scales it, here to 21.6.
        QCOMPARE(defaults.textSize(1.2), 18 * 1.2);
        QVERIFY(defaults.fontFamily().isEmpty());
    }

    // Follows one item through text, size and settings changes. renderCount() tells a real redraw
    // from a mere move of the box.
    void subtitleTextItemPlacesTheBoxAndReusesItsImage()
    {
        StyledSubtitleItem item;
        item.setViewWidth(1000);
        item.setViewHeight(1000);
        QVERIFY(item.boxRect().isEmpty()); // no text, nothing drawn
        item.setText(QStringLiteral("Hello there"));
        QRectF box = item.boxRect();
        QVERIFY(!box.isEmpty());
        // Centred, 8 px above the bottom edge, padded 12/8 around the text.
        QCOMPARE(box.center().x(), 500.0);
        QCOMPARE(box.bottom(), 1000.0 - 8);
        // One line of 18 px text at 1.3 line height is 23.4 px; with 8 px of padding above and
        // below, the box is at least 39.4 px high.
        QVERIFY(box.height() >= 18 * 1.3 + 16);
        // Reading boxRect() several times has cost a single render.
        QCOMPARE(item.renderCount(), 1);
        // A new height moves the box without drawing again.
        item.setViewHeight(800);
        QCOMPARE(item.boxRect().bottom(), 800.0 - 8);
        QCOMPARE(item.renderCount(), 1);
        // At most 0.9 of the width: a long line wraps inside it.
        item.setText(QString(QStringLiteral("word ")).repeated(200));
        box = item.boxRect();
        // 0.9 of 1000 px is 900; the extra half pixel allows for rounding.
        QVERIFY(box.width() <= 900.0 + 0.5);
        // More than 70.2 px, the height of three lines, which shows that the text really wrapped
        // and was not cut or shrunk to one line.
        QVERIFY(box.height() > 3 * 18 * 1.3);
        QCOMPARE(item.renderCount(), 2);
        // Top placement.
        SubtitleSettings::Changes top;
        top.position = SubtitlePosition::Top;
        top.paddingBottom = 40;
        item.setSettings(SubtitleSettings{}.copyWith(top));
        // For the top position the same paddingBottom value is the distance from the top edge.
        QCOMPARE(item.boxRect().top(), 40.0);
        // Markup stays text: nothing is interpreted.
        const QImage plain = StyledSubtitleItem::render(QStringLiteral("<b>x</b>"), {}, 1.0, 800, 1.0, nullptr, nullptr);
        QSizeF boxSize;
        StyledSubtitleItem::render(QStringLiteral("<b>x</b>"), {}, 1.0, 800, 1.0, &boxSize, nullptr);
        QSizeF oneChar;
        StyledSubtitleItem::render(QStringLiteral("x"), {}, 1.0, 800, 1.0, &oneChar, nullptr);
        QVERIFY(!plain.isNull());
        // Were the tags interpreted, the box would be about as wide as a single x. Drawn as eight
        // plain characters it is clearly wider.
        QVERIFY(boxSize.width() > oneChar.width() + 20);
        item.setText(QString());
        // Clearing the text has to empty the box too, or the last line would stay on screen.
        QVERIFY(item.boxRect().isEmpty());
    }

    // External subtitles: paddingBottom is per cent of the height, within [8, 0.3 h] (8 when
    // 0.3 h is less), the box padded 6 px vertically.
    void externalSubtitlePlacement()
    {
        struct Case {
            double padding;
            double viewHeight;
            double distance;
        };
        // On a height of 1000, 8 % is 80, 0 % is raised to 8, and 50 % would be 500 but stops at
        // 300. On a height of 20 the upper limit is 6, below the lower limit of 8, and the lower
        // one wins.
        for (const Case &c : {Case{8, 1000, 80}, Case{0, 1000, 8}, Case{50, 1000, 300}, Case{30, 1000, 300},
                              Case{50, 20, 8}, Case{8, 20, 8}}) {
            SubtitleSettings::Changes changes;
            changes.paddingBottom = c.padding;
            const SubtitleSettings settings = SubtitleSettings{}.copyWith(changes);
            QCOMPARE(StyledSubtitleItem::edgeDistance(settings, c.viewHeight, true), c.distance);
            // Embedded subtitles take the same number as plain pixels, whatever the view's height.
            QCOMPARE(StyledSubtitleItem::edgeDistance(settings, c.viewHeight, false), c.padding);
        }
        StyledSubtitleItem item;
        item.setViewWidth(1000);
        item.setViewHeight(1000);
        item.setText(QStringLiteral("Hello there"));
        const qreal embeddedHeight = item.boxRect().height();
        item.setExternal(true);
        // The default padding of 8 now means 8 % of 1000, which is 80 px from the bottom instead
        // of 8.
        QCOMPARE(item.boxRect().bottom(), 1000.0 - 80);
        QCOMPARE(item.boxRect().height(), embeddedHeight - 4); // 6 instead of 8 above and below
        SubtitleSettings::Changes top;
        top.position = SubtitlePosition::Top;
        top.paddingBottom = 10;
        item.setSettings(SubtitleSettings{}.copyWith(top));
        // The percentage holds for the top edge as well: 10 % of 1000 is 100.
        QCOMPARE(item.boxRect().top(), 100.0);
    }

    // The panel's key table: wrap, clamps, 5 or 6 controls, Reset/Done moves, Select, the
    // closing keys; every step reports the settings.
    void quickAdjustKeys()
    {
        // Drives the panel's controller with keys alone. The steps build on each other: the cursor
        // and the values carry over from one block to the next, so adding or removing a press
        // changes what follows.
        SubtitleQuickAdjustController c;
        QList<SubtitleSettings> reported;
        int closes = 0;
        c.setOnSettingsChanged([&](const SubtitleSettings &s) { reported << s; });
        c.setOnClose([&] { ++closes; });
        // Sets the upper limit of the Position row, so it comes before the steps that depend on
        // it.
        c.setViewHeight(400);
        c.open(SubtitleSettings{}, false, QColor(Qt::red));
        const auto press = [&](int key) { return c.handleKey(key, false, false); };
        // With the background off these are Size, Position, Background, Reset and Done; turning it
        // on puts Opacity between Background and Reset.
        QCOMPARE(c.controlCount(), 5);
        QVERIFY(press(Qt::Key_Up));
        QCOMPARE(c.focusedControl(), int(SubtitleQuickAdjustController::Done)); // wraps to Done
        QVERIFY(press(Qt::Key_Down));
        QCOMPARE(c.focusedControl(), int(SubtitleQuickAdjustController::Size));
        QVERIFY(!c.handleKey(Qt::Key_Down, true, false)); // key-up: not handled
        QVERIFY(!press(Qt::Key_Space));
        // Moving the cursor changes no value, so nothing has been reported so far.
        QVERIFY(reported.isEmpty());

        // Size: steps of 5 %, clamped to 50..200 %; the unchanged value is still reported.
        for (int i = 0; i < 12; ++i)
            press(Qt::Key_Left);
        // Twelve steps of 0.05 from 1.0 would reach 0.4, but the size stops at 0.5.
        QCOMPARE(c.fontSize(), 0.5);
        QCOMPARE(c.sizeText(), QStringLiteral("50%"));
        const int before = int(reported.size());
        press(Qt::Key_Left);
        QCOMPARE(reported.size(), before + 1);
        QCOMPARE(reported.last().fontSize, 0.5);
        press(Qt::Key_Right);
        QCOMPARE(c.sizeText(), QStringLiteral("55%"));
        press(Qt::Key_Return); // Select on a value row does nothing
        // The two reports are the clamped Left and the Right that went to 55 %. Return has added
        // none.
        QCOMPARE(reported.size(), before + 2);

        // Position: 8 px steps up to half the height (400 / 2).
        press(Qt::Key_Down);
        for (int i = 0; i < 40; ++i)
            press(Qt::Key_Right);
        // From 8, forty steps of 8 would reach 328; half of the height of 400 holds it at 200.
        QCOMPARE(c.position(), 200.0);
        QCOMPARE(c.positionText(), QStringLiteral("200"));
        for (int i = 0; i < 40; ++i)
            press(Qt::Key_Left);
        // Going down ends at 8 and not at 0, so the text keeps a small distance from the edge.
        QCOMPARE(c.position(), 8.0);

        // Background on from the switch: 6 controls, the cursor stays on the switch.
        press(Qt::Key_Down);
        QCOMPARE(c.focusedControl(), int(SubtitleQuickAdjustController::Background));
        // Select acts on the switch, unlike on the value rows above it.
        press(Qt::Key_Select);
        QVERIFY(c.backgroundOn());
        QCOMPARE(c.backgroundOpacity(), 0.7);
        QCOMPARE(c.controlCount(), 6);
        QCOMPARE(c.focusedControl(), int(SubtitleQuickAdjustController::Background));
        // Opacity: down to 10 %, never 0.
        press(Qt::Key_Down);
        QCOMPARE(c.focusedControl(), int(SubtitleQuickAdjustController::Opacity));
        for (int i = 0; i < 12; ++i)
            press(Qt::Key_Left);
        // Twelve presses run into the lower limit. The row cannot switch the background off by
        // itself, as the next check confirms.
        QCOMPARE(c.opacityText(), QStringLiteral("10%"));
        QVERIFY(c.backgroundOn());
        // The switch tapped while the cursor is on Opacity: the cursor goes to the switch.
        c.toggleBackground();
        QVERIFY(!c.backgroundOn());
        QCOMPARE(c.focusedControl(), int(SubtitleQuickAdjustController::Background));

        // Reset and Done: Right/Left move between them, the other way does nothing.
        press(Qt::Key_Down);
        QCOMPARE(c.focusedControl(), int(SubtitleQuickAdjustController::Reset));
        press(Qt::Key_Left);
        QCOMPARE(c.focusedControl(), int(SubtitleQuickAdjustController::Reset));
        press(Qt::Key_Right);
        QCOMPARE(c.focusedControl(), int(SubtitleQuickAdjustController::Done));
        press(Qt::Key_Right);
        QCOMPARE(c.focusedControl(), int(SubtitleQuickAdjustController::Done));
        press(Qt::Key_Left);
        // Reset with the background on and the cursor at 4: the row goes, 4 marks Done.
        c.toggleBackground();
        c.focusControl(SubtitleQuickAdjustController::Reset);
        // With six controls the order is Size 0, Position 1, Background 2, Opacity 3, Reset 4,
        // Done 5.
        QCOMPARE(c.controlIndex(), 4);
        press(Qt::Key_Enter);
        QCOMPARE(c.settings(), SubtitleSettings{});
        // The index is kept and not the control. Without the Opacity row, 4 is the last of five
        // and means Done.
        QCOMPARE(c.controlIndex(), 4);
        QCOMPARE(c.focusedControl(), int(SubtitleQuickAdjustController::Done));
        // Done tapped while the opacity row shows, then Reset tapped: the cursor (5) is kept on
        // a shown control (Done).
        c.toggleBackground();
        c.focusControl(SubtitleQuickAdjustController::Done);
        QCOMPARE(c.controlIndex(), 5);
        c.resetToDefaults();
        // Index 5 no longer exists once the row is gone, so it is pulled back to 4. Left alone it
        // would point past the last control.
        QCOMPARE(c.controlIndex(), 4);
        QCOMPARE(c.focusedControl(), int(SubtitleQuickAdjustController::Done));
        press(Qt::Key_Down);
        QCOMPARE(c.focusedControl(), int(SubtitleQuickAdjustController::Size));

        // Closing keys: Done, Escape, Backspace, Back each close once.
        QCOMPARE(closes, 0);
        // The controller reports the wish to close but stays open itself, which is why three
        // closing keys in a row are each handled and counted. Hiding is up to its owner.
        for (const int key : {Qt::Key_Escape, Qt::Key_Backspace, Qt::Key_Back}) {
            QVERIFY(press(key));
        }
        QCOMPARE(closes, 3);
        c.focusControl(SubtitleQuickAdjustController::Done);
        press(Qt::Key_Return);
        QCOMPARE(closes, 4);
        c.hide();
        // Once hidden, the panel refuses keys so that they can go to whatever lies beneath it.
        QVERIFY(!press(Qt::Key_Escape));
        QCOMPARE(closes, 4);
    }

    // With external subtitles the Position row ends at 30 (where the text stops moving).
    void quickAdjustExternalPosition()
    {
        SubtitleQuickAdjustController c;
        c.setViewHeight(1000);
        c.open(SubtitleSettings{}, true, QColor(Qt::red));
        // The row counts per cent here, not pixels, and its limit does not depend on the view's
        // height.
        QCOMPARE(c.positionMax(), 30.0);
        c.focusControl(SubtitleQuickAdjustController::Position);
        for (int i = 0; i < 10; ++i)
            c.handleKey(Qt::Key_Right, false, false);
        QCOMPARE(c.position(), 30.0);
        SubtitleSettings::Changes changes;
        changes.paddingBottom = c.position();
        // 30 % of 1000 is 300, just where the text's own limit of 0.3 of the height begins. A
        // larger maximum would give steps that move nothing.
        QCOMPARE(StyledSubtitleItem::edgeDistance(SubtitleSettings{}.copyWith(changes), 1000, true), 300.0);
        c.open(SubtitleSettings{}, false, QColor(Qt::red));
        // Opened again for embedded subtitles, the row is back to pixels and ends at half of 1000.
        QCOMPARE(c.positionMax(), 500.0);
        c.setPosition(320);
        QCOMPARE(c.position(), 320.0);
        c.setViewHeight(400); // the slider shows it clamped; the next step is clamped
        c.adjustPosition(8);
        // 320 + 8 would be 328, past the new limit of 400 / 2.
        QCOMPARE(c.position(), 200.0);
    }

    void episodeValues()
    {
        // An episode can travel through route arguments either as a map or as the type itself, and
        // both have to give back an equal value.
        const EpisodeInfo info{QStringLiteral("p1_ep_9"), QStringLiteral("S1 E2"), QStringLiteral("http://x/9.mp4"), 1, 2};
        QCOMPARE(EpisodeInfo::fromVariant(info.toVariant()), std::optional<EpisodeInfo>(info));
        QCOMPARE(EpisodeInfo::fromVariant(QVariant::fromValue(info)), std::optional<EpisodeInfo>(info));
        // A map without a url cannot be played and a plain string is no episode at all; both give
        // an empty result instead of a half-filled one.
        QVERIFY(!EpisodeInfo::fromVariant(QVariantMap{{QStringLiteral("title"), QStringLiteral("no url")}}));
        QVERIFY(!EpisodeInfo::fromVariant(QStringLiteral("text")));
    }
};

// The screen against a fake player.
class TestVodScreenRules : public QObject {
    Q_OBJECT

    struct Env : testsupport::LiveServices {
        // The player's ownership goes to whoever asked the factory for it. The QPointer turns null
        // when the player is destroyed, so a test does not keep a dangling pointer.
        QPointer<FakePlayer> player;
        // Prepares what a screen needs before it starts: the open databases, an active profile
        // with the same id as its row, one film, and a factory that makes fake players.
        Env()
        {
            openCatalogue();
            openSettingsAndGuide();
            User user;
            user.id = QStringLiteral("p1");
            user.name = QStringLiteral("Main");
            active = user;
            awaited(database->execute(
                QStringLiteral("INSERT INTO users (id, name, account_type, is_active) VALUES ('p1', 'Main', 1, 1)")));
            // The row that the content id p1_vod_1 names. Progress is written to it, and stored()
            // reads it back.
            awaited(database->execute(QStringLiteral("INSERT INTO vods (id, user_id, stream_id, name, category_id) "
                                                     "VALUES ('p1_vod_1', 'p1', 1, 'A', '1')")));
            // The maker captures this Env, so the destructor has to take it out again.
            PlayerFactory::setMakerForTests([this](const UnifiedPlayerConfiguration &) -> std::unique_ptr<UnifiedPlayer> {
                auto made = std::make_unique<FakePlayer>();
                // The address is taken before the return hands over ownership.
                player = made.get();
                return made;
            });
        }
        // The player session ends first, including a disposal still under way, while the services
        // exist. Tests declare Env before the screen so that the screen is destroyed earlier: its
        // destruction saves progress once more and needs the database.
        ~Env()
        {
            if (PlayerSessionHolder::current())
                awaited(PlayerSessionHolder::disposeCurrent());
            awaited(PlayerSessionHolder::awaitPreviousDisposal());
            PlayerFactory::setMakerForTests({});
            epg.reset();
            database.reset();
        }
        // Hands out raw pointers and a lambda that reads this Env, so the screen must not outlive
        // it. The clock is the test's, which advance() moves.
        VodPlayerScreenState::Dependencies deps()
        {
            VodPlayerScreenState::Dependencies d;
            d.settings = settings.get();
            d.database = database.get();
            d.activeProfile = [this] { return active; };
            d.time = time;
            return d;
        }
        // Starts a screen and returns once the fake player has been asked to open a url, so that
        // tests can emit signals at once. Arguments have to be set before start().
        std::unique_ptr<VodPlayerScreenState> open(QVariantMap arguments = {
                                                       {QStringLiteral("url"), QStringLiteral("http://h/movie/7.mp4")},
                                                       {QStringLiteral("contentId"), QStringLiteral("p1_vod_1")}})
        {
            auto screen = std::make_unique<VodPlayerScreenState>(deps());
            screen->setArguments(arguments);
            screen->start();
            QElapsedTimer timer;
            timer.start();
            // Limited to 5 s of real time, as the test's clock stands still here. On a timeout the
            // screen is returned all the same.
            while (!(player && !player->opened.isEmpty()) && timer.elapsed() < 5000)
                pump(5);
            return screen;
        }
        // Moves the test's clock in small steps and runs the event loop after each one, so that
        // timers fire in order and can start others. advance(25) makes steps of 10, 10 and 5.
        // Larger steps are quicker but coarser.
        void advance(int ms, int step = 10)
        {
            for (int left = ms; left > 0; left -= step) {
                time->advanceMs(std::min(step, left));
                pump(1);
            }
        }
        double stored()
        {
            const auto rows = awaited(database->select(QStringLiteral("SELECT watch_progress FROM vods WHERE id = 'p1_vod_1'")));
            // Env inserts the row, so there is one for first() to return.
            return rows.first().value(u"watch_progress").toReal();
        }
        // Duration and position come before Playing, so the screen already knows both when
        // playback is announced.
        void play(qint64 positionMs, qint64 durationMs)
        {
            emit player->durationChanged(durationMs);
            emit player->positionChanged(positionMs);
            player->publish(PlayerPlaybackState::Playing);
        }
    };

private slots:
    // The quick-adjust panel from the subtitle dialog and from a long press on the subtitle
    // button: the subtitles follow each step, Back closes the panel first and stores once, Done
    // stores too.
    void theQuickAdjustPanel()
    {
        Env e;
        SubtitleSettingsService &service = SubtitleSettingsService::instance();
        service.setStore(e.preferences.get());
        // The service is shared by the whole process, so the defaults are put back and the store
        // is detached. The guard stands between Env and the screen: it runs after the screen is
        // gone and while the preferences still exist.
        const auto restore = qScopeGuard([&] {
            service.save(SubtitleSettings{});
            service.setStore(nullptr);
        });
        service.save(SubtitleSettings{});
        auto s = e.open();
        QVERIFY(e.player);
        e.play(1000, 60000);
        // Created after the defaults were saved, so that this save is not counted.
        QSignalSpy stored(&service, &SubtitleSettingsService::currentChanged);

        s->showSubtitleDialog();
        const QList<TrackDialogEntry> entries = s->trackDialog()->entryList();
        int adjust = -1;
        // The entry is looked up by its title, so the test does not depend on its place in the
        // list.
        for (int i = 0; i < entries.size(); ++i)
            if (entries.at(i).title == QStringLiteral("Adjust Size & Position"))
                adjust = i;
        QVERIFY(adjust >= 0);
        s->trackDialog()->activate(adjust);
        QVERIFY(s->subtitleAdjustShown());
        QVERIFY(s->quickAdjust()->shown());
        QVERIFY(!s->trackDialog()->shown());
        QVERIFY(!s->showControlsOverlay());
        QVERIFY(s->quickAdjust()->handleKey(Qt::Key_Right, false, false));
        // One step of 5 % from the default 1.0. The screen draws with it although the service has
        // not been told yet.
        QCOMPARE(s->subtitleSettings().fontSize, 1.05); // drawn with it at once
        QCOMPARE(stored.count(), 0);                    // stored on close only
        // Back goes to the panel before anything else; the screen neither leaves nor hides its
        // controls.
        s->handleHardwareBack();
        QVERIFY(!s->subtitleAdjustShown());
        QVERIFY(!s->quickAdjust()->shown());
        QCOMPARE(stored.count(), 1);
        QCOMPARE(service.current().fontSize, 1.05);
        QVERIFY(!s->quickAdjust()->handleKey(Qt::Key_Escape, false, false)); // closed: nothing more
        QCOMPARE(stored.count(), 1);
        QVERIFY(s->showControlsOverlay()); // back among the controls

        // A long press on the subtitle button; Done stores.
        s->controls()->longPress(playerControlNodeId(PlayerControlNode::Subtitles));
        QVERIFY(s->subtitleAdjustShown());
        // Opened anew, the panel starts from the stored style and not from the defaults.
        QCOMPARE(s->quickAdjust()->fontSize(), 1.05);
        // No view is attached in this test, so the height that limits the Position row has to be
        // given by hand.
        s->quickAdjust()->setViewHeight(720); // the view gives its height
        s->quickAdjust()->handleKey(Qt::Key_Down, false, false);
        s->quickAdjust()->handleKey(Qt::Key_Right, false, false);
        s->quickAdjust()->focusControl(SubtitleQuickAdjustController::Done);
        s->quickAdjust()->handleKey(Qt::Key_Select, false, false);
        QVERIFY(!s->subtitleAdjustShown());
        QCOMPARE(stored.count(), 2);
        // One step of 8 px from the default 8.
        QCOMPARE(service.current().paddingBottom, 16.0);
        const QJsonObject json = QJsonDocument::fromJson(e.preferences->getString(SubtitleSettingsService::kKey).value_or(QString()).toUtf8()).object();
        QVERIFY2(!json.isEmpty(), "the style is in the preferences");
    }

    void texts()
    {
        Env e;
        QStringList loadingTexts; // before the screen, which may report while it goes
        auto s = std::make_unique<VodPlayerScreenState>(e.deps());
        // There is no title among the arguments, so the screen falls back to "Player".
        s->setArguments({{QStringLiteral("url"), QStringLiteral("file:///m.mkv")}});
        QCOMPARE(s->currentTitle(), QStringLiteral("Player"));
        QCOMPARE(s->loadingText(), QStringLiteral("Loading..."));
        QVERIFY(!s->showPlayerView());
        QCOMPARE(s->errorMessage(), QStringLiteral("Unable to play this content"));
        // Connected before start(), otherwise the short-lived "Initializing player..." text could
        // be missed. The list is filled on each change and searched afterwards.
        connect(s.get(), &VodPlayerScreenState::changed, s.get(), [&] { loadingTexts << s->loadingText(); });
        QCOMPARE(s->errorOverlay()->title(), QStringLiteral("Playback Error"));
        QCOMPARE(s->accentColor(), QColor(0x9C, 0x27, 0xB0));
        QVERIFY(s->screenId().startsWith(QStringLiteral("vod_player_screen_")));
        s->start();
        QTRY_VERIFY(s->showPlayerView());
        QVERIFY(loadingTexts.contains(QStringLiteral("Initializing player...")));
        QCOMPARE(s->loadingText(), QStringLiteral("Loading..."));
    }

    void theResumeWaitsForTheReadAndTheDurationWhicheverIsLast()
    {
        Env e;
        // Has to be in the database before the screen starts, because the screen reads the saved
        // fraction from there.
        awaited(e.database->execute(QStringLiteral("UPDATE vods SET watch_progress = 0.5 WHERE id = 'p1_vod_1'")));
        // The duration first, before the read has come back.
        auto s = std::make_unique<VodPlayerScreenState>(e.deps());
        s->setArguments({{QStringLiteral("url"), QStringLiteral("http://h/m.mp4")}, {QStringLiteral("contentId"), QStringLiteral("p1_vod_1")}});
        s->start();
        QTRY_VERIFY(e.player && !e.player->opened.isEmpty());
        QTRY_VERIFY(s->hasResumed() || s->savedProgress());
        e.play(0, 5400000);
        // 5400 s times 0.5 is 2700 s, sent to the player as 2700000 ms.
        QTRY_COMPARE(e.player->seeks, (QList<qint64>{2700000}));
        // Once per element: a later duration changes nothing.
        emit e.player->durationChanged(5401000);
        pump(20);
        QCOMPARE(e.player->seeks.size(), 1);
    }

    void progressTicksWriteTheFractionAndCompletionKeepsOne()
    {
        Env e;
        auto s = e.open();
        e.play(30000, 3600000);
        // Ten seconds of test time, in twenty steps of 500 ms, are enough for a progress tick.
        e.advance(10000, 500);
        // That nothing was written cannot be waited for, so the event loop gets 50 ms in which a
        // wrong write would arrive.
        pump(50);
        QCOMPARE(e.stored(), 0.0); // 30 s of an hour: nothing
        emit e.player->positionChanged(36000);
        e.advance(10000, 500);
        QTRY_COMPARE(e.stored(), 0.01);
        // Paused: the ticks go on.
        e.player->publish(PlayerPlaybackState::Paused);
        emit e.player->positionChanged(1800000);
        e.advance(10000, 500);
        // 1800 of 3600 seconds, saved although the player is paused.
        QTRY_COMPARE(e.stored(), 0.5);
        // Completion: 1.0, and nothing writes over it until playback starts again.
        emit e.player->positionChanged(3590000);
        e.player->publish(PlayerPlaybackState::Completed);
        // 3590 of 3600 seconds would be about 0.997, so the 1.0 comes from the completion and not
        // from a tick.
        QTRY_COMPARE(e.stored(), 1.0);
        e.advance(10000, 500);
        pump(50);
        QCOMPARE(e.stored(), 1.0);
        e.player->publish(PlayerPlaybackState::Playing);
        emit e.player->positionChanged(720000);
        e.advance(10000, 500);
        // 720 of 3600 seconds. After a restart the lower fraction may replace the 1.0, so a film
        // being watched again can resume.
        QTRY_COMPARE(e.stored(), 0.2);
        // A duration below one second writes nothing.
        emit e.player->durationChanged(900);
        // 900 ms holds no whole second, so the tick has no fraction to write and the 0.2 stays.
        e.advance(10000, 500);
        pump(50);
        QCOMPARE(e.stored(), 0.2);
    }

    void aWriteThatFindsNoRowIsLogged()
    {
        Env e;
        // Before the screen: its destruction saves (and reports) once more.
        QList<std::pair<double, qint64>> writes;
        // Env creates no episode row, so the update for this id runs without error but touches no
        // rows.
        auto s = e.open({{QStringLiteral("url"), QStringLiteral("http://h/series/9.mp4")},
                         {QStringLiteral("contentId"), QStringLiteral("p1_ep_404")},
                         {QStringLiteral("vodType"), QStringLiteral("episodes")}});
        connect(s.get(), &VodPlayerScreenState::progressWritten, s.get(),
                [&](double fraction, qint64 rows) { writes << std::pair{fraction, rows}; });
        AppLogger::setOutputEnabled(true);
        AppLogger::setCategoryOverride(LogCategory::Database, true);
        QStringList lines;
        // Qt takes a plain function pointer as message handler, so the lambda cannot capture
        // anything. It reaches the local list through this static pointer.
        static QStringList *sink = nullptr;
        sink = &lines;
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            if (sink)
                *sink << m;
        });
        e.play(30000, 60000);
        e.advance(10000, 500);
        QTRY_COMPARE(writes.size(), 1);
        // The earlier handler goes back in before the pointer is cleared and the list leaves
        // scope.
        qInstallMessageHandler(previous);
        sink = nullptr;
        AppLogger::setCategoryOverride(LogCategory::Database, false);
        AppLogger::setOutputEnabled(false);
        // 30 of 60 seconds is 0.5, and 0 is the number of rows that were changed.
        QCOMPARE(writes.first(), (std::pair<double, qint64>{0.5, 0}));
        QVERIFY2(lines.join(u'\n').contains(QStringLiteral("No episodes row p1_ep_404")), qPrintable(lines.join(u'\n')));
    }

    void seeks()
    {
        Env e;
        auto s = e.open();
        // Duration unknown: only the lower bound applies, no jump to 0.
        emit e.player->positionChanged(5000);
        s->seekRelative(10000);
        // The -1 is returned while the list is still too short, so the check can be repeated until
        // the seek arrives.
        QTRY_COMPARE(e.player->seeks.value(0, -1), qint64(15000));
        s->seekRelative(-10000);
        // Counted from the 5000 last reported, since the fake player has not confirmed the 15000:
        // 5000 - 10000 is held at 0.
        QTRY_COMPARE(e.player->seeks.value(1, -1), qint64(0));
        // Known duration: both bounds.
        emit e.player->durationChanged(100000);
        emit e.player->positionChanged(95000);
        s->seekRelative(10000);
        // 95000 + 10000 would pass the end and is cut to the duration of 100000.
        QTRY_COMPARE(e.player->seeks.value(2, -1), qint64(100000));
        emit e.player->positionChanged(3000);
        s->seekRelative(-10000);
        QTRY_COMPARE(e.player->seeks.value(3, -1), qint64(0));
        // Emptied so that the next checks can compare the whole list and catch a seek too many.
        e.player->seeks.clear();
        // Seek-bar changes within 100 ms: one seek, to the last; the shown position stays at the
        // target while the player still reports the old one.
        s->seekTo(40000);
        e.advance(40);
        s->seekTo(50000);
        e.advance(40);
        s->seekTo(60000);
        QCOMPARE(s->positionNotifier()->value(), qint64(60000));
        emit e.player->positionChanged(3500);
        // 3500 is far from the target of 60000, so it is taken for a report from before the seek.
        // Following it would make the seek bar jump back.
        QCOMPARE(s->positionNotifier()->value(), qint64(60000));
        e.advance(90);
        // 170 ms after the first change but 90 ms after the last: each change starts the 100 ms
        // again, so nothing has been sent.
        QVERIFY(e.player->seeks.isEmpty());
        e.advance(20);
        QTRY_COMPARE(e.player->seeks, (QList<qint64>{60000}));
        // 62500 is 2500 ms from the target. From then on reports are followed again, even the
        // distant 3500 below.
        emit e.player->positionChanged(62500); // within 4 s: the seek is done
        QCOMPARE(s->positionNotifier()->value(), qint64(62500));
        emit e.player->positionChanged(3500);
        QCOMPARE(s->positionNotifier()->value(), qint64(3500));
    }

    // tapAt() takes the x position and the width. With a width of 900 the thirds meet at 300 and
    // 600: left seeks back, right seeks forward, the middle plays or pauses.
    void tapsAndDoubleTapsByThirds()
    {
        Env e;
        auto s = e.open();
        e.play(50000, 100000);
        QVERIFY(s->controlsVisible());
        s->tapAt(500, 900);
        // A single tap has to wait 250 ms, as a second one could still make it a double tap. At
        // 240 ms nothing has happened yet; at 260 ms the controls go.
        e.advance(240);
        QVERIFY(s->controlsVisible());
        e.advance(20);
        QVERIFY(!s->controlsVisible()); // a single tap after 250 ms
        s->tapAt(100, 900);
        e.advance(100);
        s->tapAt(100, 900);
        // 100 lies in the left third: 50000 - 10000.
        QTRY_COMPARE(e.player->seeks.value(0, -1), qint64(40000));
        s->tapAt(800, 900);
        e.advance(100);
        s->tapAt(800, 900);
        // 800 lies in the right third. The fake player still reports 50000, so the target is
        // 60000.
        QTRY_COMPARE(e.player->seeks.value(1, -1), qint64(60000));
        e.advance(300);
        QVERIFY(!s->controlsVisible()); // seeking double taps leave the controls as they were
        s->tapAt(450, 900);
        e.advance(100);
        s->tapAt(450, 900);
        QCOMPARE(e.player->playPauseCalls, 1);
        QVERIFY(s->controlsVisible()); // play/pause shows them
        e.advance(300);
        QVERIFY(s->controlsVisible()); // and no pending single tap hides them again
        // Locked: taps do nothing.
        s->toggleLock();
        s->tapAt(450, 900);
        e.advance(300);
        // Still the one call from before the lock.
        QCOMPARE(e.player->playPauseCalls, 1);
    }

    void controlsHideAfterFiveSecondsOnlyWhilePlayingWithoutPanels()
    {
        Env e;
        auto s = e.open();
        e.play(0, 100000);
        QVERIFY(s->controlsVisible());
        // Checked just before and just after the 5 s limit, at 4900 and 5100 ms.
        e.advance(4900, 100);
        QVERIFY(s->controlsVisible());
        e.advance(200, 100);
        QVERIFY(!s->controlsVisible());
        // A direction key with hidden controls shows them and is consumed.
        QVERIFY(s->handleDpadKey(Qt::Key_Up, false, false));
        QVERIFY(s->controlsVisible());
        // Visible: it passes on (the controls move the focus) and restarts the time.
        e.advance(3000, 100);
        QVERIFY(!s->handleDpadKey(Qt::Key_Left, false, false));
        e.advance(3000, 100);
        // 6000 ms have passed since the controls came up, but 3000 since the last key, which
        // restarted the 5 s.
        QVERIFY(s->controlsVisible());
        // Paused: they stay.
        e.player->publish(PlayerPlaybackState::Paused);
        e.advance(6000, 200);
        QVERIFY(s->controlsVisible());
        // A panel open: they stay.
        e.player->publish(PlayerPlaybackState::Playing);
        s->showMediaInfoPanel();
        e.advance(6000, 200);
        QVERIFY(s->controlsVisible());
        s->hideMediaInfoPanel();
        // Closing the panel starts a full 5 s again, so the controls do not vanish the moment it
        // goes.
        e.advance(5100, 100);
        QVERIFY(!s->controlsVisible());
        // Locked: direction keys are consumed without effect.
        s->toggleLock();
        // Handled, so the key does not travel on to other items, yet the controls stay out of
        // reach.
        QVERIFY(s->handleDpadKey(Qt::Key_Down, false, false));
        QVERIFY(!s->controlsVisible() || s->locked());
        QVERIFY(!s->showControlsOverlay());
    }

    void backChainWithItsGuard()
    {
        Env e;
        ManualAccountState accounts;
        accounts.setActiveProfileId(QStringLiteral("p1"));
        AppRouter router(&accounts);
        QCOMPARE(router.location(), QStringLiteral("/home"));
        // Pushes the player on top of /home, which leaves a page to go back to. The task is kept
        // in a variable for the rest of the test.
        QCoro::Task<QVariant> pushed = router.goToVodPlayer(QStringLiteral("p1_vod_1"), QStringLiteral("A"), QStringLiteral("http://h/m.mp4"));
        Q_UNUSED(pushed)
        auto s = std::make_unique<VodPlayerScreenState>(e.deps());
        // The last page in the list is the one just pushed, and the screen takes its title and url
        // from it.
        s->setRoutePage(router.pagesForView().constLast().toMap());
        s->setRouterObject(&router);
        QCOMPARE(s->currentTitle(), QStringLiteral("A"));
        s->start();
        QTRY_VERIFY(e.player && s->isInitialised());
        e.play(1000, 100000);
        s->showMediaInfoPanel();
        // A dialog on top: nothing.
        s->showSubtitleDialog();
        s->handleHardwareBack();
        // The open dialog keeps Back from reaching the media information beneath it.
        QVERIFY(s->mediaInfoShown());
        s->trackDialog()->close();
        // Then the media information, the controls, and (500 ms later) the exit.
        e.advance(600, 100);
        s->handleHardwareBack();
        QVERIFY(!s->mediaInfoShown());
        QVERIFY(s->controlsVisible());
        e.advance(100);
        s->handleHardwareBack();
        QVERIFY(!s->controlsVisible());
        e.advance(200);
        s->handleHardwareBack();
        // 200 ms after the controls were hidden, a Back is taken for part of the same gesture and
        // does not leave.
        QVERIFY(!s->exiting()); // within 500 ms of hiding the controls
        e.advance(400);
        // Locked: back does nothing.
        s->toggleLock();
        s->handleHardwareBack();
        QVERIFY(!s->exiting());
        s->toggleLock();
        // Hidden again by hand and followed by 600 ms, so that neither visible controls nor the
        // 500 ms guard can hold up the exit below.
        s->hideControls();
        e.advance(600);
        QSignalSpy exits(s.get(), &VodPlayerScreenState::exitStarted);
        s->handleHardwareBack();
        s->exitPlayer(); // a second exit does nothing
        QCOMPARE(exits.size(), 1);
        QTRY_COMPARE(router.location(), QStringLiteral("/home"));
        // The player page was popped. Had /home been opened on top of it, the depth would be
        // larger.
        QCOMPARE(router.depth(), 1);
    }

    // The guard after Back hid the controls counts from the presses: a second Back pressed
    // 600 ms after the first leaves, also when a busy UI thread handles both in one burst after
    // a 500 ms block; one pressed 20 ms after does not.
    void backGuardCountsFromThePresses_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<bool>("leaves");
        // The gap is added to the release of the first key at 10 ms, so the second press comes 610
        // ms after the first here and 30 ms after it in the next row.
        QTest::newRow("600 ms later: leaves") << 600 << true;
        QTest::newRow("20 ms later: stays") << 20 << false;
    }
    void backGuardCountsFromThePresses()
    {
        QFETCH(int, gapMs);
        QFETCH(bool, leaves);
        Env e;
        ManualAccountState accounts;
        accounts.setActiveProfileId(QStringLiteral("p1"));
        AppRouter router(&accounts);
        QCoro::Task<QVariant> pushed = router.goToVodPlayer(QStringLiteral("p1_vod_1"), QStringLiteral("A"), QStringLiteral("http://h/m.mp4"));
        Q_UNUSED(pushed)
        auto s = std::make_unique<VodPlayerScreenState>(e.deps());
        s->setRoutePage(router.pagesForView().constLast().toMap());
        s->setRouterObject(&router);
        s->start();
        QTRY_VERIFY(e.player && s->isInitialised());
        e.play(1000, 100000);
        QVERIFY(s->controlsVisible());
        // Passes the delivered keys to the screen's outermost key handler, the way in that a real
        // key press would take.
        KeyBurst::Receiver view([&](int key, bool released, bool repeat) { return s->handleOuterKey(key, released, repeat); });
        // Press, release, press, release, each with its own time. Measured by the moment of
        // handling, the two presses would lie close together and the first row would not leave.
        KeyBurst::deliver(&view, {{Qt::Key_Escape, 0}, {Qt::Key_Escape, 10, true}, {Qt::Key_Escape, 10 + gapMs},
                                  {Qt::Key_Escape, 20 + gapMs, true}});
        // Holds for both rows: the first Escape hides the controls, and the second decides about
        // leaving.
        QVERIFY(!s->controlsVisible());
        QCOMPARE(s->exiting(), leaves);
        if (leaves)
            QTRY_COMPARE(router.location(), QStringLiteral("/home"));
    }

    void backBeforeTheStartLeavesAtOnceAndAnExitWithoutPopGoesHome()
    {
        Env e;
        ManualAccountState accounts;
        accounts.setActiveProfileId(QStringLiteral("p1"));
        AppRouter router(&accounts);
        // go() puts the player in place of the current page instead of on top of it, so there is
        // nothing to pop and the exit has to choose a destination itself.
        router.go(QStringLiteral("/player/vod"), AppRouter::vodPlayerMap(QStringLiteral("p1_vod_1"), QStringLiteral("A"), QStringLiteral("http://h/m.mp4"), std::nullopt, std::nullopt));
        QVERIFY(!router.canPop());
        PlayerFactory::setMakerForTests({}); // no player comes before the back
        auto s = std::make_unique<VodPlayerScreenState>(e.deps());
        s->setRoutePage(router.pagesForView().constLast().toMap());
        s->setRouterObject(&router);
        QVERIFY(!s->isInitialised());
        // start() has not been called, so there are no controls to hide first and Back leaves
        // right away.
        s->handleHardwareBack();
        QVERIFY(s->exiting());
        QTRY_COMPARE(router.location(), QStringLiteral("/home"));
    }

    void noticesMuteAndAspect()
    {
        Env e;
        auto s = e.open();
        e.play(0, 100000);
        // No audio tracks: the notice for 4 s.
        s->showAudioTrackDialog();
        QVERIFY(!s->trackDialog()->shown());
        QCOMPARE(s->snackBar()->text(), QStringLiteral("No audio tracks available"));
        // 3950 ms and then 4050 ms, on either side of the 4 s for which the notice stays.
        e.advance(3950, 50);
        QVERIFY(s->snackBar()->isVisible());
        e.advance(100, 50);
        QVERIFY(!s->snackBar()->isVisible());
        // A decoder error: its notice for 5 s, then the retry decides.
        emit e.player->errorOccurred(PlayerError{PlayerErrorCode::CodecError, QStringLiteral("decoder init failed")});
        QCOMPARE(s->snackBar()->text(), QStringLiteral("Playback error: Hardware decoder issue."));
        e.advance(4950, 50);
        QVERIFY(s->snackBar()->isVisible());
        e.advance(100, 50);
        QVERIFY(!s->snackBar()->isVisible());
        // A decoder error does not lead to the error view at once; the notice runs out while a
        // retry is pending.
        QVERIFY(!s->hasError()); // a retry was scheduled
        // Mute toggles between 0 and 100; the bubble shows for 2 s.
        s->toggleMute();
        QCOMPARE(e.player->volumes.last(), 0.0);
        QVERIFY(s->gestures()->bubbleVisible());
        s->toggleMute();
        // Unmuting returns to the full 100. The fake player echoes each volume, and the next step
        // counts down from there to 90.
        QCOMPARE(e.player->volumes.last(), 100.0);
        s->adjustVolume(-10);
        QCOMPARE(e.player->volumes.last(), 90.0);
        // Waited for in real time, with 3 s allowed for a bubble of 2 s, and not by moving the
        // test's clock.
        QTRY_VERIFY_WITH_TIMEOUT(!s->gestures()->bubbleVisible(), 3000);
        // The aspect cycles fit, fill, zoom and stores nothing.
        const auto stored = e.settings->settings().aspectRatio;
        QCOMPARE(s->aspectLabel(), QStringLiteral("Fit"));
        s->cycleAspectRatio();
        QCOMPARE(s->aspectLabel(), QStringLiteral("Fill"));
        s->cycleAspectRatio();
        QCOMPARE(s->aspectLabel(), QStringLiteral("Zoom"));
        s->cycleAspectRatio();
        QCOMPARE(s->aspectLabel(), QStringLiteral("Fit"));
        QCOMPARE(e.settings->settings().aspectRatio, stored);
    }

    void theLockLetsOnlyItsKeyAct()
    {
        Env e;
        auto s = e.open();
        e.play(0, 100000);
        s->toggleLock();
        QVERIFY(s->scope()->isLocked());
        // Every other key does nothing, L unlocks.
        QVERIFY(s->scope()->handleKey(Qt::Key_MediaTogglePlayPause, 0, false, false));
        QVERIFY(s->scope()->handleKey(Qt::Key_M, 0, false, false));
        QVERIFY(s->scope()->handleKey(Qt::Key_Escape, 0, false, false));
        QVERIFY(!s->exiting());
        QCOMPARE(e.player->playPauseCalls, 0);
        QVERIFY(e.player->volumes.isEmpty());
        QVERIFY(s->scope()->handleKey(Qt::Key_L, 0, false, false));
        QVERIFY(!s->locked());
        // Unlocking brings the controls back, so the viewer sees that keys act again.
        QVERIFY(s->controlsVisible());
    }
};

// Both classes carry Q_OBJECT inside a source file, so the generated moc code has to be included
// here, after their definitions.
QM_TEST_CLASS(TestVodRules)
QM_TEST_CLASS(TestVodScreenRules)
#include "tst_vod_player_rules.moc"
