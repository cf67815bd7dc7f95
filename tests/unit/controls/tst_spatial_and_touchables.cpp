/*
 * Checks focusable and touchable controls by sending real key and mouse events into small QML
 * scenes. Spatial controls register with a shared navigation engine, which moves the focus,
 * remembers it per scope and handles back; counters and a key log on the root item show what was
 * selected and what travelled past. The touch tests use a full-size MouseArea behind the controls
 * to show whether a tap was taken or fell through. Each test loads its own scene, and spatial
 * targets exist only after a frame has been shown, so tests that depend on the engine's targets
 * wait for them first.
 */
#include "controls_test_support.h"
#include "core/services/focus/spatial_navigation_engine.h"
#include "multi_test.h"
#include "presentation/behaviours/spatial_focusable_control.h"
#include "quick_harness/quick_harness.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace ControlsTest;

namespace {

// Two sign-in buttons one above the other inside a scaffold, a loader for a third, and an
// outer key handler that records what travels past the scaffold.
const QByteArray kSpatialScene = R"(
import QtQuick
import Quillmere.Focus
import Quillmere.Controls

Item {
    id: outer
    property int activations: 0
    property int cancels: 0
    property int backs: 0
    property bool backAnswer: true
    property var outerKeys: []
    property string thirdId: "import_button"
    Keys.onPressed: (e) => outer.outerKeys = outer.outerKeys.concat(["down:" + e.key])
    Keys.onReleased: (e) => outer.outerKeys = outer.outerKeys.concat(["up:" + e.key])

    NavigableScaffold {
        anchors.fill: parent
        NavigationScope {
            scopeId: "activation_code_screen"
            backHandler: function() { outer.backs++; return outer.backAnswer }
        }
        SpatialFocusableWidget {
            objectName: "activate"
            targetId: "activate_button"
            group: "form"
            x: 100; y: 100; width: 200; height: 50
            showHighlight: true
            onSelect: outer.activations++
            Rectangle { anchors.fill: parent; color: "#334455" }
        }
        SpatialFocusableWidget {
            objectName: "cancel"
            targetId: "cancel_button"
            group: "form"
            x: 100; y: 200; width: 200; height: 50
            onSelect: outer.cancels++
            Rectangle { anchors.fill: parent; color: "#445566" }
        }
        Loader {
            objectName: "loader"
            active: false
            x: 100; y: 300
            sourceComponent: SpatialFocusableWidget {
                objectName: "third"
                targetId: outer.thirdId
                group: "form"
                width: 200; height: 50
            }
        }
    }
}
)";

// A spatial control straight under a screen item: only the control hands keys to the engine.
const QByteArray kBackScene = R"(
import QtQuick
import Quillmere.Focus
import Quillmere.Controls

Item {
    id: outer
    property int backs: 0
    property bool backAnswer: true
    property var outerKeys: []
    Keys.onPressed: (e) => outer.outerKeys = outer.outerKeys.concat(["down:" + e.key])
    Keys.onReleased: (e) => outer.outerKeys = outer.outerKeys.concat(["up:" + e.key])
    NavigationScope {
        scopeId: "activation_code_screen"
        backHandler: function() { outer.backs++; return outer.backAnswer }
    }
    SpatialFocusableWidget {
        objectName: "activate"
        targetId: "back_button"
        group: "header"
        x: 100; y: 100; width: 200; height: 50
    }
}
)";

// The MouseArea comes first among the siblings and so lies beneath the others: "behind" counts
// exactly the clicks that no control took. The positions matter, since tests click at fixed
// coordinates and drag from the button to a spot that has to be empty.
const QByteArray kTouchScene = R"(
import QtQuick
import Quillmere.Controls

Item {
    id: root
    property int behind: 0
    property int wrapperTaps: 0
    property int buttonTaps: 0
    property int circleTaps: 0
    property int rowTaps: 0

    MouseArea { anchors.fill: parent; onClicked: root.behind++ }

    TouchableWrapper {
        objectName: "wrapper"
        x: 20; y: 20; width: 200; height: 100
        onTap: root.wrapperTaps++
        Rectangle { width: 20; height: 20; color: "red" }
    }
    TouchableWrapper {
        objectName: "silentWrapper"
        x: 20; y: 140; width: 200; height: 100
        Item { width: 20; height: 20 }
    }
    TouchableButton {
        objectName: "button"
        x: 300; y: 20; width: 120; height: 48
        backgroundColor: "#223344"
        onTap: root.buttonTaps++
        Text { anchors.centerIn: parent; text: "OK"; textFormat: Text.PlainText; color: "white" }
    }
    TouchableCircle {
        objectName: "circle"
        x: 300; y: 140
        size: 36
        onTap: root.circleTaps++
        Rectangle { anchors.fill: parent; radius: 18; color: "#888888" }
    }
    TouchableListItem {
        objectName: "row"
        x: 300; y: 200; width: 200; height: 40
        onTap: root.rowTaps++
        Text { text: "Row"; textFormat: Text.PlainText }
    }
}
)";

// One engine serves all tests in the process, so targets or remembered focus left by one test
// would be visible to the next; the reset around each test guards against that.
SpatialNavigationEngine *spatial()
{
    return SpatialNavigationEngine::instance();
}

} // namespace

// init() loads no scene, because the tests need different ones. Each test must therefore create
// m_h and load its QML before it uses control() or outerKeys().
class TestSpatialAndTouchables : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QuickHarness> m_h;
    // Gives null when the name is missing or belongs to another type, and callers use the result
    // unchecked. Pass only objectNames of spatial controls from the loaded scene.
    SpatialFocusableControl *control(const char *name)
    {
        return qobject_cast<SpatialFocusableControl *>(m_h->item(QString::fromLatin1(name)));
    }
    // Entries are in order of arrival, "down:" or "up:" followed by the numeric key code. Only
    // keys that nothing further in has accepted reach the outer item, so an empty list means
    // everything was consumed.
    QStringList outerKeys() { return m_h->rootObject()->property("outerKeys").toStringList(); }

private slots:
    void init() { resetAll(); }
    void cleanup()
    {
        // The scene goes first, so its controls can still take their targets out of the engine
        // before the reset.
        m_h.reset();
        resetAll();
    }

    // Follows one target through its life: created by a Loader, registered after a frame, renamed,
    // destroyed. The two fixed buttons must be unaffected, which the last comparison confirms.
    void targetOnlyAfterItsFirstFrameAndNoLongerAfterDestruction()
    {
        m_h = std::make_unique<QuickHarness>();
        QVERIFY2(m_h->loadQml(kSpatialScene), qPrintable(m_h->errors()));
        QTRY_COMPARE(spatial()->targetIds(), (QStringList{"activate_button", "cancel_button"}));

        m_h->item(QStringLiteral("loader"))->setProperty("active", true);
        QVERIFY(m_h->item(QStringLiteral("third")));
        // Checked before the event loop runs again: the item already exists, but no frame has
        // shown it, so the engine must not offer it yet.
        QVERIFY(!spatial()->targetIds().contains(QStringLiteral("import_button")));
        QVERIFY(m_h->waitForFrame());
        QTRY_VERIFY(spatial()->targetIds().contains(QStringLiteral("import_button")));
        QVERIFY(flag(m_h->item(QStringLiteral("third")), "registered"));

        // Renamed while on screen: the old id goes, the new one is there at once.
        m_h->rootObject()->setProperty("thirdId", QStringLiteral("file_picker"));
        // Plain checks rather than polling, because a rename has to take effect within the
        // property change. A gap between the two ids would leave the visible control unreachable.
        QVERIFY(!spatial()->targetIds().contains(QStringLiteral("import_button")));
        QVERIFY(spatial()->targetIds().contains(QStringLiteral("file_picker")));

        m_h->item(QStringLiteral("loader"))->setProperty("active", false);
        // Polled, since a Loader does not destroy its item on the spot but leaves that to the
        // event loop.
        QTRY_VERIFY(!spatial()->targetIds().contains(QStringLiteral("file_picker")));
        QCOMPARE(spatial()->targetIds(), (QStringList{"activate_button", "cancel_button"}));
    }

    // The buttons share x = 100 and sit at y = 100 and y = 200, so Down leads from activate to
    // cancel and Up leads back. The remembered target is kept under the scopeId of the scene's
    // NavigationScope and follows each focus change, including the one made by forceActiveFocus().
    void arrowsMoveTheFocusThroughTheEngineAndFocusIsRemembered()
    {
        m_h = std::make_unique<QuickHarness>();
        QVERIFY2(m_h->loadQml(kSpatialScene), qPrintable(m_h->errors()));
        // The engine can only move between targets it knows, so both must be registered before the
        // first arrow key is sent.
        QTRY_COMPARE(spatial()->targetIds().size(), 2);
        auto *activate = control("activate");
        auto *cancel = control("cancel");
        activate->forceActiveFocus();
        QCOMPARE(spatial()->rememberedTarget(QStringLiteral("activation_code_screen")),
                 std::optional<QString>(QStringLiteral("activate_button")));
        m_h->keyClick(Qt::Key_Down);
        QVERIFY(cancel->hasActiveFocus());
        QVERIFY(cancel->focused());
        QVERIFY(!activate->focused());
        QCOMPARE(spatial()->rememberedTarget(QStringLiteral("activation_code_screen")),
                 std::optional<QString>(QStringLiteral("cancel_button")));
        m_h->keyClick(Qt::Key_Up);
        QVERIFY(activate->hasActiveFocus());
        // The engine acts on key-downs; only the key-ups travel on past the scaffold.
        QCOMPARE(outerKeys(), (QStringList{QStringLiteral("up:%1").arg(int(Qt::Key_Down)),
                                           QStringLiteral("up:%1").arg(int(Qt::Key_Up))}));
    }

    // Three keys must act alike as select. They are cast to int because the column type is int.
    void selectKeyDownCallsOnSelectOncePressedClearsAfter100ms_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("numpad Enter") << int(Qt::Key_Enter);
        QTest::newRow("Select") << int(Qt::Key_Select);
    }
    // The select happens on the key-down: the counter is already 1 before any release. The pressed
    // look then runs on its own timer, and neither the repeats nor the release may end it early or
    // select again.
    void selectKeyDownCallsOnSelectOncePressedClearsAfter100ms()
    {
        QFETCH(int, key);
        m_h = std::make_unique<QuickHarness>();
        QVERIFY2(m_h->loadQml(kSpatialScene), qPrintable(m_h->errors()));
        auto *activate = control("activate");
        activate->forceActiveFocus();
        QElapsedTimer t;
        // Started before the press, so the elapsed time covers at least the whole pressed phase.
        t.start();
        m_h->keyPress(key);
        QCOMPARE(integer(m_h->rootObject(), "activations"), 1);
        QVERIFY(activate->pressed());
        // Focus wins over the press.
        QCOMPARE(activate->visualScale(), 1.03);
        // Held: repeats pass on and select nothing more.
        m_h->autoRepeatStep(key);
        m_h->autoRepeatStep(key);
        m_h->keyRelease(key);
        QCOMPARE(integer(m_h->rootObject(), "activations"), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!activate->pressed(), 2000);
        // If the release cleared the pressed state, the wait above would end at once and this
        // would fail. The 5 ms below 100 allow for timer inaccuracy.
        QVERIFY(t.elapsed() >= 95);
    }

    // This scene has no scaffold, so the control itself must pass Escape to the engine, which
    // calls the scope's backHandler. Each click is a press and a release but raises "backs" by
    // only one. When the handler accepts, both halves are consumed.
    void backGoesStraightToTheEngine()
    {
        m_h = std::make_unique<QuickHarness>();
        QVERIFY2(m_h->loadQml(kBackScene), qPrintable(m_h->errors()));
        control("activate")->forceActiveFocus();
        m_h->keyClick(Qt::Key_Escape);
        QCOMPARE(integer(m_h->rootObject(), "backs"), 1);
        QCOMPARE(outerKeys(), QStringList());
        // A back handler that declines: only the key-up travels on (the engine always keeps
        // the key-down of back).
        m_h->rootObject()->setProperty("backAnswer", false);
        m_h->keyClick(Qt::Key_Escape);
        QCOMPARE(integer(m_h->rootObject(), "backs"), 2);
        QCOMPARE(outerKeys(), QStringList{QStringLiteral("up:%1").arg(int(Qt::Key_Escape))});
    }

    void looksAndTheirFixedAnimation()
    {
        // The 150 ms box animates whatever the animation settings.
        setAnimationsDisabled(true);
        m_h = std::make_unique<QuickHarness>();
        QVERIFY2(m_h->loadQml(kSpatialScene), qPrintable(m_h->errors()));
        auto *activate = control("activate");
        auto *cancel = control("cancel");
        // visualScale() is the scale aimed at and changes at once, while the box's own scale
        // follows over time. The test reads both to tell the state from its animation.
        auto *box = activate->box();
        QVERIFY(box);
        activate->forceActiveFocus();
        QCOMPARE(activate->visualScale(), 1.03);
        QVERIFY(activate->frameVisible());
        QCOMPARE(activate->frameColor(), ControlStyle::instance()->primary());
        // Read right after the focus change, before the event loop can run the animation to its
        // end. A box that jumped would already be at 1.03.
        QVERIFY(box->scale() < 1.03);
        QTRY_COMPARE(box->scale(), 1.03);

        // Pointer press without focus or hover (a touch): 0.97.
        cancel->pointerPressed();
        QCOMPARE(cancel->visualScale(), 0.97);
        // Releasing with true completes the press: it selects, so "cancels" goes to 1, and the
        // scale target returns from 0.97 to 1.0.
        cancel->pointerReleased(true);
        QCOMPARE(integer(m_h->rootObject(), "cancels"), 1);
        QCOMPARE(cancel->visualScale(), 1.0);

        // Hovered: the focus scale, no frame without showHighlight.
        m_h->mouseMove(QuickHarness::centreOf(cancel));
        QVERIFY(cancel->hovered());
        QCOMPARE(cancel->visualScale(), 1.03);
        QVERIFY(!cancel->frameVisible());
    }

    // The wrapper covers x 20-220 and y 20-120, its red child only the 20 by 20 corner, so the
    // click at (200, 100) hits the wrapper alone. The second wrapper covers y 140-240 and has no
    // onTap, yet it must still stop the click at (200, 220).
    void touchableWrapperTakesTapsOverItsWholeRectangle()
    {
        m_h = std::make_unique<QuickHarness>();
        QVERIFY2(m_h->loadQml(kTouchScene), qPrintable(m_h->errors()));
        auto *root = m_h->rootObject();
        // Far from the small red child, where the wrapper is transparent.
        m_h->mouseClick(QPointF(200, 100));
        QCOMPARE(integer(root, "wrapperTaps"), 1);
        QCOMPARE(integer(root, "behind"), 0);
        // Without onTap: taken, nothing happens, nothing behind gets it.
        m_h->mouseClick(QPointF(200, 220));
        QCOMPARE(integer(root, "behind"), 0);
        // Outside both: the view behind gets it.
        m_h->mouseClick(QPointF(700, 500));
        QCOMPARE(integer(root, "behind"), 1);
    }

    // With animations off the scale can be compared straight after each event. The sequence is
    // press, drag off, release outside, then a normal click, which shows that a cancelled press
    // does not block the next tap.
    void touchableButtonScalesWhilePressedAndCancelsWhenDraggedOff()
    {
        setAnimationsDisabled(true);
        m_h = std::make_unique<QuickHarness>();
        QVERIFY2(m_h->loadQml(kTouchScene), qPrintable(m_h->errors()));
        auto *button = m_h->item(QStringLiteral("button"));
        // This name does not appear in kTouchScene; it is an item inside the control, the part
        // that scales while the button itself keeps its size.
        auto *scaled = m_h->item(QStringLiteral("touchableScaled"));
        const QPointF centre = QuickHarness::centreOf(button);
        m_h->mousePress(centre);
        QCOMPARE(scaled->scale(), 0.97);
        // The button's centre is (360, 44), so the pointer goes to (360, 244): outside the button
        // and 4 pixels below the list row that ends at y = 240. Leaving the button restores the
        // scale before the release.
        m_h->mouseMove(centre + QPointF(0, 200));
        QCOMPARE(scaled->scale(), 1.0);
        m_h->mouseRelease(centre + QPointF(0, 200));
        QCOMPARE(integer(m_h->rootObject(), "buttonTaps"), 0);
        m_h->mouseClick(centre);
        QCOMPARE(integer(m_h->rootObject(), "buttonTaps"), 1);
        QCOMPARE(scaled->scale(), 1.0);
    }

    // Counterpart of the test above: nothing switches animations off here. Just after the press
    // the scale must still be above 0.97, then reach it while the event loop runs.
    void touchableButtonAnimatesItsPressWithAnimationsOn()
    {
        m_h = std::make_unique<QuickHarness>();
        QVERIFY2(m_h->loadQml(kTouchScene), qPrintable(m_h->errors()));
        auto *scaled = m_h->item(QStringLiteral("touchableScaled"));
        m_h->mousePress(QuickHarness::centreOf(m_h->item(QStringLiteral("button"))));
        QVERIFY(scaled->scale() > 0.97);
        QTRY_COMPARE(scaled->scale(), 0.97);
        // Ends the press, so the scene is not torn down with the mouse button still held.
        m_h->mouseRelease(QuickHarness::centreOf(m_h->item(QStringLiteral("button"))));
    }

    // The circle takes both width and height from its single size of 36. Each click must count
    // once on its own control, and "behind" staying 0 shows that neither fell through to the
    // MouseArea.
    void circleAndListItemTap()
    {
        m_h = std::make_unique<QuickHarness>();
        QVERIFY2(m_h->loadQml(kTouchScene), qPrintable(m_h->errors()));
        auto *circle = m_h->item(QStringLiteral("circle"));
        QCOMPARE(circle->width(), 36.0);
        QCOMPARE(circle->height(), 36.0);
        m_h->mouseClick(QuickHarness::centreOf(circle));
        m_h->mouseClick(QuickHarness::centreOf(m_h->item(QStringLiteral("row"))));
        QCOMPARE(integer(m_h->rootObject(), "circleTaps"), 1);
        QCOMPARE(integer(m_h->rootObject(), "rowTaps"), 1);
        QCOMPARE(integer(m_h->rootObject(), "behind"), 0);
    }
};

// As Q_OBJECT is used inside a .cpp, the moc output is included here, after the class it refers
// to.
QM_TEST_CLASS(TestSpatialAndTouchables)
#include "tst_spatial_and_touchables.moc"
