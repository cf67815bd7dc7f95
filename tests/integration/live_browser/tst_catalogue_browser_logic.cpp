// The movie and series browsers' controller over a generated profile (2,500 movies and exactly
// 1,000 series in five categories each) in a real catalogue file, without a window: categories
// with counts and the special entries first, the start index, pages of 1,000, request
// generations (stale first pages, next pages of an old filter set, one waiting first page while
// typing), errors of a failed first page and category list, the favourites chip, the seven sort
// keys, the filters label, favourite toggles, the search dialog with hide-adult, the on-demand
// download from the fake provider, the page storage, and the zone keys of both twins.
#include "live_browser_fixture.h"
#include "multi_test.h"

#include "core/network/http_client.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "fake_provider/fake_provider.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/providers/sync/sync_state.h"
#include "presentation/router/account_state_source.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/vod/catalogue_browser_state.h"

#include <algorithm>

using namespace livebrowser;
using C = CatalogueBrowserState;

namespace {

// Stored once among the movies in initTestCase(). The dialog test searches for "Night Feature", so
// the same search finds it with hide-adult off and must miss it with hide-adult on.
inline const QString kAdultTitle = QStringLiteral("XXX Night Feature");

// A catalogue with movies and series but no channels or guide, plus the dependencies a browser
// needs over it. The callbacks it hands out capture this fixture, so it has to outlive each
// Browser built on it. Passing 0, 0, 0 gives a profile without generated titles or categories, for
// tests that insert their own rows.
struct CatalogueFixture : testsupport::LiveServices {
    bench::ProfileSpec spec;
    // Counts calls of the loadCategory callback below, which stores nothing. A test can so tell
    // that opening a category asked for no download.
    int downloads = 0;

    explicit CatalogueFixture(int movies = 2500, int series = 1000, int categories = 5)
    {
        spec.channels = 0;
        spec.movies = movies;
        spec.series = series;
        spec.categoriesPerSection = categories;
        spec.guideChannels = 0;
        openCatalogue();
        bench::generateProfile(*database, spec);
        User user;
        // The profile must carry the generator's user id: the generated rows belong to that id,
        // and a browser under another id would find an empty catalogue, which some tests use on
        // purpose with "nobody".
        user.id = spec.userId;
        user.name = QStringLiteral("Main");
        user.accountType = AccountType::M3u;
        active = user;
        openSettingsAndGuide();
    }
    QString userId() const { return spec.userId; }

    void sql(const QString &statement, db::SqlArgs args = {})
    {
        awaited(database->execute(statement, std::move(args)));
    }

    C::Dependencies dependencies()
    {
        C::Dependencies deps;
        deps.database = database.get();
        deps.settings = settings.get();
        // Read at call time and returned by value, so a test switches the profile by assigning
        // `active` and then calling profileChanged().
        deps.activeProfile = [this] { return active; };
        deps.time = time;
        deps.registerFocusScope = false;
        deps.msSinceScopeRestore = [] { return std::optional<qint64>(); };
        // The counter rises during the call itself, since a QCoro task runs at once up to its
        // first suspension and this one has none.
        deps.loadCategory = [this](C::Kind, QString) -> QCoro::Task<void> {
            ++downloads;
            co_return;
        };
        return deps;
    }
};

// One browser controller together with the router it navigates, driven through keys as a user
// would drive it. Without a shared router it builds its own stack, "/home" with the browser on
// top, so depth is 2 and leaving the browser ends at "/home". With a shared router nothing is
// pushed: the caller has already put the right page on top, and two browsers in a row can use the
// same page's storage.
struct Browser {
    ManualAccountState accounts;
    std::unique_ptr<AppRouter> router;
    // The push is stored and not awaited, so the constructor can go on while the browser page is
    // still open.
    std::optional<QCoro::Task<QVariant>> pushed;
    std::unique_ptr<C> state;

    Browser(CatalogueFixture &f, C::Kind kind, std::function<void(C::Dependencies &)> adjust = {},
            AppRouter *sharedRouter = nullptr)
    {
        accounts.setActiveProfileId(f.userId());
        if (!sharedRouter) {
            // The browser opened from the home hub.
            router = std::make_unique<AppRouter>(&accounts);
            router->go(QStringLiteral("/home"));
            pushed.emplace(router->push(kind == C::Series ? QStringLiteral("/series") : QStringLiteral("/vod")));
        }
        // The adjustment runs on a filled set of dependencies and before the controller is built,
        // so a test can replace a single callback and keep the others.
        C::Dependencies deps = f.dependencies();
        if (adjust)
            adjust(deps);
        state = std::make_unique<C>(kind, deps);
        state->setRouter(sharedRouter ? sharedRouter : router.get());
    }
    // The controller is destroyed before the router it points to. Tests that read the page storage
    // afterwards rely on the controller being gone at the end of the block.
    ~Browser() { state.reset(); }
    AppRouter *r() const { return state->routerObject() ? static_cast<AppRouter *>(state->routerObject()) : nullptr; }

    bool start()
    {
        // The spy is connected before start(), so a signal sent during the call is counted too.
        // Categories come first and the first page of titles follows, hence the second wait in
        // settled(); a timeout of either gives false.
        QSignalSpy loaded(state.get(), &C::categoriesLoaded);
        state->start();
        return spinUntil([&] { return loaded.size() > 0; }) && settled();
    }
    bool settled()
    {
        // Says that nothing is loading at the moment, not that a load succeeded: a failed page
        // settles as well, and the caller has to look at errorText(). The wait gives up after
        // spinUntil()'s default of 10 seconds.
        return spinUntil([&] { return !state->isLoading() && !state->isLoadingMore(); });
    }
    QList<GridTitle> titles() const
    {
        QList<GridTitle> out;
        for (int i = 0; i < state->titles()->count(); ++i)
            out.append(*state->titles()->at(i));
        return out;
    }
    bool loadAll()
    {
        // One page at a time, because the next can be asked for when the last has settled. With
        // exactly 1,000 titles the first page is full and hasMore() stays true; the second, empty
        // page ends the loop.
        while (state->hasMore()) {
            state->loadNextPage();
            if (!settled())
                return false;
        }
        return true;
    }
    // `repeat` marks auto-repeat events. A held key is played as one plain press, then pairs of a
    // repeat release and a repeat press, then one plain release, the way X11 reports it.
    void press(int key, bool repeat = false) { state->keyPressed(key, repeat); }
    void release(int key, bool repeat = false) { state->keyReleased(key, repeat); }
    void click(int key)
    {
        press(key);
        release(key);
    }
    bool chooseByKeys(int index)
    {
        // From the grid, Left walks back through the columns first, so tile 6 becomes 5 before the
        // sidebar is reached, and 5 is then the tile remembered for the category left. The loop
        // must not be entered from the header, where Left stays put and it would not end.
        while (state->zone() != C::SidebarZone)
            click(Qt::Key_Left);
        // Goes down only and relies on the sidebar wrapping: with 7 entries, going from 2 to 1
        // passes 3, 4, 5, 6 and 0. The index must exist in the list, or the loop does not end.
        while (state->focusedCategoryIndex() != index)
            click(Qt::Key_Down);
        // Right on a category that is not selected yet selects it and leaves the focus in the
        // sidebar; a further Right enters the grid. Callers that need the grid zone therefore
        // click Right once more after this method.
        click(Qt::Key_Right);
        return settled();
    }
};

// Waits until `release` is set, then stores one title in the category and marks it loaded.
QCoro::Task<void> slowDownload(AppDatabase *database, QString userId, QString categoryId, std::shared_ptr<bool> release)
{
    // Polls in steps of 5 ms and gives control back to the event loop between them, so other
    // queries run while this download hangs. The arguments are taken by value because the
    // coroutine outlives the call that started it, and the shared flag stays alive with it.
    while (!*release)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    // The title, the loaded mark and the count of 1 are written in the same job, so the category's
    // row agrees with the titles stored for it.
    QCoro::Task<void> store = database->run([userId, categoryId](db::Session &s) {
        s.upsert(VodsCompanion::insert(userId + QStringLiteral("_vod_slow"), userId, 990001,
                                       QStringLiteral("Downloaded"), categoryId));
        VodCategoriesCompanion loaded;
        loaded.isLoaded = true;
        loaded.itemCount = 1;
        s.update(loaded, QStringLiteral("\"category_id\" = ?"), {categoryId});
    });
    co_await store;
}

} // namespace

// Each test builds its own Browser, mostly over one shared catalogue that is generated once.
// Expected counts come from queries made beside the browser, not from its own numbers. A test that
// changes shared rows or tables puts them back at its end, since later tests count on 2,502 movies
// and 1,000 series; those that need other contents build a CatalogueFixture of their own.
class TestCatalogueBrowserLogic : public QObject {
    Q_OBJECT

    std::unique_ptr<CatalogueFixture> m_f;

    // Ids of a query beside the browser's, for expectations.
    QStringList idsWhere(const QString &table, const QString &where, db::SqlArgs args = {})
    {
        // The user id goes first because the clause's first placeholder is the user's; the
        // caller's values follow in the order of their own placeholders.
        db::SqlArgs all{m_f->userId()};
        all.insert(all.end(), args.begin(), args.end());
        // `where` is appended to a condition, so it must be empty or begin with AND. An empty one
        // selects the profile's whole table.
        const QString clause = QStringLiteral("WHERE \"user_id\" = ? ") + where;
        QStringList out;
        if (table == u"series") {
            for (const SeriesTableData &r : awaited(m_f->database->selectRows<SeriesTableData>(clause, all)))
                out.append(r.id);
        } else {
            for (const Vod &r : awaited(m_f->database->selectRows<Vod>(clause, all)))
                out.append(r.id);
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        m_f = std::make_unique<CatalogueFixture>();
        // A title with markup and an adult title among the movies.
        VodsCompanion markup = VodsCompanion::insert(m_f->userId() + QStringLiteral("_vod_markup"), m_f->userId(), 900001,
                                                     kMarkupName, QStringLiteral("1"));
        markup.addedAt = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
        awaited(m_f->database->insert(markup));
        VodsCompanion adult = VodsCompanion::insert(m_f->userId() + QStringLiteral("_vod_adult"), m_f->userId(), 900002,
                                                    kAdultTitle, QStringLiteral("1"));
        // With these two rows the movies number 2,502, which is why the last page of "All Movies"
        // holds 502 and not 500.
        awaited(m_f->database->insert(adult));
    }
    void cleanupTestCase() { m_f.reset(); }
    // Qt Test calls this before each data row as well. It is needed because the search dialog test
    // ends with hide-adult switched on, which would change the counts of the tests after it.
    void init() { m_f->settings->setHideAdultChannels(false); }

    void categoriesWithCountsAndSpecialEntriesFirst_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("allName");
        QTest::addColumn<QString>("table");
        QTest::newRow("movies") << int(C::Movies) << QStringLiteral("All Movies") << QStringLiteral("vods");
        QTest::newRow("series") << int(C::Series) << QStringLiteral("All Series") << QStringLiteral("series");
    }
    void categoriesWithCountsAndSpecialEntriesFirst()
    {
        QFETCH(int, kind);
        QFETCH(QString, allName);
        QFETCH(QString, table);
        Browser b(*m_f, C::Kind(kind));
        QVERIFY(b.start());
        const CategoryListModel *cats = b.state->categories();
        // Two special entries and five provider categories. Index 0 is the favourites, 1 is "All"
        // and 2 to 6 are the provider's, so index 2 in the tests below means the first provider
        // category.
        QCOMPARE(cats->count(), 7);
        QCOMPARE(cats->at(0)->categoryId, C::kFavourites);
        QCOMPARE(cats->at(0)->name, QStringLiteral("Favourites"));
        QCOMPARE(cats->at(0)->itemCount, qint64(idsWhere(table, QStringLiteral("AND is_favorite = 1")).size()));
        QCOMPARE(cats->at(1)->name, allName);
        QCOMPARE(cats->at(1)->itemCount, qint64(idsWhere(table, QString()).size()));
        for (int i = 2; i < 7; ++i)
            QCOMPARE(cats->at(i)->itemCount,
                     qint64(idsWhere(table, QStringLiteral("AND category_id = ?"), {cats->at(i)->categoryId}).size()));
        // Start: the first provider category, newest first, the sidebar holding the focus.
        QCOMPARE(b.state->selectedCategoryIndex(), 2);
        QCOMPARE(b.state->zone(), int(C::SidebarZone));
        QCOMPARE(qint64(b.state->titles()->count()), cats->at(2)->itemCount);
        const QList<GridTitle> t = b.titles();
        // A title without a date compares as an invalid QDateTime, which is earlier than a valid
        // one, so with newest first such titles belong at the end.
        for (int i = 1; i < t.size(); ++i)
            QVERIFY(t[i - 1].addedAt.value_or(QDateTime()) >= t[i].addedAt.value_or(QDateTime()));
        QCOMPARE(b.state->title(), kind == C::Movies ? QStringLiteral("Movies") : QStringLiteral("TV Series"));
        // The generated categories open from the catalogue alone.
        QCOMPARE(m_f->downloads, 0);
    }

    void startIndexFromPageStorage()
    {
        // Stored 7 with 5 entries -> 2; with 2 entries -> 0.
        CatalogueFixture f(0, 0, 0);
        // Three provider categories and the two special entries make 5, so the stored 7 is out of
        // range and the start falls back to index 2. "nobody" owns no rows and has just the
        // special entries; there index 2 does not exist either, and 0 is left.
        for (int i = 1; i <= 3; ++i) {
            VodCategoriesCompanion c = VodCategoriesCompanion::insert(f.userId() + QStringLiteral("_vc_%1").arg(i),
                                                                      f.userId(), QString::number(i),
                                                                      QStringLiteral("Cat %1").arg(i));
            awaited(f.database->insert(c));
        }
        for (const auto &[profile, expected] : {std::pair{f.userId(), 2}, std::pair{QStringLiteral("nobody"), 0}}) {
            f.active->id = profile;
            Browser b(f, C::Movies);
            // The value has to be in the storage of the page on top before start(), which is when
            // the browser reads its start index.
            b.r()->setPageValue(b.r()->topPageId(), C::kStoreCategory, 7);
            QVERIFY(b.start());
            QCOMPARE(b.state->selectedCategoryIndex(), expected);
            QCOMPARE(b.state->focusedCategoryIndex(), expected);
        }
    }

    void pagesOfAThousand_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<int>>("pages");
        QTest::newRow("2,500 movies (+2 extra)") << int(C::Movies) << QList<int>{1000, 1000, 502};
        // A full page cannot tell that it was the last one, so exactly 1,000 titles cost a second
        // query that brings 0 rows.
        QTest::newRow("exactly 1,000 series") << int(C::Series) << QList<int>{1000, 0};
    }
    void pagesOfAThousand()
    {
        QFETCH(int, kind);
        QFETCH(QList<int>, pages);
        Browser b(*m_f, C::Kind(kind));
        QVERIFY(b.start());
        // Connected after the start category has loaded, so its page is not among the sizes; the
        // first entry recorded is the first page of "All".
        QSignalSpy applied(b.state.get(), &C::pageApplied);
        QVERIFY(b.chooseByKeys(1));
        QVERIFY(b.loadAll());
        // A further ask reads nothing.
        b.state->loadNextPage();
        // A scroll position far beyond the end would ask for a next page if one could exist. The
        // pump after it gives an unwanted page time to show up in `applied`.
        b.state->contentScrolled(1e9, 1e9);
        pump(50);
        QList<int> sizes;
        for (const auto &args : applied)
            sizes.append(args.at(1).toInt());
        QCOMPARE(sizes, pages);
        QSet<QString> ids;
        for (const GridTitle &t : b.titles())
            ids.insert(t.id);
        // A set drops repeated ids, so the sum is reached only if no title was listed twice or
        // skipped where one page meets the next.
        QCOMPARE(ids.size(), std::accumulate(pages.begin(), pages.end(), 0));
        QCOMPARE(b.state->firstPageQueries(), 2); // the start category and "All"
    }

    // Three ways for a reply to come too late: a first page overtaken by more typing, a next page
    // overtaken by the favourites chip, and a next page overtaken by a category change. In each
    // case the titles shown at the end must belong to the newest filter set.
    void staleRepliesAreDropped()
    {
        Browser b(*m_f, C::Movies);
        QVERIFY(b.start());
        QVERIFY(b.chooseByKeys(1));
        const int before = b.state->firstPageQueries();
        // Typing: "a", "ab", "abc" in one go. One query runs, the newest waits; "ab" is never
        // applied after "abc".
        QSignalSpy applied(b.state.get(), &C::pageApplied);
        // The event loop does not run between the three calls. The query for "a" starts, "ab"
        // waits and is replaced by "abc", so at most two first pages are read. The reply for "a"
        // is out of date on arrival, which leaves one applied page.
        for (const QString &text : {QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("abc")})
            b.state->setSearchQuery(text);
        QVERIFY(b.settled());
        QVERIFY(b.state->firstPageQueries() - before <= 2);
        QCOMPARE(applied.size(), 1);
        for (const GridTitle &t : b.titles())
            QVERIFY2(t.name.contains(QStringLiteral("abc"), Qt::CaseInsensitive), qPrintable(t.name));
        // A next page of the old filter set: asked for, then the chip changes the set.
        b.state->setSearchQuery(QString());
        QVERIFY(b.settled());
        QCOMPARE(b.state->titles()->count(), 1000);
        b.state->loadNextPage();
        QVERIFY(b.state->isLoadingMore());
        b.state->filterToggled(C::kFavourites);
        // The flag must fall with the toggle itself, before the old page's reply is in; otherwise
        // the new set would still look busy with a page that is no longer its own.
        QVERIFY(!b.state->isLoadingMore());
        QVERIFY(b.settled());
        // Leaves time for the old next page to arrive. If it were appended, the count below would
        // exceed the number of favourites.
        pump(50);
        const QStringList favourites = idsWhere(QStringLiteral("vods"), QStringLiteral("AND is_favorite = 1"));
        QCOMPARE(b.state->titles()->count(), int(favourites.size()));
        for (const GridTitle &t : b.titles())
            QVERIFY(t.isFavorite);
        // A category change while a next page is in flight.
        b.state->filterToggled(C::kFavourites);
        QVERIFY(b.settled());
        b.state->loadNextPage();
        QVERIFY(b.chooseByKeys(3));
        pump(50);
        const QString cat = b.state->categories()->at(3)->categoryId;
        QCOMPARE(b.state->currentCategoryId(), cat);
        // The exact count shows that no row of the "All" page still in flight was added to this
        // category.
        QCOMPARE(qint64(b.state->titles()->count()), b.state->categories()->at(3)->itemCount);
    }

    void failuresShowTextsAndRetry()
    {
        Browser b(*m_f, C::Series);
        QVERIFY(b.start());
        QVERIFY(b.state->titles()->count() > 0);
        // Renaming the table makes the browser's real query fail in SQLite, so the error goes
        // through the same path as a damaged catalogue.
        m_f->sql(QStringLiteral("ALTER TABLE series RENAME TO series_away"));
        QVERIFY(b.chooseByKeys(3));
        QCOMPARE(b.state->errorText(), QStringLiteral("Could not load the series of this category."));
        QCOMPARE(b.state->titles()->count(), 0);
        // The category list fails too: a text and a retry, never a silent empty sidebar.
        m_f->sql(QStringLiteral("ALTER TABLE series_categories RENAME TO series_categories_away"));
        b.state->retryCategories();
        QTRY_COMPARE(b.state->categoryErrorText(), QStringLiteral("Could not load the categories."));
        m_f->sql(QStringLiteral("ALTER TABLE series_away RENAME TO series"));
        m_f->sql(QStringLiteral("ALTER TABLE series_categories_away RENAME TO series_categories"));
        QSignalSpy loaded(b.state.get(), &C::categoriesLoaded);
        // Retrying the category list also opens the selected category again. That is why the title
        // error disappears and titles return without a retry of their own; the tables have to be
        // back under their names before this call.
        b.state->retryCategories();
        QTRY_COMPARE(loaded.size(), 1);
        QVERIFY(b.settled());
        QVERIFY(b.state->categoryErrorText().isEmpty());
        QVERIFY(b.state->errorText().isEmpty());
        QVERIFY(b.state->titles()->count() > 0);
    }

    void sortKeysOrderAsTheirLabelsSay_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::newRow("added") << QStringLiteral("added_date") << QStringLiteral("Recently Added");
        QTest::newRow("added asc") << QStringLiteral("added_date_asc") << QStringLiteral("Oldest Added");
        QTest::newRow("name") << QStringLiteral("name") << QStringLiteral("Name (A-Z)");
        QTest::newRow("name desc") << QStringLiteral("name_desc") << QStringLiteral("Name (Z-A)");
        QTest::newRow("rating") << QStringLiteral("rating") << QStringLiteral("Rating (High-Low)");
        QTest::newRow("year") << QStringLiteral("year") << QStringLiteral("Year (Newest)");
        QTest::newRow("year asc") << QStringLiteral("year_asc") << QStringLiteral("Year (Oldest)");
    }
    void sortKeysOrderAsTheirLabelsSay()
    {
        QFETCH(QString, key);
        Browser b(*m_f, C::Movies);
        QVERIFY(b.start());
        MobileFilterState s;
        s.sortBy = key;
        b.state->applyMobileFilters(s);
        QVERIFY(b.settled());
        const QList<GridTitle> t = b.titles();
        // Keeps the check from passing on an empty or tiny list, where hardly a pair would be
        // compared.
        QVERIFY(t.size() > 100);
        // Compares neighbours, which is enough for a whole sorted list, and accepts equal values
        // because the order among ties is not fixed here.
        auto inOrder = [&](const GridTitle &a, const GridTitle &c) {
            // Absent values sort as SQLite does: NULL below every value.
            const auto added = [](const GridTitle &x) { return x.addedAt.value_or(QDateTime()); };
            const auto rating = [](const GridTitle &x) { return x.rating.value_or(-1); };
            if (key == u"added_date")
                return added(a) >= added(c);
            if (key == u"added_date_asc")
                return added(a) <= added(c);
            // QString compares by character code, so upper-case letters come before lower-case
            // ones: "Zebra" before "apple".
            if (key == u"name")
                return a.name <= c.name;
            if (key == u"name_desc")
                return a.name >= c.name;
            if (key == u"rating")
                return rating(a) >= rating(c);
            // Release dates are compared as text, which orders them by year because the year
            // stands first. An empty date is lower than a filled one and comes last here, first
            // with the ascending key.
            if (key == u"year")
                return a.releaseDate >= c.releaseDate;
            return a.releaseDate <= c.releaseDate;
        };
        for (int i = 1; i < t.size(); ++i)
            QVERIFY2(inOrder(t[i - 1], t[i]), qPrintable(QStringLiteral("%1 at %2").arg(key).arg(i)));
    }

    void filtersLabelAndSheetState_data()
    {
        QTest::addColumn<QVariantMap>("set");
        QTest::addColumn<QString>("label");
        QTest::newRow("nothing") << QVariantMap{} << QStringLiteral("Filters & Sort");
        // Sorting by name is not counted as an active filter, so the label stays plain; sorting by
        // year or rating counts as one in the rows below.
        QTest::newRow("name sort alone") << QVariantMap{{"sort", "name"}} << QStringLiteral("Filters & Sort");
        // The rating range gives 1 and the year sort another 1, so the label shows 2. In the last
        // row rating, year and sort make 3.
        QTest::newRow("rating range + year sort") << QVariantMap{{"minRating", 5.0}, {"sort", "year"}}
                                                  << QStringLiteral("Filters ✓ (2)");
        QTest::newRow("lower year alone") << QVariantMap{{"minYear", 1990}} << QStringLiteral("Filters ✓ (1)");
        QTest::newRow("all three") << QVariantMap{{"maxRating", 8.0}, {"maxYear", 2000}, {"sort", "rating"}}
                                   << QStringLiteral("Filters ✓ (3)");
    }
    void filtersLabelAndSheetState()
    {
        QFETCH(QVariantMap, set);
        QFETCH(QString, label);
        Browser b(*m_f, C::Movies);
        QVERIFY(b.start());
        MobileFilterState s;
        // Fields are filled only when the row names them, because the bounds are optionals: an
        // absent bound means no limit, while a 0 written in its place would be a real one.
        if (set.contains("minRating"))
            s.minRating = set.value("minRating").toDouble();
        if (set.contains("maxRating"))
            s.maxRating = set.value("maxRating").toDouble();
        if (set.contains("minYear"))
            s.minYear = set.value("minYear").toInt();
        if (set.contains("maxYear"))
            s.maxYear = set.value("maxYear").toInt();
        if (set.contains("sort"))
            s.sortBy = set.value("sort").toString();
        b.state->applyMobileFilters(s);
        QVERIFY(b.settled());
        QCOMPARE(b.state->filtersLabel(), label);
        // The same label is also handed out as the second entry of the filter options, and both
        // must agree.
        QCOMPARE(b.state->filterOptions().at(1).toMap().value("label").toString(), label);
        QCOMPARE(b.state->filterState(), s);
        // The bounds really narrow the rows.
        for (const GridTitle &t : b.titles()) {
            // A title without a rating must drop out once a lower bound is set, and a title
            // without a date once an upper year is set. The year is read from the first four
            // characters: "2000-05-01" gives 2000, which a maximum of 2000 still lets in.
            if (s.minRating)
                QVERIFY(t.rating && *t.rating >= *s.minRating);
            if (s.maxYear)
                QVERIFY(!t.releaseDate.isEmpty() && t.releaseDate.left(4).toInt() <= *s.maxYear);
        }
    }

    // Both browsers drop the search, the favourites chip and the sort when another category is
    // chosen. They differ in the rating range: the movie browser keeps it, the series browser
    // clears it.
    void choosingACategoryClearsAsEachTwinDoes()
    {
        for (const C::Kind kind : {C::Movies, C::Series}) {
            Browser b(*m_f, kind);
            QVERIFY(b.start());
            MobileFilterState s;
            s.showFavouritesOnly = true;
            s.minRating = 3.0;
            s.sortBy = QStringLiteral("name");
            b.state->applyMobileFilters(s);
            b.state->setSearchQuery(QStringLiteral("a"));
            QVERIFY(b.settled());
            QVERIFY(b.chooseByKeys(4));
            QVERIFY(b.state->searchQuery().isEmpty());
            QVERIFY(b.state->activeFilters().isEmpty());
            QVERIFY(!b.state->sortBy());
            QCOMPARE(b.state->minRating().has_value(), kind == C::Movies);
        }
    }

    void favouriteToggleUpdatesOneTileAndTheCount()
    {
        Browser b(*m_f, C::Movies);
        QVERIFY(b.start());
        // A copy, not a reference: the tile in the model changes below, and the old state is
        // needed to know which way the count moves and what to restore.
        const GridTitle first = *b.state->titles()->at(0);
        const qint64 count = b.state->categories()->at(0)->itemCount;
        const int queries = b.state->firstPageQueries();
        QSignalSpy reset(b.state->titles(), &QAbstractItemModel::modelReset);
        QSignalSpy changedRows(b.state->titles(), &QAbstractItemModel::dataChanged);
        // F in the grid.
        b.click(Qt::Key_Right);
        QCOMPARE(b.state->zone(), int(C::GridZone));
        b.click(Qt::Key_F);
        QTRY_COMPARE(b.state->titles()->at(0)->isFavorite, !first.isFavorite);
        QTRY_COMPARE(b.state->categories()->at(0)->itemCount, count + (first.isFavorite ? -1 : 1));
        // No reset, one changed row and no new first page: the tile is updated in place, so focus
        // and scroll position are not disturbed. This is checked before the second toggle, which
        // would change the row again.
        QCOMPARE(reset.size(), 0);
        QCOMPARE(changedRows.size(), 1);
        QCOMPARE(b.state->firstPageQueries(), queries);
        // And back, through the held Select (500 ms on the screen's clock); it never opens the detail.
        b.press(Qt::Key_Return);
        // Five steps of 110 ms make 550 ms, just over the 500 ms of a hold. The clock is advanced
        // by hand, so the test does not wait, and the repeat releases in between must not end the
        // hold. Toggling back also restores the shared catalogue.
        for (int i = 0; i < 5; ++i) {
            m_f->time->advanceMs(110);
            b.release(Qt::Key_Return, true);
            b.press(Qt::Key_Return, true);
        }
        b.release(Qt::Key_Return);
        QTRY_COMPARE(b.state->titles()->at(0)->isFavorite, first.isFavorite);
        QTRY_COMPARE(b.state->categories()->at(0)->itemCount, count);
        // Gives a wrongly started navigation time to happen before the location is read.
        pump(50);
        QCOMPARE(b.r()->location(), QStringLiteral("/vod"));
    }

    void selectUnderHoldOpensTheDetail_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("movies") << int(C::Movies) << QStringLiteral("/vod/");
        QTest::newRow("series") << int(C::Series) << QStringLiteral("/series/");
    }
    void selectUnderHoldOpensTheDetail()
    {
        QFETCH(int, kind);
        QFETCH(QString, prefix);
        Browser b(*m_f, C::Kind(kind));
        QVERIFY(b.start());
        // The first Right enters the grid on tile 0 and the second goes to tile 1, so the test
        // also tells a right pick from a default one.
        b.click(Qt::Key_Right);
        b.click(Qt::Key_Right);
        const QString id = b.state->titles()->at(1)->id;
        b.press(Qt::Key_Return);
        // 450 ms is under the 500 ms of a hold, so the release counts as a plain Select and opens
        // the detail page instead of toggling the favourite.
        m_f->time->advanceMs(450);
        b.release(Qt::Key_Return);
        QTRY_COMPARE(b.r()->location(), AppRouter::pathWithId(prefix, id));
        // Back on the browser: zone and tile kept.
        b.r()->pop();
        // The browser learns of the pop through the event loop, so the flag is polled; zone and
        // tile are compared once it is no longer navigating.
        QTRY_VERIFY(!b.state->isNavigating());
        QCOMPARE(b.state->zone(), int(C::GridZone));
        QCOMPARE(b.state->focusedTileIndex(), 1);
    }

    void searchDialogRowsAndPick()
    {
        for (const C::Kind kind : {C::Movies, C::Series}) {
            Browser b(*m_f, kind);
            QVERIFY(b.start());
            QCOMPARE(b.state->searchDialogTitle(), kind == C::Movies ? QStringLiteral("Search Movies") : QStringLiteral("Search Series"));
            QCOMPARE(b.state->searchDialogHint(),
                     kind == C::Movies ? QStringLiteral("Search by movie title...") : QStringLiteral("Search by series title..."));
            const QVariantList rows = awaited(b.state->searchDialogResults(QStringLiteral("a")));
            QVERIFY(!rows.isEmpty());
            for (const QVariant &r : rows) {
                const QVariantMap m = r.toMap();
                QVERIFY(!m.value("name").toString().isEmpty());
                // Movie rows carry a subtitle, with a fallback text for a missing date, while
                // series rows leave it empty.
                if (kind == C::Movies)
                    QVERIFY(!m.value("subtitle").toString().isEmpty()); // a date or "Movie"
                else
                    QVERIFY(m.value("subtitle").toString().isEmpty());
            }
            b.state->openSearchDialog();
            QVERIFY(b.state->searchDialogOpen());
            // Choosing a row both closes the dialog and opens the detail page of the row's itemId,
            // under the path of the browser's own kind.
            b.state->searchResultChosen(rows.first());
            QVERIFY(!b.state->searchDialogOpen());
            QTRY_COMPARE(b.r()->location(),
                         AppRouter::pathWithId(kind == C::Movies ? QStringLiteral("/vod/") : QStringLiteral("/series/"),
                                               rows.first().toMap().value("itemId").toString()));
        }
        // Hide-adult: the dialog hides what the grid hides; a markup name stays text.
        Browser b(*m_f, C::Movies);
        QVERIFY(b.start());
        auto names = [&](const QString &text) {
            QStringList out;
            for (const QVariant &r : awaited(b.state->searchDialogResults(text)))
                out.append(r.toMap().value("name").toString());
            return out;
        };
        QVERIFY(names(QStringLiteral("Night Feature")).contains(kAdultTitle));
        // The typed tag is matched as plain characters and the name comes back with its markup
        // unchanged, so exactly this one title is found.
        QCOMPARE(names(QStringLiteral("<b>x")), QStringList{kMarkupName});
        m_f->settings->setHideAdultChannels(true);
        QVERIFY(!names(QStringLiteral("Night Feature")).contains(kAdultTitle));
        b.state->setSearchQuery(QStringLiteral("Night Feature"));
        QVERIFY(b.settled());
        QVERIFY(b.state->titles()->count() == 0 || b.state->titles()->indexOfId(m_f->userId() + "_vod_adult") < 0);
    }

    void gridSteps_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("down");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("more");
        QTest::addColumn<int>("to");
        // The grid has 5 columns. 7 + 5 = 12 lies past the last tile 11, and with everything
        // loaded the focus wraps to the same column of the first row: 7 % 5 = 2.
        QTest::newRow("12 loaded, 7 down -> 2") << 7 << true << 12 << false << 2;
        // The same step with more titles to come: wrapping would throw the user to the top
        // although the next row is on its way, so the focus waits on 7.
        QTest::newRow("12 partly loaded, 7 down stays") << 7 << true << 12 << true << 7;
        QTest::newRow("12, 6 down -> 11") << 6 << true << 12 << true << 11;
        // Four tiles are a single row. 3 + 5 is past the end, and the wrap leads back to column 3,
        // the tile itself.
        QTest::newRow("under 5, down stays") << 3 << true << 4 << false << 3;
        QTest::newRow("up from row 2") << 8 << false << 12 << false << 3;
        // Without tiles there is no valid target, and the step must answer 0 and not an index
        // outside the list.
        QTest::newRow("empty") << 0 << true << 0 << false << 0;
    }
    void gridSteps()
    {
        QFETCH(int, from);
        QFETCH(bool, down);
        QFETCH(int, count);
        QFETCH(bool, more);
        QFETCH(int, to);
        QCOMPARE(C::gridStep(from, down, count, more).newIndex, to);
    }

    void downAtTheEndOfAPartlyLoadedGridWaits()
    {
        Browser b(*m_f, C::Movies);
        QVERIFY(b.start());
        QVERIFY(b.chooseByKeys(1));
        b.click(Qt::Key_Right);
        QCOMPARE(b.state->zone(), int(C::GridZone));
        // Hold Down to the last loaded row: the next page comes, the focus never jumps to the top.
        int last = 0;
        // The limit of 3,000 presses ends the loop if paging stalls. Reaching tile 1,400 means
        // that the focus has crossed from the first page of 1,000 into the second; the pump lets
        // pages arrive between the repeats.
        for (int i = 0; i < 3000 && b.state->focusedTileIndex() < 1400; ++i) {
            b.press(Qt::Key_Down, i > 0);
            // A focus that drops has wrapped to the first row, which must not happen while
            // hasMore() could still bring rows.
            QVERIFY2(b.state->focusedTileIndex() >= last, "wrapped while more could come");
            last = b.state->focusedTileIndex();
            pump(1);
        }
        QVERIFY(b.state->titles()->count() >= 2000);
        QVERIFY(b.loadAll());
        // Fully loaded: Down on the last row wraps to the first.
        const int n = b.state->titles()->count();
        // Stops on the last row. With 2,502 titles and the focus in column 0 that is tile 2,500,
        // and the next Down must land on tile 0.
        while (b.state->focusedTileIndex() + 5 < n)
            b.press(Qt::Key_Down, true);
        const int column = b.state->focusedTileIndex() % 5;
        b.press(Qt::Key_Down, true);
        QCOMPARE(b.state->focusedTileIndex(), column);
        // Right on the last tile stays.
        while (b.state->focusedTileIndex() + 5 < n)
            b.press(Qt::Key_Down, true);
        // Right goes on from 2,500 to 2,501, the last tile; the further Right below has no tile to
        // go to, and unlike Down it does not wrap.
        while (b.state->focusedTileIndex() + 1 < n)
            b.click(Qt::Key_Right);
        b.click(Qt::Key_Right);
        QCOMPARE(b.state->focusedTileIndex(), n - 1);
    }

    void heldArrowInTheGridIsKnownUntilItsRelease()
    {
        Browser b(*m_f, C::Series);
        QVERIFY(b.start());
        QVERIFY(b.chooseByKeys(1));
        QSignalSpy held(b.state.get(), &C::gridKeyHeldChanged);
        // In the sidebar a held arrow moves the categories, not the grid.
        b.press(Qt::Key_Down);
        b.press(Qt::Key_Down, true);
        QVERIFY(!b.state->gridKeyHeld());
        b.release(Qt::Key_Down);
        // Two steps up undo the two steps down, so the focus is on the selected category again.
        // Otherwise the Right below would choose another category instead of entering the grid.
        b.press(Qt::Key_Up);
        b.press(Qt::Key_Up, true);
        b.release(Qt::Key_Up);
        QVERIFY(!b.state->gridKeyHeld());
        b.click(Qt::Key_Right);
        QCOMPARE(b.state->zone(), int(C::GridZone));
        // The first press of a hold is a single step; its repeats move the grid under a held key,
        // X11's repeat releases included, until the real release.
        b.press(Qt::Key_Down);
        QVERIFY(!b.state->gridKeyHeld());
        b.press(Qt::Key_Down, true);
        QVERIFY(b.state->gridKeyHeld());
        b.release(Qt::Key_Down, true);
        b.press(Qt::Key_Down, true);
        QVERIFY(b.state->gridKeyHeld());
        // Further repeats of the same hold, and the repeat releases between them, send no signal:
        // one change up to here.
        QCOMPARE(held.count(), 1);
        b.release(Qt::Key_Down);
        QVERIFY(!b.state->gridKeyHeld());
        // A held Select is no held move.
        b.press(Qt::Key_Up, true);
        QVERIFY(b.state->gridKeyHeld());
        b.press(Qt::Key_Return, true);
        QVERIFY(!b.state->gridKeyHeld());
        b.release(Qt::Key_Return);
        // The flag changed four times: on with the repeated Down, off with its release, on with
        // the repeated Up and off when Select took over. The release of Select adds nothing.
        QCOMPARE(held.count(), 4);
    }

    // One table per zone: the key, the zone after and the position, for both twins.
    void zoneKeys_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("zone");
        // What the number means depends on the zone reached: the filter bar's index, the focused
        // category or the focused tile. For the header it is not compared.
        QTest::addColumn<int>("position");
        for (const int kind : {int(C::Movies), int(C::Series)}) {
            const char *k = kind == C::Movies ? "movies" : "series";
            // Header.
            QTest::addRow("%s header Right", k) << kind << "header" << int(Qt::Key_Right) << int(C::FilterBarZone) << 0;
            // Down leads to the sidebar on index 2, the category selected at the start, and not to
            // the top of the list.
            QTest::addRow("%s header Down", k) << kind << "header" << int(Qt::Key_Down) << int(C::SidebarZone) << 2;
            QTest::addRow("%s header Left", k) << kind << "header" << int(Qt::Key_Left) << int(C::HeaderZone) << 0;
            QTest::addRow("%s header Up", k) << kind << "header" << int(Qt::Key_Up) << int(C::HeaderZone) << 0;
            // Filter bar.
            QTest::addRow("%s bar Right", k) << kind << "bar" << int(Qt::Key_Right) << int(C::FilterBarZone) << 1;
            // Index 2 is the last place in the filter bar, so Right stays there.
            QTest::addRow("%s bar Right at filters", k) << kind << "bar2" << int(Qt::Key_Right) << int(C::FilterBarZone) << 2;
            QTest::addRow("%s bar Left at search", k) << kind << "bar" << int(Qt::Key_Left) << int(C::SidebarZone) << 2;
            QTest::addRow("%s bar Left at chip", k) << kind << "bar2" << int(Qt::Key_Left) << int(C::FilterBarZone) << 1;
            QTest::addRow("%s bar Down", k) << kind << "bar" << int(Qt::Key_Down) << int(C::GridZone) << 0;
            QTest::addRow("%s bar Up", k) << kind << "bar" << int(Qt::Key_Up) << int(C::HeaderZone) << 0;
            // Sidebar.
            QTest::addRow("%s sidebar Down", k) << kind << "sidebar" << int(Qt::Key_Down) << int(C::SidebarZone) << 3;
            QTest::addRow("%s sidebar Up", k) << kind << "sidebar" << int(Qt::Key_Up) << int(C::SidebarZone) << 1;
            QTest::addRow("%s sidebar Left", k) << kind << "sidebar" << int(Qt::Key_Left) << int(C::HeaderZone) << 0;
            QTest::addRow("%s sidebar Right", k) << kind << "sidebar" << int(Qt::Key_Right) << int(C::GridZone) << 0;
            QTest::addRow("%s sidebar S", k) << kind << "sidebar" << int(Qt::Key_S) << int(C::FilterBarZone) << 0;
            // Grid (focus on tile 6: column 1, row 1).
            QTest::addRow("%s grid Up", k) << kind << "grid6" << int(Qt::Key_Up) << int(C::GridZone) << 1;
            // One row is 5 tiles: 6 + 5 = 11 going down and 6 - 5 = 1 going up.
            QTest::addRow("%s grid Down", k) << kind << "grid6" << int(Qt::Key_Down) << int(C::GridZone) << 11;
            QTest::addRow("%s grid Left", k) << kind << "grid6" << int(Qt::Key_Left) << int(C::GridZone) << 5;
            QTest::addRow("%s grid Right", k) << kind << "grid6" << int(Qt::Key_Right) << int(C::GridZone) << 7;
            QTest::addRow("%s grid Up from row 0", k) << kind << "grid1" << int(Qt::Key_Up) << int(C::FilterBarZone) << 0;
            // 5 % 5 = 0, so tile 5 is in the first column and Left leaves the grid. From tile 6
            // the same key just goes to tile 5.
            QTest::addRow("%s grid Left at column 0", k) << kind << "grid5" << int(Qt::Key_Left) << int(C::SidebarZone) << 2;
            // S in the grid: the series browser's search shortcut only.
            QTest::addRow("%s grid S", k) << kind << "grid6" << int(Qt::Key_S)
                                          << int(kind == C::Series ? C::FilterBarZone : C::GridZone)
                                          << (kind == C::Series ? 0 : 6);
        }
    }
    void zoneKeys()
    {
        QFETCH(int, kind);
        QFETCH(QString, setup);
        QFETCH(int, key);
        QFETCH(int, zone);
        QFETCH(int, position);
        Browser b(*m_f, C::Kind(kind));
        QVERIFY(b.start());
        // start() leaves the focus in the sidebar, so each setup is reached from there by keys,
        // and the "sidebar" rows need none. "bar" is the search field at index 0, and "bar2" is
        // two places further.
        if (setup == u"header") {
            b.click(Qt::Key_Left);
        } else if (setup.startsWith(u"bar")) {
            b.click(Qt::Key_S);
            if (setup == u"bar2") {
                b.click(Qt::Key_Right);
                b.click(Qt::Key_Right);
            }
        } else if (setup.startsWith(u"grid")) {
            b.click(Qt::Key_Right);
            // The digits after "grid" are the tile to start from: "grid6" gives 6. Right passes
            // from the end of a row to the start of the next, so it reaches tiles below the first
            // row as well.
            const int target = setup.mid(4).toInt();
            while (b.state->focusedTileIndex() < target)
                b.click(Qt::Key_Right);
        }
        // A full click, because some keys act on the press and others on the release.
        b.click(key);
        QCOMPARE(b.state->zone(), zone);
        switch (C::Zone(zone)) {
        case C::HeaderZone:
            break;
        case C::FilterBarZone:
            QCOMPARE(b.state->filterBarFocusIndex(), position);
            break;
        case C::SidebarZone:
            QCOMPARE(b.state->focusedCategoryIndex(), position);
            break;
        case C::GridZone:
            QCOMPARE(b.state->focusedTileIndex(), position);
            break;
        }
    }

    void backKeysActOncePerPress_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Escape") << int(Qt::Key_Escape);
        QTest::newRow("Go Back") << int(Qt::Key_Back);
    }
    void backKeysActOncePerPress()
    {
        QFETCH(int, key);
        for (const C::Kind kind : {C::Movies, C::Series}) {
            Browser b(*m_f, kind);
            QVERIFY(b.start());
            b.click(Qt::Key_Right);
            QCOMPARE(b.state->zone(), int(C::GridZone));
            // Held: press, auto-repeat pairs, release. Grid -> sidebar once.
            b.press(key);
            // The repeat pairs must not count as releases. Back acts on a release, so otherwise
            // one long press would leave the grid and then the browser as well.
            for (int i = 0; i < 4; ++i) {
                b.release(key, true);
                b.press(key, true);
            }
            QCOMPARE(b.state->zone(), int(C::GridZone)); // acts on the release
            b.release(key);
            QCOMPARE(b.state->zone(), int(C::SidebarZone));
            // Still two pages, "/home" and the browser: the one press moved the focus and did not
            // also pop the page.
            QCOMPARE(b.r()->depth(), 2);
            // Back in the filter bar: search, chip and ranges cleared, sort kept, grid focused.
            MobileFilterState s;
            s.showFavouritesOnly = true;
            s.minYear = 1990;
            s.sortBy = QStringLiteral("rating");
            b.state->applyMobileFilters(s);
            b.click(Qt::Key_S);
            b.state->setSearchQuery(QStringLiteral("e"));
            QVERIFY(b.settled());
            QCOMPARE(b.state->zone(), int(C::FilterBarZone));
            // In the filter bar the same key clears the filters instead of leaving, and the focus
            // goes to the grid. The sort is an order and hides no titles, and it is the one
            // setting that survives.
            b.click(key);
            QCOMPARE(b.state->zone(), int(C::GridZone));
            QVERIFY(b.state->searchQuery().isEmpty());
            QVERIFY(b.state->activeFilters().isEmpty());
            QVERIFY(!b.state->minYear());
            QCOMPARE(b.state->sortBy(), std::optional<QString>(QStringLiteral("rating")));
            QVERIFY(b.settled());
            // A release whose press closed the sheet does nothing.
            b.state->showFilterOverlay();
            b.press(key);
            // The sheet is gone by the time the key is released. If that release counted as Back,
            // the focus would fall from the grid to the sidebar.
            b.state->closeFilterOverlay();
            b.release(key);
            QCOMPARE(b.state->zone(), int(C::GridZone));
            // Grid -> sidebar -> out (pop to "/home").
            b.click(key);
            // The first click goes from the grid to the sidebar, the second leaves the browser.
            b.click(key);
            QTRY_COMPARE(b.r()->location(), QStringLiteral("/home"));
            QCOMPARE(b.r()->depth(), 1);
        }
    }

    void heldSelectOnTheChipActsOnce()
    {
        Browser b(*m_f, C::Movies);
        QVERIFY(b.start());
        b.click(Qt::Key_S);
        b.click(Qt::Key_Right);
        QCOMPARE(b.state->filterBarFocusIndex(), int(C::FavouritesChip));
        const int queries = b.state->firstPageQueries();
        b.press(Qt::Key_Return);
        // With the first press this makes seven presses. If each toggled the chip, the odd number
        // would still end with the favourites on, so the chip's state alone proves little; the
        // query count below is what shows a single action.
        for (int i = 0; i < 6; ++i) {
            b.release(Qt::Key_Return, true);
            b.press(Qt::Key_Return, true);
        }
        b.release(Qt::Key_Return);
        QVERIFY(b.settled());
        QCOMPARE(b.state->activeFilters(), QStringList{C::kFavourites});
        QCOMPARE(b.state->firstPageQueries(), queries + 1);
        // Header Select acts on its release only, and a repeat's release does nothing.
        b.click(Qt::Key_Up);
        QCOMPARE(b.state->zone(), int(C::HeaderZone));
        // A release without a press of its own in this zone must not act, or the release of a key
        // pressed elsewhere would leave the page.
        b.release(Qt::Key_Return);
        QCOMPARE(b.r()->location(), QStringLiteral("/vod"));
        b.press(Qt::Key_Return);
        QCOMPARE(b.r()->location(), QStringLiteral("/vod"));
        b.release(Qt::Key_Return);
        QCOMPARE(b.r()->location(), QStringLiteral("/home"));
    }

    void categoryTapOnlyInTheSidebarZone()
    {
        Browser b(*m_f, C::Series);
        QVERIFY(b.start());
        b.click(Qt::Key_Right);
        // The focus is in the grid, so the tap is ignored and the selection stays on 2. After Left
        // has gone back to the sidebar, the same call is accepted.
        b.state->categoryClicked(4);
        pump(20);
        QCOMPARE(b.state->selectedCategoryIndex(), 2);
        b.click(Qt::Key_Left);
        b.state->categoryClicked(4);
        QVERIFY(b.settled());
        QCOMPARE(b.state->selectedCategoryIndex(), 4);
        QCOMPARE(b.state->currentCategoryId(), b.state->categories()->at(4)->categoryId);
    }

    void movieBrowserKeepsItsPlaceInPageStorage()
    {
        ManualAccountState accounts;
        accounts.setActiveProfileId(m_f->userId());
        AppRouter router(&accounts);
        // The router is shared by the browsers that follow. They have to find the same page on
        // top, because the stored values belong to the page's id and not to the browser object.
        router.go(QStringLiteral("/vod"));
        {
            Browser b(*m_f, C::Movies, {}, &router);
            QVERIFY(b.start());
            QVERIFY(b.chooseByKeys(3));
            b.click(Qt::Key_Right);
            b.click(Qt::Key_Right);
            b.click(Qt::Key_Down);
            // Choosing the category left the focus in the sidebar: the first Right enters tile 0,
            // the second goes to 1 and Down to 1 + 5 = 6.
            QCOMPARE(b.state->focusedTileIndex(), 6);
        }
        // Read after the block has ended, so the values have outlived the browser that stored
        // them. The sidebar mark is false because the focus was in the grid.
        QCOMPARE(router.pageValue(router.topPageId(), C::kStoreCategory).toInt(), 3);
        QCOMPARE(router.pageValue(router.topPageId(), C::kStoreTile).toInt(), 6);
        QCOMPARE(router.pageValue(router.topPageId(), C::kStoreSidebar).toBool(), false);
        Browser again(*m_f, C::Movies, {}, &router);
        // Calls the controller directly and not Browser::start(), which would wait for the
        // categories; the restored place has to be there before they load.
        again.state->start();
        QCOMPARE(again.state->selectedCategoryIndex(), 3);
        QCOMPARE(again.state->focusedTileIndex(), 6);
        QCOMPARE(again.state->zone(), int(C::GridZone)); // until the categories load
        QVERIFY(again.settled());
        // The series browser keeps nothing.
        router.go(QStringLiteral("/series"));
        {
            Browser s(*m_f, C::Series, {}, &router);
            QVERIFY(s.start());
            QVERIFY(s.chooseByKeys(3));
        }
        // An invalid value means that nothing was ever stored, which differs from a stored 0.
        QVERIFY(!router.pageValue(router.topPageId(), C::kStoreCategory).isValid());
    }

    void profileChangeAndSyncCompletionReload()
    {
        Browser b(*m_f, C::Movies);
        QVERIFY(b.start());
        QVERIFY(b.chooseByKeys(4));
        b.state->setSearchQuery(QStringLiteral("e"));
        QVERIFY(b.settled());
        // A completed sync reads the categories again (a new count shows) and opens the
        // selected category again without the search; the same stage twice reloads once.
        const QString cat = b.state->categories()->at(4)->categoryId;
        const qint64 before = b.state->categories()->at(4)->itemCount;
        VodsCompanion added = VodsCompanion::insert(m_f->userId() + QStringLiteral("_vod_synced"), m_f->userId(), 900003,
                                                    QStringLiteral("Synced Title"), cat);
        // Written straight to the database, so the browser does not know of it until the completed
        // sync makes it read again.
        awaited(m_f->database->insert(added));
        QSignalSpy loaded(b.state.get(), &C::categoriesLoaded);
        b.state->syncStageChanged(int(SyncStage::Complete));
        // The stage is the same as before, so it must not start a second reload; the signal count
        // below stays at 1.
        b.state->syncStageChanged(int(SyncStage::Complete));
        QTRY_COMPARE(loaded.size(), 1);
        QVERIFY(b.settled());
        QCOMPARE(b.state->categories()->at(4)->itemCount, before + 1);
        QCOMPARE(b.state->selectedCategoryIndex(), 4);
        QVERIFY(b.state->searchQuery().isEmpty());
        QVERIFY(b.state->titles()->indexOfId(m_f->userId() + QStringLiteral("_vod_synced")) >= 0);
        // Takes the title out again, because later tests compare against the shared catalogue.
        m_f->sql(QStringLiteral("DELETE FROM vods WHERE id = ?"), {m_f->userId() + QStringLiteral("_vod_synced")});
        // The same profile again: nothing. Another profile: everything from index 2 again.
        b.state->profileChanged();
        // The profile id has not changed, so no reload may follow; the short wait would let one
        // show in the count.
        pump(20);
        QCOMPARE(loaded.size(), 1);
        const std::optional<User> mine = m_f->active;
        User other = *mine;
        other.id = QStringLiteral("nobody");
        m_f->active = other;
        b.state->profileChanged();
        QTRY_COMPARE(loaded.size(), 2);
        QVERIFY(b.settled());
        // The unknown profile has no rows, which leaves the two special entries. Index 2 does not
        // exist there, so the selection falls to 0, and it is 2 again once the first profile is
        // back.
        QCOMPARE(b.state->categories()->count(), 2);
        QCOMPARE(b.state->selectedCategoryIndex(), 0);
        QCOMPARE(b.state->titles()->count(), 0);
        m_f->active = mine;
        b.state->profileChanged();
        QTRY_COMPARE(loaded.size(), 3);
        QVERIFY(b.settled());
        QCOMPARE(b.state->selectedCategoryIndex(), 2);
        QCOMPARE(b.state->categories()->count(), 7);
    }

    // A category not visited before opens on its first tile, not on the tile of the category
    // left; a category visited before opens where it was left.
    void aCategoryNotVisitedStartsOnItsFirstTile()
    {
        Browser b(*m_f, C::Movies);
        QVERIFY(b.start());
        QVERIFY(b.chooseByKeys(3));
        b.click(Qt::Key_Right);
        b.click(Qt::Key_Right);
        b.click(Qt::Key_Down);
        QCOMPARE(b.state->focusedTileIndex(), 6);
        QVERIFY(b.chooseByKeys(4)); // Left to the sidebar passes tile 5
        // Tile 0 although the focus had been on 6: each category has its own remembered tile, and
        // this one has none yet.
        QCOMPARE(b.state->focusedTileIndex(), 0);
        QVERIFY(b.chooseByKeys(3));
        // 5 and not 6, because chooseByKeys() walked Left from 6 to 5 before it reached the
        // sidebar, and 5 was the tile focused when the category was left.
        QCOMPARE(b.state->focusedTileIndex(), 5);
    }

    // A category whose download is slow holds up no other: "All" (a local query) is listed at
    // once; the download ends in the background and marks its category loaded.
    void aSlowDownloadHoldsUpNoOtherCategory()
    {
        CatalogueFixture f(200, 0, 2);
        VodCategoriesCompanion slowCategory = VodCategoriesCompanion::insert(
            f.userId() + QStringLiteral("_vc_slow"), f.userId(), QStringLiteral("slow"), QStringLiteral("Slow one"));
        slowCategory.orderIndex = 999; // last: the browser opens on another
        awaited(f.database->insert(slowCategory));
        auto release = std::make_shared<bool>(false);
        QStringList downloading;
        Browser b(f, C::Movies, [&](C::Dependencies &deps) {
            // This lambda is not a coroutine itself. It notes the category and passes plain values
            // to slowDownload(), so the suspended task does not depend on the lambda's captures.
            deps.loadCategory = [&f, &downloading, release](C::Kind, QString categoryId) {
                downloading.append(categoryId);
                return slowDownload(f.database.get(), f.userId(), categoryId, release);
            };
        });
        QVERIFY(b.start());
        const int slow = b.state->categories()->indexOf(QStringLiteral("slow"));
        QVERIFY(slow >= 2);
        QVERIFY(!b.state->categories()->at(slow)->isLoaded);
        b.state->categoryClicked(slow);
        QTRY_COMPARE(downloading, QStringList{QStringLiteral("slow")});
        QVERIFY(b.state->isLoading());
        b.state->categoryClicked(1);
        // The flag is still false, so the download cannot end by itself. If "All" waited for it,
        // loading would not stop and the limit of 2 seconds would fail the test.
        QVERIFY2(spinUntil([&] { return !b.state->isLoading(); }, 2000), "All waits for the slow download");
        QCOMPARE(b.state->currentCategoryId(), C::kAll);
        QCOMPARE(b.state->titles()->count(), 200);
        // The download ends: the grid stays on "All", the category counts as loaded.
        *release = true;
        QTRY_VERIFY(b.state->categories()->at(slow)->isLoaded);
        QVERIFY(b.settled());
        QCOMPARE(b.state->currentCategoryId(), C::kAll);
        // Still 200, although the table now holds 201 movies: the end of the download refreshes
        // the category list and leaves the shown titles alone.
        QCOMPARE(b.state->titles()->count(), 200);
        QCOMPARE(b.state->errorText(), QString());
        // Opened again: no second download, its title listed.
        QVERIFY(b.chooseByKeys(slow));
        // The category was marked loaded in the background, so opening it again lists its one
        // title from the catalogue.
        QCOMPARE(downloading.size(), 1);
        QCOMPARE(b.state->titles()->count(), 1);
    }

    // With "Hide Adult Channels" on, adult categories leave the sidebar and every count is the
    // number of titles its list shows; off, everything is listed and counted.
    void countsMatchTheListsWithHideAdult_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("hide");
        QTest::newRow("movies, hidden") << int(C::Movies) << true;
        QTest::newRow("movies, shown") << int(C::Movies) << false;
        QTest::newRow("series, hidden") << int(C::Series) << true;
        QTest::newRow("series, shown") << int(C::Series) << false;
    }
    void countsMatchTheListsWithHideAdult()
    {
        QFETCH(int, kind);
        QFETCH(bool, hide);
        // Small numbers suffice, since each category is opened and loaded in full. The catalogue
        // is its own because the rows added below would upset the counts of the shared one.
        CatalogueFixture f(30, 30, 2);
        const bool movies = kind == C::Movies;
        const QString category = movies ? QStringLiteral("vod_categories") : QStringLiteral("series_categories");
        const QString table = movies ? QStringLiteral("vods") : QStringLiteral("series");
        const QString idColumn = movies ? QStringLiteral("stream_id") : QStringLiteral("series_id");
        f.sql(QStringLiteral("INSERT INTO %1 (id, user_id, category_id, name, is_loaded) VALUES (?, ?, 'xxx', "
                             "'XXX Adult', 1)")
                  .arg(category),
              {f.userId() + QStringLiteral("_adult_cat"), f.userId()});
        const QString firstCategory = awaited(f.database->select(
            QStringLiteral("SELECT category_id FROM %1 WHERE user_id = ? ORDER BY order_index LIMIT 1").arg(category),
            {f.userId()})).first().value(u"category_id").toText();
        int n = 0;
        // The mix covers an adult name inside the adult category, an adult name outside it, and a
        // plain title. Three of them are favourites, so "Favourites" and "All" have to leave out
        // adult titles too, not just the sidebar its category.
        for (const auto &[name, cat, favourite] :
             {std::tuple{QStringLiteral("Adult Night"), QStringLiteral("xxx"), true},
              std::tuple{QStringLiteral("XXX Club"), QStringLiteral("xxx"), false},
              std::tuple{QStringLiteral("Late Erotic 18+"), firstCategory, true},
              std::tuple{QStringLiteral("Plain Title"), firstCategory, true}}) {
            // Table and column names are put into the text because SQL placeholders can stand for
            // values only; the values themselves are bound.
            f.sql(QStringLiteral("INSERT INTO %1 (id, user_id, %2, name, category_id, is_favorite) VALUES (?, ?, ?, ?, ?, ?)")
                      .arg(table, idColumn),
                  {f.userId() + QStringLiteral("_extra_%1").arg(n), f.userId(), 980000 + n, name, cat, favourite});
            ++n;
        }
        f.settings->setHideAdultChannels(hide);
        Browser b(f, C::Kind(kind));
        QVERIFY(b.start());
        const CategoryListModel *cats = b.state->categories();
        QCOMPARE(cats->indexOf(QStringLiteral("xxx")) >= 0, !hide);
        // Two special entries, two generated categories and the added one make 5; hiding takes
        // away the added one.
        QCOMPARE(cats->count(), hide ? 4 : 5);
        for (int i = 0; i < cats->count(); ++i) {
            QVERIFY(b.chooseByKeys(i));
            QVERIFY(b.loadAll());
            // The list has been loaded to its end, so its length is the true number of titles to
            // hold against the count in the sidebar.
            QVERIFY2(qint64(b.state->titles()->count()) == cats->at(i)->itemCount,
                     qPrintable(QStringLiteral("%1: %2 counted, %3 listed")
                                    .arg(cats->at(i)->name)
                                    .arg(cats->at(i)->itemCount)
                                    .arg(b.state->titles()->count())));
        }
        // Keeps the comparison above from passing as 0 against 0: "Plain Title" is a favourite
        // that hide-adult leaves in place.
        QVERIFY(cats->at(0)->itemCount > 0);
        f.settings->setHideAdultChannels(false);
    }

    // A title made favourite on its detail page counts in "Favourites" when the browser is
    // back on top.
    void aFavouriteMadeOnTheDetailPageCountsOnReturn()
    {
        Browser b(*m_f, C::Movies);
        QVERIFY(b.start());
        const qint64 count = b.state->categories()->at(0)->itemCount;
        const GridTitle title = *b.state->titles()->at(0);
        QCoro::Task<QVariant> detail = b.r()->push(QStringLiteral("/vod/") + title.id);
        QCOMPARE(b.r()->location(), QStringLiteral("/vod/") + title.id);
        // The change goes to the database and not through the browser, as it would from another
        // page, so the browser can learn of it only by reading again when it is back on top.
        QVERIFY(awaited(m_f->database->toggleVodFavorite(title.id)).has_value());
        b.r()->pop();
        const qint64 expected = count + (title.isFavorite ? -1 : 1);
        QTRY_COMPARE(b.state->categories()->at(0)->itemCount, expected);
        QTRY_COMPARE(b.state->titles()->at(0)->isFavorite, !title.isFavorite);
        QCOMPARE(b.state->selectedCategoryIndex(), 2);
        // Restores the title for the other tests on the shared catalogue.
        awaited(m_f->database->toggleVodFavorite(title.id));
    }

    void onDemandDownloadOfANeverLoadedCategory()
    {
        fake::ProviderOptions options;
        options.vodCount = 40;
        options.seriesCount = 20;
        options.categoriesPerSection = 4;
        fake::FakeProvider provider(options);
        QVERIFY(provider.listen());
        CatalogueFixture f(0, 0, 0);
        User user = *f.active;
        user.accountType = AccountType::XtreamCodes;
        user.serverUrl = provider.baseUrl().toString();
        user.username = provider.username();
        user.password = provider.password();
        // The notifier below reads `active` at call time, so it downloads with this account from
        // the provider running in the test.
        f.active = user;
        // The categories are inserted without titles and without a loaded mark, which is the state
        // that makes the browser ask for a download on opening one.
        for (int i = 1; i <= 4; ++i) {
            awaited(f.database->insert(VodCategoriesCompanion::insert(f.userId() + QStringLiteral("_vc_%1").arg(i),
                                                                      f.userId(), QString::number(i),
                                                                      QStringLiteral("Provider %1").arg(i))));
            awaited(f.database->insert(SeriesCategoriesCompanion::insert(f.userId() + QStringLiteral("_sc_%1").arg(i),
                                                                         f.userId(), QString::number(i),
                                                                         QStringLiteral("Provider %1").arg(i))));
        }
        HttpClient http;
        XtreamCodesClient api(&http);
        SyncNotifier::Dependencies s;
        s.database = f.database.get();
        s.api = &api;
        s.profiles.current = [&f] { return f.active; };
        s.clearImageCache = [] {};
        SyncNotifier sync(s);
        // Runs on across both kinds, because the provider's list of requests keeps growing: 1 and
        // 2 for the movies, 3 and 4 for the series.
        int requests = 0;
        for (const C::Kind kind : {C::Movies, C::Series}) {
            Browser b(f, kind, [&](C::Dependencies &deps) {
                deps.sync = &sync;
                // Empties the fixture's counting callback, so that the download goes through
                // `sync` and reaches the provider.
                deps.loadCategory = {};
            });
            QVERIFY(b.start());
            ++requests;
            QTRY_COMPARE(provider.requests(QStringLiteral("/player_api.php")).size(), requests);
            QVERIFY(b.settled());
            const CategoryEntry *first = b.state->categories()->at(2);
            QVERIFY(first->isLoaded);
            QVERIFY(first->itemCount > 0);
            QCOMPARE(qint64(b.state->titles()->count()), first->itemCount);
            QVERIFY(!b.state->categories()->at(3)->isLoaded);
            // The list was read again: "All" counts the downloaded titles.
            QCOMPARE(b.state->categories()->at(1)->itemCount, first->itemCount);
            QVERIFY(b.chooseByKeys(3));
            ++requests;
            QTRY_COMPARE(provider.requests(QStringLiteral("/player_api.php")).size(), requests);
            QVERIFY(b.state->categories()->at(3)->isLoaded);
            // Both categories are loaded by now. Going back and forth must cost no request, and
            // the pump gives a late one time to be counted.
            QVERIFY(b.chooseByKeys(2));
            QVERIFY(b.chooseByKeys(3));
            pump(100);
            QCOMPARE(provider.requests(QStringLiteral("/player_api.php")).size(), requests);
        }
    }
};

QM_TEST_CLASS(TestCatalogueBrowserLogic)
#include "tst_catalogue_browser_logic.moc"
