// The movie and series browsers in a window, opened by the router over the home page, over a
// real catalogue file whose posters come from the fake provider's static folder on loopback:
// the wide form (sidebar, bar, 5-column grid, badges, hearts, focused tile, empty category,
// loading and error texts), a remote-only walk with keys sent by xdotool as X11 sends them, keys into the grid and a tile's detail route and back with zone
// and tile kept, the filter sheet opened by keys, a title with markup shown as text in tiles and
// search rows, and the phone form at 480x800 (grid form, "Clear filters"). Screenshots go to
// QUILLMERE_SCREENSHOT_DIR when set.
#include "live_browser_fixture.h"
#include "multi_test.h"

#include "core/services/focus/global_focus_engine.h"
#include "fake_provider/fake_provider.h"
#include "presentation/router/account_state_source.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/vod/catalogue_browser_state.h"
#include "presentation/screens/vod/vod_detail_screen_state.h"
#include "presentation/widgets/browse/category_search_controller.h"
#include "quick_harness/quick_harness.h"
#include "x11_keys.h"

#include <QCoro/QCoroQml>
#include <QQmlContext>

using namespace livebrowser;
using C = CatalogueBrowserState;

namespace {

struct ScreenFixture : testsupport::LiveServices {
    bench::ProfileSpec spec;
    fake::FakeProvider provider;
    bool listening = false;

    ScreenFixture()
    {
        spec.channels = 0;
        spec.movies = 600;
        spec.series = 200;
        spec.categoriesPerSection = 3;
        spec.guideChannels = 0;
        openCatalogue();
        bench::generateProfile(*database, spec);
        listening = provider.listen();
        writePosters();
        const QString base = provider.baseUrl().toString() + QStringLiteral("/posters/");
        // Every seventh title has no poster: its name shows in the tile's box.
        sql("UPDATE vods SET cover_url = CASE WHEN rowid % 7 = 3 THEN NULL ELSE ? || 'poster' || (rowid % 3) || '.jpg' END",
            {base});
        sql("UPDATE series SET cover_url = ? || 'poster' || (rowid % 3) || '.jpg'", {base});
        // The newest movie has a name with markup; an empty provider category.
        sql("UPDATE vods SET name = ?, added_at = (SELECT MAX(added_at) + 1 FROM vods) WHERE id = "
            "(SELECT id FROM vods WHERE category_id = (SELECT category_id FROM vod_categories ORDER BY order_index LIMIT 1) "
            "ORDER BY rowid LIMIT 1)",
            {kMarkupName});
        VodCategoriesCompanion empty = VodCategoriesCompanion::insert(spec.userId + QStringLiteral("_vc_empty"),
                                                                      spec.userId, QStringLiteral("empty"),
                                                                      QStringLiteral("Empty Shelf"));
        empty.orderIndex = 999;
        empty.isLoaded = true;
        awaited(database->insert(empty));
        User user;
        user.id = spec.userId;
        user.name = QStringLiteral("Main");
        user.accountType = AccountType::M3u;
        active = user;
        openSettingsAndGuide();
    }

    void sql(const char *statement, db::SqlArgs args = {})
    {
        awaited(database->execute(QString::fromUtf8(statement), std::move(args)));
    }

    void writePosters()
    {
        const QList<QColor> colours{QColor(0x7C, 0x3A, 0xED), QColor(0x25, 0x63, 0xEB), QColor(0x05, 0x96, 0x69)};
        QDir().mkpath(dir.filePath(QStringLiteral("posters")));
        for (int i = 0; i < colours.size(); ++i) {
            QImage poster(240, 360, QImage::Format_RGB32);
            poster.fill(colours[i].darker(140));
            QPainter p(&poster);
            p.setPen(Qt::white);
            QFont font = p.font();
            font.setPixelSize(72);
            p.setFont(font);
            p.drawText(poster.rect(), Qt::AlignCenter, QString::number(i + 1));
            p.end();
            poster.save(dir.filePath(QStringLiteral("posters/poster%1.jpg").arg(i)), "JPEG", 85);
        }
        provider.addStaticFolder(QStringLiteral("/posters/"), dir.filePath(QStringLiteral("posters")));
    }

    C::Dependencies dependencies()
    {
        C::Dependencies deps;
        deps.database = database.get();
        deps.settings = settings.get();
        deps.activeProfile = [this] { return active; };
        deps.time = time;
        deps.registerFocusScope = false;
        deps.msSinceScopeRestore = [] { return std::optional<qint64>(); };
        deps.loadCategory = [](C::Kind, QString) -> QCoro::Task<void> { co_return; };
        return deps;
    }
};

struct Scene {
    ScreenFixture &f;
    ManualAccountState accounts;
    std::unique_ptr<AppRouter> router;
    QuickHarness h;
    std::optional<QCoro::Task<QVariant>> pushed;

    // The router's page transitions run, as in the application.
    bool animations = false;

    explicit Scene(ScreenFixture &fixture)
        : f(fixture)
    {
        accounts.setActiveProfileId(f.spec.userId);
        router = std::make_unique<AppRouter>(&accounts);
        for (const char *screen : {"VodCategoriesScreen", "SeriesCategoriesScreen", "VodDetailScreen"})
            router->setScreenComponent(QString::fromLatin1(screen),
                                       QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Catalogue/%1.qml").arg(QLatin1String(screen))));
        VodDetailScreenState::setDependencyOverride([this] {
            VodDetailScreenState::Dependencies d;
            d.database = f.database.get();
            d.settings = f.settings.get();
            d.activeProfile = [this] { return f.active; };
            d.router = router.get();
            d.gate = [](QString) -> QCoro::Task<bool> { co_return true; };
            d.registerFocusScope = false;
            return d;
        });
    }
    ~Scene()
    {
        C::setDependencyOverride({});
        VodDetailScreenState::setDependencyOverride({});
    }

    // With `systemClock` the browser's timers (the select hold) run on the real clock.
    bool load(C::Kind kind, const QSize &size, bool systemClock = false)
    {
        C::Dependencies deps = f.dependencies();
        if (systemClock)
            deps.time = nullptr;
        C::setDependencyOverride([deps] { return deps; });
        QCoro::Qml::registerTypes();
        h.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        h.engine()->rootContext()->setContextProperty(QStringLiteral("testRouter"), router.get());
        const QByteArray scene = QByteArrayLiteral(R"qml(
            import QtQuick
            import Quillmere.Shell
            RouterView { objectName: "routerView"; router: testRouter; animationsEnabled: %1; focus: true }
        )qml")
                                     .replace("%1", animations ? "true" : "false");
        if (!h.loadQml(scene, size))
            return false;
        const QString route = kind == C::Series ? QStringLiteral("/series") : QStringLiteral("/vod");
        if (animations) {
            // The browser at the bottom: the stand-in page of the hub would keep the focus
            // (it has the only focus scope here).
            router->go(route);
        } else {
            router->go(QStringLiteral("/home"));
            pushed.emplace(router->push(route));
        }
        h.waitForFrame();
        return spinUntil([&] { return state() && state()->categories()->count() > 0 && !state()->isLoading(); });
    }
    QQuickItem *page() const
    {
        auto *view = h.item(QStringLiteral("routerView"));
        return view ? view->property("currentItem").value<QQuickItem *>() : nullptr;
    }
    C *state() const
    {
        QQuickItem *p = page();
        return p ? p->findChild<C *>(QStringLiteral("catalogueState")) : nullptr;
    }
    void key(int k)
    {
        h.keyClick(k);
        pump(5);
    }
    QStringList shown(const QString &objectName) const
    {
        QStringList out;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (!item || !item->isVisible())
                return;
            if (item->objectName() == objectName)
                out.append(item->property("text").toString());
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(page());
        return out;
    }
    bool postersReady()
    {
        return spinUntil([&] {
            int ready = 0;
            std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
                if (!item || !item->isVisible())
                    return;
                if (item->objectName() == u"cataloguePoster" && item->property("status").toInt() == 1)
                    ++ready;
                for (QQuickItem *child : item->childItems())
                    walk(child);
            };
            walk(page());
            return ready >= 10;
        });
    }
    void shot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        h.waitForFrame();
        pump(300);
        h.waitForFrame();
        h.saveScreenshot(dir, name);
    }
};

} // namespace

class TestCatalogueBrowserScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> m_f;

private slots:
    void initTestCase()
    {
        m_f = std::make_unique<ScreenFixture>();
        QVERIFY(m_f->listening);
    }
    void cleanupTestCase() { m_f.reset(); }
    void init() { GlobalFocusEngine::instance()->resetForTests(); }

    void wideFormByKeys_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("movies") << int(C::Movies);
        QTest::newRow("series") << int(C::Series);
    }
    void wideFormByKeys()
    {
        QFETCH(int, kind);
        const QString prefix = kind == C::Movies ? QStringLiteral("movies") : QStringLiteral("series");
        Scene s(*m_f);
        QVERIFY2(s.load(C::Kind(kind), QSize(1920, 1080)), qPrintable(s.h.errors()));
        C *st = s.state();
        QCOMPARE(s.shown(QStringLiteral("catalogueTitle")),
                 QStringList{kind == C::Movies ? QStringLiteral("Movies") : QStringLiteral("TV Series")});
        QVERIFY(st->titles()->count() > 0);
        QVERIFY(s.postersReady());
        if (kind == C::Movies) {
            // The newest title's markup is shown as text.
            QVERIFY(s.shown(QStringLiteral("catalogueTileName")).contains(kMarkupName));
        }
        // Into the grid, two right and one down: tile 6.
        s.key(Qt::Key_Right);
        QCOMPARE(st->zone(), int(C::GridZone));
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Down);
        QCOMPARE(st->focusedTileIndex(), 6);
        s.shot(prefix + QStringLiteral("_focused_tile"));
        // Select opens the tile's detail route; back on the browser the zone and tile hold.
        const QString id = st->titles()->at(6)->id;
        s.key(Qt::Key_Return);
        QTRY_COMPARE(s.router->location(),
                     AppRouter::pathWithId(kind == C::Movies ? QStringLiteral("/vod/") : QStringLiteral("/series/"), id));
        s.router->pop();
        QTRY_VERIFY(s.state() && !s.state()->isNavigating());
        st = s.state();
        QCOMPARE(st->zone(), int(C::GridZone));
        QCOMPARE(st->focusedTileIndex(), 6);
        // Up twice: the search field; Right twice: the filters chip; Select opens the sheet.
        s.key(Qt::Key_Up);
        s.key(Qt::Key_Up);
        QCOMPARE(st->zone(), int(C::FilterBarZone));
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Right);
        QCOMPARE(st->filterBarFocusIndex(), int(C::FiltersButton));
        s.key(Qt::Key_Return);
        QTRY_VERIFY(st->filterOverlayOpen());
        s.shot(prefix + QStringLiteral("_filter_sheet"));
        s.key(Qt::Key_Escape);
        QTRY_VERIFY(!st->filterOverlayOpen());
        QCOMPARE(s.router->location(), kind == C::Movies ? QStringLiteral("/vod") : QStringLiteral("/series"));
        // The loading and empty states and a failed first page.
        if (kind == C::Movies) {
            const int empty = st->categories()->indexOf(QStringLiteral("empty"));
            QVERIFY(empty > 2);
            // Filters chip -> favourites chip -> search field -> sidebar.
            for (int i = 0; i < 3; ++i)
                s.key(Qt::Key_Left);
            QCOMPARE(st->zone(), int(C::SidebarZone));
            while (st->focusedCategoryIndex() != empty)
                s.key(Qt::Key_Down);
            s.key(Qt::Key_Return);
            QTRY_VERIFY(!st->isLoading());
            QTRY_COMPARE(s.shown(QStringLiteral("catalogueEmptyText")), QStringList{QStringLiteral("No movies in this category")});
            s.shot(QStringLiteral("movies_empty_category"));
            m_f->sql("ALTER TABLE vods RENAME TO vods_away");
            s.key(Qt::Key_Up);
            s.key(Qt::Key_Return);
            QTRY_COMPARE(s.shown(QStringLiteral("catalogueEmptyText")),
                         QStringList{QStringLiteral("Could not load the movies of this category.")});
            s.shot(QStringLiteral("movies_error"));
            m_f->sql("ALTER TABLE vods_away RENAME TO vods");
        }
        // Back from the sidebar leaves the browser.
        while (st->zone() != C::SidebarZone)
            s.key(Qt::Key_Left);
        s.key(Qt::Key_Escape);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/home"));
    }

    void searchRowsShowMarkupAsText()
    {
        Scene s(*m_f);
        QVERIFY2(s.load(C::Movies, QSize(1920, 1080)), qPrintable(s.h.errors()));
        s.state()->openSearchDialog();
        QQuickItem *dialog = s.page()->findChild<QQuickItem *>(QStringLiteral("catalogueSearchDialog"));
        QVERIFY(dialog);
        auto *controller = dialog->property("controller").value<CategorySearchController *>();
        QVERIFY(controller);
        QTRY_VERIFY(controller->property("open").toBool());
        controller->setText(QStringLiteral("<b>x"));
        controller->submit();
        QTRY_VERIFY(s.shown(QStringLiteral("searchHitName")).contains(kMarkupName));
        s.shot(QStringLiteral("movies_search_dialog"));
    }

    // A movie chosen in the phone form's search dialog opens its detail page over the browser;
    // the window made wide meanwhile leaves the keys with the detail page.
    void detailFromThePhoneSearchKeepsTheKeys()
    {
        Scene s(*m_f);
        s.animations = true;
        QVERIFY2(s.load(C::Movies, QSize(480, 800)), qPrintable(s.h.errors()));
        QVERIFY(s.state()->narrow());
        const auto focusOnPage = [&] {
            for (QQuickItem *item = s.h.activeFocusItem(); item; item = item->parentItem()) {
                if (item == s.page())
                    return true;
            }
            return false;
        };
        QTRY_VERIFY(focusOnPage());
        s.state()->openSearchDialog();
        QQuickItem *dialog = s.page()->findChild<QQuickItem *>(QStringLiteral("catalogueSearchDialog"));
        QVERIFY(dialog);
        auto *controller = dialog->property("controller").value<CategorySearchController *>();
        QTRY_VERIFY(controller->property("open").toBool());
        controller->setText(s.state()->titles()->at(0)->name.left(4));
        controller->submit();
        QTRY_VERIFY(!s.shown(QStringLiteral("searchHitName")).isEmpty());
        // Down to the first result, select.
        s.key(Qt::Key_Down);
        QTRY_COMPARE(controller->property("focusedRow").toInt(), 0);
        // A select inside the focus engine's cooldown after a restore is dropped, as it should be.
        QTRY_VERIFY(!GlobalFocusEngine::withinRestoreCooldown(GlobalFocusEngine::kSelectCooldownMs + 100));
        const QString before = QStringLiteral("focused row %1, keys at %2, %3 ms since a restore")
                                   .arg(controller->property("focusedRow").toInt())
                                   .arg(s.h.activeFocusItem() ? s.h.activeFocusItem()->objectName() : QStringLiteral("none"))
                                   .arg(GlobalFocusEngine::instance()->millisecondsSinceScopeRestore());
        s.key(Qt::Key_Return);
        QTRY_VERIFY2(s.router->location().startsWith(QStringLiteral("/vod/")),
                     qPrintable(QStringLiteral("at %1; before the select: %2; dialog open: %3")
                                    .arg(s.router->location(), before)
                                    .arg(controller->property("open").toBool())));
        QTRY_VERIFY(!s.h.item(QStringLiteral("routerView"))->property("busy").toBool());
        QTRY_VERIFY(s.page()->findChild<VodDetailScreenState *>(QStringLiteral("vodState")));
        auto *movie = s.page()->findChild<VodDetailScreenState *>(QStringLiteral("vodState"));
        QTRY_VERIFY(movie->found());
        s.h.resize(QSize(1920, 1080));
        pump(200);
        s.h.waitForFrame();
        // The detail page has the keys: Up to its back control, select leaves it.
        QVERIFY2(focusOnPage(), "the focus is outside the detail page");
        s.key(Qt::Key_Up);
        s.key(Qt::Key_Return);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/vod"));
    }

    // A category list that failed: "Retry" is drawn focused in the sidebar and select runs it.
    void retryTheCategoriesByKeys()
    {
        m_f->sql("ALTER TABLE vod_categories RENAME TO vod_categories_away");
        Scene s(*m_f);
        C::Dependencies deps = m_f->dependencies();
        C::setDependencyOverride([deps] { return deps; });
        QCoro::Qml::registerTypes();
        s.h.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        s.h.engine()->rootContext()->setContextProperty(QStringLiteral("testRouter"), s.router.get());
        QVERIFY2(s.h.loadQml(R"qml(
            import QtQuick
            import Quillmere.Shell
            RouterView { objectName: "routerView"; router: testRouter; focus: true }
        )qml",
                             QSize(1920, 1080)),
                 qPrintable(s.h.errors()));
        s.router->go(QStringLiteral("/vod"));
        QTRY_VERIFY(s.state() && !s.state()->categoryErrorText().isEmpty());
        QTRY_COMPARE(s.h.activeFocusItem()->objectName(), QStringLiteral("catalogueKeyListener"));
        m_f->sql("ALTER TABLE vod_categories_away RENAME TO vod_categories");
        C *st = s.state();
        QCOMPARE(st->zone(), int(C::SidebarZone));
        QQuickItem *retry = s.page()->findChild<QQuickItem *>(QStringLiteral("catalogueRetry"));
        QVERIFY(retry && retry->isVisible());
        QVERIFY(retry->property("focusedEntry").toBool());
        s.shot(QStringLiteral("movies_category_retry"));
        // Held: one retry.
        s.h.holdKey(Qt::Key_Return, 2);
        QTRY_VERIFY(st->categories()->count() > 0);
        QVERIFY(st->categoryErrorText().isEmpty());
        QTRY_VERIFY(!st->isLoading());
        QVERIFY(st->titles()->count() > 0);
        QVERIFY(!retry->isVisible());
    }

    void phoneForm_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("movies") << int(C::Movies);
        QTest::newRow("series") << int(C::Series);
    }
    void phoneForm()
    {
        QFETCH(int, kind);
        Scene s(*m_f);
        QVERIFY2(s.load(C::Kind(kind), QSize(480, 800)), qPrintable(s.h.errors()));
        C *st = s.state();
        QVERIFY(st->narrow());
        QQuickItem *layout = s.page()->findChild<QQuickItem *>(QStringLiteral("catalogueNarrowLayout"));
        QVERIFY(layout);
        QTRY_VERIFY(!s.shown(QStringLiteral("cataloguePhoneName")).isEmpty());
        if (kind == C::Movies)
            QTRY_VERIFY(s.shown(QStringLiteral("cataloguePhoneName")).contains(kMarkupName));
        s.shot(kind == C::Movies ? QStringLiteral("movies_phone") : QStringLiteral("series_phone"));
        // A filter from the sheet, then "Clear filters": favourites, ranges and sort all gone.
        MobileFilterState f;
        f.showFavouritesOnly = true;
        f.minRating = 4.0;
        f.sortBy = QStringLiteral("rating");
        st->applyMobileFilters(f);
        QTRY_VERIFY(!st->isLoading());
        QTRY_VERIFY(!s.shown(QStringLiteral("layoutClearFilters")).isEmpty());
        QObject *layoutController = layout->property("controller").value<QObject *>();
        QVERIFY(QMetaObject::invokeMethod(layoutController, "clearFilters"));
        QTRY_VERIFY(st->activeFilters().isEmpty());
        QVERIFY(!st->minRating());
        QVERIFY(!st->sortBy());
        QTRY_VERIFY(!st->isLoading());
    }
};

QM_TEST_CLASS(TestCatalogueBrowserScreen)

// Counts the key presses and releases the window gets, and the presses flagged as auto-repeat
// (on the window, or on the application: then only what reaches a window).
class HeldKeyCounter : public QObject {
public:
    int presses = 0;
    int repeats = 0;
    int releases = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched || !watched->isWindowType())
            return false;
        if (event->type() == QEvent::KeyPress) {
            ++presses;
            repeats += static_cast<QKeyEvent *>(event)->isAutoRepeat() ? 1 : 0;
        } else if (event->type() == QEvent::KeyRelease) {
            ++releases;
        }
        return false;
    }
    void reset() { presses = repeats = releases = 0; }
    // One hold: a press, the server's repeats all flagged, one release.
    QString check() const
    {
        if (repeats >= 3 && repeats == presses - 1 && releases == 1)
            return {};
        return QStringLiteral("presses %1, repeats %2, releases %3").arg(presses).arg(repeats).arg(releases);
    }
};

// The walk with keys from the X server (run alone, on xcb: test_catalogue_browser_x11).
class TestCatalogueBrowserX11 : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> m_f;

private slots:
    void initTestCase()
    {
        if (!x11keys::available())
            QSKIP("needs xdotool and an X11 window");
        m_f = std::make_unique<ScreenFixture>();
        QVERIFY(m_f->listening);
    }
    void cleanupTestCase() { m_f.reset(); }
    void init() { GlobalFocusEngine::instance()->resetForTests(); }

    // Keys only, as a remote sends them through X11: another category, into the grid, a tile's
    // detail and back (zone and tile kept), the filter sheet and a sort, then out to "/home".
    void remoteOnlyWalk_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("movies") << int(C::Movies);
        QTest::newRow("series") << int(C::Series);
    }
    void remoteOnlyWalk()
    {
        QFETCH(int, kind);
        Scene s(*m_f);
        QVERIFY2(s.load(C::Kind(kind), QSize(1920, 1080)), qPrintable(s.h.errors()));
        QWindow *w = s.h.window();
        C *st = s.state();
        auto send = [&](const char *keysym) {
            QVERIFY(x11keys::key(w, QString::fromLatin1(keysym)));
            pump(60);
        };
        // Sidebar: Down to the next category, Right chooses it, Right again enters the grid.
        send("Down");
        QTRY_COMPARE(st->focusedCategoryIndex(), 3);
        send("Right");
        QTRY_COMPARE(st->selectedCategoryIndex(), 3);
        QTRY_VERIFY(!st->isLoading() && st->titles()->count() > 0);
        send("Right");
        QTRY_COMPARE(st->zone(), int(C::GridZone));
        send("Right");
        send("Down");
        QTRY_COMPARE(st->focusedTileIndex(), 6);
        const QString id = st->titles()->at(6)->id;
        send("Return");
        QTRY_COMPARE(s.router->location(),
                     AppRouter::pathWithId(kind == C::Movies ? QStringLiteral("/vod/") : QStringLiteral("/series/"), id));
        // The detail route (a plain page here) is left with the remote's Back.
        QTRY_VERIFY(s.h.activeFocusItem() != nullptr);
        s.router->pop();
        QTRY_VERIFY(s.state() && !s.state()->isNavigating());
        st = s.state();
        QCOMPARE(st->zone(), int(C::GridZone));
        QCOMPARE(st->focusedTileIndex(), 6);
        QTRY_VERIFY(s.h.activeFocusItem() && s.h.activeFocusItem()->objectName() == u"catalogueKeyListener");
        // Up twice to the search field, Right twice to the filters chip, Return opens the sheet.
        send("Up");
        send("Up");
        QTRY_COMPARE(st->zone(), int(C::FilterBarZone));
        send("Right");
        send("Right");
        QTRY_COMPARE(st->filterBarFocusIndex(), int(C::FiltersButton));
        send("Return");
        QTRY_VERIFY(st->filterOverlayOpen());
        QQuickItem *sheet = s.page()->findChild<QQuickItem *>(QStringLiteral("catalogueFilterOverlay"));
        QVERIFY(sheet);
        s.shot(kind == C::Movies ? QStringLiteral("movies_walk_sheet") : QStringLiteral("series_walk_sheet"));
        QObject *sheetController = sheet->property("controller").value<QObject *>();
        // Down to "Sort By", Return opens the sort picker; Down twice and Return picks a key.
        for (int i = 0; i < 3; ++i)
            send("Down");
        QTRY_COMPARE(sheetController->property("focusedSection").toInt(), 3);
        send("Return");
        pump(200);
        send("Down");
        send("Down");
        send("Return");
        QTRY_VERIFY(!sheetController->property("state").value<MobileFilterState>().sortByValue().isEmpty());
        const QString sort = sheetController->property("state").value<MobileFilterState>().sortByValue();
        // Down to the footer (its apply button) and Return applies.
        send("Down");
        send("Return");
        QTRY_VERIFY(!st->filterOverlayOpen());
        QCOMPARE(st->sortBy().value_or(QString()), sort);
        QTRY_VERIFY(!st->isLoading());
        s.shot(kind == C::Movies ? QStringLiteral("movies_walk_sorted") : QStringLiteral("series_walk_sorted"));
        // Back with the remote's Back key: bar -> grid (the search and chips cleared, the sort
        // kept), grid -> sidebar, sidebar -> out.
        send("XF86Back");
        QTRY_COMPARE(st->zone(), int(C::GridZone));
        QCOMPARE(st->sortBy().value_or(QString()), sort);
        send("XF86Back");
        QTRY_COMPARE(st->zone(), int(C::SidebarZone));
        QCOMPARE(s.router->location(), kind == C::Movies ? QStringLiteral("/vod") : QStringLiteral("/series"));
        send("Escape");
        QTRY_COMPARE(s.router->location(), QStringLiteral("/home"));
    }

    // Keys held on the X server's keyboard, repeated by the server itself as a remote's held
    // keys are: Down moves one row per repeat; a held Select toggles the tile's favourite once
    // and opens nothing; a held Escape goes back once (grid to sidebar), not out of the page.
    void keysHeldOnTheXServer()
    {
        Scene s(*m_f);
        QVERIFY2(s.load(C::Movies, QSize(1920, 1080), true), qPrintable(s.h.errors()));
        QWindow *w = s.h.window();
        C *st = s.state();
        HeldKeyCounter keys;
        w->installEventFilter(&keys);
        QVERIFY(x11keys::key(w, QStringLiteral("Right")));
        QTRY_VERIFY(!st->isLoading() && st->titles()->count() > 100);
        QTRY_COMPARE(st->zone(), int(C::GridZone));
        QCOMPARE(st->focusedTileIndex(), 0);

        keys.reset();
        // An application filter installed after the held-key filter (as a screen's is) sees
        // the repeats flagged too.
        HeldKeyCounter appKeys;
        qApp->installEventFilter(&appKeys);
        QVERIFY(x11keys::holdFor(w, QStringLiteral("Down"), 1300));
        pump(100);
        qApp->removeEventFilter(&appKeys);
        QVERIFY2(keys.check().isEmpty(), qPrintable(keys.check()));
        QVERIFY2(appKeys.check().isEmpty(), qPrintable(appKeys.check()));
        // One row per press that reached the window (the grid keeps up with 25 a second).
        QCOMPARE(st->focusedTileIndex(), C::kColumns * keys.presses);

        // Held Select: the favourite flips once, at the release after 500 ms; no detail opens.
        const int tile = st->focusedTileIndex();
        const bool wasFavourite = st->titles()->at(tile)->isFavorite;
        const QString location = s.router->location();
        keys.reset();
        QVERIFY(x11keys::holdFor(w, QStringLiteral("Return"), 1200));
        pump(200);
        QVERIFY2(keys.check().isEmpty(), qPrintable(keys.check()));
        QTRY_COMPARE(st->titles()->at(tile)->isFavorite, !wasFavourite);
        pump(300);
        QCOMPARE(st->titles()->at(tile)->isFavorite, !wasFavourite);
        QCOMPARE(s.router->location(), location);
        // Put the favourite back for the other tests.
        st->tileFavouriteToggled(tile);
        QTRY_COMPARE(st->titles()->at(tile)->isFavorite, wasFavourite);
        QCOMPARE(st->zone(), int(C::GridZone));

        // Held Escape goes back once: grid to sidebar, the page stays.
        keys.reset();
        QVERIFY(x11keys::holdFor(w, QStringLiteral("Escape"), 1000));
        pump(300);
        QVERIFY2(keys.check().isEmpty(), qPrintable(keys.check()));
        QCOMPARE(s.router->location(), location);
        QCOMPARE(st->zone(), int(C::SidebarZone));
    }
};

QM_TEST_CLASS(TestCatalogueBrowserX11)
#include "tst_catalogue_browser_screen.moc"
