// The favourites screen over a real catalogue file with favourites of all three kinds, opened by
// the router over a page beneath it and driven by keys: the tabs and their counts, the empty
// texts, the grid walk, opening a movie, a series and a channel (through the parental gate),
// the lists read again when the screen is shown again, the load error, the back keys with X11
// auto-repeat pairs, and names with markup shown as text. Pictures come from the fake
// provider's static folder on loopback. Screenshots go to QUILLMERE_SCREENSHOT_DIR when set.
#include "live_browser_fixture.h"
#include "multi_test.h"

#include "fake_provider/fake_provider.h"
#include "core/services/focus/global_focus_engine.h"
#include "presentation/router/account_state_source.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/favorites/favorites_navigation.h"
#include "presentation/screens/favorites/favorites_screen_state.h"
#include "presentation/widgets/parental/parental_gate.h"
#include "presentation/widgets/parental/pin_hash.h"
#include "quick_harness/quick_harness.h"

#include <QCoro/QCoroQml>
#include <QQmlContext>

using namespace livebrowser;
using F = FavoritesScreenState;

namespace {

const QString kMarkup = QStringLiteral("<b>x</b><img src=\"http://127.0.0.1:9/x.png\">");

// A generated profile (no favourites of its own) with chosen favourites: five channels (one
// named with markup, one adult), seven movies, three series; pictures on the fake provider.
struct FavoritesFixture : testsupport::LiveServices {
    bench::ProfileSpec spec;
    fake::FakeProvider provider;
    QStringList gateAsked;
    bool gateAnswer = true;
    std::shared_ptr<bool> gateHeld;
    bool noProfile = false;
    bool listening = false;

    FavoritesFixture()
    {
        spec.channels = 200;
        spec.movies = 200;
        spec.series = 60;
        spec.categoriesPerSection = 4;
        spec.guideChannels = 0;
        spec.favoriteShare = 0;
        openCatalogue();
        bench::generateProfile(*database, spec);
        listening = provider.listen();
        writePictures();
        const QString base = provider.baseUrl().toString() + QStringLiteral("/pictures/");
        sql("UPDATE channels SET icon_url = ? || 'logo' || (stream_id % 3) || '.png'", {base});
        sql("UPDATE vods SET cover_url = ? || 'poster' || (rowid % 3) || '.png'", {base});
        sql("UPDATE series SET cover_url = ? || 'poster' || (rowid % 3) || '.png'", {base});
        markFirst(QStringLiteral("channels"), 3);
        markFirst(QStringLiteral("vods"), 7);
        markFirst(QStringLiteral("series"), 3);
        // Two more channels: a name with markup and an adult name.
        int index = spec.channels;
        for (const QString &name : {kMarkup, QStringLiteral("Adult Night")}) {
            ChannelsCompanion c = ChannelsCompanion::insert(spec.userId + QStringLiteral("_extra_%1").arg(index),
                                                            spec.userId, index, name, QStringLiteral("1"));
            c.streamUrl = QStringLiteral("http://provider.example:8080/live/user/pass/%1.ts").arg(index);
            c.orderIndex = index;
            c.isFavorite = true;
            awaited(database->insert(c));
            ++index;
        }
        // A series name with markup too.
        sql("UPDATE series SET name = ? WHERE id = (SELECT id FROM series WHERE is_favorite = 1 ORDER BY rowid LIMIT 1)",
            {kMarkup});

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

    void markFirst(const QString &table, int count)
    {
        awaited(database->execute(QStringLiteral("UPDATE \"%1\" SET is_favorite = 1 WHERE id IN "
                                                 "(SELECT id FROM \"%1\" WHERE user_id = ? ORDER BY rowid LIMIT %2)")
                                      .arg(table)
                                      .arg(count),
                                  {spec.userId}));
    }

    void writePictures()
    {
        const QList<QColor> colours{QColor(0x1E, 0x88, 0xE5), QColor(0x43, 0xA0, 0x47), QColor(0xE5, 0x39, 0x35)};
        QDir().mkpath(dir.filePath(QStringLiteral("pictures")));
        for (int i = 0; i < colours.size(); ++i) {
            QImage logo(96, 96, QImage::Format_ARGB32);
            logo.fill(colours[i]);
            logo.save(dir.filePath(QStringLiteral("pictures/logo%1.png").arg(i)));
            QImage poster(260, 400, QImage::Format_RGB32);
            poster.fill(colours[i].darker(130));
            QPainter p(&poster);
            p.setPen(Qt::white);
            QFont font = p.font();
            font.setPixelSize(60);
            p.setFont(font);
            p.drawText(poster.rect(), Qt::AlignCenter, QString::number(i + 1));
            p.end();
            poster.save(dir.filePath(QStringLiteral("pictures/poster%1.png").arg(i)));
        }
        provider.addStaticFolder(QStringLiteral("/pictures/"), dir.filePath(QStringLiteral("pictures")));
    }

    QList<Channel> favouriteChannels() { return awaited(database->getFavoriteChannels(spec.userId)); }
    QList<Vod> favouriteMovies() { return awaited(database->getFavoriteVods(spec.userId)); }
    QList<SeriesTableData> favouriteSeries() { return awaited(database->getFavoriteSeries(spec.userId)); }

    F::Dependencies dependencies()
    {
        F::Dependencies deps;
        deps.database = database.get();
        deps.settings = settings.get();
        deps.activeProfile = [this]() -> std::optional<User> { return noProfile ? std::nullopt : active; };
        deps.registerFocusScope = false;
        deps.gate = [this](QString name) -> QCoro::Task<bool> {
            gateAsked.append(name);
            const std::shared_ptr<bool> held = gateHeld;
            while (held && *held)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            co_return gateAnswer;
        };
        return deps;
    }
};

struct Scene {
    FavoritesFixture &f;
    ManualAccountState accounts;
    std::unique_ptr<AppRouter> router;
    QuickHarness h;

    explicit Scene(FavoritesFixture &fixture)
        : f(fixture)
    {
        accounts.setActiveProfileId(f.spec.userId);
        router = std::make_unique<AppRouter>(&accounts);
        router->setScreenComponent(QStringLiteral("FavoritesScreen"),
                                   QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Favorites/FavoritesScreen.qml")));
    }
    ~Scene() { F::setDependencyOverride({}); }

    // Opens "/favorites", pushed over "/home" unless `alone` (then it is the only page).
    bool load(const QSize &size = QSize(1280, 720), std::function<void(F::Dependencies &)> adjust = {},
              bool alone = false)
    {
        F::Dependencies deps = f.dependencies();
        if (adjust)
            adjust(deps);
        F::setDependencyOverride([deps] { return deps; });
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
        if (alone) {
            router->go(QStringLiteral("/favorites"));
        } else {
            QCoro::Task<QVariant> pushed = router->push(QStringLiteral("/favorites"));
            Q_UNUSED(pushed)
        }
        h.waitForFrame();
        return spinUntil([&] { return state() && !state()->isLoading(); });
    }
    QQuickItem *page() const
    {
        auto *view = h.item(QStringLiteral("routerView"));
        return view ? view->property("currentItem").value<QQuickItem *>() : nullptr;
    }
    F *state() const
    {
        QQuickItem *p = page();
        return p ? p->findChild<F *>(QStringLiteral("favoritesState")) : nullptr;
    }
    QQuickItem *find(const QString &name) const { return page() ? page()->findChild<QQuickItem *>(name) : nullptr; }
    void key(int k)
    {
        h.keyClick(k);
        pump(5);
    }
    bool focusWithin(const QString &name) const
    {
        for (QQuickItem *item = h.activeFocusItem(); item; item = item->parentItem()) {
            if (item->objectName() == name)
                return true;
        }
        return false;
    }
    // The shown texts of items of that name below the page.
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
    // Whether the highlighted entry of the current tab lies inside its view.
    bool highlightInView() const
    {
        const char *views[] = {"favoritesLiveList", "favoritesMovieGrid", "favoritesSeriesGrid"};
        QQuickItem *view = find(QString::fromLatin1(views[state()->tab()]));
        if (!view)
            return false;
        const qreal y = view->property("contentY").toReal();
        const int index = state()->focusedIndex();
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, index));
        if (!item)
            return false;
        return item->y() >= y - 1 && item->y() + item->height() <= y + view->height() + 1;
    }
};

} // namespace

class TestFavoritesScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<FavoritesFixture> m_f;

private slots:
    void initTestCase()
    {
        m_f = std::make_unique<FavoritesFixture>();
        QVERIFY(m_f->listening);
    }
    void cleanupTestCase() { m_f.reset(); }
    void init()
    {
        m_f->noProfile = false;
        m_f->gateAsked.clear();
        m_f->gateAnswer = true;
        m_f->gateHeld.reset();
        GlobalFocusEngine::instance()->resetForTests();
    }

    // The moves of the highlight, without a window.
    void navigationTable_data()
    {
        using M = FavoritesNavigation::Move;
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("focused");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("target");
        const int entry = int(M::Kind::Entry), tab = int(M::Kind::Tab), none = int(M::Kind::None);
        const int up = int(NavDirection::Up), down = int(NavDirection::Down), left = int(NavDirection::Left),
                  right = int(NavDirection::Right), select = int(NavDirection::Select);
        QTest::newRow("grid down 1 -> 5") << 1 << 6 << 1 << down << entry << 5;
        QTest::newRow("grid down 2 -> 5 (the last)") << 1 << 6 << 2 << down << entry << 5;
        QTest::newRow("grid down on the last row") << 1 << 6 << 5 << down << none << 0;
        QTest::newRow("grid up 4 -> 0") << 1 << 6 << 4 << up << entry << 0;
        QTest::newRow("grid up on the first row") << 1 << 6 << 2 << up << none << 0;
        QTest::newRow("grid right 3 -> next tab") << 1 << 6 << 3 << right << tab << 2;
        QTest::newRow("grid right 5 (last) -> next tab") << 1 << 6 << 5 << right << tab << 2;
        QTest::newRow("grid right 1 -> 2") << 1 << 6 << 1 << right << entry << 2;
        QTest::newRow("grid left 4 -> previous tab") << 1 << 6 << 4 << left << tab << 0;
        QTest::newRow("grid left 5 -> 4") << 1 << 6 << 5 << left << entry << 4;
        QTest::newRow("series right on the last column") << 2 << 6 << 3 << right << none << 0;
        QTest::newRow("live left") << 0 << 3 << 1 << left << none << 0;
        QTest::newRow("live right -> movies") << 0 << 3 << 1 << right << tab << 1;
        QTest::newRow("live up on the first") << 0 << 3 << 0 << up << none << 0;
        QTest::newRow("live down on the last") << 0 << 3 << 2 << down << none << 0;
        QTest::newRow("live down") << 0 << 3 << 1 << down << entry << 2;
        QTest::newRow("select is not a move") << 1 << 6 << 1 << select << none << 0;
        QTest::newRow("empty live: right -> movies") << 0 << 0 << 0 << right << tab << 1;
        QTest::newRow("empty live: left") << 0 << 0 << 0 << left << none << 0;
        QTest::newRow("empty movies: left -> live") << 1 << 0 << 0 << left << tab << 0;
        QTest::newRow("empty movies: right -> series") << 1 << 0 << 0 << right << tab << 2;
        QTest::newRow("empty movies: down") << 1 << 0 << 0 << down << none << 0;
        QTest::newRow("empty series: right") << 2 << 0 << 0 << right << none << 0;
    }

    void navigationTable()
    {
        QFETCH(int, tab);
        QFETCH(int, count);
        QFETCH(int, focused);
        QFETCH(int, direction);
        QFETCH(int, kind);
        QFETCH(int, target);
        const FavoritesNavigation::Move move = FavoritesNavigation::navigate(tab, count, focused, NavDirection(direction));
        QCOMPARE(int(move.kind), kind);
        if (move.kind != FavoritesNavigation::Move::Kind::None)
            QCOMPARE(move.target, target);
    }

    // Tabs, counts, names, the grid walk by keys, and every move keeping the highlight in view.
    void tabsCountsAndKeyWalk()
    {
        Scene s(*m_f);
        QVERIFY2(s.load(QSize(1920, 1080)), qPrintable(s.h.errors()));
        F *st = s.state();
        const QList<Channel> channels = m_f->favouriteChannels();
        const QList<Vod> movies = m_f->favouriteMovies();
        const QList<SeriesTableData> series = m_f->favouriteSeries();
        QCOMPARE(channels.size(), 5);
        QCOMPARE(movies.size(), 7);
        QCOMPARE(series.size(), 3);
        QCOMPARE(s.shown(QStringLiteral("favoritesTabLabel0")), QStringList{QStringLiteral("Live (5)")});
        QCOMPARE(s.shown(QStringLiteral("favoritesTabLabel1")), QStringList{QStringLiteral("Movies (7)")});
        QCOMPARE(s.shown(QStringLiteral("favoritesTabLabel2")), QStringList{QStringLiteral("Series (3)")});
        QCOMPARE(st->tab(), int(F::LiveTab));
        QCOMPARE(st->focusedIndex(), 0);
        // The cards in the database's order; a name with markup shows as text.
        QStringList names;
        for (const Channel &c : channels)
            names.append(c.name);
        QTRY_COMPARE(s.shown(QStringLiteral("favoriteName")), names);
        QVERIFY(names.contains(kMarkup));
        s.shot(QStringLiteral("favorites_live"));

        // Live: Left does nothing, Down moves, Up on the first does nothing.
        s.key(Qt::Key_Left);
        QCOMPARE(st->tab(), int(F::LiveTab));
        s.key(Qt::Key_Up);
        QCOMPARE(st->focusedIndex(), 0);
        s.key(Qt::Key_Down);
        s.key(Qt::Key_Down);
        QCOMPARE(st->focusedIndex(), 2);
        QVERIFY(s.highlightInView());
        // Right opens Movies with its first tile highlighted.
        s.key(Qt::Key_Right);
        QCOMPARE(st->tab(), int(F::MoviesTab));
        QCOMPARE(st->focusedIndex(), 0);
        QTRY_COMPARE(s.shown(QStringLiteral("favoriteName")).size(), 7);
        s.shot(QStringLiteral("favorites_movies"));
        // 7 entries in rows of 4: Down 1 -> 5, Down 2 -> 6 (the last), Up 5 -> 1, Right on 3 -> Series.
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Down);
        QCOMPARE(st->focusedIndex(), 5);
        s.key(Qt::Key_Up);
        QCOMPARE(st->focusedIndex(), 1);
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Down);
        QCOMPARE(st->focusedIndex(), 6);
        QVERIFY(s.highlightInView());
        s.key(Qt::Key_Right); // on the last entry
        QCOMPARE(st->tab(), int(F::SeriesTab));
        QTRY_VERIFY(s.shown(QStringLiteral("favoriteName")).contains(kMarkup));
        s.shot(QStringLiteral("favorites_series"));
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Right);
        QCOMPARE(st->focusedIndex(), 2);
        s.key(Qt::Key_Right); // the last entry of the last tab
        QCOMPARE(st->tab(), int(F::SeriesTab));
        s.key(Qt::Key_Left);
        s.key(Qt::Key_Left);
        s.key(Qt::Key_Left); // first column: back to Movies
        QCOMPARE(st->tab(), int(F::MoviesTab));
        QCOMPARE(st->focusedIndex(), 0);
        QCOMPARE(s.router->location(), QStringLiteral("/favorites"));
    }

    // A movie opens "/vod/<id>", a series "/series/<id>", a channel the live player with its
    // stored address and without becoming the last channel; one start per select.
    void opensDetailsAndThePlayer()
    {
        Scene s(*m_f);
        QVERIFY2(s.load(), qPrintable(s.h.errors()));
        F *st = s.state();
        const QList<Channel> channels = m_f->favouriteChannels();
        const QList<Vod> movies = m_f->favouriteMovies();
        const QList<SeriesTableData> series = m_f->favouriteSeries();
        const int depth = s.router->depth();
        const std::optional<QString> lastChannel = m_f->settings->settings().lastChannelId;

        // A channel: held in the gate, a second select and a tap start nothing more.
        m_f->gateHeld = std::make_shared<bool>(true);
        s.key(Qt::Key_Down);
        s.key(Qt::Key_Return);
        QTRY_COMPARE(m_f->gateAsked.size(), 1);
        s.key(Qt::Key_Return);
        st->entryClicked(F::LiveTab, 1);
        pump(30);
        QCOMPARE(m_f->gateAsked.size(), 1);
        *m_f->gateHeld = false;
        QTRY_COMPARE(s.router->location(), QStringLiteral("/player/live"));
        QCOMPARE(s.router->depth(), depth + 1);
        const QVariantMap arguments = s.router->pages().last().arguments;
        QCOMPARE(arguments.value(QStringLiteral("url")).toString(), channels.at(1).streamUrl.value_or(QString()));
        QCOMPARE(arguments.value(QStringLiteral("channelName")).toString(), channels.at(1).name);
        QCOMPARE(m_f->settings->settings().lastChannelId, lastChannel);
        s.router->pop();
        QTRY_COMPARE(s.router->location(), QStringLiteral("/favorites"));
        QTRY_VERIFY(!st->isStarting());
        QCOMPARE(st->focusedIndex(), 1);

        // A refused gate leaves the screen as it was.
        m_f->gateAnswer = false;
        s.key(Qt::Key_Return);
        QTRY_COMPARE(m_f->gateAsked.size(), 2);
        pump(30);
        QCOMPARE(s.router->location(), QStringLiteral("/favorites"));
        QTRY_VERIFY(!st->isStarting());

        // A movie, then a series, each from its tab; back returns to the screen.
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Return);
        QTRY_COMPARE(s.router->location(), AppRouter::pathWithId(u"/vod/", movies.at(1).id));
        s.key(Qt::Key_Return); // the placeholder page has the keys now
        s.router->pop();
        QTRY_COMPARE(s.router->location(), QStringLiteral("/favorites"));
        QTRY_VERIFY(!st->isStarting());
        QCOMPARE(st->tab(), int(F::MoviesTab));
        QCOMPARE(st->focusedIndex(), 1);
        st->tabClicked(F::SeriesTab);
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Return);
        QTRY_COMPARE(s.router->location(), AppRouter::pathWithId(u"/series/", series.at(2).id));
        s.router->pop();
        QTRY_COMPARE(s.router->location(), QStringLiteral("/favorites"));
    }

    // Shown again after a page above it closed, the lists are read again: an entry unmarked
    // there leaves its tab and the count, the highlight stays where it was, clamped; an empty
    // tab shows its text and Left and Right still change the tab.
    void listsReadAgainWhenShownAgain()
    {
        Scene s(*m_f);
        QVERIFY2(s.load(), qPrintable(s.h.errors()));
        F *st = s.state();
        st->tabClicked(F::SeriesTab);
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Right);
        QCOMPARE(st->focusedIndex(), 2);
        const QList<SeriesTableData> series = m_f->favouriteSeries();
        s.key(Qt::Key_Return);
        QTRY_COMPARE(s.router->location(), AppRouter::pathWithId(u"/series/", series.at(2).id));
        // Unmarked on the detail page.
        const int loads = st->loadCount();
        m_f->sql("UPDATE series SET is_favorite = 0 WHERE id = ?", {series.at(2).id});
        s.router->pop();
        QTRY_VERIFY(st->loadCount() > loads);
        QCOMPARE(s.shown(QStringLiteral("favoritesTabLabel2")), QStringList{QStringLiteral("Series (2)")});
        QCOMPARE(st->focusedIndex(), 1);

        // Every series unmarked: the empty text, and the keys still reach the other tabs.
        QTRY_VERIFY(!st->isStarting());
        s.key(Qt::Key_Return);
        QTRY_VERIFY(s.router->location().startsWith(u"/series/"));
        m_f->sql("UPDATE series SET is_favorite = 0");
        const int again = st->loadCount();
        s.router->pop();
        QTRY_VERIFY(st->loadCount() > again);
        QCOMPARE(s.shown(QStringLiteral("favoritesTabLabel2")), QStringList{QStringLiteral("Series (0)")});
        QCOMPARE(s.shown(QStringLiteral("favoritesEmptyText")), QStringList{QStringLiteral("No favorite series")});
        s.shot(QStringLiteral("favorites_series_empty"));
        s.key(Qt::Key_Return); // nothing to open
        pump(30);
        QCOMPARE(s.router->location(), QStringLiteral("/favorites"));
        s.key(Qt::Key_Left);
        QCOMPARE(st->tab(), int(F::MoviesTab));

        // Same for channels and movies: Right and Left cross the empty tabs.
        m_f->sql("UPDATE channels SET is_favorite = 0");
        m_f->sql("UPDATE vods SET is_favorite = 0");
        const int third = st->loadCount();
        st->shownAgain();
        QTRY_VERIFY(st->loadCount() > third);
        QCOMPARE(s.shown(QStringLiteral("favoritesEmptyText")), QStringList{QStringLiteral("No favorite movies")});
        s.key(Qt::Key_Right);
        QCOMPARE(st->tab(), int(F::SeriesTab));
        s.key(Qt::Key_Left);
        s.key(Qt::Key_Left);
        QCOMPARE(st->tab(), int(F::LiveTab));
        QCOMPARE(s.shown(QStringLiteral("favoritesEmptyText")), QStringList{QStringLiteral("No favorite channels")});
        s.key(Qt::Key_Left);
        QCOMPARE(st->tab(), int(F::LiveTab));
        s.key(Qt::Key_Right);
        QCOMPARE(st->tab(), int(F::MoviesTab));

        // The fixture's favourites back for the next tests.
        m_f->markFirst(QStringLiteral("channels"), 3);
        m_f->sql("UPDATE channels SET is_favorite = 1 WHERE id LIKE '%_extra_%'");
        m_f->markFirst(QStringLiteral("vods"), 7);
        m_f->markFirst(QStringLiteral("series"), 3);
    }

    // No active profile, or a failed query: the loading ends with the error text above the
    // empty state; showing the screen again retries.
    void loadErrorsEndTheSpinner()
    {
        Scene s(*m_f);
        m_f->noProfile = true;
        QVERIFY2(s.load(), qPrintable(s.h.errors()));
        F *st = s.state();
        QCOMPARE(st->errorText(), F::kLoadError);
        QCOMPARE(s.shown(QStringLiteral("favoritesError")), QStringList{F::kLoadError});
        QVERIFY(!s.find(QStringLiteral("favoritesLoading"))->isVisible());
        QCOMPARE(s.shown(QStringLiteral("favoritesEmptyText")), QStringList{QStringLiteral("No favorite channels")});
        s.shot(QStringLiteral("favorites_error"));
        m_f->noProfile = false;
        const int loads = st->loadCount();
        st->shownAgain();
        QTRY_VERIFY(st->loadCount() > loads);
        QCOMPARE(st->errorText(), QString());
        QVERIFY(s.shown(QStringLiteral("favoritesError")).isEmpty());
        QCOMPARE(st->channels()->count(), 5);

        // A query that fails: a catalogue without its movie table.
        QTemporaryDir other;
        std::unique_ptr<AppDatabase> damaged = testsupport::openCatalogue(other.filePath(QStringLiteral("damaged.sqlite")));
        awaited(damaged->execute(QStringLiteral("DROP TABLE vods")));
        Scene broken(*m_f);
        QVERIFY2(broken.load(QSize(1280, 720),
                             [&damaged](F::Dependencies &deps) {
                                 deps.database = damaged.get();
                             }),
                 qPrintable(broken.h.errors()));
        QCOMPARE(broken.state()->errorText(), F::kLoadError);
        QVERIFY(!broken.state()->isLoading());
        QVERIFY(!broken.find(QStringLiteral("favoritesLoading"))->isVisible());
    }

    // An adult-named channel asks for the PIN; Escape dismisses the dialog, and its release
    // does not also leave the screen.
    void adultChannelAsksForThePin()
    {
        Scene s(*m_f);
        m_f->settings->setParentalControlEnabled(true);
        const QString hash = PinHash::hashPin(QStringLiteral("2580"));
        QVERIFY2(s.load(QSize(1280, 720),
                        [this, hash](F::Dependencies &deps) {
                            deps.gate = {};
                            deps.gateProfileId = [this] { return m_f->spec.userId; };
                            deps.gatePinHash = [hash] { return std::optional<QString>(hash); };
                        }),
                 qPrintable(s.h.errors()));
        F *st = s.state();
        QVERIFY(st->parentalGate());
        const QList<Channel> channels = m_f->favouriteChannels();
        int adult = -1;
        for (int i = 0; i < channels.size(); ++i) {
            if (channels.at(i).name == u"Adult Night")
                adult = i;
        }
        QVERIFY(adult >= 0);
        for (int i = 0; i < adult; ++i)
            s.key(Qt::Key_Down);
        s.key(Qt::Key_Return);
        QTRY_VERIFY(st->parentalGate()->dialogOpen());
        QTRY_VERIFY(s.find(QStringLiteral("favoritesPinDialog"))->isVisible());
        s.shot(QStringLiteral("favorites_pin_dialog"));
        s.h.keyPress(Qt::Key_Escape);
        pump(20);
        QTRY_VERIFY(!st->parentalGate()->dialogOpen());
        s.h.keyRelease(Qt::Key_Escape);
        pump(50);
        QCOMPARE(s.router->location(), QStringLiteral("/favorites"));
        QCOMPARE(st->focusedIndex(), adult);
        QTRY_COMPARE(s.h.activeFocusItem()->objectName(), QStringLiteral("favoritesKeyListener"));
        // The right PIN plays it.
        s.key(Qt::Key_Return);
        QTRY_VERIFY(st->parentalGate()->dialogOpen());
        for (const char c : QByteArray("2580")) {
            QTest::keyClick(s.h.window(), c);
            pump(5);
        }
        QTRY_COMPARE(s.router->location(), QStringLiteral("/player/live"));
        m_f->settings->setParentalControlEnabled(false);
    }

    // Every back key acts once, on its release; held with X11 auto-repeat pairs it acts once
    // too. With nothing beneath, back goes to "/home".
    void backKeysActOncePerPress_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("repeats");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 0;
        QTest::newRow("Escape held") << int(Qt::Key_Escape) << 4;
        QTest::newRow("Back (XF86Back)") << int(Qt::Key_Back) << 0;
        QTest::newRow("Back held") << int(Qt::Key_Back) << 3;
    }

    void backKeysActOncePerPress()
    {
        QFETCH(int, key);
        QFETCH(int, repeats);
        // The screen's scope on the focus engine too: its back handler and the key handler
        // never both act for one press.
        const auto withScope = [](F::Dependencies &deps) { deps.registerFocusScope = true; };
        Scene s(*m_f);
        QVERIFY2(s.load(QSize(1280, 720), withScope), qPrintable(s.h.errors()));
        // Three pages: "/home", a movie page, the favourites above it.
        s.router->go(QStringLiteral("/home"));
        QCoro::Task<QVariant> a = s.router->push(AppRouter::pathWithId(u"/vod/", QStringLiteral("m1")));
        QCoro::Task<QVariant> b = s.router->push(QStringLiteral("/favorites"));
        QTRY_VERIFY(s.state() && !s.state()->isLoading());
        QCOMPARE(s.router->depth(), 3);
        // The press alone does nothing.
        s.h.keyPress(key);
        for (int i = 0; i < repeats; ++i)
            s.h.autoRepeatStep(key);
        pump(30);
        QCOMPARE(s.router->depth(), 3);
        s.h.keyRelease(key);
        QTRY_COMPARE(s.router->depth(), 2);
        pump(100);
        QCOMPARE(s.router->depth(), 2);
        QVERIFY(s.router->location().startsWith(u"/vod/"));

        // Alone on the stack: back goes to "/home", once.
        Scene alone(*m_f);
        QVERIFY2(alone.load(QSize(1280, 720), withScope, true), qPrintable(alone.h.errors()));
        QCOMPARE(alone.router->depth(), 1);
        alone.h.holdKey(key, repeats);
        QTRY_COMPARE(alone.router->location(), QStringLiteral("/home"));
        QCOMPARE(alone.router->depth(), 1);
    }

    // The back arrow of the app bar, clicked.
    void backArrowClicked()
    {
        Scene s(*m_f);
        QVERIFY2(s.load(), qPrintable(s.h.errors()));
        const int depth = s.router->depth();
        QQuickItem *arrow = s.find(QStringLiteral("favoritesBackButton"));
        QVERIFY(arrow && arrow->isVisible());
        s.h.mouseClick(QuickHarness::centreOf(arrow));
        QTRY_COMPARE(s.router->depth(), depth - 1);
    }

    // A remote-only walk: the three tabs, a movie opened and left with Escape held, a channel
    // started and left, back out of the screen.
    void remoteOnlyWalk()
    {
        Scene s(*m_f);
        QVERIFY2(s.load(), qPrintable(s.h.errors()));
        F *st = s.state();
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Right);
        QCOMPARE(st->tab(), int(F::MoviesTab));
        s.key(Qt::Key_Down);
        s.key(Qt::Key_Return);
        QTRY_VERIFY(s.router->location().startsWith(u"/vod/"));
        // The placeholder page's back key, held with auto-repeat pairs.
        QTRY_VERIFY(s.focusWithin(QStringLiteral("placeholderBackButton")));
        s.h.holdKey(Qt::Key_Escape, 3);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/favorites"));
        QTRY_VERIFY(!st->isStarting());
        QCOMPARE(st->tab(), int(F::MoviesTab));
        for (int i = 0; i < 4; ++i)
            s.key(Qt::Key_Left);
        QCOMPARE(st->tab(), int(F::LiveTab));
        s.key(Qt::Key_Return);
        // The live player itself (its screen is in this executable); its controls take the keys.
        QTRY_COMPARE(s.router->location(), QStringLiteral("/player/live"));
        QTRY_VERIFY(s.focusWithin(QStringLiteral("control_playPause")));
        s.h.holdKey(Qt::Key_Back, 2);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/favorites"));
        QTRY_VERIFY(!st->isStarting());
        QTRY_COMPARE(s.h.activeFocusItem()->objectName(), QStringLiteral("favoritesKeyListener"));
        s.h.holdKey(Qt::Key_Escape, 2);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/home"));
    }
};

QM_TEST_CLASS(TestFavoritesScreen)
#include "tst_favorites_screen.moc"
