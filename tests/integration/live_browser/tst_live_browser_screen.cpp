// The live browser in a window, opened by the router over the home page, driven by the remote's
// keys only: the zone table (header, the shared search and filter bar with its search field,
// chips, filter overlay and guide button, sidebar, list, heart), the wrap rules, fast
// scrolling through the pages, back from the list to the sidebar and Right back to the row
// remembered for that category, S, G, F and Backspace, the filters label, the empty text, a
// channel name with markup shown literally, and the narrow form's category overlay and filter
// sheet. Screenshots go to QUILLMERE_SCREENSHOT_DIR when it is set.
#include "live_browser_fixture.h"
#include "multi_test.h"
#include "font_check.h"
#include "core/services/display/display_metrics.h"
#include "core/services/theme/theme_data.h"
#include "presentation/behaviours/control_style.h"

#include "core/services/focus/focus_tooltip_service.h"
#include "presentation/router/account_state_source.h"
#include "presentation/behaviours/list_scroll_behaviour.h"
#include "presentation/behaviours/scroll_view.h"
#include "presentation/router/app_router.h"
#include "presentation/widgets/browse/category_overlay_controller.h"
#include "presentation/widgets/browse/category_search_controller.h"
#include "presentation/widgets/browse/mobile_category_layout_controller.h"
#include "presentation/widgets/browse/mobile_filter_overlay_controller.h"
#include "presentation/widgets/browse/network_images.h"
#include "presentation/widgets/browse/search_filter_bar_controller.h"
#include "presentation/widgets/parental/parental_gate.h"
#include "presentation/widgets/parental/pin_hash.h"
#include "quick_harness/quick_harness.h"

#include <QCoro/QCoroQml>
#include <QPointer>
#include <QQmlContext>
#include <QScopeGuard>

using namespace livebrowser;
using S = LiveCategoriesScreenState;

namespace {

struct Scene {
    BrowserFixture &f;
    ManualAccountState accounts;
    std::unique_ptr<AppRouter> router;
    QuickHarness h;

    explicit Scene(BrowserFixture &fixture)
        : f(fixture)
    {
        accounts.setActiveProfileId(f.userId());
        router = std::make_unique<AppRouter>(&accounts);
        router->setScreenComponent(QStringLiteral("LiveCategoriesScreen"),
                                   QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Live/LiveCategoriesScreen.qml")));
    }
    ~Scene() { S::setDependencyOverride({}); }

    bool load(const QSize &size = QSize(1280, 720), std::function<void(S::Dependencies &)> adjust = {})
    {
        S::Dependencies deps = f.dependencies();
        if (adjust)
            adjust(deps);
        S::setDependencyOverride([deps] { return deps; });
        QCoro::Qml::registerTypes();
        h.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        h.engine()->rootContext()->setContextProperty(QStringLiteral("testRouter"), router.get());
        if (!h.loadQml(R"qml(
            import QtQuick
            import Quillmere.Shell
            RouterView { objectName: "routerView"; router: testRouter; animationsEnabled: false; focus: true }
        )qml",
                       size))
            return false;
        QCoro::Task<QVariant> pushed = router->push(QStringLiteral("/live"));
        Q_UNUSED(pushed)
        h.waitForFrame();
        return state() && spinUntil([&] { return state()->categories()->count() > 0 && !state()->isLoading(); });
    }
    QQuickItem *page() const
    {
        auto *view = h.item(QStringLiteral("routerView"));
        return view ? view->property("currentItem").value<QQuickItem *>() : nullptr;
    }
    S *state() const { return page() ? page()->findChild<S *>(QStringLiteral("liveState")) : nullptr; }
    bool settled()
    {
        return spinUntil([&] { return state() && !state()->isLoading() && !state()->isLoadingMore(); });
    }
    void key(int k)
    {
        h.keyClick(k);
        pump(5);
    }
    // The second after a pushed page closed, on the test's clock.
    bool guardReleased()
    {
        for (int i = 0; i < 40 && state() && state()->isNavigating(); ++i) {
            pump(10);
            f.time->advanceMs(100);
        }
        return state() && !state()->isNavigating();
    }
    void type(const char *text)
    {
        for (const char *c = text; *c; ++c) {
            QTest::keyClick(h.window(), *c);
            pump(5);
        }
    }
    QQuickItem *find(const QString &name) const { return page() ? page()->findChild<QQuickItem *>(name) : nullptr; }
    // Whether the keyboard focus is on the item of that name or inside it.
    bool focusWithin(const QString &name) const
    {
        for (QQuickItem *item = h.activeFocusItem(); item; item = item->parentItem()) {
            if (item->objectName() == name)
                return true;
        }
        return false;
    }
    // The texts shown below an item.
    QStringList textsBelow(QQuickItem *from) const
    {
        QStringList out;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (!item || !item->isVisible())
                return;
            if (item->inherits("QQuickText"))
                out.append(item->property("text").toString());
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(from);
        return out;
    }
    void shot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        h.waitForFrame();
        pump(100);
        h.waitForFrame();
        h.saveScreenshot(dir, name);
    }
    // The texts the channel list shows (built rows only), found through the visual tree.
    QStringList shownNames(const QString &listName = QStringLiteral("liveChannelList")) const
    {
        QStringList out;
        QQuickItem *list = find(listName);
        if (!list)
            return out;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (!item->isVisible())
                return;
            if (item->objectName() == u"channelName")
                out.append(item->property("text").toString());
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(list);
        return out;
    }
    // Every shown item of that name below `from`.
    QList<QQuickItem *> allShown(const QString &objectName, QQuickItem *from) const
    {
        QList<QQuickItem *> out;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (!item || !item->isVisible())
                return;
            if (item->objectName() == objectName)
                out.append(item);
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(from);
        return out;
    }
    QQuickItem *firstShown(const QString &objectName, QQuickItem *from) const
    {
        if (!from || !from->isVisible())
            return nullptr;
        if (from->objectName() == objectName)
            return from;
        for (QQuickItem *child : from->childItems()) {
            if (QQuickItem *found = firstShown(objectName, child))
                return found;
        }
        return nullptr;
    }
};

} // namespace

class TestLiveBrowserScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<BrowserFixture> m_f;

    // Dependencies whose parental gate asks for this PIN of the fixture's profile.
    std::function<void(S::Dependencies &)> pinGate(const QString &pin)
    {
        const QString hash = PinHash::hashPin(pin);
        return [this, hash](S::Dependencies &deps) {
            deps.gate = {};
            deps.gateProfileId = [this] { return m_f->userId(); };
            deps.gatePinHash = [hash] { return std::optional<QString>(hash); };
        };
    }

private slots:
    void initTestCase() { m_f = std::make_unique<BrowserFixture>(); }
    void cleanupTestCase() { m_f.reset(); }
    void init()
    {
        m_f->settings->setHideAdultChannels(false);
        m_f->settings->setParentalControlEnabled(false);
    }

    void remoteWalkThroughTheZones()
    {
        Scene s(*m_f);
        QVERIFY2(s.load(QSize(1920, 1080)), qPrintable(s.h.errors()));
        S *st = s.state();
        QCOMPARE(st->zone(), int(S::SidebarZone));
        QCOMPARE(st->focusedCategoryIndex(), 2);
        s.shot(QStringLiteral("live_wide_sidebar"));
        // The advertising slot under the channel list takes no room.
        QQuickItem *banner = s.find(QStringLiteral("bannerAdSlot"));
        QVERIFY(banner);
        QCOMPARE(banner->height(), 0.0);
        QCOMPARE(s.find(QStringLiteral("liveChannelList"))->mapToScene(QPointF(0, s.find(QStringLiteral("liveChannelList"))->height())).y(),
                 banner->mapToScene(QPointF(0, 0)).y());

        // Sidebar: Up twice to "Favourites", Up once more wraps to the last entry.
        s.key(Qt::Key_Up);
        s.key(Qt::Key_Up);
        QCOMPARE(st->focusedCategoryIndex(), 0);
        s.key(Qt::Key_Up);
        QCOMPARE(st->focusedCategoryIndex(), st->categories()->count() - 1);
        s.key(Qt::Key_Down);
        QCOMPARE(st->focusedCategoryIndex(), 0);
        // Left: header (back button); Right: the guide button; Left: back to the sidebar.
        QQuickItem *back = s.find(QStringLiteral("liveBackButton"));
        QVERIFY(back);
        QVERIFY(QByteArray(back->metaObject()->className()).startsWith("FocusableIconButton"));
        QCOMPARE(back->property("tooltip").toString(), QStringLiteral("Go Back"));
        QVERIFY(!back->property("effectiveFocused").toBool());
        s.key(Qt::Key_Left);
        QCOMPARE(st->zone(), int(S::HeaderZone));
        QTRY_VERIFY(back->property("effectiveFocused").toBool());
        QTRY_COMPARE(FocusTooltipService::instance()->message(), QStringLiteral("Go Back"));
        s.key(Qt::Key_Right);
        QCOMPARE(st->zone(), int(S::FilterBarZone));
        QCOMPARE(st->filterBarFocusIndex(), int(S::GuideButton));
        s.key(Qt::Key_Up);
        QCOMPARE(st->zone(), int(S::HeaderZone));
        s.key(Qt::Key_Down);
        QCOMPARE(st->zone(), int(S::SidebarZone));
        QTRY_VERIFY(!back->property("effectiveFocused").toBool());

        // All Channels: Down to it, select.
        s.key(Qt::Key_Down);
        QCOMPARE(st->focusedCategoryIndex(), 1);
        s.key(Qt::Key_Return);
        QVERIFY(s.settled());
        QCOMPARE(st->zone(), int(S::ContentZone));
        QCOMPARE(st->channels()->count(), 1000);
        s.shot(QStringLiteral("live_wide_list"));

        // Row 7, out to the sidebar, another category, back: Right returns to row 7.
        for (int i = 0; i < 7; ++i)
            s.key(Qt::Key_Down);
        QCOMPARE(st->focusedChannelIndex(), 7);
        s.key(Qt::Key_Left);
        QCOMPARE(st->zone(), int(S::SidebarZone));
        QCOMPARE(st->focusedCategoryIndex(), 1);
        s.key(Qt::Key_Down);
        s.key(Qt::Key_Right);
        QVERIFY(s.settled());
        QCOMPARE(st->selectedCategoryIndex(), 2);
        QCOMPARE(st->focusedChannelIndex(), 0);
        s.key(Qt::Key_Escape); // back: the list goes to the sidebar, the screen stays
        QCOMPARE(st->zone(), int(S::SidebarZone));
        QCOMPARE(s.router->location(), QStringLiteral("/live"));
        s.key(Qt::Key_Up);
        s.key(Qt::Key_Right);
        QVERIFY(s.settled());
        QCOMPARE(st->zone(), int(S::ContentZone));
        QCOMPARE(st->focusedChannelIndex(), 7);

        // Fast scrolling: a held Down (X11 auto-repeat) through three pages.
        s.h.holdKey(Qt::Key_Down, 2400, 1);
        QVERIFY(s.settled());
        QVERIFY(st->channels()->count() >= 3000);
        QVERIFY2(st->focusedChannelIndex() > 2000, qPrintable(QString::number(st->focusedChannelIndex())));
        s.h.waitForFrame();
        QTRY_VERIFY(s.shownNames().contains(st->channels()->at(st->focusedChannelIndex())->name));

        // Right: the heart; Left: back on the row; Up from the heart: the row above.
        s.key(Qt::Key_Right);
        QVERIFY(st->favouriteButtonFocused());
        s.shot(QStringLiteral("live_wide_heart"));
        s.key(Qt::Key_Left);
        QVERIFY(!st->favouriteButtonFocused());
        QCOMPARE(st->zone(), int(S::ContentZone));
        // Away and back: the remembered row lies past the first page, so the list opens at 0.
        s.key(Qt::Key_Left);
        s.key(Qt::Key_Down);
        s.key(Qt::Key_Right);
        QVERIFY(s.settled());
        s.key(Qt::Key_Left);
        s.key(Qt::Key_Up);
        s.key(Qt::Key_Right);
        QVERIFY(s.settled());
        QCOMPARE(st->selectedCategoryIndex(), 1);
        QCOMPARE(st->focusedChannelIndex(), 0);

        // The wide top bar is the shared search and filter bar: the hint, the two chips from the
        // state, and the guide button in front.
        QQuickItem *bar = s.find(QStringLiteral("liveFilterBar"));
        QVERIFY(bar);
        QVERIFY(QByteArray(bar->metaObject()->className()).startsWith("SearchFilterBar"));
        QCOMPARE(bar->property("hintText").toString(), QStringLiteral("Search channels..."));
        QCOMPARE(bar->property("accentColor").value<QColor>(), QColor(0xF5, 0x9E, 0x0B));
        auto *barController = qobject_cast<SearchFilterBarController *>(bar->property("controller").value<QObject *>());
        QVERIFY(barController);
        QVERIFY(barController->hasLeading());
        QCOMPARE(barController->filterOptions(), st->filterOptions());
        QVERIFY(!barController->isFocused());
        QCOMPARE(s.firstShown(QStringLiteral("textFieldHint"), bar)->property("text").toString(),
                 QStringLiteral("Search channels..."));
        QVERIFY(s.textsBelow(s.firstShown(QStringLiteral("filterChip_favourites"), s.page())).contains(QStringLiteral("Favourites")));
        QVERIFY(s.textsBelow(s.firstShown(QStringLiteral("filterChip_filters"), s.page())).contains(QStringLiteral("Filters & Sort")));
        QQuickItem *guide = s.find(QStringLiteral("liveGuideButton"));
        QVERIFY(guide);
        QCOMPARE(guide->property("icon").toString(), QStringLiteral("grid_view"));
        QCOMPARE(guide->property("tooltip").toString(), QStringLiteral("EPG Grid"));
        QVERIFY(!guide->property("effectiveFocused").toBool());

        // Up at row 0: the search field, which the bar gives the keyboard focus.
        s.key(Qt::Key_Up);
        QCOMPARE(st->zone(), int(S::FilterBarZone));
        QCOMPARE(st->filterBarFocusIndex(), int(S::SearchField));
        QVERIFY(barController->isFocused());
        QCOMPARE(barController->focusedIndex(), 1);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("filterBarSearch")));
        s.shot(QStringLiteral("live_wide_filter_bar"));
        // A typed key starts editing; every change reloads at once; S and G are typed.
        const quint64 before = st->generation();
        s.type("sg");
        QVERIFY(s.settled());
        QCOMPARE(st->searchQuery(), QStringLiteral("sg"));
        QVERIFY(st->generation() >= before + 2);
        for (const Channel &c : st->channels()->rows())
            QVERIFY2(c.name.contains(QStringLiteral("sg"), Qt::CaseInsensitive), qPrintable(c.name));
        QCOMPARE(s.router->location(), QStringLiteral("/live"));
        s.key(Qt::Key_Backspace);
        QVERIFY(s.settled());
        QCOMPARE(st->searchQuery(), QStringLiteral("s"));
        QCOMPARE(s.router->location(), QStringLiteral("/live"));
        QVERIFY(st->channels()->count() > 0);
        for (const Channel &c : st->channels()->rows())
            QVERIFY2(c.name.contains(QStringLiteral("s"), Qt::CaseInsensitive), qPrintable(c.name));
        s.shot(QStringLiteral("live_wide_search_editing"));
        // Escape: the field leaves editing for its caret mode, a second one for its focused
        // mode; the third clears the search and the filters and goes to the list.
        s.key(Qt::Key_Escape);
        s.key(Qt::Key_Escape);
        QCOMPARE(st->zone(), int(S::FilterBarZone));
        QCOMPARE(st->searchQuery(), QStringLiteral("s"));
        s.key(Qt::Key_Escape);
        QVERIFY(s.settled());
        QCOMPARE(st->zone(), int(S::ContentZone));
        QVERIFY(st->searchQuery().isEmpty());
        QTRY_COMPARE(s.h.activeFocusItem()->objectName(), QStringLiteral("liveKeyListener"));
        QTRY_VERIFY(s.find(QStringLiteral("filterBarSearch"))->property("text").toString().isEmpty());

        // Return in the search field: the first starts editing, the second submits and moves to
        // the list with the text kept.
        s.key(Qt::Key_S);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("filterBarSearch")));
        s.key(Qt::Key_Return);
        QCOMPARE(st->zone(), int(S::FilterBarZone));
        s.type("42");
        s.key(Qt::Key_Return);
        QVERIFY(s.settled());
        QCOMPARE(st->zone(), int(S::ContentZone));
        QCOMPARE(st->searchQuery(), QStringLiteral("42"));
        QVERIFY(st->channels()->count() > 0);
        pump(100); // the Enter that submitted starts no channel
        QCOMPARE(s.router->location(), QStringLiteral("/live"));
        QVERIFY(!st->isNavigating());
        QTRY_COMPARE(s.h.activeFocusItem()->objectName(), QStringLiteral("liveKeyListener"));
        // A back in the bar outside editing clears it again.
        s.key(Qt::Key_S);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("filterBarSearch")));
        s.key(Qt::Key_Escape);
        QVERIFY(s.settled());
        QCOMPARE(st->zone(), int(S::ContentZone));
        QVERIFY(st->searchQuery().isEmpty());

        // S from the list: the search field; Down: the list.
        s.key(Qt::Key_S);
        QCOMPARE(st->zone(), int(S::FilterBarZone));
        QCOMPARE(st->filterBarFocusIndex(), int(S::SearchField));
        s.key(Qt::Key_Down);
        QCOMPARE(st->zone(), int(S::ContentZone));
        QTRY_COMPARE(s.h.activeFocusItem()->objectName(), QStringLiteral("liveKeyListener"));

        // The chips by keys: Right from the field to the favourites chip, select toggles it.
        s.key(Qt::Key_S);
        s.key(Qt::Key_Right);
        QCOMPARE(st->filterBarFocusIndex(), int(S::FavouritesChip));
        QTRY_VERIFY(s.focusWithin(QStringLiteral("filterChip_favourites")));
        QCOMPARE(barController->focusedChip(), 0);
        s.key(Qt::Key_Return);
        QVERIFY(s.settled());
        QVERIFY(st->favouritesFilterActive());
        QVERIFY(s.firstShown(QStringLiteral("filterChip_favourites"), s.page())->property("active").toBool());
        for (const Channel &c : st->channels()->rows())
            QVERIFY(c.isFavorite);
        QCOMPARE(st->filtersLabel(), QStringLiteral("Filters & Sort")); // favourites not counted
        s.shot(QStringLiteral("live_wide_favourites_chip"));
        // The filters chip opens the shared filter overlay on the current filters and sort.
        s.key(Qt::Key_Right);
        QCOMPARE(st->filterBarFocusIndex(), int(S::FiltersButton));
        QTRY_VERIFY(s.focusWithin(QStringLiteral("filterChip_filters")));
        s.key(Qt::Key_Return);
        QVERIFY(st->filterOverlayOpen());
        auto *overlay = qobject_cast<MobileFilterOverlayController *>(
            s.find(QStringLiteral("liveMobileFilterOverlay"))->property("controller").value<QObject *>());
        QVERIFY(overlay);
        QTRY_VERIFY(overlay->isOpen());
        QCOMPARE(overlay->contentType(), ContentFilterType::Live);
        QCOMPARE(overlay->state(), st->filterState());
        QVERIFY(overlay->state().showFavouritesOnly);
        s.shot(QStringLiteral("live_wide_filter_overlay"));
        s.key(Qt::Key_Down); // HD only
        s.key(Qt::Key_Return);
        s.key(Qt::Key_Down);
        s.key(Qt::Key_Down); // "Sort By"
        s.key(Qt::Key_Return);
        auto *sortPicker = s.find(QStringLiteral("liveMobileFilterOverlay"))->property("sortPicker").value<QQuickItem *>();
        QVERIFY(sortPicker);
        QTRY_VERIFY(sortPicker->property("open").toBool());
        s.key(Qt::Key_Down);
        s.key(Qt::Key_Return); // "Name (A-Z)"
        QTRY_VERIFY(!sortPicker->property("open").toBool());
        QCOMPARE(st->sortBy(), QStringLiteral("channel_num")); // nothing applied yet
        s.key(Qt::Key_Down);
        s.key(Qt::Key_Return); // "Apply Filters"
        QTRY_VERIFY(!st->filterOverlayOpen());
        QVERIFY(!overlay->isOpen());
        QVERIFY(s.settled());
        QCOMPARE(st->filtersLabel(), QStringLiteral("Filters ✓ (2)"));
        QTRY_VERIFY(s.textsBelow(s.firstShown(QStringLiteral("filterChip_filters"), s.page())).contains(QStringLiteral("Filters ✓ (2)")));
        QCOMPARE(st->sortBy(), QStringLiteral("name"));
        QVERIFY(st->channels()->count() > 0);
        for (const Channel &c : st->channels()->rows())
            QVERIFY(c.isHd && c.isFavorite);
        QCOMPARE(st->zone(), int(S::FilterBarZone));

        // Left to the guide button: the keyboard focus is back on the screen, the button is drawn
        // focused; select pushes the programme guide, and so does a click.
        s.key(Qt::Key_Left);
        s.key(Qt::Key_Left);
        s.key(Qt::Key_Left);
        QCOMPARE(st->filterBarFocusIndex(), int(S::GuideButton));
        QTRY_COMPARE(s.h.activeFocusItem()->objectName(), QStringLiteral("liveKeyListener"));
        QTRY_VERIFY(guide->property("effectiveFocused").toBool());
        QTRY_COMPARE(FocusTooltipService::instance()->message(), QStringLiteral("EPG Grid"));
        s.shot(QStringLiteral("live_wide_guide_button"));
        s.key(Qt::Key_Return);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/live/epg"));
        s.router->pop();
        QTRY_VERIFY(!st->isNavigating());
        QTRY_COMPARE(s.router->location(), QStringLiteral("/live"));
        s.h.mouseClick(s.h.centreOf(guide));
        QTRY_COMPARE(s.router->location(), QStringLiteral("/live/epg"));
        s.router->pop();
        QTRY_VERIFY(!st->isNavigating());

        // A click into the search field from the list moves the remote focus there; typing
        // searches, Down goes back to the list and takes the keyboard focus with it.
        s.key(Qt::Key_Down);
        QCOMPARE(st->zone(), int(S::ContentZone));
        s.h.mouseClick(s.h.centreOf(s.find(QStringLiteral("filterBarSearch"))));
        s.h.waitForFrame(); // the field finishes its tap after the next frame
        QTRY_VERIFY(s.focusWithin(QStringLiteral("filterBarSearch")));
        QTRY_COMPARE(st->zone(), int(S::FilterBarZone));
        QCOMPARE(st->filterBarFocusIndex(), int(S::SearchField));
        s.type("4");
        QVERIFY(s.settled());
        QCOMPARE(st->searchQuery(), QStringLiteral("4"));
        s.key(Qt::Key_Down);
        QCOMPARE(st->zone(), int(S::ContentZone));
        QTRY_COMPARE(s.h.activeFocusItem()->objectName(), QStringLiteral("liveKeyListener"));
        s.key(Qt::Key_Left); // the list's Left, not the field's caret
        QCOMPARE(st->zone(), int(S::SidebarZone));
        s.key(Qt::Key_Right);
        QVERIFY(s.settled());
        QCOMPARE(st->zone(), int(S::ContentZone));

        // G outside the filter bar opens the guide; back returns.
        s.key(Qt::Key_Down);
        QCOMPARE(st->zone(), int(S::ContentZone));
        s.key(Qt::Key_G);
        QCOMPARE(s.router->location(), QStringLiteral("/live/epg"));
        s.router->pop();
        QTRY_VERIFY(!st->isNavigating());

        // F on a row toggles its heart from the database's row.
        const Channel row = *st->channels()->at(st->focusedChannelIndex());
        s.key(Qt::Key_F);
        QTRY_VERIFY(st->channels()->at(st->focusedChannelIndex())->isFavorite != row.isFavorite
                    || st->channels()->indexOfId(row.id) < 0);

        // Backspace in the list goes to the home page.
        s.key(Qt::Key_Backspace);
        QCOMPARE(s.router->location(), QStringLiteral("/home"));
    }

    // The wide lists scroll by the shared rules: a held Down keeps the focused row inside the
    // 50-pixel look-ahead margin and jumps, a single press animates, and the sidebar's row is
    // centred 350 ms after a held pass.
    void heldKeysKeepTheMarginAndJumpSinglePressesAnimate()
    {
        Scene s(*m_f);
        QVERIFY2(s.load(QSize(1280, 720)), qPrintable(s.h.errors()));
        S *st = s.state();
        auto *list = s.find(QStringLiteral("liveChannelList"));
        auto *sidebar = s.find(QStringLiteral("liveCategoryList"));
        QVERIFY(list && sidebar);
        // "All Channels": the first page holds 1,000 rows.
        s.key(Qt::Key_Up);
        s.key(Qt::Key_Return);
        QVERIFY(s.settled());
        QCOMPARE(st->zone(), int(S::ContentZone));
        QCOMPARE(st->focusedChannelIndex(), 0);
        // The focused row's box in the list's viewport, from the built delegate.
        auto rowBox = [&]() -> std::optional<QRectF> {
            for (QQuickItem *row : s.allShown(QStringLiteral("channelName"), list)) {
                QQuickItem *delegate = row;
                while (delegate && delegate->parentItem() != list->property("contentItem").value<QQuickItem *>())
                    delegate = delegate->parentItem();
                if (delegate && delegate->property("index").toInt() == st->focusedChannelIndex())
                    return QRectF(delegate->mapToItem(list, QPointF(0, 0)), delegate->size());
            }
            return std::nullopt;
        };
        auto animating = [&] { return ScrollView::isAnimating(list); };

        // Held through 300 rows, 30 ms apart: every step jumps, the row stays in the margin.
        // Some repeats come late, as on a busy machine: they are held steps all the same.
        s.h.keyPress(Qt::Key_Down);
        pump(30);
        int jumpsSeen = 0;
        for (int i = 1; i < 300; ++i) {
            if (i % 100 == 50)
                QTest::qWait(ListScrollBehaviour::kFastMoveMs + 50);
            s.h.autoRepeatStep(Qt::Key_Down);
            QTest::qWait(30);
            const auto box = rowBox();
            QVERIFY2(box, qPrintable(QStringLiteral("row %1 not built").arg(st->focusedChannelIndex())));
            QVERIFY2(box->top() >= -0.5 && box->bottom() <= list->height() - ListScrollBehaviour::kEdgeMargin + 0.5,
                     qPrintable(QStringLiteral("row %1 at %2..%3 of %4").arg(st->focusedChannelIndex())
                                    .arg(box->top()).arg(box->bottom()).arg(list->height())));
            QVERIFY2(!animating(), qPrintable(QStringLiteral("a held step animated at row %1").arg(i)));
            if (list->property("contentY").toReal() > 0)
                ++jumpsSeen;
        }
        s.h.keyRelease(Qt::Key_Down);
        QCOMPARE(st->focusedChannelIndex(), 300);
        QVERIFY(jumpsSeen > 250);
        const qreal heldOffset = list->property("contentY").toReal();

        // After a pause a single press at the margin animates over 180 ms.
        QTest::qWait(400);
        s.key(Qt::Key_Down);
        QCOMPARE(st->focusedChannelIndex(), 301);
        QVERIFY(animating());
        QTRY_VERIFY(!animating());
        QVERIFY(list->property("contentY").toReal() > heldOffset);
        const auto box = rowBox();
        QVERIFY(box && box->bottom() <= list->height() - ListScrollBehaviour::kEdgeMargin + 0.5);

        // The sidebar: a held pass through 60 categories, then the centring pass.
        s.key(Qt::Key_Left);
        QCOMPARE(st->zone(), int(S::SidebarZone));
        QTest::qWait(400);
        s.h.keyPress(Qt::Key_Down);
        for (int i = 0; i < 59; ++i) {
            QTest::qWait(30);
            s.h.autoRepeatStep(Qt::Key_Down);
            QVERIFY(!ScrollView::isAnimating(sidebar));
        }
        s.h.keyRelease(Qt::Key_Down);
        const int focused = st->focusedCategoryIndex();
        QCOMPARE(focused, 1 + 60);
        const qreal rowHeight = s.page()->property("categoryRowHeight").toReal();
        auto categoryCentre = [&] {
            return focused * rowHeight + rowHeight / 2 - ScrollView::position(sidebar)->offset;
        };
        // Held moves centre the row as they jump; 350 ms after the last move it stands clear of
        // both edges.
        QVERIFY(!ScrollView::isAnimating(sidebar));
        QTest::qWait(ListScrollBehaviour::kScrollStopMs + ListScrollBehaviour::kCentringMs + 100);
        QVERIFY2(categoryCentre() - rowHeight / 2 >= ListScrollBehaviour::kCentreMargin
                     && categoryCentre() + rowHeight / 2 <= sidebar->height() - ListScrollBehaviour::kCentreMargin,
                 qPrintable(QString::number(categoryCentre())));
        // Wheeled away, the next move brings the row back to the middle.
        ScrollView::jumpTo(sidebar, 0);
        QTest::qWait(300);
        s.key(Qt::Key_Down);
        QTRY_VERIFY(!ScrollView::isAnimating(sidebar));
        QVERIFY2(std::abs(categoryCentre() + rowHeight - sidebar->height() / 2) < 1.0, qPrintable(QString::number(categoryCentre())));
        s.shot(QStringLiteral("live_wide_sidebar_centred"));
    }

    // Every back key in every wide zone, through the window's key path, pressed or held with
    // X11 auto-repeat pairs: one action on the release, ending where the zone table says.
    void wideBackKeysPerZone()
    {
        Scene s(*m_f);
        QVERIFY2(s.load(QSize(1280, 720)), qPrintable(s.h.errors()));
        struct Case {
            const char *zone;
            const char *ends;
        };
        const QList<Case> cases{{"sidebar", "leaves"}, {"header", "leaves"}, {"list", "sidebar"},
                                {"heart", "list"},     {"filter bar", "list"}, {"search field", "list"},
                                {"editing search", "list"}};
        for (const int key : {int(Qt::Key_Escape), int(Qt::Key_Back)}) {
            for (const Case &c : cases) {
                for (const int repeats : {0, 4}) {
                    const QString name = QStringLiteral("%1, %2, %3 repeats")
                                             .arg(key == Qt::Key_Escape ? u"Escape" : u"Go Back")
                                             .arg(QLatin1String(c.zone))
                                             .arg(repeats);
                    if (QLatin1String(c.zone) == u"editing search" && key == Qt::Key_Escape)
                        continue; // the field's own Escape (text field tests)
                    if (s.router->location() != u"/live") {
                        QCoro::Task<QVariant> pushed = s.router->push(QStringLiteral("/live"));
                        Q_UNUSED(pushed)
                        QVERIFY(s.h.waitForFrame());
                        QTRY_VERIFY(s.state() && s.state()->categories()->count() > 0);
                        QVERIFY(s.settled());
                        QTest::qWait(900); // the focus engine's cooldown after the pop
                    }
                    S *st = s.state();
                    QTRY_VERIFY(s.focusWithin(QStringLiteral("liveKeyListener")));
                    // From the sidebar to the zone of the case.
                    while (st->zone() != S::SidebarZone)
                        s.key(st->zone() == S::HeaderZone ? Qt::Key_Down : Qt::Key_Left);
                    const QString zone = QLatin1String(c.zone);
                    if (zone == u"header") {
                        s.key(Qt::Key_Left);
                    } else if (zone != u"sidebar") {
                        s.key(Qt::Key_Right);
                        QVERIFY(s.settled());
                        if (zone == u"heart") {
                            s.key(Qt::Key_Right);
                        } else if (zone == u"filter bar") {
                            s.key(Qt::Key_Up);
                            s.key(Qt::Key_Right);
                        } else if (zone.contains(u"search")) {
                            s.key(Qt::Key_Up);
                            QTRY_VERIFY(s.focusWithin(QStringLiteral("filterBarSearch")));
                            if (zone == u"editing search") {
                                s.type("abc");
                                QTRY_COMPARE(st->searchQuery(), QStringLiteral("abc"));
                            }
                        }
                    }
                    const int depth = s.router->depth();
                    const int zoneBefore = st->zone();
                    s.h.keyPress(key);
                    for (int i = 0; i < repeats; ++i)
                        s.h.autoRepeatStep(key);
                    pump(10);
                    QVERIFY2(st->zone() == zoneBefore && s.router->depth() == depth, qPrintable(name));
                    s.h.keyRelease(key);
                    pump(10);
                    if (QLatin1String(c.ends) == u"leaves") {
                        QTRY_VERIFY2(s.router->location() == u"/home", qPrintable(name));
                        continue;
                    }
                    QVERIFY2(s.router->depth() == depth, qPrintable(name));
                    const int expected = QLatin1String(c.ends) == u"sidebar" ? int(S::SidebarZone) : int(S::ContentZone);
                    QVERIFY2(st->zone() == expected, qPrintable(name + QStringLiteral(": zone ") + QString::number(st->zone())));
                    QVERIFY2(!st->favouriteButtonFocused(), qPrintable(name));
                    if (zone.contains(u"search") || zone == u"filter bar") {
                        QVERIFY2(st->searchQuery().isEmpty(), qPrintable(name));
                        QVERIFY(s.settled());
                    }
                    QTRY_VERIFY2(s.focusWithin(QStringLiteral("liveKeyListener")), qPrintable(name));
                }
            }
        }
    }

    // One typeface: every text of the wide screen, the rows with a guide line and those
    // without, draws with the theme's family.
    void oneTypefaceAndRowsWithAndWithoutGuideData()
    {
        Scene s(*m_f);
        QVERIFY2(s.load(QSize(1280, 720)), qPrintable(s.h.errors()));
        S *st = s.state();
        s.key(Qt::Key_Right); // the first provider category: channels by number
        QVERIFY(s.settled());
        QCOMPARE(st->zone(), int(S::ContentZone));
        // The first row whose channel has no guide: the rows before it have one.
        int firstWithout = -1;
        for (int i = 0; i < st->channels()->count(); ++i) {
            const Channel &c = st->channels()->rows().at(i);
            if (!c.epgChannelId || c.epgChannelId->isEmpty()) {
                firstWithout = i;
                break;
            }
        }
        QVERIFY(firstWithout > 0);
        while (st->focusedChannelIndex() < firstWithout)
            s.key(Qt::Key_Down);
        QTest::qWait(400);
        QQuickItem *list = s.find(QStringLiteral("liveChannelList"));
        QTRY_VERIFY(!s.allShown(QStringLiteral("epgNowTitle"), list).isEmpty());
        QVERIFY(s.allShown(QStringLiteral("epgNowTitle"), list).size() < s.allShown(QStringLiteral("channelName"), list).size());
        s.shot(QStringLiteral("live_rows_with_and_without_guide"));
        int seen = 0;
        const QStringList others = fontcheck::textsInOtherFamilies(s.page(), ThemeData::resolveFontFamily(), &seen);
        QVERIFY2(others.isEmpty(), qPrintable(others.join(u'\n')));
        QVERIFY(seen > 20);
    }

    // The sidebar and the rows follow the display scale with the user's interface scale.
    void theSidebarFollowsTheInterfaceScale()
    {
        DisplayMetrics metrics;
        metrics.setDevicePixelRatio(1.0);
        metrics.setInterfaceScale(1.45);
        ControlStyle::instance()->setMetrics(&metrics);
        const auto restore = qScopeGuard([] { ControlStyle::instance()->setMetrics(nullptr); });
        Scene s(*m_f);
        QVERIFY2(s.load(QSize(1920, 1080)), qPrintable(s.h.errors()));
        QQuickItem *page = s.page();
        QVERIFY(page);
        QVERIFY(qAbs(page->property("dprScale").toReal() - metrics.dprScale()) < 1e-9);
        QVERIFY(qAbs(page->property("sidebarWidth").toReal() - 360 * metrics.dprScale()) < 1e-9);
        metrics.setInterfaceScale(1.0);
        QTRY_VERIFY(qAbs(page->property("sidebarWidth").toReal() - 360 * 1.5) < 1e-9);
    }

    void channelLogosThroughTheSharedNetworkImage()
    {
        Scene s(*m_f);
        QVERIFY2(s.load(QSize(1920, 1080)), qPrintable(s.h.errors()));
        S *st = s.state();
        s.key(Qt::Key_Up);
        s.key(Qt::Key_Return); // "All Channels"
        QVERIFY(s.settled());
        QVERIFY(st->channels()->count() > 10);
        // Each shown row's logo: the channel-logo preset; a picture that loads, or (no address)
        // the shared fallback and no picture.
        int loaded = 0;
        int fallbacks = 0;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     loaded = fallbacks = 0;
                                     for (QQuickItem *logo : s.allShown(QStringLiteral("channelLogo"),
                                                                        s.find(QStringLiteral("liveChannelList")))) {
                                         if (logo->property("status").toInt() == 1 /* Image.Ready */)
                                             ++loaded;
                                         else if (!logo->property("hasPicture").toBool()
                                                  && s.firstShown(QStringLiteral("imageFallback"), logo))
                                             ++fallbacks;
                                     }
                                     return loaded > 0 && fallbacks > 0;
                                 }()),
                                 10000);
        for (QQuickItem *shown : s.allShown(QStringLiteral("channelLogo"), s.find(QStringLiteral("liveChannelList")))) {
            // A row the list is still making (a busy machine) gets its bindings a moment later.
            QPointer<QQuickItem> logo(shown);
            QTRY_VERIFY(!logo || logo->property("preset").toInt() == int(NetworkImages::IconMedium));
            if (!logo)
                continue;
            QCOMPARE(logo->property("kind").toInt(), int(NetworkImages::ChannelLogo));
            QCOMPARE(logo->property("fit").toInt(), int(NetworkImages::Contain));
            if (logo->property("status").toInt() == 1) {
                QQuickItem *picture = s.firstShown(QStringLiteral("networkPicture"), logo);
                QVERIFY(picture);
                const QSize decoded = picture->property("sourceSize").toSize();
                QCOMPARE(decoded, NetworkImages::instance()->decodeSizeFor(NetworkImages::IconMedium));
            }
        }
        for (int i = 0; i < 9; ++i) // down to a row without a logo
            s.key(Qt::Key_Down);
        s.shot(QStringLiteral("live_wide_logos"));
    }

    void emptyCategoryAndLiteralNames()
    {
        Scene s(*m_f);
        QVERIFY2(s.load(), qPrintable(s.h.errors()));
        S *st = s.state();
        // Category "1" holds the channel whose name is markup: it shows as typed.
        const int one = st->categories()->indexOf(QStringLiteral("1"));
        // While the category loads the shared loading indicator shows, and only then.
        QQuickItem *loading = s.page()->findChild<QQuickItem *>(QStringLiteral("liveLoading"));
        QVERIFY(loading);
        QVERIFY(QByteArray(loading->metaObject()->className()).startsWith("AnimatedLoadingIndicator"));
        QVERIFY(!loading->isVisible());
        bool shownWhileLoading = false;
        QObject::connect(loading, &QQuickItem::visibleChanged, loading,
                         [&] { shownWhileLoading |= loading->isVisible() && st->isLoading(); });
        st->categoryClicked(one);
        QVERIFY(s.settled());
        QVERIFY(shownWhileLoading);
        QVERIFY(!loading->isVisible());
        st->setSearchQuery(QStringLiteral("<b>"));
        QVERIFY(s.settled());
        QCOMPARE(st->channels()->count(), 1);
        s.h.waitForFrame();
        QTRY_COMPARE(s.shownNames(), QStringList{kMarkupName});
        QQuickItem *nameText = s.firstShown(QStringLiteral("channelName"), s.find(QStringLiteral("liveChannelList")));
        QVERIFY(nameText);
        QCOMPARE(nameText->property("textFormat").toInt(), int(Qt::PlainText));
        s.shot(QStringLiteral("live_wide_markup_name"));

        // Nothing matches: the text says that the search found nothing (the category has
        // channels).
        st->setSearchQuery(QStringLiteral("no such channel anywhere"));
        QVERIFY(s.settled());
        QVERIFY(s.find(QStringLiteral("liveEmptyText"))->isVisible());
        QCOMPARE(s.find(QStringLiteral("liveEmptyText"))->property("text").toString(),
                 QStringLiteral("No channels in this category match \"no such channel anywhere\""));
        // Without the search, an empty category says it is empty.
        st->setSearchQuery(QString());
        QVERIFY(s.settled());
        QCOMPARE(st->emptyText(), QStringLiteral("No channels in this category"));
    }

    void adultChannelStartsThroughThePinDialog()
    {
        Scene s(*m_f);
        m_f->settings->setParentalControlEnabled(true);
        QVERIFY2(s.load(QSize(1280, 720), pinGate(QStringLiteral("2580"))),
                 qPrintable(s.h.errors()));
        S *st = s.state();
        QVERIFY(st->parentalGate());
        st->setSearchQuery(QStringLiteral("Adult Night"));
        QVERIFY(s.settled());
        st->categoryClicked(1);
        QVERIFY(s.settled());
        st->setSearchQuery(QStringLiteral("Adult Night"));
        QVERIFY(s.settled());
        QCOMPARE(st->channels()->count(), 1);
        s.key(Qt::Key_Right); // into the list
        QCOMPARE(st->zone(), int(S::ContentZone));
        s.key(Qt::Key_Return);
        QTRY_VERIFY(st->parentalGate()->dialogOpen());
        QTRY_VERIFY(s.find(QStringLiteral("livePinDialog"))->isVisible());
        s.shot(QStringLiteral("live_wide_pin_dialog"));
        // A second select while the dialog is open opens no second one (the dialog has the keys).
        QVERIFY(!st->keyPressed(Qt::Key_Return, false) || st->parentalGate()->dialogOpen());
        // Escape closes it: nothing starts, the keys come back to the screen.
        s.key(Qt::Key_Escape);
        QTRY_VERIFY(!st->parentalGate()->dialogOpen());
        QCOMPARE(s.router->location(), QStringLiteral("/live"));
        QTRY_COMPARE(s.h.activeFocusItem()->objectName(), QStringLiteral("liveKeyListener"));
        // The right PIN starts the channel.
        s.key(Qt::Key_Return);
        QTRY_VERIFY(st->parentalGate()->dialogOpen());
        s.type("2580");
        QTRY_COMPARE(s.router->location(), QStringLiteral("/player/live"));
        m_f->settings->setParentalControlEnabled(false);
    }

    void narrowSearchDialogStartsThroughTheGate()
    {
        Scene s(*m_f);
        m_f->settings->setParentalControlEnabled(true);
        m_f->settings->setHideAdultChannels(true);
        QVERIFY2(s.load(QSize(400, 800), pinGate(QStringLiteral("2580"))),
                 qPrintable(s.h.errors()));
        S *st = s.state();
        QVERIFY(st->narrow());
        auto *dialog = qobject_cast<CategorySearchController *>(
            s.find(QStringLiteral("liveSearchDialog"))->property("controller").value<QObject *>());
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), QStringLiteral("Search Channels"));
        QCOMPARE(dialog->hintText(), QStringLiteral("Search by channel name..."));
        auto fieldFocused = [&] {
            for (QQuickItem *item = s.h.activeFocusItem(); item; item = item->parentItem()) {
                if (item->objectName() == u"searchDialogField")
                    return true;
            }
            return false;
        };

        // S opens the search dialog; while adult names are hidden its search finds none.
        QTRY_VERIFY(s.focusWithin(QStringLiteral("liveNarrowLayout")));
        s.key(Qt::Key_S);
        QVERIFY(st->searchDialogOpen());
        QTRY_VERIFY(dialog->isOpen());
        QTRY_VERIFY(fieldFocused());
        s.type("club");
        QTRY_COMPARE(dialog->view(), int(CategorySearchController::NoResults));
        QVERIFY(dialog->results().isEmpty());
        // Back presses close it without a choice; the screen stays and its layout has the keys.
        for (int i = 0; i < 4 && dialog->isOpen(); ++i)
            s.key(Qt::Key_Escape);
        QTRY_VERIFY(!dialog->isOpen());
        QVERIFY(!st->searchDialogOpen());
        QCOMPARE(s.router->location(), QStringLiteral("/live"));
        QTRY_VERIFY(s.focusWithin(QStringLiteral("liveNarrowLayout")));

        // Shown: the adult channel is found, and choosing it asks for the PIN like a row does.
        // The title bar's search button, by keys: Up to the title bar, Right to search, select.
        m_f->settings->setHideAdultChannels(false);
        s.key(Qt::Key_Up);
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Return);
        QTRY_VERIFY(dialog->isOpen());
        QTRY_VERIFY(fieldFocused());
        s.type("adult night");
        QTRY_COMPARE(dialog->view(), int(CategorySearchController::Results));
        QCOMPARE(dialog->results().size(), 1);
        QCOMPARE(dialog->results().first().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Adult Night"));
        QTRY_VERIFY(s.firstShown(QStringLiteral("searchHitName"), s.find(QStringLiteral("liveSearchDialog"))));
        QCOMPARE(s.firstShown(QStringLiteral("searchHitName"), s.find(QStringLiteral("liveSearchDialog")))
                     ->property("textFormat")
                     .toInt(),
                 int(Qt::PlainText));
        s.shot(QStringLiteral("live_narrow_search_dialog"));
        s.key(Qt::Key_Down);
        QTRY_COMPARE(dialog->focusedRow(), 0);
        s.key(Qt::Key_Return);
        QTRY_VERIFY(!dialog->isOpen());
        QVERIFY(!st->searchDialogOpen());
        QTRY_VERIFY(st->parentalGate()->dialogOpen());
        QCOMPARE(s.router->location(), QStringLiteral("/live"));
        s.type("2580");
        QTRY_COMPARE(s.router->location(), QStringLiteral("/player/live"));
        m_f->settings->setParentalControlEnabled(false);
    }

    // The narrow form (400x800) with keys only: every button of its bars, the category sheet,
    // the filter sheet applied, a channel started, back; after every key the keyboard focus is
    // on an item that is shown.
    void narrowFormWalkedWithKeysOnly()
    {
        Scene s(*m_f);
        QVERIFY2(s.load(QSize(400, 800)), qPrintable(s.h.errors()));
        S *st = s.state();
        QVERIFY(st->narrow());
        QQuickItem *layout = s.find(QStringLiteral("liveNarrowLayout"));
        QVERIFY(layout);
        auto *bars = layout->property("controller").value<MobileCategoryLayoutController *>();
        QVERIFY(bars);
        QVERIFY(!s.find(QStringLiteral("liveChannelList"))->isVisible());
        QString failure;
        // The keyboard focus is on an item that is shown.
        auto focusShown = [&](const char *step) {
            QQuickItem *focused = s.h.activeFocusItem();
            if (focused && focused->isVisible())
                return true;
            failure = QStringLiteral("%1: focus on %2").arg(QLatin1String(step),
                focused ? focused->objectName() + u' ' + QString::fromLatin1(focused->metaObject()->className())
                        : QStringLiteral("nothing"));
            return false;
        };
        auto step = [&](int key, const char *name) {
            s.key(key);
            pump(20);
            return focusShown(name);
        };
        QTRY_VERIFY(s.focusWithin(QStringLiteral("liveNarrowLayout")));
        QVERIFY2(focusShown("start"), qPrintable(failure));
        QCOMPARE(bars->zone(), MobileCategoryLayoutController::ControlBar);
        s.shot(QStringLiteral("live_narrow_category_button"));

        // The bars: Up to the title bar (back, search), Down to the control bar (category,
        // filters, guide); Right stops at the last button.
        QVERIFY2(step(Qt::Key_Up, "up"), qPrintable(failure));
        QCOMPARE(bars->zone(), MobileCategoryLayoutController::TitleBar);
        QCOMPARE(bars->focusedButton(), 0);
        s.shot(QStringLiteral("live_narrow_back_button"));
        QVERIFY2(step(Qt::Key_Right, "right"), qPrintable(failure));
        QCOMPARE(bars->focusedButton(), 1);
        s.shot(QStringLiteral("live_narrow_search_button"));
        QVERIFY2(step(Qt::Key_Down, "down"), qPrintable(failure));
        QCOMPARE(bars->zone(), MobileCategoryLayoutController::ControlBar);
        QCOMPARE(bars->focusedButton(), 1);
        s.shot(QStringLiteral("live_narrow_filter_button"));
        QVERIFY2(step(Qt::Key_Right, "right"), qPrintable(failure));
        QCOMPARE(bars->focusedButton(), 2);
        s.shot(QStringLiteral("live_narrow_guide_button"));
        QVERIFY2(step(Qt::Key_Right, "right"), qPrintable(failure));
        QCOMPARE(bars->focusedButton(), 2);

        // The guide button opens the guide; back from it comes here again.
        QVERIFY2(step(Qt::Key_Return, "guide"), qPrintable(failure));
        QTRY_COMPARE(s.router->location(), QStringLiteral("/live/epg"));
        s.router->pop();
        QVERIFY(s.guardReleased());
        QTRY_VERIFY(s.focusWithin(QStringLiteral("liveNarrowLayout")));

        // The category sheet by keys: the shared overlay with every entry; "All Channels".
        s.key(Qt::Key_Left);
        s.key(Qt::Key_Left);
        QCOMPARE(bars->focusedButton(), 0);
        auto *overlay = qobject_cast<CategoryOverlayController *>(
            layout->property("categoryOverlay").value<QQuickItem *>()->property("controller").value<QObject *>());
        QVERIFY(overlay);
        QVERIFY2(step(Qt::Key_Return, "category sheet"), qPrintable(failure));
        QTRY_VERIFY(overlay->isOpen());
        QCOMPARE(overlay->categoryNames().size(), st->categories()->count());
        QCOMPARE(overlay->selectedIndex(), st->selectedCategoryIndex());
        QVERIFY2(focusShown("sheet open"), qPrintable(failure));
        s.shot(QStringLiteral("live_narrow_categories"));
        QVERIFY2(step(Qt::Key_Up, "sheet up"), qPrintable(failure));
        QVERIFY2(step(Qt::Key_Return, "sheet choose"), qPrintable(failure));
        QTRY_VERIFY(!overlay->isOpen());
        QVERIFY(s.settled());
        QCOMPARE(st->currentCategoryId(), S::kAll);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("liveNarrowLayout")));
        QVERIFY2(focusShown("sheet closed"), qPrintable(failure));

        // The filter sheet by keys: favourites on, "Name (Z-A)", Apply.
        QVERIFY2(step(Qt::Key_Right, "to filters"), qPrintable(failure));
        auto *sheet = qobject_cast<MobileFilterOverlayController *>(
            layout->property("filterOverlay").value<QQuickItem *>()->property("controller").value<QObject *>());
        QVERIFY(sheet);
        QVERIFY2(step(Qt::Key_Return, "filter sheet"), qPrintable(failure));
        QTRY_VERIFY(sheet->isOpen());
        QCOMPARE(sheet->contentType(), ContentFilterType::Live);
        QCOMPARE(sheet->state(), st->filterState());
        s.shot(QStringLiteral("live_narrow_filter_sheet"));
        QVERIFY2(step(Qt::Key_Return, "favourites on"), qPrintable(failure));
        for (int i = 0; i < 3; ++i)
            QVERIFY2(step(Qt::Key_Down, "to sort"), qPrintable(failure));
        QVERIFY2(step(Qt::Key_Return, "sort picker"), qPrintable(failure));
        auto *sortPicker = layout->property("filterOverlay").value<QQuickItem *>()->property("sortPicker").value<QQuickItem *>();
        QVERIFY(sortPicker);
        QTRY_VERIFY(sortPicker->property("open").toBool());
        QVERIFY2(step(Qt::Key_Down, "sort down"), qPrintable(failure));
        QVERIFY2(step(Qt::Key_Down, "sort down"), qPrintable(failure));
        QVERIFY2(step(Qt::Key_Return, "Name (Z-A)"), qPrintable(failure));
        QTRY_VERIFY(!sortPicker->property("open").toBool());
        QVERIFY(!st->favouritesFilterActive()); // nothing applied before "Apply Filters"
        QVERIFY2(step(Qt::Key_Down, "to apply"), qPrintable(failure));
        QVERIFY2(step(Qt::Key_Return, "apply"), qPrintable(failure));
        QTRY_VERIFY(!sheet->isOpen());
        QVERIFY(s.settled());
        QVERIFY(st->favouritesFilterActive());
        QCOMPARE(st->sortBy(), QStringLiteral("name_desc"));
        QVERIFY(st->channels()->count() > 0);
        for (const Channel &c : st->channels()->rows())
            QVERIFY(c.isFavorite);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("liveNarrowLayout")));
        QTRY_VERIFY(s.find(QStringLiteral("layoutFilterDot"))->isVisible());

        // Down into the list, a row further, select: the channel starts in the player.
        QVERIFY2(step(Qt::Key_Down, "list"), qPrintable(failure));
        QTRY_VERIFY(s.focusWithin(QStringLiteral("layoutList")));
        QCOMPARE(bars->zone(), MobileCategoryLayoutController::Content);
        QVERIFY2(step(Qt::Key_Down, "row 1"), qPrintable(failure));
        QCOMPARE(s.find(QStringLiteral("layoutList"))->property("currentIndex").toInt(), 1);
        s.shot(QStringLiteral("live_narrow_list_row"));
        const Channel second = st->channels()->rows().at(1);
        s.key(Qt::Key_Return); // the player's page has the focus now
        QTRY_COMPARE(s.router->location(), QStringLiteral("/player/live"));
        QCOMPARE(s.router->pages().last().arguments.value(QStringLiteral("channelName")).toString(), second.name);
        s.router->pop();
        QVERIFY(s.guardReleased());
        QTRY_VERIFY(s.focusWithin(QStringLiteral("liveNarrowLayout")));
        QVERIFY2(focusShown("back from the player"), qPrintable(failure));

        // Up from the first row goes back to the bar; the back arrow goes home.
        while (bars->zone() == MobileCategoryLayoutController::Content)
            QVERIFY2(step(Qt::Key_Up, "up to the bar"), qPrintable(failure));
        QVERIFY2(step(Qt::Key_Up, "title bar"), qPrintable(failure));
        QCOMPARE(bars->zone(), MobileCategoryLayoutController::TitleBar);
        QCOMPARE(bars->focusedButton(), 0);
        s.key(Qt::Key_Return);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/home"));
        QCOMPARE(s.router->depth(), 1);
    }

    // Every back key in the narrow form leaves it, once, on its release; held keys act once;
    // a back that closed a sheet does not leave too.
    void narrowBackKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("inList");
        QTest::addColumn<int>("repeats");
        for (int key : {int(Qt::Key_Escape), int(Qt::Key_Back)})
            for (bool inList : {false, true})
                for (int repeats : {0, 3})
                    QTest::addRow("%s %s %d repeats", key == Qt::Key_Escape ? "Escape" : "Go Back",
                                  inList ? "list" : "bar", repeats)
                        << key << inList << repeats;
    }
    void narrowBackKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, inList);
        QFETCH(int, repeats);
        Scene s(*m_f);
        QVERIFY2(s.load(QSize(400, 800)), qPrintable(s.h.errors()));
        QQuickItem *layout = s.find(QStringLiteral("liveNarrowLayout"));
        QVERIFY(layout);
        QTRY_VERIFY(s.focusWithin(QStringLiteral("liveNarrowLayout")));
        // A back key that closes the category sheet or the filter sheet leaves the screen alone.
        auto *overlay = qobject_cast<CategoryOverlayController *>(
            layout->property("categoryOverlay").value<QQuickItem *>()->property("controller").value<QObject *>());
        s.key(Qt::Key_Return);
        QTRY_VERIFY(overlay->isOpen());
        s.h.holdKey(key, repeats);
        pump(20);
        QTRY_VERIFY(!overlay->isOpen());
        QCOMPARE(s.router->location(), QStringLiteral("/live"));
        QTRY_VERIFY(s.focusWithin(QStringLiteral("liveNarrowLayout")));
        auto *sheet = qobject_cast<MobileFilterOverlayController *>(
            layout->property("filterOverlay").value<QQuickItem *>()->property("controller").value<QObject *>());
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Return);
        QTRY_VERIFY(sheet->isOpen());
        s.h.holdKey(key, repeats);
        pump(20);
        QTRY_VERIFY(!sheet->isOpen());
        QCOMPARE(s.router->location(), QStringLiteral("/live"));
        QTRY_VERIFY(s.focusWithin(QStringLiteral("liveNarrowLayout")));
        if (inList) {
            s.key(Qt::Key_Down);
            QTRY_VERIFY(s.focusWithin(QStringLiteral("layoutList")));
        }
        const int depth = s.router->depth();
        s.h.keyPress(key);
        for (int i = 0; i < repeats; ++i)
            s.h.autoRepeatStep(key);
        pump(20);
        QCOMPARE(s.router->depth(), depth);
        s.h.keyRelease(key);
        QTRY_COMPARE(s.router->depth(), depth - 1);
        QCOMPARE(s.router->location(), QStringLiteral("/home"));
    }
};

QM_TEST_CLASS(TestLiveBrowserScreen)
#include "tst_live_browser_screen.moc"
