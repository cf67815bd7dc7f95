/*
 * Checks how directional navigation picks the next item, and how the focus is remembered per
 * scope. Each test places plain items in an offscreen window, registers them under ids with the
 * shared spatial engine, then asks for a target or a move and compares ids. Scopes come from the
 * global focus engine, whose current scope decides where a remembered id is filed. That engine
 * outlives the tests, so it is reset before the window is built and again before the window is
 * destroyed.
 */
#include "core/services/focus/global_focus_engine.h"
#include "core/services/focus/spatial_navigation_engine.h"
#include "multi_test.h"
#include "quick_harness/quick_harness.h"

#include <QtTest>
#include <memory>

namespace {

// One target to build. The box is in the root item's coordinates, and the order of boxes in a
// layout is the order of registration, which decides ties.
struct Box {
    QString id;
    QRectF rect;
};
using Layout = QList<Box>;

SpatialNavigationEngine *spatial()
{
    return SpatialNavigationEngine::instance();
}

} // namespace

// Needed to carry a layout through a test data column. The macro has to stand at global scope, so
// it cannot move into the namespace above.
Q_DECLARE_METATYPE(Layout)

// Targets are real items in an offscreen window; their boxes come from the scene.
class TestSpatialNavigation : public QObject {
    Q_OBJECT

private:
    // Owns the window and, through the root item, the items added to it. It is built anew for each
    // test and each data row.
    std::unique_ptr<QuickHarness> m_scene;
    // Non-owning pointers by id. Adding an id again replaces the entry here, while the earlier
    // item stays alive in the scene.
    QHash<QString, QQuickItem *> m_items;

    QQuickItem *add(const QString &id, const QRectF &rect, const QString &group = QStringLiteral("form"))
    {
        // The constructor argument makes the root both object parent and visual parent, so the
        // scene deletes the item and the item is part of the window.
        auto *item = new QQuickItem(m_scene->rootItem());
        item->setObjectName(id);
        item->setPosition(rect.topLeft());
        item->setSize(rect.size());
        m_items.insert(id, item);
        spatial()->registerTarget(id, item, item, group);
        return item;
    }
    // Adds the boxes in list order; rows about equal scores depend on that.
    void build(const Layout &layout)
    {
        for (const auto &box : layout)
            add(box.id, box.rect);
    }
    // Gives an empty string when nothing has the focus, so a comparison fails instead of
    // dereferencing null.
    QString focusedId() const
    {
        QQuickItem *f = m_scene->activeFocusItem();
        return f ? f->objectName() : QString();
    }

private slots:
    void init()
    {
        GlobalFocusEngine::instance()->resetForTests();
        m_scene = std::make_unique<QuickHarness>();
        QVERIFY2(m_scene->loadQml("import QtQuick\nItem { objectName: \"root\" }", QSize(1000, 800)),
                 qPrintable(m_scene->errors()));
        // The previous scene has deleted its items by now; dropping the entries keeps their
        // dangling pointers out of this test.
        m_items.clear();
    }
    void cleanup()
    {
        // The engine lets go while the items still exist; only then does the scene delete them.
        GlobalFocusEngine::instance()->resetForTests();
        m_scene.reset();
    }

    void findTarget_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("expected");
        // The starting box covers x 100 to 200 and y 100 to 150; the rows below are measured
        // against it.
        const QRectF f(100, 100, 100, 50);
        // The better candidate is registered second, so it has to win by score and not by order.
        QTest::newRow("directly below beats below-right")
            << Layout{{"f", f}, {"belowRight", {300, 200, 100, 50}}, {"below", {100, 200, 100, 50}}}
            << int(NavDirection::Down) << "below";
        // Lined up 120 away scores 120 - 50 = 70; 80 away and 20 aside, not lined up, 90.
        QTest::newRow("aligned far beats unaligned near")
            << Layout{{"f", {100, 100, 10, 10}}, {"near", {120, 180, 10, 10}},
                      {"far", {100, 220, 10, 10}}}
            << int(NavDirection::Down) << "far";
        // Both boxes are identical and score 200 - 50 = 150, so a later equal score must not
        // displace an earlier one.
        QTest::newRow("equal scores: first registered")
            << Layout{{"f", f}, {"a", {100, 300, 100, 50}}, {"b", {100, 300, 100, 50}}}
            << int(NavDirection::Down) << "a";
        // The start ends at y 150 and this box begins at 149.5. Together with the next row this
        // pins the tolerance between 0.5 and 2 px.
        QTest::newRow("overlap of 0.5 px still below")
            << Layout{{"f", f}, {"n", {100, 149.5, 100, 50}}} << int(NavDirection::Down) << "n";
        QTest::newRow("overlap of 2 px is not below")
            << Layout{{"f", f}, {"n", {100, 148, 100, 50}}} << int(NavDirection::Down) << "";
        QTest::newRow("up") << Layout{{"f", f}, {"u", {100, 0, 100, 50}}, {"d", {100, 300, 100, 50}}}
                            << int(NavDirection::Up) << "u";
        QTest::newRow("left") << Layout{{"f", f}, {"l", {0, 100, 90, 50}}, {"r", {300, 100, 90, 50}}}
                              << int(NavDirection::Left) << "l";
        // The box begins at x 200, exactly where the start ends: a gap of zero still counts as
        // lying to the right.
        QTest::newRow("right touching") << Layout{{"f", f}, {"r", {200, 100, 50, 50}}}
                                        << int(NavDirection::Right) << "r";
        QTest::newRow("nothing that way") << Layout{{"f", f}, {"r", {300, 100, 50, 50}}}
                                          << int(NavDirection::Left) << "";
        QTest::newRow("select has no target") << Layout{{"f", f}, {"r", {300, 100, 50, 50}}}
                                              << int(NavDirection::Select) << "";
        // The empty box is nearer, at y 200 against 500, and would win if boxes without a size
        // took part.
        QTest::newRow("unlaid-out target ignored")
            << Layout{{"f", f}, {"empty", {100, 200, 0, 0}}, {"far", {100, 500, 100, 50}}}
            << int(NavDirection::Down) << "far";
    }
    void findTarget()
    {
        QFETCH(Layout, layout);
        QFETCH(int, direction);
        QFETCH(QString, expected);
        build(layout);
        // The direction travels as an int column and is cast back here. No result becomes an empty
        // string, which is what the rows without a target expect.
        const auto found = spatial()->findTarget(QStringLiteral("f"), NavDirection(direction));
        QCOMPARE(found ? found->id : QString(), expected);
    }

    void scores()
    {
        // Lined up 120 away: 120 - 50 = 70. Not lined up, 80 away and 20 aside: 90.
        const QRectF f(0, 0, 10, 10);
        // Boxes of equal size, so the distance is the same between tops as between centres. A
        // lined-up box earns a bonus of 50.
        QCOMPARE(SpatialNavigationEngine::score(f, QRectF(0, 120, 10, 10), NavDirection::Down), 70.0);
        // Sideways offset counts half: 80 + 20 / 2 = 90.
        QCOMPARE(SpatialNavigationEngine::score(f, QRectF(20, 80, 10, 10), NavDirection::Down), 90.0);
        // Touching extents do not overlap.
        QCOMPARE(SpatialNavigationEngine::score(f, QRectF(10, 100, 10, 10), NavDirection::Down),
                 100.0 + 5.0);
        // Back points nowhere, so its score is infinite and loses to any finite one.
        QVERIFY(qIsInf(SpatialNavigationEngine::score(f, f, NavDirection::Back)));
    }

    // The start has no size here; the box below it would otherwise be a plain match.
    void fromUnlaidOutTargetFindsNothing()
    {
        add(QStringLiteral("f"), QRectF(0, 0, 0, 0));
        add(QStringLiteral("b"), QRectF(0, 100, 50, 50));
        QVERIFY(!spatial()->findTarget(QStringLiteral("f"), NavDirection::Down));
    }

    void hiddenAndDisabledTargetsAreSkipped()
    {
        add(QStringLiteral("f"), QRectF(0, 0, 50, 50));
        add(QStringLiteral("hidden"), QRectF(0, 100, 50, 50))->setVisible(false);
        add(QStringLiteral("disabled"), QRectF(0, 200, 50, 50))->setEnabled(false);
        add(QStringLiteral("ok"), QRectF(0, 300, 50, 50));
        // The two nearer items, at 100 and 200, must both be passed over to reach the one at 300.
        QCOMPARE(spatial()->findTarget(QStringLiteral("f"), NavDirection::Down)->id,
                 QStringLiteral("ok"));
    }

    void navigateMovesFocusAndRemembersIt()
    {
        auto *engine = GlobalFocusEngine::instance();
        // The scope comes first, because the move files the new focus under the current scope's
        // name.
        engine->pushScope(QStringLiteral("settings_screen"));
        // The focus is set on the item itself, without telling the engine: navigation starts from
        // the item that really has it.
        add(QStringLiteral("a"), QRectF(0, 0, 100, 40))->forceActiveFocus();
        add(QStringLiteral("b"), QRectF(0, 60, 100, 40));
        QVERIFY(spatial()->navigate(NavDirection::Down));
        QCOMPARE(focusedId(), QStringLiteral("b"));
        QCOMPARE(spatial()->rememberedTarget(QStringLiteral("settings_screen")),
                 std::optional<QString>(QStringLiteral("b")));
        QVERIFY(!spatial()->navigate(NavDirection::Down)); // edge: focus stays
        QCOMPARE(focusedId(), QStringLiteral("b"));
    }

    void navigateWithoutFocusedTarget()
    {
        QVERIFY(!spatial()->navigate(NavDirection::Down)); // no targets at all
        auto *engine = GlobalFocusEngine::instance();
        engine->pushScope(QStringLiteral("login_screen"));
        add(QStringLiteral("first"), QRectF(0, 0, 100, 40));
        add(QStringLiteral("second"), QRectF(0, 60, 100, 40));
        // Focus elsewhere: the first registered target, whatever the direction.
        QVERIFY(spatial()->navigate(NavDirection::Up));
        QCOMPARE(focusedId(), QStringLiteral("first"));
        // Records the id without moving the focus.
        spatial()->saveCurrentFocus(QStringLiteral("second"));
        // The root is not a registered target, so the next move has no starting point and falls
        // back to the remembered id before the first registered one.
        m_scene->rootItem()->forceActiveFocus();
        QVERIFY(spatial()->navigate(NavDirection::Left));
        QCOMPARE(focusedId(), QStringLiteral("second"));
    }

    void perScopeMemoryAndRestoreAfterPop()
    {
        auto *engine = GlobalFocusEngine::instance();
        QSignalSpy restored(engine, &GlobalFocusEngine::focusRestored);
        engine->pushScope(QStringLiteral("m3u_login_screen"));
        add(QStringLiteral("url"), QRectF(0, 0, 100, 40));
        add(QStringLiteral("import_button"), QRectF(0, 60, 100, 40))->forceActiveFocus();
        spatial()->saveCurrentFocus(QStringLiteral("import_button"));
        engine->pushScope(QStringLiteral("protocol_selection_dialog"));
        // The group bears the scope's name, which ties the target's life to the scope. The two
        // login targets are in the default group and survive the pop.
        add(QStringLiteral("smb"), QRectF(300, 0, 100, 40), QStringLiteral("protocol_selection_dialog"))
            ->forceActiveFocus();
        spatial()->saveCurrentFocus(QStringLiteral("smb"));
        engine->popScope(QStringLiteral("protocol_selection_dialog"));
        // The dialog's group went with its scope.
        QVERIFY(!spatial()->targetIds().contains(QStringLiteral("smb")));
        // The restore comes after the pop has returned, so the signal has to be waited for. Its
        // second argument tells whether the focus was given back.
        QTRY_COMPARE(restored.count(), 1);
        QCOMPARE(restored.at(0).at(1).toBool(), true);
        QCOMPARE(focusedId(), QStringLiteral("import_button"));
        // The remembered id outlasts its target: it is still on file although the dialog's group
        // is gone.
        QCOMPARE(spatial()->rememberedTarget(QStringLiteral("protocol_selection_dialog")),
                 std::optional<QString>(QStringLiteral("smb")));
    }

    void restoreFailsForUnfocusableTarget()
    {
        GlobalFocusEngine::instance()->pushScope(QStringLiteral("s"));
        // The only target is hidden, so neither the remembered id nor the initial focus has
        // anything to fall back on.
        add(QStringLiteral("a"), QRectF(0, 0, 100, 40))->setVisible(false);
        spatial()->saveCurrentFocus(QStringLiteral("a"));
        QVERIFY(!spatial()->restoreFocus());
        QVERIFY(!GlobalFocusEngine::instance()->focusInitial());
    }

    void registrationOrderAndReplacement()
    {
        add(QStringLiteral("a"), QRectF(0, 0, 10, 10));
        add(QStringLiteral("b"), QRectF(0, 20, 10, 10));
        add(QStringLiteral("a"), QRectF(0, 40, 10, 10)); // replaces in place
        QCOMPARE(spatial()->targetIds(), (QStringList{"a", "b"}));
        spatial()->unregisterTarget(QStringLiteral("a"));
        add(QStringLiteral("a"), QRectF(0, 40, 10, 10)); // re-registered: at the end
        QCOMPARE(spatial()->targetIds(), (QStringList{"b", "a"}));
        // An unknown group removes nothing.
        spatial()->clearGroup(QStringLiteral("nobody"));
        QCOMPARE(spatial()->targetIds().size(), 2);
        spatial()->clearGroup(QStringLiteral("form"));
        QVERIFY(spatial()->targetIds().isEmpty());
    }

    void destroyedItemIsNeverTouched()
    {
        auto *a = add(QStringLiteral("a"), QRectF(0, 0, 100, 40));
        add(QStringLiteral("b"), QRectF(0, 60, 100, 40));
        a->forceActiveFocus();
        // The item dies while still registered, with no unregister call. It lay straight below the
        // focused one, so the move would have chosen it.
        delete m_items.take(QStringLiteral("b"));
        QVERIFY(!spatial()->navigate(NavDirection::Down));
        QCOMPARE(focusedId(), QStringLiteral("a"));
    }
};

QM_TEST_CLASS(TestSpatialNavigation)
#include "tst_spatial_navigation.moc"
