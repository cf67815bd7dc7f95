/*
 * Drives ListScrollBehaviour in a real QML scene and checks the offsets that a sidebar, a content
 * list and a poster grid reach after keyboard moves. A move either animates or jumps depending on
 * how soon it follows the last one, and a delayed stop check may then centre the row. Two kinds of
 * time are involved: a ManualClock decides whether a move is fast, while animations and the stop
 * check run in real time. Tests therefore call later() before a move that must count as slow, then
 * wait on the event loop for the outcome.
 */
#include "controls_test_support.h"
#include "core/services/focus/monotonic_clock.h"
#include "key_burst.h"
#include "multi_test.h"
#include "presentation/behaviours/list_scroll_behaviour.h"
#include "presentation/behaviours/scroll_view.h"
#include "quick_harness/quick_harness.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace ControlsTest;

// QtTest keeps data columns as QVariant, so a struct used with addColumn and QFETCH has to be a
// registered metatype.
Q_DECLARE_METATYPE(NavigationResult)

namespace {

// A catalogue browser's two scroll views: a 400-high category sidebar of 72-high rows and a
// 490-high content list of 98-high rows; a poster grid of 280-high rows in a 600-high view.
const QByteArray kScene = R"(
import QtQuick
import Quillmere.Controls

Item {
    id: root
    property alias behaviour: behaviour
    property alias gridBehaviour: gridBehaviour
    property int contentCount: 200
    property bool registerRows: true

    ListScrollBehaviour {
        id: behaviour
        objectName: "behaviour"
        categoryView: categories
        contentView: content
        keyboardFocusItem: keys
        categoryItemHeight: 72
        contentItemHeight: 98
    }
    ListScrollBehaviour {
        id: gridBehaviour
        objectName: "gridBehaviour"
        contentView: grid
        gridColumnCount: 5
        gridItemHeight: 280
    }

    Item { id: keys; objectName: "keys"; width: 1; height: 1 }

    ListView {
        id: categories
        objectName: "categories"
        x: 0; y: 0; width: 200; height: 400
        model: 40
        delegate: Rectangle { width: 200; height: 72; color: index % 2 ? "#222" : "#333" }
    }
    ListView {
        id: content
        objectName: "content"
        x: 210; y: 0; width: 300; height: 490
        model: root.contentCount
        cacheBuffer: 0
        delegate: Rectangle {
            required property int index
            width: 300; height: 98
            color: index % 2 ? "#224" : "#335"
            Component.onCompleted: if (root.registerRows) behaviour.registerContentItem(index, this)
        }
    }
    GridView {
        id: grid
        objectName: "grid"
        x: 520; y: 0; width: 500; height: 600
        cellWidth: 100; cellHeight: 280
        cacheBuffer: 0
        model: 100
        delegate: Rectangle {
            required property int index
            width: 100; height: 280
            color: index % 2 ? "#442" : "#553"
            Component.onCompleted: gridBehaviour.registerGridItem(index, this)
        }
    }
}
)";

} // namespace

// QtTest runs init() and cleanup() around each test function and each data row, so every case
// starts from a fresh scene at offset 0. The expected offsets are worked out from the row heights
// (72, 98, 280) and view heights (400, 490, 600) in kScene; changing a size there means
// recomputing them.
class TestListScroll : public QObject {
    Q_OBJECT

private:
    // Declared before m_h, so it is destroyed after it: the behaviours in the scene hold a pointer
    // to this clock. Its time moves only when a test advances it.
    ManualClock m_clock;
    std::unique_ptr<QuickHarness> m_h;
    // Both pointers belong to the QML scene, so they are valid only from init() until cleanup()
    // resets m_h.
    ListScrollBehaviour *m_b = nullptr;
    ListScrollBehaviour *m_grid = nullptr;

    // The names are the objectName values set in kScene.
    QQuickItem *view(const char *name) { return m_h->item(QString::fromLatin1(name)); }
    // Dereferences the position directly, so the view must exist and have one. The value is read
    // at once; while an animation runs it is an intermediate offset, which is why animated moves
    // are checked with QTRY_COMPARE.
    qreal offset(const char *name) { return ScrollView::position(view(name))->offset; }
    // Goes straight to ScrollView and past the behaviour, so it does not count as a move: it
    // neither affects the fast-move timing nor changes the remembered index. Tests use it to shift
    // a list behind the behaviour's back.
    void setOffset(const char *name, qreal value) { ScrollView::jumpTo(view(name), value); }
    // A step long after the previous one.
    void later() { m_clock.advanceMs(1000); }

private slots:
    // When a check in here fails, QtTest skips the test function, so the tests can use m_b and
    // m_grid without checking them.
    void init()
    {
        resetAll();
        m_h = std::make_unique<QuickHarness>();
        QVERIFY2(m_h->loadQml(kScene, QSize(1100, 700)), qPrintable(m_h->errors()));
        m_b = m_h->rootObject()->property("behaviour").value<ListScrollBehaviour *>();
        m_grid = m_h->rootObject()->property("gridBehaviour").value<ListScrollBehaviour *>();
        QVERIFY(m_b && m_grid);
        // Has to come before the first scroll call, or that move would be timed by another clock
        // than the one later() advances.
        m_b->setClock(&m_clock);
        m_grid->setClock(&m_clock);
    }
    void cleanup()
    {
        // The scene goes first, so none of its controls is alive while the shared state is reset.
        m_h.reset();
        resetAll();
    }

    // The direction in the result tells which way the list travels, not which key was pressed:
    // down from 9 of 10 lands on 0 and reports "up". The grid rows fit five columns, so 23 cells
    // end in a short row 20-22. Up from 4 aims at 24 and is cut to 22; down from 18 aims at 23,
    // which does not exist, and wraps to column 3 of the first row. With no items the index comes
    // back unchanged and nothing wraps.
    void steps_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("length");
        QTest::addColumn<NavigationResult>("expected");
        QTest::newRow("down inside") << "down" << 3 << 10 << NavigationResult{4, false, "down"};
        QTest::newRow("down from the last wraps") << "down" << 9 << 10 << NavigationResult{0, true, "up"};
        QTest::newRow("down in an empty list") << "down" << 0 << 0 << NavigationResult{0, false, "down"};
        QTest::newRow("up inside") << "up" << 3 << 10 << NavigationResult{2, false, "up"};
        QTest::newRow("up from 0 wraps (sidebar)") << "up" << 0 << 10 << NavigationResult{9, true, "down"};
        QTest::newRow("up from 0 without wrap (channels)") << "up-nowrap" << 0 << 10 << NavigationResult{0, false, "up"};
        QTest::newRow("up in an empty list") << "up" << 2 << 0 << NavigationResult{2, false, "up"};
        QTest::newRow("grid up from 2 of 23") << "grid-up" << 2 << 23 << NavigationResult{22, true, "down"};
        QTest::newRow("grid up from 4 of 23") << "grid-up" << 4 << 23 << NavigationResult{22, true, "down"};
        QTest::newRow("grid up from 7 of 23") << "grid-up" << 7 << 23 << NavigationResult{2, false, "up"};
        QTest::newRow("grid down from 21 of 23") << "grid-down" << 21 << 23 << NavigationResult{1, true, "up"};
        QTest::newRow("grid down from 17 of 23") << "grid-down" << 17 << 23 << NavigationResult{22, false, "down"};
        QTest::newRow("grid down from 18 of 23") << "grid-down" << 18 << 23 << NavigationResult{3, true, "up"};
        QTest::newRow("grid down in 3 cells") << "grid-down" << 2 << 3 << NavigationResult{2, true, "up"};
        QTest::newRow("grid down in an empty grid") << "grid-down" << 4 << 0 << NavigationResult{4, false, "down"};
        QTest::newRow("grid up in an empty grid") << "grid-up" << 4 << 0 << NavigationResult{4, false, "up"};
    }
    void steps()
    {
        QFETCH(QString, kind);
        QFETCH(int, current);
        QFETCH(int, length);
        QFETCH(NavigationResult, expected);
        // Any kind not named in the chain below ends in the grid branch, where "grid-down" means
        // down and everything else means up. The column count is left to its default.
        NavigationResult got;
        if (kind == QLatin1String("down"))
            got = ListScrollBehaviour::stepDown(current, length);
        else if (kind == QLatin1String("up"))
            got = ListScrollBehaviour::stepUp(current, length);
        else if (kind == QLatin1String("up-nowrap"))
            got = ListScrollBehaviour::stepUp(current, length, false);
        else
            got = ListScrollBehaviour::stepGridVertical(current, kind == QLatin1String("grid-down"), length);
        // Compared field by field, so a failure names the field that differs.
        QCOMPARE(got.newIndex, expected.newIndex);
        QCOMPARE(got.wrapped, expected.wrapped);
        QCOMPARE(got.scrollDirection, expected.scrollDirection);
        // The QML form carries the same.
        if (kind == QLatin1String("down"))
            QCOMPARE(m_b->navigateDown(current, length), expected.toMap());
    }

    void keyboardFocusItemTakesTheFocusAfterTheFirstFrame()
    {
        // Polled, because the focus is handed over only once a frame has been shown, which can be
        // after init() returns.
        QTRY_COMPARE(m_h->activeFocusItem(), m_h->item(QStringLiteral("keys")));
    }

    // A slow step moves the list by the least amount that leaves 50 pixels free beyond the row.
    // For row 4 the bottom edge is 490, so the offset becomes 490 + 50 - 490 = 50; row 3 ends at
    // 392, above the limit of 440, and causes no scroll.
    void stepWithinTheMarginScrollsJustEnough()
    {
        later();
        // Row 3 (294-392) lies inside the 50-pixel margins of 0-490: no scroll.
        m_b->scrollContentToIndex(3, QStringLiteral("down"));
        QVERIFY(!ScrollView::isAnimating(view("content")));
        QCOMPARE(offset("content"), 0.0);
        // Row 4 (392-490) crosses the bottom margin: animated until 50 pixels are free.
        later();
        m_b->scrollContentToIndex(4, QStringLiteral("down"));
        QVERIFY(ScrollView::isAnimating(view("content")));
        // Waiting for the end of the animation matters for the next step too, which starts from
        // offset 50.
        QTRY_COMPARE(offset("content"), 50.0);
        // Up to row 0 from offset 50: row 0 (0) is within 50 of the top: back to 0 (clamped).
        later();
        // The plain result would be 0 - 50 = -50, which lies before the start of the list and is
        // clamped.
        m_b->scrollContentToIndex(0, QStringLiteral("up"));
        QTRY_COMPARE(offset("content"), 0.0);
    }

    // Mirror image of the step down: the row's top is compared with the offset plus 50. Here 490
    // is less than 550, so the list moves to 490 - 50 = 440.
    void stepUpAtTheTopMargin()
    {
        setOffset("content", 500);
        later();
        // Row 5 (490-588) is within 50 of the top edge at 500: 440.
        m_b->scrollContentToIndex(5, QStringLiteral("up"));
        QTRY_COMPARE(offset("content"), 440.0);
    }

    // The first move follows a long pause and animates. The next ten are 30 ms apart on the manual
    // clock and must jump, which also has to end the animation already running. The stop check
    // must fire once for the whole run, not once per move.
    void fastMovesJumpAndTheLastOneIsCentredOnce()
    {
        setAnimationsDisabled(false);
        // Created before the moves, since a spy records only what is emitted after its
        // construction.
        QSignalSpy checks(m_b, &ListScrollBehaviour::scrollStopChecked);
        later();
        m_b->scrollContentToIndex(4, QStringLiteral("down"));
        QVERIFY(ScrollView::isAnimating(view("content")));
        // A held key at 30 moves a second: every later move jumps, none animates.
        for (int i = 5; i < 15; ++i) {
            m_clock.advanceMs(30);
            m_b->scrollContentToIndex(i, QStringLiteral("down"));
            QVERIFY2(!ScrollView::isAnimating(view("content")), qPrintable(QString::number(i)));
            // Even a jump keeps the 50-pixel margin. Row 5 ends at 588, so the offset has to be at
            // least 588 - 440 = 148; the extra half pixel absorbs rounding.
            const qreal rowBottom = (i + 1) * 98.0;
            QVERIFY(rowBottom <= offset("content") + 490 - 50 + 0.5);
        }
        // The loop never waits, so the real-time check is still pending here and nothing has been
        // emitted yet.
        QVERIFY(m_b->scrollStopPending());
        QCOMPARE(checks.count(), 0);
        QTRY_COMPARE(checks.count(), 1);
        QCOMPARE(m_b->lastContentIndex(), std::optional<int>(14));
    }

    // Fast or not is told by the presses' times: presses 300 ms apart that a busy UI thread
    // handles in one burst after a 500 ms block still animate; presses 20 ms apart jump.
    void fastMovesCountFromThePresses_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<bool>("animating");
        QTest::newRow("300 ms apart: animated") << 300 << true;
        QTest::newRow("20 ms apart: jumps") << 20 << false;
    }
    void fastMovesCountFromThePresses()
    {
        QFETCH(int, gapMs);
        QFETCH(bool, animating);
        setAnimationsDisabled(false);
        later();
        // Starts at 3 so that the first press asks for row 4, the first row that crosses the
        // bottom margin. Each of the three moves then has a distance to scroll: offsets 50, 148
        // and 246 for rows 4, 5 and 6.
        int row = 3;
        // A tap brings a press and a release; only the press moves the row, otherwise three taps
        // would move six rows.
        KeyBurst::Receiver keys([&](int, bool released, bool repeat) {
            if (!released)
                m_b->scrollContentToIndex(++row, QStringLiteral("down"), repeat);
            return true;
        });
        KeyBurst::deliver(&keys, KeyBurst::taps(Qt::Key_Down, 3, gapMs));
        // Confirms that all three presses arrived, without which the animation check below would
        // say little.
        QCOMPARE(row, 6);
        QCOMPARE(ScrollView::isAnimating(view("content")), animating);
    }

    // The second move comes 200 ms into the first one's delay and must start it anew. Had the
    // first delay kept running, the check would come about 150 ms after the second move, or twice.
    // The limit of 345 leaves 5 ms for timer inaccuracy.
    void scrollStopCheckRuns350msAfterTheLastMove()
    {
        QSignalSpy checks(m_b, &ListScrollBehaviour::scrollStopChecked);
        QElapsedTimer t;
        m_b->scrollContentToIndex(1, QStringLiteral("down"));
        QTest::qWait(200);
        t.start();
        m_b->scrollContentToIndex(2, QStringLiteral("down"));
        QVERIFY(checks.wait(2000));
        QVERIFY2(t.elapsed() >= 345, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(checks.count(), 1);
    }

    // Without sidebar focus a category move is dropped entirely: no offset change, no remembered
    // index, no stop check.
    void categoryMovesOnlyWhileTheSidebarHasTheFocus()
    {
        later();
        m_b->scrollCategoryToIndex(20, QStringLiteral("down"));
        QCOMPARE(offset("categories"), 0.0);
        QVERIFY(!m_b->pendingCategoryIndex());
        QVERIFY(!m_b->scrollStopPending());

        m_b->setSidebarFocused(true);
        // A key repeat counts as fast: row 20 (1440) is out of view, centred at once.
        m_b->scrollCategoryToIndex(20, QStringLiteral("down"), true);
        // Row top plus half a row minus half the view: 1440 + 36 - 200 = 1276. That is below the
        // largest offset, 40 * 72 - 400 = 2480, so no clamping takes part. Read without waiting,
        // because a fast move must already have landed.
        QCOMPARE(offset("categories"), 1440 + 36 - 200.0);
        QCOMPARE(m_b->pendingCategoryIndex(), std::optional<int>(20));
        QVERIFY(!m_b->lastContentIndex());

        // Leaving the sidebar drops the pending centring.
        m_b->clearPendingSidebarScroll();
        QVERIFY(!m_b->pendingCategoryIndex());
        QVERIFY(!m_b->scrollStopPending());
    }

    void centringPassCentresACategoryNearAnEdge()
    {
        m_b->setSidebarFocused(true);
        QSignalSpy checks(m_b, &ListScrollBehaviour::scrollStopChecked);
        later();
        m_b->scrollCategoryToIndex(5, QStringLiteral("down"));
        // Row 5 (360-432) sits 82 down after the step: inside the 40-pixel centring margins,
        // so the check leaves it.
        QTRY_COMPARE(offset("categories"), 82.0);
        // wait() sees only signals emitted after it starts, so the step's animation above has to
        // settle before the stop check fires.
        QVERIFY(checks.wait(2000));
        // Gives a wrongly started centring animation time to show up in the offset.
        QTest::qWait(50);
        QCOMPARE(offset("categories"), 82.0);

        // Something moved the list meanwhile, the row is near the bottom edge: centred.
        later();
        m_b->scrollCategoryToIndex(5, QStringLiteral("down"));
        // Done after the step, so only the stop check can notice it. At offset 40 row 5 ends at
        // 432 - 40 = 392 in the view, past the centring limit of 400 - 40 = 360, and is moved to
        // 196.
        setOffset("categories", 40);
        QVERIFY(checks.wait(2000));
        QVERIFY(ScrollView::isAnimating(view("categories")));
        QTRY_COMPARE(offset("categories"), 360 + 36 - 200.0);
    }

    // The behaviour remembers one target at a time, a category or a content row. Each kind of move
    // clears the other's index, so the stop check works on the list that moved last.
    void categoryMoveAndContentMoveExcludeEachOther()
    {
        m_b->setSidebarFocused(true);
        m_b->scrollCategoryToIndex(3, QStringLiteral("down"));
        QCOMPARE(m_b->pendingCategoryIndex(), std::optional<int>(3));
        m_b->scrollContentToIndex(2, QStringLiteral("down"));
        QVERIFY(!m_b->pendingCategoryIndex());
        QCOMPARE(m_b->lastContentIndex(), std::optional<int>(2));
        m_b->scrollCategoryToIndex(4, QStringLiteral("down"));
        QVERIFY(!m_b->lastContentIndex());
    }

    void contentRowWithoutABuiltViewScrollsByIndexAndIsCentredByItsOwnHeight()
    {
        QSignalSpy checks(m_b, &ListScrollBehaviour::scrollStopChecked);
        later();
        // Row 150 is far away (no view built): scrolled by index, centred as it lies outside.
        m_b->scrollContentToIndex(150, QStringLiteral("down"));
        // Row 150 starts at 14700, which gives 14700 + 49 - 245 = 14504, short of the largest
        // offset of 19110.
        const qreal centred = 150 * 98 + 49 - 245.0;
        QTRY_COMPARE(offset("content"), centred);
        // The row's view is built by now, so the stop check leaves it alone...
        QVERIFY(checks.wait(2000));
        QCOMPARE(offset("content"), centred);

        // ...and when no view is known for it, the check centres the row by the list's own row
        // height (not by grid rows).
        m_h->rootObject()->setProperty("registerRows", false);
        m_b->clearContentItemKeys();
        later();
        m_b->scrollContentToIndex(150, QStringLiteral("down"));
        // Takes row 150 out of view after its move, leaving the stop check to bring it back from
        // the row index and height alone.
        setOffset("content", 0);
        QVERIFY(checks.wait(2000));
        QTRY_COMPARE(offset("content"), centred);
    }

    // Unlike list rows, a built cell is moved even when it is fully visible. The free space is 600
    // - 280 = 320, and the cell's top goes to 85 % of it on the way down, 15 % on the way up. Cell
    // 7 gives 280 - 272 = 8, cell 12 gives 560 - 48 = 512.
    void builtGridCellIsAlwaysRealigned()
    {
        later();
        // Cell 7 (row 1, 280-560) is already visible; down puts it at 85 %: 280 - 0.85 * 320.
        m_grid->scrollGridToIndex(7, QStringLiteral("down"));
        QTRY_COMPARE(offset("grid"), 280 - 0.85 * 320);
        later();
        // Up: 15 %; row 0 would need -48, clamped to 0.
        m_grid->scrollGridToIndex(2, QStringLiteral("up"));
        QTRY_COMPARE(offset("grid"), 0.0);
        later();
        m_grid->scrollGridToIndex(12, QStringLiteral("up"));
        QTRY_COMPARE(offset("grid"), 560 - 0.15 * 320);
    }

    // The row comes from the index and the column count: 90 / 5 = 18, times 280 is 5040. Centring
    // gives 4880, below the end of the grid at 5000, so std::min picks the centred value here.
    void gridCellWithoutAViewScrollsByItsRow()
    {
        later();
        m_grid->scrollGridToIndex(90, QStringLiteral("down"));
        // Row 18 at 5040, out of view: centred, then clamped to the grid's end.
        const qreal maxOffset = 20 * 280 - 600.0;
        QTRY_COMPARE(offset("grid"), std::min(5040 + 140 - 300.0, maxOffset));
    }

    // Three rows take 294 pixels, so the raw limit is 294 - 490 = -196. A clamp that applied the
    // lower bound first would return that negative limit; zero has to win for inputs on either
    // side.
    void shortContentNeverScrolls()
    {
        // Three rows in a 490-high view: the largest offset would be negative.
        QCOMPARE(ScrollView::clampOffset(100, -196), 0.0);
        QCOMPARE(ScrollView::clampOffset(-5, -196), 0.0);
        m_h->rootObject()->setProperty("contentCount", 3);
        QTRY_COMPARE(ScrollView::position(view("content"))->maxOffset, 0.0);
        later();
        m_b->scrollContentToIndex(2, QStringLiteral("down"));
        // Forgets the row views, so the second move takes the path by index instead of the one by
        // built view.
        m_b->clearContentItemKeys();
        later();
        m_b->scrollContentToIndex(2, QStringLiteral("down"));
        // Outlasts the 350 ms delay, so the centring pass is covered as well.
        QTest::qWait(400);
        QCOMPARE(offset("content"), 0.0);
    }

    // The request arrives while the view has no height and has to be kept until it has one. The
    // expected 1276 uses half of 400; worked out at height 0 it would have been 1476.
    void requestBeforeTheViewIsAttachedRunsAfterTheNextFrame()
    {
        auto *categories = view("categories");
        categories->setHeight(0);
        m_b->setSidebarFocused(true);
        m_b->scrollCategoryToIndex(20, QStringLiteral("down"), true);
        categories->setHeight(400);
        QTRY_COMPARE(offset("categories"), 1440 + 36 - 200.0);
    }

    // The same move as the animated step to row 4, but the offset is compared without waiting: it
    // must be final when the call returns.
    void animationsOffMakeEveryScrollAJump()
    {
        setAnimationsDisabled(true);
        later();
        m_b->scrollContentToIndex(4, QStringLiteral("down"));
        QVERIFY(!ScrollView::isAnimating(view("content")));
        QCOMPARE(offset("content"), 50.0);
    }
};

// The class is declared in this .cpp, so its moc output has to be included after it.
QM_TEST_CLASS(TestListScroll)
#include "tst_list_scroll.moc"
