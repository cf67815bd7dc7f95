/*
 * Checks how keys move through the zones of a detail page, by two routes. Most tests send real key
 * events to a QML page that offers each key to handleKey() and accepts it or lets it travel on to
 * the root, which records activations, play requests and the keys it receives. The others call
 * handleKeyEvent() on a behaviour built in C++, where no scene or focus is involved. Key events go
 * to the item with the active focus, so init() does not let a test start until the page has it.
 */
#include "controls_test_support.h"
#include "multi_test.h"
#include "presentation/behaviours/detail_navigation_behaviour.h"
#include "quick_harness/quick_harness.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ControlsTest;

namespace {

// A movie detail page: header and actions, the info zone once extended information is there.
const QByteArray kScene = R"(
import QtQuick
import Quillmere.Controls

Item {
    id: root
    property bool hasInfo: false
    property var activations: []
    property int plays: 0
    property var passedOn: []
    property alias nav: nav
    Keys.onPressed: (e) => root.passedOn = root.passedOn.concat([e.key])

    DetailNavigationBehaviour {
        id: nav
        zones: root.hasInfo
               ? [DetailNavigationZone.Header, DetailNavigationZone.Actions, DetailNavigationZone.Info]
               : [DetailNavigationZone.Header, DetailNavigationZone.Actions]
        initialZone: DetailNavigationZone.Actions
        actionItemCount: 2
        contentColumnCount: 1
        contentItemCount: 0
        focusItem: page
        onItemActivated: (zone, index) => root.activations = root.activations.concat([zone + ":" + index])
        onPlayRequested: root.plays++
    }
    FocusScope {
        id: page
        objectName: "page"
        anchors.fill: parent
        Keys.onPressed: (e) => { e.accepted = nav.handleKey(e.key, false, e.isAutoRepeat) }
        Keys.onReleased: (e) => { e.accepted = nav.handleKey(e.key, true, e.isAutoRepeat) }
    }
}
)";

} // namespace

// The three helpers read the scene's properties afresh on each call, so a value seen after a key
// press includes the effect of that key.
class TestDetailZones : public QObject {
    Q_OBJECT

private:
    // Owns the scene for one test. Whatever nav() returns belongs to it and must not be used after
    // cleanup().
    std::unique_ptr<QuickHarness> m_h;
    DetailNavigationBehaviour *nav() { return m_h->rootObject()->property("nav").value<DetailNavigationBehaviour *>(); }
    // Entries read "zone:index", with the zone as the enum's number, because the QML handler joins
    // them as text. The tests build their expected strings with int() for that reason.
    QStringList activations() { return m_h->rootObject()->property("activations").toStringList(); }
    // Holds key codes of presses alone: the root has no handler for releases, so a release that
    // the page lets go leaves no trace here.
    QVariantList passedOn() { return m_h->rootObject()->property("passedOn").toList(); }

private slots:
    void init()
    {
        resetAll();
        m_h = std::make_unique<QuickHarness>();
        QVERIFY2(m_h->loadQml(kScene), qPrintable(m_h->errors()));
        // The page does not ask for the focus itself but is named as the behaviour's focusItem, so
        // the focus is waited for and not assumed.
        QTRY_COMPARE(m_h->activeFocusItem(), m_h->item(QStringLiteral("page")));
    }
    void cleanup()
    {
        // The scene goes first, while the shared state its items may use is still as the test left
        // it.
        m_h.reset();
        resetAll();
    }

    void startsInTheInitialZone()
    {
        QCOMPARE(nav()->currentZone(), DetailNavigationZone::Actions);
        QCOMPARE(nav()->zoneItemIndex(), 0);
    }

    // Walks to each end of the two zones. A key that has nowhere to go is still taken, as the
    // empty passedOn() list at the end proves.
    void upAndDownMoveBetweenZonesLeftAndRightWithin()
    {
        // Without extended information down from the last zone does nothing.
        m_h->keyClick(Qt::Key_Right);
        QCOMPARE(nav()->zoneItemIndex(), 1);
        m_h->keyClick(Qt::Key_Right);
        // Two actions have the indexes 0 and 1, so a second Right stays at 1 and does not wrap
        // round.
        QCOMPARE(nav()->zoneItemIndex(), 1);
        m_h->keyClick(Qt::Key_Down);
        QCOMPARE(nav()->currentZone(), DetailNavigationZone::Actions);
        QCOMPARE(nav()->zoneItemIndex(), 1);
        // Select on the second action.
        m_h->keyClick(Qt::Key_Return);
        QCOMPARE(activations(), QStringList{QStringLiteral("%1:1").arg(int(DetailNavigationZone::Actions))});

        // Up: the header, its first item.
        m_h->keyClick(Qt::Key_Up);
        QCOMPARE(nav()->currentZone(), DetailNavigationZone::Header);
        // The index does not carry over: it was 1 among the actions and is 0 on entering the
        // header.
        QCOMPARE(nav()->zoneItemIndex(), 0);
        m_h->keyClick(Qt::Key_Right);
        QCOMPARE(nav()->zoneItemIndex(), 0);
        m_h->keyClick(Qt::Key_Up);
        QCOMPARE(nav()->currentZone(), DetailNavigationZone::Header);
        m_h->keyClick(Qt::Key_Select);
        // Looks at the last entry because the list still holds the one from the second action.
        QCOMPARE(activations().last(), QStringLiteral("%1:0").arg(int(DetailNavigationZone::Header)));
        // Every one of those keys stayed here.
        QCOMPARE(passedOn(), QVariantList());
    }

    // Setting hasInfo makes the QML binding build a new zone list while the actions are current.
    // The position survives the change, and Down now has a zone to reach.
    void zoneAddedLaterIsReachable()
    {
        m_h->rootObject()->setProperty("hasInfo", true);
        m_h->keyClick(Qt::Key_Down);
        QCOMPARE(nav()->currentZone(), DetailNavigationZone::Info);
        m_h->keyClick(Qt::Key_Right);
        m_h->keyClick(Qt::Key_Left);
        QCOMPARE(nav()->zoneItemIndex(), 0);
        m_h->keyClick(Qt::Key_Up);
        QCOMPARE(nav()->currentZone(), DetailNavigationZone::Actions);
    }

    void numpadEnterActsSpaceAndBackTravelOnPlayKeysPlay()
    {
        m_h->keyClick(Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(activations(), QStringList{QStringLiteral("%1:0").arg(int(DetailNavigationZone::Actions))});
        m_h->keyClick(Qt::Key_Space);
        m_h->keyClick(Qt::Key_Escape);
        m_h->keyClick(Qt::Key_Back);
        QCOMPARE(activations().size(), 1);
        // The three keys arrive in the order they were pressed, and none of them added an
        // activation.
        QCOMPARE(passedOn(), (QVariantList{int(Qt::Key_Space), int(Qt::Key_Escape), int(Qt::Key_Back)}));
        m_h->keyClick(Qt::Key_MediaTogglePlayPause);
        m_h->keyClick(Qt::Key_MediaPlay);
        QCOMPARE(integer(m_h->rootObject(), "plays"), 2);
    }

    // Two holds give two activations: the 3 and 2 repeats count for nothing.
    void heldSelectActsOnce()
    {
        m_h->holdKey(Qt::Key_Return, 3);
        m_h->holdKey(Qt::Key_Select, 2);
        QCOMPARE(activations().size(), 2);
        // Handled all the same: the repeats travel nowhere.
        QCOMPARE(passedOn(), QVariantList());
    }

    void heldArrowMovesOnEveryRepeatKeyUpsAreIgnored()
    {
        nav()->setContentColumnCount(1);
        // Four actions leave room for three moves, where the scene's two would stop after one.
        nav()->setActionItemCount(4);
        // X11 pairs: the auto-repeat presses act, the auto-repeat releases do not.
        m_h->holdKey(Qt::Key_Right, 2);
        // One press and two repeats move the index from 0 over 1 and 2 to 3.
        QCOMPARE(nav()->zoneItemIndex(), 3);
        // Ignored and not Handled, so a caller that passes on what was ignored lets the release
        // travel further.
        QCOMPARE(nav()->handleKeyEvent(Qt::Key_Left, KeyEventKind::Up), KeyEventResult::Ignored);
        QCOMPARE(nav()->zoneItemIndex(), 3);
    }

    // Within the content zone contentItemIndex() follows Up and Down, and zoneItemIndex() follows
    // Left and Right. Each has its own limit, here 3 and 4.
    void contentZoneRows()
    {
        DetailNavigationBehaviour b;
        b.setZoneList({DetailNavigationZone::Actions, DetailNavigationZone::Content});
        b.setContentItemCount(3);
        b.setContentColumnCount(4);
        b.setActionItemCount(2);
        // Applies the zone list and puts the position at its start. It has to follow the setters
        // and come before the first key.
        b.initNavigation();
        QCOMPARE(b.currentZone(), DetailNavigationZone::Actions);
        b.handleKeyEvent(Qt::Key_Down, KeyEventKind::Down);
        QCOMPARE(b.currentZone(), DetailNavigationZone::Content);
        b.handleKeyEvent(Qt::Key_Down, KeyEventKind::Down);
        b.handleKeyEvent(Qt::Key_Down, KeyEventKind::Repeat);
        b.handleKeyEvent(Qt::Key_Down, KeyEventKind::Down);
        // The first Down entered the zone at 0. Three more, one of them a repeat, go to 1, then 2,
        // and then stay at 2, the last of three items.
        QCOMPARE(b.contentItemIndex(), 2);
        b.handleKeyEvent(Qt::Key_Right, KeyEventKind::Down);
        b.handleKeyEvent(Qt::Key_Right, KeyEventKind::Down);
        QCOMPARE(b.zoneItemIndex(), 2);
        b.handleKeyEvent(Qt::Key_Up, KeyEventKind::Down);
        // Up leaves the zone from item 0 alone. From 2 it takes one step to 1, then one to 0, and
        // the third goes back to the actions, where both indexes are 0 again.
        QCOMPARE(b.contentItemIndex(), 1);
        QCOMPARE(b.currentZone(), DetailNavigationZone::Content);
        b.handleKeyEvent(Qt::Key_Up, KeyEventKind::Down);
        b.handleKeyEvent(Qt::Key_Up, KeyEventKind::Down);
        QCOMPARE(b.currentZone(), DetailNavigationZone::Actions);
        QCOMPARE(b.zoneItemIndex(), 0);
        QCOMPARE(b.contentItemIndex(), 0);
    }

    // An initial zone missing from the list gives way to the first one listed. With an empty list
    // there is none to take, and the result is Actions, even though Info was asked for.
    void invalidInitialZoneFallsBackToTheFirstZone()
    {
        DetailNavigationBehaviour b;
        b.setZoneList({DetailNavigationZone::Header, DetailNavigationZone::Info});
        b.setInitialZone(DetailNavigationZone::Actions);
        b.initNavigation();
        QCOMPARE(b.currentZone(), DetailNavigationZone::Header);
        DetailNavigationBehaviour empty;
        empty.setZoneList({});
        empty.setInitialZone(DetailNavigationZone::Info);
        empty.initNavigation();
        QCOMPARE(empty.currentZone(), DetailNavigationZone::Actions);
        // With no zones at all a key is still reported as handled, and nothing moves.
        QCOMPARE(empty.handleKeyEvent(Qt::Key_Down, KeyEventKind::Down), KeyEventResult::Handled);
        QCOMPARE(empty.currentZone(), DetailNavigationZone::Actions);
    }
};

QM_TEST_CLASS(TestDetailZones)
#include "tst_detail_zones.moc"
