// The live browser in a window, opened by the router over the home page, driven by the remote's
// keys only: the zone table (header, the shared search and filter bar with its search field,
// chips, filter overlay and guide button, sidebar, list, heart), the wrap rules, fast
// scrolling through the pages, back from the list to the sidebar and Right back to the row
// remembered for that category, S, G, F and Backspace, the filters label, the empty text, a
// channel name with markup shown literally, and the narrow form's category overlay and filter
// sheet. Screenshots go to QUILLMERE_SCREENSHOT_DIR when it is set.
#include "live_browser_fixture.h"
#include "multi_test.h"

#include "core/services/focus/focus_tooltip_service.h"
#include "presentation/router/account_state_source.h"
#include "presentation/router/app_router.h"
#include "presentation/widgets/browse/category_overlay_controller.h"
#include "presentation/widgets/browse/category_search_controller.h"
#include "presentation/widgets/browse/mobile_filter_overlay_controller.h"
#include "presentation/widgets/browse/network_images.h"
#include "presentation/widgets/browse/search_filter_bar_controller.h"
#include "presentation/widgets/parental/parental_gate.h"
#include "presentation/widgets/parental/pin_hash.h"
#include "quick_harness/quick_harness.h"

#include <QCoro/QCoroQml>
#include <QQmlContext>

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
        for (QQuickItem *logo : s.allShown(QStringLiteral("channelLogo"), s.find(QStringLiteral("liveChannelList")))) {
            QCOMPARE(logo->property("kind").toInt(), int(NetworkImages::ChannelLogo));
            QCOMPARE(logo->property("preset").toInt(), int(NetworkImages::IconMedium));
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

        // Nothing matches: "No channels in this category".
        st->setSearchQuery(QStringLiteral("no such channel anywhere"));
        QVERIFY(s.settled());
        QVERIFY(s.find(QStringLiteral("liveEmptyText"))->isVisible());
        QCOMPARE(s.find(QStringLiteral("liveEmptyText"))->property("text").toString(),
                 QStringLiteral("No channels in this category"));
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
        s.key(Qt::Key_S);
        QVERIFY(st->searchDialogOpen());
        QTRY_VERIFY(dialog->isOpen());
        QTRY_VERIFY(fieldFocused());
        s.type("club");
        QTRY_COMPARE(dialog->view(), int(CategorySearchController::NoResults));
        QVERIFY(dialog->results().isEmpty());
        // Back presses close it without a choice; the screen stays and has the keys again.
        for (int i = 0; i < 4 && dialog->isOpen(); ++i)
            s.key(Qt::Key_Escape);
        QTRY_VERIFY(!dialog->isOpen());
        QVERIFY(!st->searchDialogOpen());
        QCOMPARE(s.router->location(), QStringLiteral("/live"));
        QTRY_COMPARE(s.h.activeFocusItem()->objectName(), QStringLiteral("liveKeyListener"));

        // Shown: the adult channel is found, and choosing it asks for the PIN like a row does.
        m_f->settings->setHideAdultChannels(false);
        s.h.mouseClick(s.h.centreOf(s.find(QStringLiteral("liveNarrowSearchButton"))));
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

    void narrowFormOverlayAndSheet()
    {
        Scene s(*m_f);
        QVERIFY2(s.load(QSize(400, 800)), qPrintable(s.h.errors()));
        S *st = s.state();
        QVERIFY(st->narrow());
        QCOMPARE(st->zone(), int(S::ContentZone));
        QVERIFY(s.find(QStringLiteral("liveNarrowList"))->isVisible());
        s.shot(QStringLiteral("live_narrow_list"));

        // Left opens the shared category overlay with every entry; typing searches it; Enter
        // takes the highlighted match.
        s.key(Qt::Key_Left);
        QVERIFY(st->categoryOverlayOpen());
        auto *overlay = qobject_cast<CategoryOverlayController *>(
            s.find(QStringLiteral("liveCategoryOverlay"))->property("controller").value<QObject *>());
        QVERIFY(overlay);
        QTRY_VERIFY(overlay->isOpen());
        QCOMPARE(overlay->categoryNames().size(), st->categories()->count());
        QCOMPARE(overlay->selectedIndex(), st->selectedCategoryIndex());
        s.shot(QStringLiteral("live_narrow_categories"));
        s.type("all");
        QTRY_COMPARE(overlay->filtered().size(), 1);
        s.key(Qt::Key_Return);
        QTRY_VERIFY(!st->categoryOverlayOpen());
        QVERIFY(!overlay->isOpen());
        QVERIFY(s.settled());
        QCOMPARE(st->currentCategoryId(), S::kAll);
        QCOMPARE(s.router->location(), QStringLiteral("/live"));

        // Enter acts only on an entry inside the filtered list: with no match nothing is chosen.
        QTRY_COMPARE(s.h.activeFocusItem()->objectName(), QStringLiteral("liveKeyListener"));
        s.key(Qt::Key_Left);
        QTRY_VERIFY(overlay->isOpen());
        s.type("zz");
        QTRY_COMPARE(overlay->filtered().size(), 0);
        s.key(Qt::Key_Return);
        QVERIFY(overlay->isOpen());
        QVERIFY(st->categoryOverlayOpen());
        // Back presses close it one step at a time; the screen stays.
        for (int i = 0; i < 4 && overlay->isOpen(); ++i)
            s.key(Qt::Key_Escape);
        QTRY_VERIFY(!overlay->isOpen());
        QVERIFY(!st->categoryOverlayOpen());
        QCOMPARE(st->currentCategoryId(), S::kAll);
        QCOMPARE(s.router->location(), QStringLiteral("/live"));
        QTRY_COMPARE(s.h.activeFocusItem()->objectName(), QStringLiteral("liveKeyListener"));

        // The narrow filter sheet: the shared overlay for channels, opened on the current
        // filters; favourites and a sort, applied like the wide overlay.
        s.h.mouseClick(s.h.centreOf(s.find(QStringLiteral("liveNarrowFilterButton"))));
        QVERIFY(st->filterOverlayOpen());
        auto *sheet = qobject_cast<MobileFilterOverlayController *>(
            s.find(QStringLiteral("liveMobileFilterOverlay"))->property("controller").value<QObject *>());
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isOpen());
        QCOMPARE(sheet->contentType(), ContentFilterType::Live);
        QCOMPARE(sheet->state(), st->filterState());
        s.shot(QStringLiteral("live_narrow_filter_sheet"));
        s.key(Qt::Key_Return); // favourites on
        for (int i = 0; i < 3; ++i)
            s.key(Qt::Key_Down); // to "Sort By"
        s.key(Qt::Key_Return);
        QTRY_VERIFY(sheet->property("open").toBool());
        auto *sortPicker = s.find(QStringLiteral("liveMobileFilterOverlay"))->property("sortPicker").value<QQuickItem *>();
        QVERIFY(sortPicker);
        QTRY_VERIFY(sortPicker->property("open").toBool());
        s.key(Qt::Key_Down);
        s.key(Qt::Key_Down);
        s.key(Qt::Key_Return); // "Name (Z-A)"
        QTRY_VERIFY(!sortPicker->property("open").toBool());
        QCOMPARE(sheet->state().sortBy.value_or(QString()), QStringLiteral("name_desc"));
        QVERIFY(!st->favouritesFilterActive()); // nothing applied before "Apply Filters"
        s.key(Qt::Key_Down);   // the footer, "Apply Filters"
        s.key(Qt::Key_Return);
        QTRY_VERIFY(!st->filterOverlayOpen());
        QVERIFY(!sheet->isOpen());
        QVERIFY(s.settled());
        QVERIFY(st->favouritesFilterActive());
        QCOMPARE(st->sortBy(), QStringLiteral("name_desc"));
        QVERIFY(st->channels()->count() > 0);
        for (const Channel &c : st->channels()->rows())
            QVERIFY(c.isFavorite);
        QTRY_COMPARE(s.h.activeFocusItem()->objectName(), QStringLiteral("liveKeyListener"));
        // Back leaves the narrow screen.
        s.key(Qt::Key_Escape);
        QCOMPARE(s.router->location(), QStringLiteral("/home"));
    }
};

QM_TEST_CLASS(TestLiveBrowserScreen)
#include "tst_live_browser_screen.moc"
