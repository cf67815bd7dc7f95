/*
 * Drives a small QML scene with synthetic key, mouse, wheel and touch input and checks when the
 * shared input-mode service leaves mouse mode and when it returns. Results are read from three
 * places: the service's mode, the application's override cursor, and the scene's root object,
 * which reports clicks, scroll offset and hovered rows. Several tests follow one pattern: a key
 * press enters keyboard mode, a pointer event follows, and that event may change the mode but not
 * the scene. The service and the focus engine outlive each test, so they are reset around it,
 * while the scene is loaded afresh.
 */
#include "core/services/focus/global_focus_engine.h"
#include "core/services/focus/input_mode_service.h"
#include "multi_test.h"
#include "quick_harness/quick_harness.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQmlProperty>
#include <QtTest>

namespace {

// A button, and a list that the Down key scrolls, inside the input-mode wrapper.
const QByteArray kScene = R"(
import QtQuick
import Quillmere.Focus

InputModeWrapper {
    id: root
    property int clicks: 0
    property alias contentY: list.contentY
    function hoveredRows() {
        var n = 0
        for (var i = 0; i < list.contentItem.children.length; ++i) {
            var row = list.contentItem.children[i]
            if (row.hovered || row.areaHovered)
                n++
        }
        return n
    }

    Item {
        objectName: "keys"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Down) {
                list.contentY += 120
                event.accepted = true
            }
        }
        Rectangle {
            objectName: "button"
            width: 200; height: 100
            MouseArea { anchors.fill: parent; onClicked: root.clicks++ }
        }
        ListView {
            id: list
            objectName: "list"
            y: 120; width: 300; height: 400
            clip: true
            model: 200
            delegate: Rectangle {
                width: 300; height: 40
                property bool hovered: hover.hovered
                property bool areaHovered: area.containsMouse
                color: hovered ? "red" : "white"
                HoverHandler { id: hover }
                MouseArea { id: area; anchors.fill: parent; hoverEnabled: true }
            }
        }
    }
}
)";

InputModeService *mode()
{
    return InputModeService::instance();
}

bool cursorHidden()
{
    // Qt returns null when no override cursor is set, so that case counts as visible, as does an
    // override of another shape.
    const QCursor *c = QGuiApplication::overrideCursor();
    return c && c->shape() == Qt::BlankCursor;
}

} // namespace

class TestInputMode : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QuickHarness> m_scene;

    QObject *root() const { return m_scene->rootObject(); }
    int clicks() const { return root()->property("clicks").toInt(); }
    qreal contentY() const { return root()->property("contentY").toReal(); }
    int hoveredRows() const
    {
        QVariant n;
        // An untyped QML function hands its result back as a QVariant, so the return argument has
        // to be one too.
        QMetaObject::invokeMethod(root(), "hoveredRows", Q_RETURN_ARG(QVariant, n));
        return n.toInt();
    }
    QPointF buttonCentre() const { return QuickHarness::centreOf(m_scene->item("button")); }
    QPointF listPoint() const { return QuickHarness::centreOf(m_scene->item("list")); }

private slots:
    void init()
    {
        // Both singletons are reset before the scene loads, so the wrapper comes up in mouse mode
        // whatever the previous test left behind.
        GlobalFocusEngine::instance()->resetForTests();
        mode()->resetForTests();
        m_scene = std::make_unique<QuickHarness>();
        QVERIFY2(m_scene->loadQml(kScene), qPrintable(m_scene->errors()));
        // Key events go to the item with active focus, which may arrive some time after loading; a
        // key sent earlier could miss the handler that scrolls the list.
        QTRY_VERIFY(m_scene->item("keys")->hasActiveFocus());
        QVERIFY(mode()->isMouseMode());
    }
    void cleanup()
    {
        // The scene goes first, so none of its items are left to react to the reset. The override
        // cursor belongs to the whole application and would otherwise carry over into the next
        // test.
        m_scene.reset();
        mode()->resetForTests();
        QVERIFY(!QGuiApplication::overrideCursor()); // the tracker gave the cursor back
    }

    void keyPressSwitchesToKeyboardOnce()
    {
        QSignalSpy changes(mode(), &InputModeService::isMouseModeChanged);
        for (int i = 0; i < 3; ++i)
            m_scene->keyClick(Qt::Key_Down);
        QVERIFY(!mode()->isMouseMode());
        // Three presses, one signal: the first changes the mode, the other two find it already
        // changed.
        QCOMPARE(changes.count(), 1);
    }

    void repeatsAndReleasesDoNotSwitch()
    {
        // A key already held when the pointer was used: its repeats and its release.
        m_scene->autoRepeatStep(Qt::Key_Down);
        m_scene->autoRepeatStep(Qt::Key_Down);
        m_scene->keyRelease(Qt::Key_Down);
        QVERIFY(mode()->isMouseMode());
    }

    void cursorHiddenInKeyboardMode()
    {
        // This point is right of the 200-wide button and above the list, which starts at y 120, so
        // neither takes part.
        m_scene->mouseMove(QPointF(500, 50));
        QVERIFY(!cursorHidden());
        m_scene->keyClick(Qt::Key_Down);
        QVERIFY(cursorHidden());
        m_scene->mouseMove(QPointF(510, 60));
        QVERIFY(mode()->isMouseMode());
        QVERIFY(!cursorHidden());
    }

    void moveWithoutPositionChangeKeepsKeyboardMode()
    {
        m_scene->mouseMove(QPointF(500, 50));
        m_scene->keyClick(Qt::Key_Down);
        m_scene->mouseMove(QPointF(500, 50)); // re-sent at the same place
        QVERIFY(!mode()->isMouseMode());
        m_scene->mouseMove(QPointF(501, 50));
        QVERIFY(mode()->isMouseMode());
    }

    void firstPressInKeyboardModeOnlySwitches()
    {
        const QPointF p = buttonCentre();
        m_scene->mouseMove(p);
        m_scene->keyClick(Qt::Key_Down);
        QVERIFY(!mode()->isMouseMode());
        // The whole click is swallowed, press and release, so the count stays 0 until the second
        // click.
        m_scene->mouseClick(p); // the cursor rests: no move comes first
        QCOMPARE(clicks(), 0);
        QVERIFY(mode()->isMouseMode());
        m_scene->mouseClick(p);
        QCOMPARE(clicks(), 1);
    }

    void wheelInKeyboardModeOnlySwitches()
    {
        const QPointF p = listPoint();
        m_scene->mouseMove(p);
        m_scene->keyClick(Qt::Key_Down);
        const qreal y = contentY();
        m_scene->wheel(p);
        QVERIFY(mode()->isMouseMode());
        // The offset already equals y, so a retrying check would pass at once; the fixed wait
        // gives an unwanted scroll time to show.
        QTest::qWait(100);
        QCOMPARE(contentY(), y);
        m_scene->wheel(p);
        QTRY_VERIFY(contentY() > y);
    }

    void touchInKeyboardModeOnlySwitches()
    {
        m_scene->keyClick(Qt::Key_Down);
        m_scene->touchTap(buttonCentre());
        QCOMPARE(clicks(), 0);
        QVERIFY(mode()->isMouseMode());
        m_scene->touchTap(buttonCentre());
        QTRY_COMPARE(clicks(), 1);
    }

    void scrollingByKeysUnderRestingCursorKeepsKeyboardMode()
    {
        // Two different positions make the second a real move, ending on the row at the list's
        // centre.
        m_scene->mouseMove(listPoint() - QPointF(7, 7));
        m_scene->mouseMove(listPoint());
        QTRY_COMPARE(hoveredRows(), 1);
        for (int i = 0; i < 5; ++i) {
            m_scene->keyClick(Qt::Key_Down);
            // Qt Quick can refresh hover for a resting cursor when a frame moves items beneath it.
            // Waiting for frames after each key lets such events arrive before the mode is
            // checked.
            QVERIFY(m_scene->waitForFrame());
            QVERIFY(m_scene->waitForFrame());
        }
        // Five keys of 120 each give 600, which is fifteen 40-high rows, so a different row now
        // lies under the cursor.
        QCOMPARE(contentY(), 600.0);
        QVERIFY(!mode()->isMouseMode());
        // The rows sliding under the cursor are not hovered while keys are in use.
        QTRY_COMPARE(hoveredRows(), 0);
        // Moving the pointer brings pointer mode and hover back.
        m_scene->mouseMove(listPoint() + QPointF(3, 3));
        QVERIFY(mode()->isMouseMode());
        QTRY_COMPARE(hoveredRows(), 1);
    }

    void engineKeysSwitchToKeyboardMode()
    {
        // A repeat handed straight to the engine does switch the mode, unlike the repeats sent
        // through the window in repeatsAndReleasesDoNotSwitch().
        GlobalFocusEngine::instance()->handleKeyEvent(Qt::Key_F5, KeyEventKind::Repeat);
        QVERIFY(!mode()->isMouseMode());
    }
};

QM_TEST_CLASS(TestInputMode)
#include "tst_input_mode.moc"
