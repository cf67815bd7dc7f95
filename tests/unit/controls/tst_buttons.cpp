/*
 * Loads one QML scene of icon and header buttons for every test and checks their look, focus,
 * presses and tooltips. Tests change properties of the scene's root or send real key and pointer
 * input, then read the result from inner items found by object name. The tooltip service, the
 * style and the metrics are shared singletons, so they are reset before the scene is built and
 * again after it is destroyed. With animations off, colours and widths can be read straight after
 * a change; tooltips come after a delay and have to be waited for.
 */
#include "controls_test_support.h"
#include "multi_test.h"
#include "presentation/behaviours/focusable_control.h"
#include "quick_harness/quick_harness.h"

#include <QQmlProperty>
#include <QtTest>

using namespace ControlsTest;

namespace {

// The root's properties are the link to C++: counters that the tests read and switches that they
// set. "silent" is permanently forced to look focused but has no tooltip text, "other" is a place
// to park keyboard focus, and the loader holds a button that can be destroyed while the scene
// lives on.
const QByteArray kScene = R"(
import QtQuick
import Quillmere.Controls

Item {
    id: root
    property int backPresses: 0
    property int gridPresses: 0
    property int headerPresses: 0
    property bool forceGrid: false
    property bool headerCurrent: false
    property bool forceTemporary: false

    Row {
        x: 100; y: 100
        spacing: 40
        FocusableIconButton {
            objectName: "back"
            icon: "arrow_back"
            tooltip: "Go Back"
            color: "#ff8800"
            onPressed: root.backPresses++
        }
        FocusableIconButton {
            objectName: "grid"
            icon: "grid_view"
            tooltip: "EPG Grid"
            canFocus: false
            forceFocused: root.forceGrid
            onPressed: root.gridPresses++
        }
        FocusableIconButton {
            objectName: "silent"
            icon: "grid_view"
            tooltip: ""
            forceFocused: true
        }
        FocusableHeaderButton {
            objectName: "header"
            isFocused: root.headerCurrent
            onPressed: root.headerPresses++
        }
        Rectangle { objectName: "other"; width: 40; height: 40; activeFocusOnTab: true }
    }
    Loader {
        objectName: "loader"
        active: false
        x: 100; y: 300
        sourceComponent: FocusableIconButton { objectName: "temporary"; icon: "close"; tooltip: "Close"; forceFocused: root.forceTemporary }
    }
}
)";

// Searches breadth first through the visual children, starting with the item itself, and returns
// the first match or null. Most callers use the result directly, so a renamed inner item ends in a
// crash, not in a failed comparison.
QQuickItem *child(QQuickItem *button, const char *name)
{
    QList<QQuickItem *> todo{button};
    while (!todo.isEmpty()) {
        QQuickItem *i = todo.takeFirst();
        if (i->objectName() == QLatin1String(name))
            return i;
        todo += i->childItems();
    }
    return nullptr;
}

QColor alpha(QColor c, qreal a)
{
    c.setAlphaF(float(a));
    return c;
}

} // namespace

class TestButtons : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QuickHarness> m_h;
    FocusTooltipService *tooltips() { return FocusTooltipService::instance(); }
    QQuickItem *face(const char *button)
    {
        QQuickItem *b = m_h->item(QString::fromLatin1(button));
        // The header button names its face differently. Wrapping the literal in QByteArray
        // compares the text; two plain char pointers would be compared by address.
        return child(b, button == QByteArray("header") ? "headerButtonFace" : "iconButtonFace");
    }
    QColor faceFill(const char *button) { return face(button)->property("color").value<QColor>(); }
    qreal outlineWidth(const char *button)
    {
        // border is a grouped property, so its object has to be fetched before width can be read
        // from it.
        return face(button)->property("border").value<QObject *>()->property("width").toReal();
    }
    QColor outlineColour(const char *button)
    {
        return face(button)->property("border").value<QObject *>()->property("color").value<QColor>();
    }
    QColor symbolColour(const char *button)
    {
        return child(face(button), "faceSymbol")->property("color").value<QColor>();
    }
    // Waits past the tooltip's show delay.
    void settle() { QTest::qWait(60); }

private slots:
    void init()
    {
        // Must come before the scene is loaded, so that the buttons start with the test metrics
        // and without a tooltip left by the previous test.
        resetAll();
        setAnimationsDisabled(true);
        // The 20 ms show delay belongs with settle(), which waits 60 ms. With a delay longer than
        // that wait, the checks that no tooltip appears would pass without proving anything.
        tooltips()->setDelaysForTests(20, 3000);
        m_h = std::make_unique<QuickHarness>();
        QVERIFY2(m_h->loadQml(kScene), qPrintable(m_h->errors()));
    }
    void cleanup()
    {
        // The scene goes first, while the services its buttons use are still set up.
        m_h.reset();
        resetAll();
    }

    void circularFaceOf40WithItsIdleLook()
    {
        auto *f = face("back");
        QCOMPARE(f->width(), 40.0);
        QCOMPARE(f->height(), 40.0);
        QCOMPARE(f->property("radius").toReal(), 20.0);
        // The button's own orange does not show when idle; fill and symbol use the neutral theme
        // colours.
        QCOMPARE(faceFill("back"), ControlStyle::instance()->surfaceContainerHighest());
        QCOMPARE(outlineWidth("back"), 0.0);
        QCOMPARE(symbolColour("back"), ControlStyle::instance()->onSurface());
        QCOMPARE(child(face("back"), "faceSymbol")->property("size").toReal(), 20.0);
    }

    void forcedFocusLooksFocusedAndShowsTheTooltipBelow()
    {
        const QColor primary = ControlStyle::instance()->primary();
        m_h->rootObject()->setProperty("forceGrid", true);
        // This button sets no colour of its own, so the theme's primary is its accent: 20 percent
        // for the fill, full strength for outline and symbol.
        QCOMPARE(faceFill("grid"), alpha(primary, 0.2));
        QCOMPARE(outlineWidth("grid"), 2.0);
        QCOMPARE(outlineColour("grid"), primary);
        QCOMPARE(symbolColour("grid"), primary);
        QTRY_VERIFY(tooltips()->isShown());
        QCOMPARE(tooltips()->message(), QStringLiteral("EPG Grid"));
        QCOMPARE(tooltips()->position(), TooltipPosition::Below);
        auto *grid = m_h->item(QStringLiteral("grid"));
        auto *gridInner = child(grid, "iconButtonControl");
        // The tooltip is placed against the 45 by 45 inner control, not the 40 by 40 face, and in
        // scene coordinates.
        QCOMPARE(*tooltips()->targetRect(), gridInner->mapRectToScene(QRectF(0, 0, 45, 45)));
        // Without keyboard focus.
        QVERIFY(!grid->hasActiveFocus());

        m_h->rootObject()->setProperty("forceGrid", false);
        // Checked without waiting: hiding has no delay, unlike showing.
        QVERIFY(!tooltips()->isShown());
        QCOMPARE(faceFill("grid"), ControlStyle::instance()->surfaceContainerHighest());
    }

    void keyboardFocusAloneShowsNoTooltipButTheFocusedLook()
    {
        const QColor orange("#ff8800");
        m_h->item(QStringLiteral("back"))->forceActiveFocus();
        auto *inner = qobject_cast<FocusableControl *>(child(m_h->item(QStringLiteral("back")),
                                                            "iconButtonControl"));
        // Focus given to the outer button has to arrive at the inner control, which is the one
        // that handles the keys.
        QVERIFY(inner && inner->hasActiveFocus());
        QCOMPARE(faceFill("back"), alpha(orange, 0.2));
        QCOMPARE(outlineWidth("back"), 2.0);
        QVERIFY(inner->glowVisible());
        QCOMPARE(inner->visualScale(), 1.0); // the icon button never scales
        settle();
        QVERIFY(!tooltips()->isShown());
        // Nothing is shown and nothing is scheduled either, so no tooltip can turn up later from
        // this focus.
        QVERIFY(!tooltips()->isPending());

        // Select presses it.
        m_h->keyClick(Qt::Key_Return);
        QCOMPARE(integer(m_h->rootObject(), "backPresses"), 1);
    }

    void pointerAloneShowsNoTooltipFocusAndPointerTogetherDo()
    {
        const QColor orange("#ff8800");
        auto *back = m_h->item(QStringLiteral("back"));
        m_h->mouseMove(QuickHarness::centreOf(back));
        // Hover is a weaker form of the focused look: half the fill (0.1 against 0.2), an outline
        // of 1 instead of 2 at half strength, and an unchanged symbol.
        QCOMPARE(faceFill("back"), alpha(orange, 0.1));
        QCOMPARE(outlineWidth("back"), 1.0);
        QCOMPARE(outlineColour("back"), alpha(orange, 0.5));
        QCOMPARE(symbolColour("back"), ControlStyle::instance()->onSurface());
        settle();
        QVERIFY(!tooltips()->isShown());

        // Focused while hovered: now it shows.
        back->forceActiveFocus();
        // The pointer has not moved since the check above; gaining focus alone must start the
        // tooltip.
        QTRY_VERIFY(tooltips()->isShown());
        QCOMPARE(tooltips()->message(), QStringLiteral("Go Back"));
        QCOMPARE(tooltips()->position(), TooltipPosition::Below);

        m_h->mouseClick(QuickHarness::centreOf(back));
        QCOMPARE(integer(m_h->rootObject(), "backPresses"), 1);
    }

    void emptyTooltipShowsNothing()
    {
        // Forced focus and hover, still nothing to show.
        m_h->mouseMove(QuickHarness::centreOf(m_h->item(QStringLiteral("silent"))));
        // The wait is needed, because straight after the move a tooltip would be missing in any
        // case.
        settle();
        QVERIFY(!tooltips()->isShown());
        QVERIFY(!tooltips()->isPending());
    }

    void headerButtonDrivenByIsFocusedShowsBackToItsLeft()
    {
        // Puts keyboard focus elsewhere, so that the header's focused look can only come from
        // isFocused. The check further down confirms that the focus has not moved.
        m_h->item(QStringLiteral("other"))->forceActiveFocus();
        m_h->rootObject()->setProperty("headerCurrent", true);
        const QColor primary = ControlStyle::instance()->primary();
        QCOMPARE(faceFill("header"), alpha(primary, 0.2));
        QCOMPARE(symbolColour("header"), primary);
        QTRY_VERIFY(tooltips()->isShown());
        QCOMPARE(tooltips()->message(), QStringLiteral("Back"));
        QCOMPARE(tooltips()->position(), TooltipPosition::Left);
        QVERIFY(m_h->item(QStringLiteral("other"))->hasActiveFocus());
        // The inner control shows its frame and scale while the header looks focused.
        auto *inner = qobject_cast<FocusableControl *>(child(m_h->item(QStringLiteral("header")),
                                                            "headerButtonControl"));
        QVERIFY(inner->showBorder());
        QVERIFY(inner->showGlow());

        m_h->rootObject()->setProperty("headerCurrent", false);
        QVERIFY(!tooltips()->isShown());
    }

    void headerButtonActivatesOnSelect()
    {
        m_h->item(QStringLiteral("header"))->forceActiveFocus();
        m_h->keyClick(Qt::Key_Return);
        QCOMPARE(integer(m_h->rootObject(), "headerPresses"), 1);
        settle();
        QVERIFY(!tooltips()->isShown()); // keyboard focus alone
    }

    void disposalOfAButtonWhoseTooltipShowsHidesIt()
    {
        m_h->item(QStringLiteral("loader"))->setProperty("active", true);
        // Looks the button up until the loader has created it; only then can the forced focus take
        // effect.
        QTRY_VERIFY(m_h->item(QStringLiteral("temporary")));
        m_h->rootObject()->setProperty("forceTemporary", true);
        QTRY_VERIFY(tooltips()->isShown());
        QCOMPARE(tooltips()->message(), QStringLiteral("Close"));
        // Destroys the button while its tooltip is up. The service outlives the button, so without
        // a hide on destruction the tooltip would stay on screen with no target. The check waits
        // because a Loader may delete its item a little later.
        m_h->item(QStringLiteral("loader"))->setProperty("active", false);
        QTRY_VERIFY(!tooltips()->isShown());
    }
};

QM_TEST_CLASS(TestButtons)
#include "tst_buttons.moc"
