/*
 * Drives the player buttons, the two sliders and whole movie and live overlays with synthetic keys
 * and mouse events, then checks what they report. The first tests load a small QML page whose root
 * logs activations, slider requests and the keys that bubble up unhandled; the later ones load a
 * PlayerTestScreen, which logs callbacks in `calls` and keeps the resulting state. Expected values
 * build on one another inside a test, because the counters and lists are not cleared between its
 * steps. Changing or moving one key event therefore shifts the numbers checked after it.
 */
#include "core/services/focus/focus_tooltip_service.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "multi_test.h"
#include "player_test_screen.h"
#include "presentation/widgets/player/buttons/player_button_control.h"
#include "presentation/widgets/player/buttons/player_slider_controls.h"
#include "quick_harness/quick_harness.h"

#include <QQmlProperty>
#include <QtTest>

namespace {

// The single controls, with a parent that counts every key that gets past them.
const QByteArray kControls = R"QML(
import QtQuick
import Quillmere.PlayerControls

Item {
    id: root
    property int passed: 0
    property int releasesPassed: 0
    property int pressed: 0
    property int upPressed: 0
    property var seeks: []
    property var volumes: []
    property real volume: 35

    Keys.onPressed: (event) => { root.passed++ }
    Keys.onReleased: (event) => { root.releasesPassed++ }

    Column {
        x: 40; y: 40
        spacing: 24
        FocusablePlayerButton { objectName: "plain"; icon: "play"; tooltip: "Play"; onActivated: root.pressed++ }
        FocusablePlayerButton { objectName: "onUp"; icon: "arrow_back"; tooltip: "Back"; activateOnKeyUp: true
                                onActivated: root.upPressed++ }
        FocusablePlayerButton { objectName: "silent"; icon: "info"; tooltip: "" }
        FocusableSlider { objectName: "seek"; width: 400; value: 0; step: 0.1
                          onChangeRequested: (v) => root.seeks = root.seeks.concat([v]) }
        FocusableVolumeSlider { objectName: "volume"; volume: root.volume
                                onChangeRequested: (v) => { root.volumes = root.volumes.concat([v]); root.volume = v } }
    }
}
)QML";

// Reads a `property var` array of the QML root as a C++ list. An unknown property name gives an
// empty list instead of an error, so `name` must match the QML exactly.
QVariantList list(QObject *o, const char *name)
{
    return QQmlProperty::read(o, QString::fromLatin1(name)).toList();
}

// An unknown name reads as 0 here, which a comparison with 0 cannot tell from a counter that did
// not move.
int integer(QObject *o, const char *name)
{
    return QQmlProperty::read(o, QString::fromLatin1(name)).toInt();
}

} // namespace

// Qt Test runs the private slots as separate tests. Each one builds its own harness, so no QML
// state carries over from one test to the next.
class TestControlsQuick : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function. The focus engine and the tooltip service are
    // singletons that outlive a test's harness, so whatever the previous test left in them has to
    // be cleared here.
    void init()
    {
        GlobalFocusEngine::instance()->resetForTests();
        FocusTooltipService::instance()->resetForTests();
        FocusTooltipService::instance()->setDelaysForTests(20, 3000);
    }

    void buttonKeys()
    {
        QuickHarness h;
        QVERIFY2(h.loadQml(kControls), qPrintable(h.errors()));
        QObject *root = h.rootObject();
        auto *plain = h.find<PlayerButtonControl>(QStringLiteral("plain"));
        auto *onUp = h.find<PlayerButtonControl>(QStringLiteral("onUp"));
        auto *silent = h.find<PlayerButtonControl>(QStringLiteral("silent"));

        // Fires once on the press; repeats (X11 pairs every 30 ms) never fire and never pass on.
        plain->forceActiveFocus();
        h.holdKey(Qt::Key_Return, 5, 30);
        // One activation for the initial press and none for the five repeats. The two zeros that
        // follow show that neither the repeats nor their releases reached the root.
        QCOMPARE(integer(root, "pressed"), 1);
        QCOMPARE(integer(root, "passed"), 0);
        QCOMPARE(integer(root, "releasesPassed"), 0);
        for (int key : {int(Qt::Key_Space), int(Qt::Key_Select)})
            h.keyClick(key);
        // One from the held Return plus one each for Space and Select makes 3.
        QCOMPARE(integer(root, "pressed"), 3);

        // Select on release: once, on the real release, also while held with repeat pairs.
        onUp->forceActiveFocus();
        // Press and release are sent separately so that the state in between can be checked:
        // pressed, but not yet activated.
        h.keyPress(Qt::Key_Return);
        QVERIFY(onUp->isPressed());
        QCOMPARE(integer(root, "upPressed"), 0);
        for (int i = 0; i < 5; ++i) {
            QTest::qWait(30);
            h.autoRepeatStep(Qt::Key_Return);
            QVERIFY(onUp->isPressed()); // an auto-repeat release is no key-up
            QCOMPARE(integer(root, "upPressed"), 0);
        }
        // Only this release ends the hold. The count goes from 0 to 1 after five repeat steps that
        // left it alone.
        h.keyRelease(Qt::Key_Return);
        QCOMPARE(integer(root, "upPressed"), 1);
        QVERIFY(!onUp->isPressed());
        QCOMPARE(integer(root, "passed"), 0);
        QCOMPARE(integer(root, "releasesPassed"), 0);

        // A release whose press happened on another control does not fire it.
        plain->forceActiveFocus();
        // `plain` fires on the press, so the count goes from 3 to 4 before the focus moves. The
        // release then arrives at `onUp`, which saw no press of its own, and its count stays at
        // the 1 from the step before.
        h.keyPress(Qt::Key_Return);
        QCOMPARE(integer(root, "pressed"), 4);
        onUp->forceActiveFocus();
        h.keyRelease(Qt::Key_Return);
        QCOMPARE(integer(root, "upPressed"), 1);

        // Without a handler the three keys are still swallowed; other keys pass on.
        silent->forceActiveFocus();
        for (int key : {int(Qt::Key_Return), int(Qt::Key_Space), int(Qt::Key_Select)})
            h.keyClick(key);
        QCOMPARE(integer(root, "passed"), 0);
        QCOMPARE(integer(root, "releasesPassed"), 0);
        // A full click, so both the press and the release of M have to bubble up to the root.
        h.keyClick(Qt::Key_M);
        QCOMPARE(integer(root, "passed"), 1);
        QCOMPARE(integer(root, "releasesPassed"), 1);
    }

    void buttonLooksAndTooltips()
    {
        QuickHarness h;
        QVERIFY2(h.loadQml(kControls), qPrintable(h.errors()));
        auto *plain = h.find<PlayerButtonControl>(QStringLiteral("plain"));
        auto *silent = h.find<PlayerButtonControl>(QStringLiteral("silent"));
        auto *tooltips = FocusTooltipService::instance();
        // Checked before the focus moves to the button, so this is the fill of the resting state.
        QCOMPARE(plain->fillColor(), QColor::fromRgbF(0, 0, 0, 0.4f));
        plain->forceActiveFocus();
        QVERIFY(plain->ringVisible());
        QCOMPARE(plain->iconColor(), QColor(Qt::white));
        // The tooltip appears after a delay, so this polls instead of checking once.
        QTRY_VERIFY(tooltips->isShown());
        QCOMPARE(tooltips->message(), QStringLiteral("Play"));
        QCOMPARE(tooltips->position(), TooltipPosition::Above);
        // An empty tooltip never shows, also on focus.
        silent->forceActiveFocus();
        QTRY_VERIFY(!tooltips->isShown());
        // An absence cannot be polled for: the line above passes the moment the old "Play" tooltip
        // goes. The fixed wait gives a late tooltip time to appear, and isPending() covers one
        // that is still scheduled.
        QTest::qWait(100);
        QVERIFY(!tooltips->isShown() && !tooltips->isPending());
        // Hover shows it, leaving hides it unless focused.
        h.mouseMove(QuickHarness::centreOf(plain));
        QTRY_COMPARE(tooltips->message(), QStringLiteral("Play"));
        // A point away from the buttons. The focus is still on `silent`, so nothing but the hover
        // keeps the "Play" tooltip up and leaving has to hide it.
        h.mouseMove(QPointF(700, 500));
        QTRY_VERIFY(!tooltips->isShown());
        plain->setIsActive(true);
        QCOMPARE(plain->iconColor(), plain->accentColor());
    }

    void seekSlider()
    {
        QuickHarness h;
        QVERIFY2(h.loadQml(kControls), qPrintable(h.errors()));
        QObject *root = h.rootObject();
        auto *seek = h.find<PlayerSeekSliderControl>(QStringLiteral("seek"));
        seek->forceActiveFocus();
        // Left at 0 reports 0 again; Right and repeats step; other keys pass on.
        h.keyClick(Qt::Key_Left);
        // The count passed to holdKey is the number of repeats after the first press, so this
        // makes three steps.
        h.holdKey(Qt::Key_Right, 2, 30);
        // The page binds `value` to a constant 0 and its handler just records the request, so the
        // slider does not advance. Each Right therefore asks for 0 + 0.1 again instead of 0.1,
        // 0.2, 0.3, and Left is clamped at 0.
        QCOMPARE(list(root, "seeks"), (QVariantList{0.0, 0.1, 0.1, 0.1}));
        QCOMPARE(integer(root, "passed"), 0); // presses and repeats were the slider's
        h.keyClick(Qt::Key_Up);
        QCOMPARE(integer(root, "passed"), 1);
        // Click and drag report the value under the pointer (the bar is inset by 8 each side).
        const QPointF origin = seek->mapToScene(QPointF(8, seek->height() / 2));
        // The slider is 400 wide, so the usable span is 384 and a quarter of it lies 96 to the
        // right of the origin.
        const qreal span = seek->width() - 16;
        h.mousePress(origin + QPointF(span * 0.25, 0));
        h.mouseMove(origin + QPointF(span * 0.5, 0));
        // 20 past the end of the span, which is 12 beyond the control itself. The drag must keep
        // reporting out there and clamp to 1.0.
        h.mouseMove(origin + QPointF(span + 20, 0));
        h.mouseRelease(origin + QPointF(span + 20, 0));
        const QVariantList seeks = list(root, "seeks");
        // Four reports from the keys, one from the mouse press and one from each of the two moves.
        // The release adds none.
        QCOMPARE(seeks.size(), 7);
        QVERIFY(qAbs(seeks.at(4).toDouble() - 0.25) < 0.01);
        QVERIFY(qAbs(seeks.at(5).toDouble() - 0.5) < 0.01);
        QCOMPARE(seeks.at(6).toDouble(), 1.0);
        QVERIFY(seek->isFocused());
        QCOMPARE(seek->frameWidth(), 2.0);
    }

    void volumeSlider()
    {
        QuickHarness h;
        QVERIFY2(h.loadQml(kControls), qPrintable(h.errors()));
        QObject *root = h.rootObject();
        auto *volume = h.find<PlayerVolumeSliderControl>(QStringLiteral("volume"));
        volume->forceActiveFocus();
        QCOMPARE(volume->label(), QStringLiteral("35%"));
        QVERIFY(volume->highlighted());
        // Mute at 35, unmute restores 35.
        h.keyClick(Qt::Key_Return);
        // Unlike the seek slider's page, this one writes the requested value back to
        // `root.volume`, to which the slider is bound. The control therefore really changes, and
        // later steps start from the new level.
        QCOMPARE(volume->volume(), 0.0);
        QCOMPARE(volume->iconName(), QStringLiteral("volume_off"));
        h.keyClick(Qt::Key_Space);
        QCOMPARE(volume->volume(), 35.0);
        // Right and Left by 5, on repeats too; at the ends handled without a report.
        h.holdKey(Qt::Key_Right, 2, 30);
        // One press and two repeats: 35 + 3 * 5 = 50.
        QCOMPARE(volume->volume(), 50.0);
        QQmlProperty::write(root, QStringLiteral("volume"), 100);
        // Taken after the write, so that the comparisons below count just the reports caused by
        // keys at the two ends.
        const int reports = list(root, "volumes").size();
        h.keyClick(Qt::Key_Right);
        QCOMPARE(list(root, "volumes").size(), reports);
        QQmlProperty::write(root, QStringLiteral("volume"), 0);
        h.keyClick(Qt::Key_Left);
        QCOMPARE(list(root, "volumes").size(), reports);
        // Covers the keys at the ends as well: a Right at 100 or a Left at 0 changes nothing, yet
        // it must not bubble up, where it could move the focus.
        QCOMPARE(integer(root, "passed"), 0);
        // Unmuting a slider that starts at 0 with nothing remembered gives 50.
        h.keyClick(Qt::Key_Return);
        // The 0 was written through the property, not reached with the mute key. Neither the 35
        // muted earlier nor the 100 set before comes back.
        QCOMPARE(volume->volume(), 50.0);
        // Clicking the bar sets the volume under the pointer; the icon toggles mute.
        auto *bar = h.item(QStringLiteral("volumeBar"));
        QVERIFY(bar);
        h.mouseClick(bar->mapToScene(QPointF(bar->width() * 0.8, bar->height() / 2)));
        // The pointer position is turned into a volume, so pixel rounding can put it slightly off
        // 80.
        QVERIFY(qAbs(volume->volume() - 80) < 1.5);
        // Dragging along the bar follows the pointer.
        h.mousePress(bar->mapToScene(QPointF(bar->width() * 0.2, bar->height() / 2)));
        QVERIFY(qAbs(volume->volume() - 20) < 1.5);
        h.mouseMove(bar->mapToScene(QPointF(bar->width() * 0.4, bar->height() / 2)));
        QVERIFY(qAbs(volume->volume() - 40) < 1.5);
        h.mouseMove(bar->mapToScene(QPointF(bar->width() * 0.6, bar->height() / 2)));
        h.mouseRelease(bar->mapToScene(QPointF(bar->width() * 0.6, bar->height() / 2)));
        QVERIFY(qAbs(volume->volume() - 60) < 1.5);
        // Clicked while the volume is about 60, so the toggle mutes.
        h.mouseClick(QuickHarness::centreOf(h.item(QStringLiteral("volumeIcon"))));
        QCOMPARE(volume->volume(), 0.0);
        // The icon thresholds.
        QCOMPARE(PlayerVolumeSliderControl::iconFor(29.9), QStringLiteral("volume_mute"));
        // The lower bounds are inclusive: 30 already belongs to "volume_down" and 70 to
        // "volume_up", while 29.9 is still "volume_mute".
        QCOMPARE(PlayerVolumeSliderControl::iconFor(30), QStringLiteral("volume_down"));
        QCOMPARE(PlayerVolumeSliderControl::iconFor(70), QStringLiteral("volume_up"));
        QCOMPARE(PlayerVolumeSliderControl::iconFor(-1), QStringLiteral("volume_off"));
    }

    // Every control of the movie overlay is reached with the direction keys alone.
    void movieKeyWalk()
    {
        QuickHarness h;
        QString error;
        // Declared after the harness, so it is destroyed first. The screen keeps a reference to
        // the harness and must not outlive it.
        auto screen = PlayerTestScreen::load(h, PlayerTestScreen::Kind::Movie, &error);
        QVERIFY2(screen, qPrintable(error));
        // The initial focus may arrive after loading, so it is polled for. The walk depends on
        // starting from this node.
        QTRY_COMPARE(screen->focused(), QStringLiteral("playPause"));
        QSet<QString> reached{screen->focused()};
        // Sends one key, records where the focus landed and returns whether that was the expected
        // node. QVERIFY cannot be used inside, since it returns without a value, so a mismatch
        // prints a warning and gives false through the comma operator. The caller's QVERIFY then
        // fails on the line of that step.
        const auto step = [&](int key, const char *expected) {
            h.keyClick(key);
            const QString now = screen->focused();
            reached.insert(now);
            return now == QLatin1String(expected)
                || (qWarning("after %s expected %s, got %s", qPrintable(KeyboardUtils::keyName(key)), expected,
                             qPrintable(now)),
                    false);
        };
        QVERIFY(step(Qt::Key_Left, "skipBack"));
        QVERIFY(step(Qt::Key_Right, "playPause"));
        QVERIFY(step(Qt::Key_Right, "skipForward"));
        QVERIFY(step(Qt::Key_Up, "aspect"));
        QVERIFY(step(Qt::Key_Left, "back"));
        QVERIFY(step(Qt::Key_Right, "aspect"));
        QVERIFY(step(Qt::Key_Right, "fullscreen"));
        QVERIFY(step(Qt::Key_Right, "mediaInfo"));
        QVERIFY(step(Qt::Key_Right, "diagnose"));
        // Down from the far right of the top row goes to play/pause, not to the nearest button
        // below.
        QVERIFY(step(Qt::Key_Down, "playPause"));
        QVERIFY(step(Qt::Key_Down, "seekBar"));
        QVERIFY(step(Qt::Key_Down, "audio"));
        QVERIFY(step(Qt::Key_Left, "audio")); // the first track button keeps the focus
        QVERIFY(step(Qt::Key_Right, "subtitles"));
        QVERIFY(step(Qt::Key_Right, "quality"));
        QVERIFY(step(Qt::Key_Right, "volume"));
        // On the slider Left and Right change the value, so the focus stays and the volume goes
        // from 80 to 85. Only Up or Down can leave it sideways-free.
        QVERIFY(step(Qt::Key_Right, "volume")); // +5
        QCOMPARE(screen->state.volume, 85.0);
        QVERIFY(step(Qt::Key_Left, "volume"));
        QCOMPARE(screen->state.volume, 80.0);
        QVERIFY(step(Qt::Key_Up, "seekBar"));
        QVERIFY(step(Qt::Key_Right, "seekBar")); // +30 s
        QVERIFY(step(Qt::Key_Left, "seekBar"));  // -30 s
        QVERIFY(step(Qt::Key_Up, "playPause"));
        // The whole log is compared, so a focus move that triggered a callback would fail here
        // too. The seeks start from 1234 s: 1264 after Right, 1234 again after Left.
        QCOMPARE(screen->calls, (QStringList{"volume 85", "volume 80", "seek 1264", "seek 1234"}));
        const QSet<QString> all{"back", "aspect", "fullscreen", "mediaInfo", "diagnose", "skipBack", "playPause",
                                "skipForward", "seekBar", "audio", "subtitles", "quality", "volume"};
        // Equality of the sets works both ways: a control that was not reached fails, and so does
        // a focus on an id that is not listed, including the empty one.
        QCOMPARE(reached, all);
        // Each key-down that no control used was reported to the screen.
        QVERIFY(screen->keyReports > 0);
        const int before = screen->keyReports;
        // Z is used by no control, so its press gives exactly one report and its release none.
        h.keyClick(Qt::Key_Z);
        QCOMPARE(screen->keyReports, before + 1);
    }

    void liveKeyWalk()
    {
        QuickHarness h;
        QString error;
        auto screen = PlayerTestScreen::load(h, PlayerTestScreen::Kind::Live, &error);
        QVERIFY2(screen, qPrintable(error));
        QTRY_COMPARE(screen->focused(), QStringLiteral("playPause"));
        QVERIFY(!h.item(QStringLiteral("control_seekBar"))->isVisible());
        // Each pair is a key and the node it must lead to from the previous one, so the order
        // matters. With no seek bar, Down from play/pause goes straight to audio, and Right from
        // audio goes straight to the volume slider. "favorite" sits between "back" and "aspect".
        const QList<QPair<int, QString>> walk{
            {Qt::Key_Down, "audio"}, {Qt::Key_Up, "playPause"}, {Qt::Key_Up, "aspect"},
            {Qt::Key_Left, "favorite"}, {Qt::Key_Left, "back"}, {Qt::Key_Right, "favorite"},
            {Qt::Key_Right, "aspect"}, {Qt::Key_Right, "fullscreen"}, {Qt::Key_Right, "mediaInfo"},
            {Qt::Key_Right, "diagnose"}, {Qt::Key_Down, "playPause"}, {Qt::Key_Down, "audio"},
            {Qt::Key_Right, "volume"}, {Qt::Key_Up, "playPause"}};
        for (const auto &[key, expected] : walk) {
            h.keyClick(key);
            QCOMPARE(screen->focused(), expected);
        }
        // Live: no skip buttons, the programme line instead of the seek bar.
        QVERIFY(!h.item(QStringLiteral("control_skipBack"))->isVisible());
        QVERIFY(h.item(QStringLiteral("liveIndicator"))->isVisible());
        QCOMPARE(h.item(QStringLiteral("programmeTitle"))->property("text").toString(), QStringLiteral("Evening News"));
        // Favourite by key and by the button.
        screen->controls->focusNode(QStringLiteral("favorite"));
        h.keyClick(Qt::Key_Return);
        QVERIFY(screen->state.isFavorite);
        QCOMPARE(screen->controls->favoriteTooltip(), QStringLiteral("Remove from Favorites"));
        // The same toggle through its shortcut: Return set the favourite, V clears it again.
        h.keyClick(Qt::Key_V);
        QVERIFY(!screen->state.isFavorite);
    }

    void pressesAndBackOnRelease()
    {
        QuickHarness h;
        QString error;
        auto screen = PlayerTestScreen::load(h, PlayerTestScreen::Kind::Movie, &error);
        QVERIFY2(screen, qPrintable(error));
        QTRY_COMPARE(screen->focused(), QStringLiteral("playPause"));
        h.keyClick(Qt::Key_Return);
        // The screen starts out playing, so the first activation pauses it and the tooltip now
        // offers "Play".
        QVERIFY(!screen->state.isPlaying);
        QCOMPARE(screen->controls->playPauseTooltip(), QStringLiteral("Play"));
        // Back fires on the release only; held with X11 pairs it fires once.
        screen->controls->focusNode(QStringLiteral("back"));
        h.holdKey(Qt::Key_Return, 4, 30);
        QCOMPARE(screen->calls.count(QStringLiteral("back")), 1);
        // The mouse: a click on skip forward and on aspect.
        h.mouseClick(QuickHarness::centreOf(h.item(QStringLiteral("control_skipForward"))));
        h.mouseClick(QuickHarness::centreOf(h.item(QStringLiteral("control_aspect"))));
        QVERIFY(screen->calls.contains(QStringLiteral("skipForward")));
        // One click on the aspect button has moved the mode on to Fill, and the tooltip names the
        // current mode.
        QCOMPARE(screen->controls->aspectTooltip(), QStringLiteral("Aspect Ratio (Fill)"));
        // Click and drag on the seek bar seek to whole seconds.
        auto *bar = h.item(QStringLiteral("control_seekBar"));
        const QPointF start = bar->mapToScene(QPointF(8, bar->height() / 2));
        // The same inset of 8 on each side as on the single seek slider, so fractions of this span
        // are fractions of the duration.
        const qreal span = bar->width() - 16;
        h.mousePress(start + QPointF(span * 0.5, 0));
        h.mouseMove(start + QPointF(span * 0.75, 0));
        h.mouseRelease(start + QPointF(span * 0.75, 0));
        QVERIFY(screen->calls.contains(QStringLiteral("seek 2700")));
        QVERIFY(screen->calls.contains(QStringLiteral("seek 4050")));
        // Half of the span gave 2700 s and three quarters 4050 s, which means a duration of 5400
        // s. The last seek moved the position: 4050 s is 1 h, 7 min and 30 s.
        QCOMPARE(screen->controls->positionText(), QStringLiteral("1:07:30"));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the .moc include below is needed to
// compile its meta-object code.
QM_TEST_CLASS(TestControlsQuick)
#include "tst_controls_quick.moc"
