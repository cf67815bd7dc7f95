/*
 * Sends keys and pointer events to FocusableWidget items in a QML scene and checks taps, long
 * presses, looks, callbacks and tooltips. The handlers in the scene count what happened in
 * properties of the root, and the root also logs each key that the focused control did not accept,
 * so a test can tell a consumed key from an ignored one. Tests usually start with focus(), which
 * also empties that log. Time comes from three sources: the real clock, the times carried by the
 * key events, and a manual clock given to the focus engine.
 */
#include "controls_test_support.h"
#include "core/services/focus/monotonic_clock.h"
#include "multi_test.h"
#include "presentation/behaviours/focusable_control.h"
#include "presentation/behaviours/haptic_feedback.h"
#include "quick_harness/quick_harness.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace ControlsTest;

namespace {

// Five controls in a column; the root counts what each does and every key that travels past
// the focused control.
const QByteArray kScene = R"(
import QtQuick
import Quillmere.Controls

Item {
    id: root
    property int taps: 0
    property int keyUpTaps: 0
    property int longTaps: 0
    property int longPresses: 0
    property int noFocusTaps: 0
    property int secondaryTaps: 0
    property int handlerKeys: 0
    property var passedOn: []
    property var focusChanges: []
    property var hoverChanges: []

    function note(e, released) { root.passedOn = root.passedOn.concat([(released ? "up:" : "down:") + e.key + (e.isAutoRepeat ? ":ar" : "")]) }
    Keys.onPressed: (e) => note(e, false)
    Keys.onReleased: (e) => note(e, true)

    Column {
        spacing: 10
        x: 20; y: 20
        FocusableWidget {
            objectName: "tapOnly"
            width: 200; height: 50
            tooltip: "Tap only"
            onTap: root.taps++
            onFocusChange: (f) => root.focusChanges = root.focusChanges.concat([f])
            onHover: (h) => root.hoverChanges = root.hoverChanges.concat([h])
            Text { text: "tap"; textFormat: Text.PlainText }
        }
        FocusableWidget {
            objectName: "keyUp"
            width: 200; height: 50
            activateOnKeyUp: true
            onTap: root.keyUpTaps++
        }
        FocusableWidget {
            objectName: "long"
            width: 200; height: 50
            onTap: root.longTaps++
            onLongPress: root.longPresses++
            onSecondaryTap: root.secondaryTaps++
        }
        FocusableWidget {
            objectName: "noFocus"
            width: 200; height: 50
            canFocus: false
            onTap: root.noFocusTaps++
        }
        FocusableWidget {
            objectName: "plain"
            width: 200; height: 50
        }
        Rectangle {
            objectName: "elsewhere"
            width: 200; height: 20
            activeFocusOnTab: true
        }
        FocusableWidget {
            objectName: "handler"
            width: 200; height: 50
            onTap: root.taps++
            keyHandler: function(key, kind, text) {
                if (key === Qt.Key_Left) { root.handlerKeys++; return true }
                return false
            }
        }
    }
}
)";

} // namespace

// Each test starts from a newly loaded scene, so the counters begin at 0 and the expected numbers
// are totals, not differences.
class TestFocusableWidget : public QObject {
    Q_OBJECT

private:
    // Moves when a test advances it. It is a member because the focus engine is given its address,
    // which has to stay valid after the test function returns.
    ManualClock m_clock;
    std::unique_ptr<QuickHarness> m_h;

    // Gives null for items of another type as well, such as the plain Rectangle "elsewhere", which
    // is fetched through the harness instead.
    FocusableControl *control(const char *name)
    {
        return qobject_cast<FocusableControl *>(m_h->item(QString::fromLatin1(name)));
    }
    QStringList passedOn() { return m_h->rootObject()->property("passedOn").toStringList(); }
    // Assigns a new list, since the QML side also replaces the property with each key and does not
    // append in place.
    void clearPassedOn() { m_h->rootObject()->setProperty("passedOn", QStringList()); }
    int count(const char *name) { return integer(m_h->rootObject(), name); }
    // Clears the log after the focus has moved, so passedOn() starts with the test's own keys. A
    // failed check returns from this helper, not from the test that called it.
    void focus(const char *name)
    {
        auto *c = control(name);
        QVERIFY(c);
        c->forceActiveFocus();
        QVERIFY(c->hasActiveFocus());
        clearPassedOn();
    }
    // Builds an entry in the format of the scene's note() function, and the two have to stay
    // alike: key("down", Qt::Key_Space) gives "down:32", and with ar set "down:32:ar".
    static QString key(const char *kind, int k, bool ar = false)
    {
        return QStringLiteral("%1:%2%3").arg(QLatin1String(kind)).arg(k).arg(ar ? QStringLiteral(":ar") : QString());
    }

private slots:
    // Leaves animations on, because some tests measure them. Those that need end values at once
    // switch them off themselves.
    void init()
    {
        resetAll();
        // A delay of 20 lets the tooltip tests see the tooltip soon after the focus arrives.
        FocusTooltipService::instance()->setDelaysForTests(20, 3000);
        m_h = std::make_unique<QuickHarness>();
        QVERIFY2(m_h->loadQml(kScene), qPrintable(m_h->errors()));
    }
    void cleanup()
    {
        m_h.reset();
        resetAll();
    }

    // Qt Test finds this by its name and runs the test once per row, with init() and cleanup()
    // around each. The row "Enter" is the main key, Key_Return. The numpad key has another code
    // and a test of its own.
    void selectKeyTapsOnKeyDownAndConsumesTheRelease_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Select") << int(Qt::Key_Select);
    }
    void selectKeyTapsOnKeyDownAndConsumesTheRelease()
    {
        QFETCH(int, key);
        focus("tapOnly");
        auto *c = control("tapOnly");
        m_h->keyPress(key);
        // Checked while the key is still down: the tap belongs to the press, and the release must
        // add none.
        QCOMPARE(count("taps"), 1);
        QVERIFY(c->pressed());
        m_h->keyRelease(key);
        QCOMPARE(count("taps"), 1);
        QVERIFY(!c->pressed());
        // Neither half of the key reached the root. A release passed on alone would look to a
        // parent like a key-up without its key-down.
        QCOMPARE(passedOn(), QStringList());
    }

    // The key is not released until the state has cleared, which proves that a timer ends the
    // pressed look and not the release.
    void pressedClearsAfterTheResetDelay()
    {
        focus("tapOnly");
        auto *c = control("tapOnly");
        QElapsedTimer t;
        t.start();
        m_h->keyPress(Qt::Key_Return);
        QVERIFY(c->pressed());
        QTRY_VERIFY_WITH_TIMEOUT(!c->pressed(), 2000);
        // The lower bounds lie a few milliseconds below the delays because Qt's ordinary timers
        // may fire up to 5% early.
        QVERIFY2(t.elapsed() >= 145, qPrintable(QString::number(t.elapsed())));
        m_h->keyRelease(Qt::Key_Return);

        // Animations off: the reset comes after 50 ms.
        setAnimationsDisabled(true);
        t.restart();
        m_h->keyPress(Qt::Key_Return);
        QVERIFY(c->pressed());
        QTRY_VERIFY_WITH_TIMEOUT(!c->pressed(), 2000);
        // The upper bound tells the short reset from the longer one measured above, which takes at
        // least 145 ms.
        QVERIFY2(t.elapsed() >= 45 && t.elapsed() < 145, qPrintable(QString::number(t.elapsed())));
        m_h->keyRelease(Qt::Key_Return);
        // Two presses, two taps: releases that come after the reset do not tap again.
        QCOMPARE(count("taps"), 2);
    }

    // Qt reports the numpad key as Key_Enter and the main one as Key_Return. This control acts on
    // the second alone, so both halves of the first travel on.
    void numpadEnterIsPassedOn()
    {
        focus("tapOnly");
        m_h->keyClick(Qt::Key_Enter);
        QCOMPARE(count("taps"), 0);
        QCOMPARE(passedOn(), (QStringList{key("down", Qt::Key_Enter), key("up", Qt::Key_Enter)}));
    }

    void otherKeysArePassedOn()
    {
        focus("tapOnly");
        m_h->keyClick(Qt::Key_Down);
        m_h->keyClick(Qt::Key_Escape);
        QCOMPARE(passedOn(), (QStringList{key("down", Qt::Key_Down), key("up", Qt::Key_Down),
                                          key("down", Qt::Key_Escape), key("up", Qt::Key_Escape)}));
    }

    void heldSelectKeyTapsOnceAndItsRepeatsAreConsumed()
    {
        focus("tapOnly");
        // X11 delivers a held key as release + press pairs flagged auto-repeat.
        m_h->holdKey(Qt::Key_Return, 5);
        // The hold consists of a press, five repeat pairs and a release, and just the first press
        // taps.
        QCOMPARE(count("taps"), 1);
        QCOMPARE(passedOn(), QStringList());
    }

    // The press shows the pressed look but still travels on, while the release taps and is
    // consumed. A parent thus sees the key-down without its key-up.
    void activateOnKeyUpPassesTheKeyDownAndTapsOnRelease()
    {
        focus("keyUp");
        auto *c = control("keyUp");
        m_h->keyPress(Qt::Key_Return);
        QCOMPARE(count("keyUpTaps"), 0);
        QVERIFY(c->pressed());
        QCOMPARE(passedOn(), QStringList{key("down", Qt::Key_Return)});
        m_h->keyRelease(Qt::Key_Return);
        QCOMPARE(count("keyUpTaps"), 1);
        QVERIFY(!c->pressed());
        QCOMPARE(passedOn(), QStringList{key("down", Qt::Key_Return)});
    }

    void activateOnKeyUpIgnoresAutoRepeatReleases()
    {
        focus("keyUp");
        // Held for a while: the auto-repeat releases are no key-ups, one tap on the real one.
        m_h->holdKey(Qt::Key_Return, 6, 30);
        QCOMPARE(count("keyUpTaps"), 1);
        // One entry for the whole hold: the six repeat pairs were neither acted on nor passed on.
        QCOMPARE(passedOn(), QStringList{key("down", Qt::Key_Return)});
    }

    // With a long press handler the tap cannot come on the press, because it is not yet known
    // which of the two the user wants. The release decides, here after about 300 ms, short of the
    // half second.
    void shortPressWithLongPressHandlerTapsOnRelease()
    {
        focus("long");
        QSignalSpy clicks(HapticFeedback::instance(), &HapticFeedback::selectionClickRequested);
        // 300 ms with auto-repeat pairs every 30 ms, as X11 sends them.
        m_h->holdKey(Qt::Key_Return, 10, 30);
        QCOMPARE(count("longTaps"), 1);
        QCOMPARE(count("longPresses"), 0);
        // The haptic click belongs to the long press, so an ordinary tap must not ask for one.
        QCOMPARE(clicks.count(), 0);
        QCOMPARE(passedOn(), QStringList());
    }

    // Checks on both sides of the 500 ms limit while the key stays down. The auto-repeat releases
    // in between must not end the hold or start its time again.
    void heldSelectKeyLongPressesAtHalfASecond()
    {
        focus("long");
        QSignalSpy clicks(HapticFeedback::instance(), &HapticFeedback::selectionClickRequested);
        QElapsedTimer t;
        m_h->keyPress(Qt::Key_Return);
        t.start();
        // Auto-repeat pairs every 30 ms until 400 ms: nothing yet.
        while (t.elapsed() < 400) {
            QTest::qWait(30);
            m_h->autoRepeatStep(Qt::Key_Return);
        }
        // The last step may carry the loop some 30 ms past 400, which still leaves a margin below
        // 500.
        QCOMPARE(count("longPresses"), 0);
        while (t.elapsed() < 650) {
            QTest::qWait(30);
            m_h->autoRepeatStep(Qt::Key_Return);
        }
        // The count is 1 before the key is let go, so the long press fires during the hold.
        QCOMPARE(count("longPresses"), 1);
        QCOMPARE(clicks.count(), 1);
        m_h->keyRelease(Qt::Key_Return);
        QCOMPARE(count("longPresses"), 1);
        // The release that ends a long press must not count as a tap as well.
        QCOMPARE(count("longTaps"), 0);
        QCOMPARE(passedOn(), QStringList());
    }

    // Held or not is told by the keys' own times: presses and releases that a busy UI thread
    // handles in one burst after a 500 ms block keep the user's rhythm.
    void longPressFollowsTheKeysTimes_data()
    {
        QTest::addColumn<QList<QuickHarness::TimedKey>>("keys");
        QTest::addColumn<int>("taps");
        QTest::addColumn<int>("longPresses");
        // Each press is judged by its own 100 ms. Taken as one hold from the first press at 0 to
        // the last release at 400, they would give one tap and not three.
        QTest::newRow("three presses 150 ms apart, held 100 ms each")
            << QuickHarness::taps(Qt::Key_Return, 3, 150, 100) << 3 << 0;
        QTest::newRow("held 600 ms, repeats 20 ms apart") << QuickHarness::held(Qt::Key_Return, 600) << 0 << 1;
        // With no repeats there is no event between 0 and 600 ms, so the time of the release
        // itself has to reveal the long press.
        QTest::newRow("held 600 ms without repeats") << QList<QuickHarness::TimedKey>{{Qt::Key_Return, 0}, {Qt::Key_Return, 600, true}}
                                                     << 0 << 1;
        // The counterpart below the limit: the same stream of repeats, ended at 400 ms, is a tap.
        QTest::newRow("held 400 ms, repeats 20 ms apart") << QuickHarness::held(Qt::Key_Return, 400) << 1 << 0;
    }
    void longPressFollowsTheKeysTimes()
    {
        QFETCH(QList<QuickHarness::TimedKey>, keys);
        QFETCH(int, taps);
        QFETCH(int, longPresses);
        focus("long");
        // Delivers the events together with the times they carry. Measured by when they are
        // handled, each hold would seem to last almost no time.
        m_h->burst(keys);
        QCOMPARE(count("longTaps"), taps);
        QCOMPARE(count("longPresses"), longPresses);
        // A long press fires once, and no timer fires a second one.
        QVERIFY(!control("long")->property("pressed").toBool());
    }

    // Returning to an earlier scope opens a window of 500 ms in which keys are dropped, so that a
    // key meant for the screen just left does not act on the one below.
    void keysAreSwallowedRightAfterAScopeRestore()
    {
        auto *engine = GlobalFocusEngine::instance();
        // Set before the scopes change, so that the start of the window is read from this clock
        // too.
        engine->setClock(&m_clock);
        focus("tapOnly");
        engine->pushScope(QStringLiteral("home_screen"));
        engine->pushScope(QStringLiteral("settings_screen"));
        engine->popScope();
        // The restore after the next frame finds nothing to focus; the control keeps it.
        QVERIFY(m_h->waitForFrame());
        // Focused again after the restore has had its frame, so the keys below have a target
        // whatever the restore did.
        control("tapOnly")->forceActiveFocus();
        clearPassedOn();

        m_clock.advanceMs(499);
        m_h->keyClick(Qt::Key_Return);
        m_h->keyClick(Qt::Key_Down);
        QCOMPARE(count("taps"), 0);
        // Swallowed is not the same as ignored: the keys do not act here, and they do not reach
        // the root either.
        QCOMPARE(passedOn(), QStringList());

        // 499 plus 1 makes 500, the first moment at which keys count again.
        m_clock.advanceMs(1);
        m_h->keyClick(Qt::Key_Return);
        QCOMPARE(count("taps"), 1);
    }

    // The pointer and the keys take separate routes: a control that refuses focus still responds
    // to a click.
    void canFocusFalseNeverHoldsTheFocusButClicksTap()
    {
        auto *c = control("noFocus");
        c->forceActiveFocus();
        QVERIFY(!c->hasActiveFocus());
        QVERIFY(!c->focused());
        // Called directly, since without the focus no key event would arrive to be tested.
        QCOMPARE(c->handleKey(Qt::Key_Return, KeyEventKind::Down), KeyEventResult::Ignored);
        QCOMPARE(count("noFocusTaps"), 0);
        m_h->mouseClick(QuickHarness::centreOf(c));
        QCOMPARE(count("noFocusTaps"), 1);
    }

    // A control without a tap handler has nothing to do on Select, so it must not take the key
    // from a parent that may. Nor does it show the pressed look or count as a button.
    void controlWithoutTapPassesSelectKeysOn()
    {
        focus("plain");
        auto *c = control("plain");
        QVERIFY(!c->isButton());
        QVERIFY(control("tapOnly")->isButton());
        m_h->keyClick(Qt::Key_Return);
        QCOMPARE(passedOn(), (QStringList{key("down", Qt::Key_Return), key("up", Qt::Key_Return)}));
        QVERIFY(!c->pressed());
    }

    void keyHandlerIsOfferedKeysFirst()
    {
        focus("handler");
        m_h->keyClick(Qt::Key_Left);
        // The handler does not look at the kind of event, so one click calls it with the press and
        // again with the release.
        QCOMPARE(count("handlerKeys"), 2); // down and up
        QCOMPARE(passedOn(), QStringList());
        // For this key the handler returns false, and the control goes on with its usual handling
        // and taps.
        m_h->keyClick(Qt::Key_Return);
        QCOMPARE(count("taps"), 1);
    }

    void pointerTapsLongPressesAndSecondaryTaps()
    {
        auto *tapOnly = control("tapOnly");
        m_h->mouseClick(QuickHarness::centreOf(tapOnly));
        QCOMPARE(count("taps"), 1);

        // Pressed and dragged off: cancelled, no tap.
        auto *longCtl = control("long");
        const QPointF centre = QuickHarness::centreOf(longCtl);
        m_h->mousePress(centre);
        QVERIFY(longCtl->pressed());
        // The centre lies at x 120, so 400 further is 520, well outside a control that ends at
        // 220.
        m_h->mouseMove(centre + QPointF(400, 0));
        QVERIFY(!longCtl->pressed());
        m_h->mouseRelease(centre + QPointF(400, 0));
        QCOMPARE(count("longTaps"), 0);

        // Held 600 ms: long press, no tap.
        m_h->mousePress(centre);
        QTest::qWait(600);
        // Checked before the button is released: a pointer held still gives its long press during
        // the hold, as a key does.
        QCOMPARE(count("longPresses"), 1);
        m_h->mouseRelease(centre);
        QCOMPARE(count("longTaps"), 0);

        m_h->mouseClick(centre, Qt::RightButton);
        QCOMPARE(count("secondaryTaps"), 1);
        // The right button has its own callback and must not count as a tap.
        QCOMPARE(count("longTaps"), 0);
    }

    void focusAndHoverCallbacks()
    {
        auto *c = control("tapOnly");
        c->forceActiveFocus();
        control("plain")->forceActiveFocus();
        QCOMPARE(m_h->rootObject()->property("focusChanges").toList(),
                 (QVariantList{true, false}));
        const QPointF centre = QuickHarness::centreOf(c);
        m_h->mouseMove(centre);
        m_h->mouseMove(centre + QPointF(2, 0));
        // The controls end at x 220, so this point is outside them all. The move by 2 before it
        // stayed inside and must not report a second hover.
        m_h->mouseMove(QPointF(700, 500));
        QCOMPARE(m_h->rootObject()->property("hoverChanges").toList(),
                 (QVariantList{true, false}));
    }

    // Goes through the states in one scene, each step building on the one before. Focus and
    // pointer stay where the last step left them, so a step that is moved or removed changes what
    // later ones see.
    void looksPerState()
    {
        setAnimationsDisabled(true);
        auto *c = control("tapOnly");
        // Found by name in the whole scene. The scale check further down holds if this is the box
        // of "tapOnly", the first control in the column.
        auto *outer = m_h->item(QStringLiteral("focusableOuterBox"));
        auto *frame = m_h->item(QStringLiteral("focusableFrame"));
        QVERIFY(outer && frame);
        const QColor primary = ControlStyle::instance()->primary();
        auto alpha = [](QColor colour, qreal a) { colour.setAlphaF(float(a)); return colour; };

        // Idle.
        QCOMPARE(c->visualScale(), 1.0);
        QCOMPARE(c->frameColor().alpha(), 0);
        // The frame keeps its width when idle and is hidden by its alpha of 0, so a check of the
        // width alone would not tell whether it can be seen.
        QCOMPARE(c->frameWidth(), 2.5);
        QCOMPARE(c->backgroundColor().alpha(), 0);

        // Focused: 1.03, a 2.5 frame in primary, the tint at 0.1; the QML boxes follow at once.
        c->forceActiveFocus();
        QCOMPARE(c->visualScale(), 1.03);
        QCOMPARE(c->frameColor(), primary);
        QCOMPARE(c->backgroundColor(), alpha(primary, 0.1));
        QCOMPARE(outer->scale(), 1.03);
        // The border is a grouped property, an object of its own, so its width takes two reads.
        QCOMPARE(frame->property("border").value<QObject *>()->property("width").toReal(), 2.5);

        // Pressed while focused: 0.98 and the pressed tint.
        m_h->keyPress(Qt::Key_Space);
        // Pressed wins over focused for both scale and tint. The focus is still there, which is
        // why the release brings back 1.03.
        QCOMPARE(c->visualScale(), 0.98);
        QCOMPARE(c->backgroundColor(), alpha(primary, 0.2));
        m_h->keyRelease(Qt::Key_Space);
        QCOMPARE(c->visualScale(), 1.03);

        // Hovered, not focused: 1.02 and a half-strength 1.75 frame.
        control("plain")->forceActiveFocus();
        // The focus went to another control first, so the values that follow come from the hover
        // alone.
        m_h->mouseMove(QuickHarness::centreOf(c));
        QVERIFY(c->hovered());
        QCOMPARE(c->visualScale(), 1.02);
        QCOMPARE(c->frameWidth(), 1.75);
        QCOMPARE(c->frameColor(), alpha(primary, 0.5));
        QCOMPARE(c->backgroundColor(), alpha(primary, 0.1));

        // enableScale false: 1.0 whatever the state.
        c->setEnableScale(false);
        // The pointer is still over the control here, which would otherwise give 1.02.
        QCOMPARE(c->visualScale(), 1.0);
        c->forceActiveFocus();
        QCOMPARE(c->visualScale(), 1.0);
        c->setEnableScale(true);

        // forceFocused decides the look: false on the focused control shows none of it.
        m_h->mouseMove(QPointF(700, 500));
        c->setForceFocused(false);
        QVERIFY(c->hasActiveFocus());
        QCOMPARE(c->visualScale(), 1.0);
        QCOMPARE(c->frameColor().alpha(), 0);
        QVERIFY(!c->glowVisible());
        // True on an unfocused one: frame, glow (with showGlow) and 1.03.
        control("plain")->forceActiveFocus();
        c->setForceFocused(true);
        c->setShowGlow(true);
        QCOMPARE(c->visualScale(), 1.03);
        QCOMPARE(c->frameColor(), primary);
        QVERIFY(c->glowVisible());
        QVERIFY(m_h->item(QStringLiteral("focusableGlow"))->isVisible());
        // Returns the look to the real focus, which "plain" holds at this point, so the control no
        // longer looks focused.
        c->resetForceFocused();
        QVERIFY(!c->effectiveFocused());

        // A focus colour of the caller's own.
        c->setForceFocused(true);
        c->setFocusColor(QColor(Qt::red));
        QCOMPARE(c->frameColor(), QColor(Qt::red));
    }

    // Watches the outer box, which moves over time, and not visualScale(), which gives the target
    // value at once.
    void lookChangesAnimateUnlessAnimationsAreOff()
    {
        auto *c = control("tapOnly");
        auto *outer = m_h->item(QStringLiteral("focusableOuterBox"));
        c->forceActiveFocus();
        // Animating over 200 ms: not there yet right away, there after it.
        QVERIFY(outer->scale() < 1.03);
        QTRY_COMPARE(outer->scale(), 1.03);
        c->setDisableAnimation(true);
        control("plain")->forceActiveFocus();
        // Compared without waiting: a scale still on its way down from 1.03 would fail here.
        QCOMPARE(outer->scale(), 1.0);
    }

    // Focus and hover each keep the tooltip open, and it goes when neither is left.
    void focusTooltipAndHoverTooltip()
    {
        auto *service = FocusTooltipService::instance();
        auto *c = control("tapOnly");
        c->forceActiveFocus();
        QTRY_VERIFY(service->isShown());
        QCOMPARE(service->message(), QStringLiteral("Tap only"));
        QCOMPARE(service->position(), TooltipPosition::Left);
        // The rectangle is in scene coordinates, so the expected one is mapped out of the
        // control's own.
        QCOMPARE(*service->targetRect(), c->mapRectToScene(QRectF(0, 0, c->width(), c->height())));

        // Losing the focus while hovered keeps it; losing the hover too hides it.
        m_h->mouseMove(QuickHarness::centreOf(c));
        // This item has no tooltip, so taking the focus cannot put another message in place of the
        // first.
        m_h->item(QStringLiteral("elsewhere"))->forceActiveFocus();
        QVERIFY(service->isShown());
        m_h->mouseMove(QPointF(700, 500));
        QVERIFY(!service->isShown());

        // No tooltip text: nothing is asked for.
        control("long")->forceActiveFocus();
        // Nothing pending means that no delay was started, so no empty tooltip can appear later.
        QVERIFY(!service->isPending());
    }

    void destroyedWhileFocusedHidesItsTooltip()
    {
        auto *service = FocusTooltipService::instance();
        auto *c = control("tapOnly");
        c->forceActiveFocus();
        // Waits until the tooltip is really there, as the check at the end would otherwise pass
        // without proving anything.
        QTRY_VERIFY(service->isShown());
        delete c;
        // Checked right after the delete with no event loop in between, so the destruction itself
        // has to hide the tooltip.
        QVERIFY(!service->isShown());
    }
};

QM_TEST_CLASS(TestFocusableWidget)
#include "tst_focusable_widget.moc"
