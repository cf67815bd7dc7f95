// The live browser's logic over a generated profile of 20,000 channels in a real catalogue file,
// without a window: categories with counts and the two special entries first, pages of 1,000,
// now/next per page, request generations (older replies and next pages dropped, one next page
// at a time, a failed first page), filters and sorts through the page query, favourites from
// the database's state, the hide-adult search, the select hold with X11 auto-repeat, one back
// per press, the start through the gate with the stream format, and the on-demand download of a
// never-loaded category from the fake provider.
#include "key_burst.h"
#include "live_browser_fixture.h"
#include "multi_test.h"
#include "thread_hold.h"
#include "presentation/widgets/common/snack_bar_state.h"

#include "core/network/http_client.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "fake_provider/fake_provider.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/router/account_state_source.h"
#include "presentation/router/app_router.h"
#include "presentation/widgets/browse/search_filter_bar_controller.h"

#include <algorithm>

using namespace livebrowser;
using S = LiveCategoriesScreenState;

namespace {

// A browser over a fixture, started, with a signed-in router.
struct Browser {
    BrowserFixture &f;
    ManualAccountState accounts;
    std::unique_ptr<AppRouter> router;
    std::unique_ptr<S> state;

    explicit Browser(BrowserFixture &fixture, std::function<void(S::Dependencies &)> adjust = {})
        : f(fixture)
    {
        accounts.setActiveProfileId(f.userId());
        router = std::make_unique<AppRouter>(&accounts);
        router->go(QStringLiteral("/live"));
        S::Dependencies deps = f.dependencies();
        if (adjust)
            adjust(deps);
        state = std::make_unique<S>(deps);
        state->setRouter(router.get());
    }

    bool start()
    {
        QSignalSpy loaded(state.get(), &S::categoriesLoaded);
        state->start();
        return spinUntil([&] { return loaded.size() > 0; }) && settled();
    }
    bool settled()
    {
        return spinUntil([&] { return !state->isLoading() && !state->isLoadingMore(); });
    }
    QList<Channel> rows() const { return state->channels()->rows(); }
    QStringList names() const
    {
        QStringList out;
        for (const Channel &c : rows())
            out.append(c.name);
        return out;
    }
    void press(int key) { state->keyPressed(key, false); }
    void release(int key) { state->keyReleased(key, false); }
    void click(int key)
    {
        press(key);
        release(key);
    }
    // The second after the player closed, on the test's clock.
    bool guardReleased()
    {
        for (int i = 0; i < 40 && state->isNavigating(); ++i) {
            pump(10);
            f.time->advanceMs(100);
        }
        return !state->isNavigating();
    }
    bool choose(int categoryIndex)
    {
        state->categoryClicked(categoryIndex);
        return settled();
    }
};

} // namespace

class TestLiveBrowserLogic : public QObject {
    Q_OBJECT

    std::unique_ptr<BrowserFixture> m_f;

private slots:
    void initTestCase() { m_f = std::make_unique<BrowserFixture>(); }
    void cleanupTestCase() { m_f.reset(); }
    void init()
    {
        m_f->settings->setHideAdultChannels(false);
        m_f->settings->setStreamFormat(Settings::StreamFormat::Ts);
        m_f->gateAnswer = true;
        m_f->gateHeld.reset();
        m_f->gateAsked.clear();
    }

    void categoriesWithCountsSpecialEntriesFirst()
    {
        Browser b(*m_f);
        QVERIFY(b.start());
        const auto &entries = b.state->categories()->entries();
        QCOMPARE(entries.size(), 2 + m_f->spec.categoriesPerSection);
        const qint64 favourites = awaited(m_f->database->getFavoriteChannelCount(m_f->userId()));
        QVERIFY(favourites > 0);
        QCOMPARE(entries[0].categoryId, S::kFavourites);
        QCOMPARE(entries[0].name, QStringLiteral("Favourites"));
        QCOMPARE(entries[0].itemCount, favourites);
        QCOMPARE(entries[1].name, QStringLiteral("All Channels"));
        QCOMPARE(entries[1].itemCount, qint64(m_f->spec.channels + 1 + kAdultNames.size()));
        // Provider categories in stored order with the stored row counts; loaded.
        const QHash<QString, qint64> counts = awaited(m_f->database->getAllChannelCountsForUser(m_f->userId()));
        for (qsizetype i = 2; i < entries.size(); ++i) {
            QCOMPARE(entries[i].itemCount, counts.value(entries[i].categoryId));
            QVERIFY(entries[i].isLoaded);
        }
        QCOMPARE(b.state->categories()->data(b.state->categories()->index(2), CategoryListModel::CountTextRole)
                     .toString(),
                 QStringLiteral("(%1)").arg(entries[2].itemCount));
        // A new screen opens on the first provider category, in the sidebar.
        QCOMPARE(b.state->selectedCategoryIndex(), 2);
        QCOMPARE(b.state->zone(), int(S::SidebarZone));
        QCOMPARE(b.state->currentCategoryId(), entries[2].categoryId);
        QCOMPARE(b.rows().size(), int(entries[2].itemCount));
        // In the channel order.
        QStringList order;
        for (const Channel &c : b.rows())
            order.append(QString::number(c.orderIndex) + u':' + c.name);
        for (qsizetype i = 1; i < b.rows().size(); ++i)
            QVERIFY2(b.rows().at(i - 1).orderIndex < b.rows().at(i).orderIndex, qPrintable(order.mid(0, 8).join(u", ")));
    }

    void pagesOfAThousandWithNowNextPerPage()
    {
        Browser b(*m_f);
        QVERIFY(b.start());
        const int batchesBefore = m_f->batchQueries;
        QVERIFY(b.choose(1)); // All Channels
        QCOMPARE(b.rows().size(), 1000);
        QVERIFY(b.state->hasMore());
        QVERIFY(spinUntil([&] { return m_f->batchQueries == batchesBefore + 1; }));
        // The page's guide ids have entries (channels 0..999 all carry one).
        QVERIFY(spinUntil([&] {
            return m_f->epg->state().getForChannel(*b.rows().at(999).epgChannelId).has_value();
        }));

        // Near the end of the list: one next page, however often the scroll reports it while the
        // page is read. The reading thread is held meanwhile: on a busy machine it could answer
        // before the read is awaited, the page would be added at once, and the next report, still
        // "near the end" of the shorter list, would rightly ask for the page after it.
        testsupport::ThreadHold reader;
        (void)m_f->database->readConnection().submit(
            [hold = reader.holder()](db::Session &) {
                hold();
                return 0;
            },
            db::JobMode::Plain);
        QTRY_VERIFY(reader.started());
        QSignalSpy pages(b.state.get(), &S::pageApplied);
        b.state->contentScrolled(90000, 90500);
        b.state->contentScrolled(90100, 90500);
        b.state->contentScrolled(90200, 90500);
        QVERIFY(b.state->isLoadingMore());
        reader.release();
        QVERIFY(b.settled());
        QCOMPARE(pages.size(), 1);
        QCOMPARE(b.rows().size(), 2000);
        QCOMPARE(b.state->currentOffset(), 2000);
        QVERIFY(spinUntil([&] { return m_f->batchQueries == batchesBefore + 2; }));
        // Far from the end nothing is asked for.
        b.state->contentScrolled(1000, 190000);
        QVERIFY(!b.state->isLoadingMore());

        // Keys ahead of the loaded rows ask for the next page ten rows before the end.
        b.state->categoryClicked(1);
        QVERIFY(b.settled());
        b.click(Qt::Key_Right); // into the list at row 0
        QCOMPARE(b.state->zone(), int(S::ContentZone));
        // Held Down: keys run ahead of the pages; at the last loaded row they wait for the next.
        QVERIFY(spinUntil([&] {
            b.state->keyPressed(Qt::Key_Down, true);
            QCoreApplication::processEvents();
            return b.state->focusedChannelIndex() >= 2995;
        }, 60000));
        QVERIFY(b.settled());
        QVERIFY(b.rows().size() >= 3000);
        QCOMPARE(b.rows().size() % 1000, 0);
        QCOMPARE(b.state->focusedChannelIndex(), 2995);

        // No channel is listed twice; the order is the channel order.
        QSet<QString> ids;
        for (const Channel &c : b.rows())
            ids.insert(c.id);
        QCOMPARE(ids.size(), b.rows().size());
        for (qsizetype i = 1; i < b.rows().size(); ++i)
            QVERIFY2(b.rows().at(i - 1).orderIndex < b.rows().at(i).orderIndex,
                     qPrintable(QStringLiteral("row %1: %2 then %3").arg(i).arg(b.rows().at(i - 1).orderIndex).arg(b.rows().at(i).orderIndex)));
    }

    void lastPageEndsPagingAndDownWraps()
    {
        Browser b(*m_f);
        QVERIFY(b.start());
        const int total = int(b.state->categories()->at(1)->itemCount);
        QVERIFY(b.choose(1));
        while (b.state->hasMore()) {
            b.state->contentScrolled(1e9, 1e9);
            QVERIFY(b.settled());
        }
        QCOMPARE(b.rows().size(), total);
        QCOMPARE(b.state->currentOffset(), total);
        // Down on the last row of a complete list goes to row 0.
        b.click(Qt::Key_Right);
        for (int i = 0; i < total - 1; ++i)
            b.state->keyPressed(Qt::Key_Down, true);
        QCOMPARE(b.state->focusedChannelIndex(), total - 1);
        b.press(Qt::Key_Down);
        QCOMPARE(b.state->focusedChannelIndex(), 0);
    }

    void everyResetDropsOlderRepliesAndNextPages()
    {
        Browser b(*m_f);
        QVERIFY(b.start());
        const auto &entries = b.state->categories()->entries();

        // Another category while a first page loads: only the last one's rows arrive.
        b.state->categoryClicked(3);
        b.state->categoryClicked(4);
        b.state->categoryClicked(1);
        QVERIFY(b.settled());
        QCOMPARE(b.state->currentCategoryId(), S::kAll);
        QCOMPARE(b.rows().size(), 1000);
        QCOMPARE(b.rows().first().orderIndex, 0);
        Q_UNUSED(entries);

        // Typing fast: the list always ends as the last text's.
        for (const QString &text : {QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("abc")})
            b.state->setSearchQuery(text);
        QVERIFY(b.settled());
        for (const Channel &c : b.rows())
            QVERIFY2(c.name.contains(QStringLiteral("abc"), Qt::CaseInsensitive), qPrintable(c.name));

        // A next page in flight when the filter changes: dropped, and paging goes on after.
        b.state->setSearchQuery(QString());
        QVERIFY(b.settled());
        const quint64 before = b.state->generation();
        b.state->contentScrolled(1e9, 1e9);
        QVERIFY(b.state->isLoadingMore());
        b.state->toggleFavouritesFilter(); // reset
        QVERIFY(b.state->generation() > before);
        QVERIFY(!b.state->isLoadingMore()); // the reset clears the next-page flag
        QVERIFY(b.settled());
        for (const Channel &c : b.rows())
            QVERIFY(c.isFavorite);
        b.state->toggleFavouritesFilter();
        QVERIFY(b.settled());
        QCOMPARE(b.rows().size(), 1000);
        b.state->contentScrolled(1e9, 1e9);
        QVERIFY(b.settled());
        QCOMPARE(b.rows().size(), 2000); // never 3000: the dropped page was not appended

        // A profile change is a reset too: nothing of the old profile's list stays.
        BrowserFixture &f = *m_f;
        const std::optional<User> saved = f.active;
        f.active->id = QStringLiteral("nobody");
        b.state->categoryClicked(1);
        QVERIFY(b.settled());
        QVERIFY(b.rows().isEmpty());
        f.active = saved;
    }

    void failedFirstPageClearsTheListAndShowsAnError()
    {
        BrowserFixture f(300, 3, 50);
        Browser b(f);
        QVERIFY(b.start());
        QVERIFY(!b.rows().isEmpty());
        // The next query fails: the table is gone.
        awaited(f.database->execute(QStringLiteral("ALTER TABLE channels RENAME TO channels_gone")));
        b.state->categoryClicked(3);
        QVERIFY(b.settled());
        QVERIFY2(b.rows().isEmpty(), "never the previous category's rows");
        QVERIFY(!b.state->errorText().isEmpty());
        QVERIFY(!b.state->isLoading());
        awaited(f.database->execute(QStringLiteral("ALTER TABLE channels_gone RENAME TO channels")));
        b.state->categoryClicked(3);
        QVERIFY(b.settled());
        QVERIFY(!b.rows().isEmpty());
        QVERIFY(b.state->errorText().isEmpty());
    }

    void filtersAndSortsReallyFilterAndSort_data()
    {
        QTest::addColumn<bool>("favourites");
        QTest::addColumn<bool>("hdOnly");
        QTest::addColumn<bool>("hasEpg");
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QString>("label");
        QTest::newRow("none") << false << false << false << "channel_num" << "Filters & Sort";
        QTest::newRow("favourites") << true << false << false << "channel_num" << "Filters & Sort";
        QTest::newRow("hd") << false << true << false << "channel_num" << "Filters ✓ (1)";
        QTest::newRow("guide") << false << false << true << "channel_num" << "Filters ✓ (1)";
        QTest::newRow("name") << false << false << false << "name" << "Filters ✓ (1)";
        QTest::newRow("name desc, hd, guide") << false << true << true << "name_desc" << "Filters ✓ (3)";
        QTest::newRow("all") << true << true << true << "name" << "Filters ✓ (3)";
    }

    void filtersAndSortsReallyFilterAndSort()
    {
        QFETCH(bool, favourites);
        QFETCH(bool, hdOnly);
        QFETCH(bool, hasEpg);
        QFETCH(QString, sort);
        QFETCH(QString, label);
        Browser b(*m_f);
        QVERIFY(b.start());
        QVERIFY(b.choose(1));
        b.state->applyFilterState(favourites, hdOnly, hasEpg, sort);
        QVERIFY(b.settled());
        QCOMPARE(b.state->filtersLabel(), label);
        while (b.state->hasMore()) {
            b.state->contentScrolled(1e9, 1e9);
            QVERIFY(b.settled());
        }
        // The expectation from the catalogue itself.
        QString where = QStringLiteral("WHERE user_id = ?");
        if (favourites)
            where += QStringLiteral(" AND is_favorite = 1");
        if (hdOnly)
            where += QStringLiteral(" AND is_hd = 1");
        if (hasEpg)
            where += QStringLiteral(" AND epg_channel_id IN (SELECT channel_epg_id FROM epg_programs WHERE user_id = ?)");
        db::SqlArgs args{m_f->userId()};
        if (hasEpg)
            args.push_back(m_f->userId());
        const QList<Channel> expected = m_f->rows(where, args);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(b.rows().size(), expected.size());
        for (const Channel &c : b.rows()) {
            QVERIFY(!favourites || c.isFavorite);
            QVERIFY(!hdOnly || c.isHd);
            QVERIFY(!hasEpg || (c.epgChannelId && !c.epgChannelId->isEmpty()));
        }
        const QList<Channel> got = b.rows();
        auto byName = [](const Channel &a, const Channel &c) { return a.name < c.name; };
        if (sort == u"name")
            QVERIFY(std::is_sorted(got.begin(), got.end(), byName));
        else if (sort == u"name_desc")
            QVERIFY(std::is_sorted(got.rbegin(), got.rend(), byName));
        else
            QVERIFY(std::is_sorted(got.begin(), got.end(),
                                   [](const Channel &a, const Channel &c) { return a.orderIndex < c.orderIndex; }));
        // Showing a category from its start resets search, filters and sort.
        QVERIFY(b.choose(3));
        QVERIFY(b.state->activeFilters().isEmpty());
        QCOMPARE(b.state->sortBy(), QStringLiteral("channel_num"));
        QCOMPARE(b.state->filtersLabel(), QStringLiteral("Filters & Sort"));
    }

    void searchFiltersByNameAndHonoursHideAdult()
    {
        Browser b(*m_f);
        QVERIFY(b.start());
        QVERIFY(b.choose(1));
        b.state->setSearchQuery(QStringLiteral("xxx"));
        QVERIFY(b.settled());
        QCOMPARE(b.names(), QStringList{QStringLiteral("XXX Club")});
        QCOMPARE(awaited(b.state->searchChannels(QStringLiteral("club"))).size(), 1);

        m_f->settings->setHideAdultChannels(true);
        b.state->setSearchQuery(QStringLiteral("xx"));
        QVERIFY(b.settled());
        QVERIFY(!b.names().contains(QStringLiteral("XXX Club")));
        // The channel search of the narrow form follows the same setting.
        for (const QString &name : kAdultNames) {
            const QList<Channel> found = awaited(b.state->searchChannels(name.left(6)));
            for (const Channel &c : found)
                QVERIFY2(!SettingsService::isAdultContent(c.name), qPrintable(c.name));
        }
        QVERIFY(awaited(b.state->searchChannels(QStringLiteral("Club"))).isEmpty());
        m_f->settings->setHideAdultChannels(false);
        QCOMPARE(awaited(b.state->searchChannels(QStringLiteral("Club"))).size(), 1);
    }

    void favouriteMarkComesFromTheDatabase()
    {
        BrowserFixture f(300, 3, 50);
        Browser b(f);
        QVERIFY(b.start());
        QVERIFY(b.choose(1));
        Channel first = b.rows().first();
        const bool before = first.isFavorite;
        // Behind the screen's back the row was toggled already: the screen's copy is stale.
        awaited(f.database->toggleChannelFavorite(first.id));
        awaited(b.state->toggleFavorite(first));
        const bool stored = f.rows(QStringLiteral("WHERE id = ?"), {first.id}).first().isFavorite;
        QCOMPARE(stored, before); // toggled twice
        QCOMPARE(b.rows().first().isFavorite, stored);
        QCOMPARE(b.state->snackBar()->text(),
                 first.name + (stored ? QStringLiteral(" added to Favorites") : QStringLiteral(" removed from Favorites")));
        QVERIFY(b.state->snackBar()->isVisible());
        f.time->advanceMs(S::kSnackMs);
        QVERIFY(!b.state->snackBar()->isVisible());
        QCOMPARE(b.state->categories()->at(0)->itemCount, awaited(f.database->getFavoriteChannelCount(f.userId())));

        // F: the row read again from the database, no snackbar.
        first = b.rows().first();
        b.click(Qt::Key_Right);
        QVERIFY(spinUntil([&] {
            b.press(Qt::Key_F);
            b.release(Qt::Key_F);
            return true;
        }));
        QVERIFY(spinUntil([&] { return b.rows().first().isFavorite != first.isFavorite; }));
        QCOMPARE(b.rows().first().isFavorite, f.rows(QStringLiteral("WHERE id = ?"), {first.id}).first().isFavorite);
        QVERIFY(spinUntil([&] {
            return b.state->categories()->at(0)->itemCount == awaited(f.database->getFavoriteChannelCount(f.userId()));
        }));

        // Toggling while Favourites is shown reloads Favourites from its start.
        QVERIFY(b.choose(0));
        const int count = int(b.rows().size());
        QVERIFY(count > 0);
        awaited(b.state->toggleFavorite(b.rows().first()));
        QVERIFY(b.settled());
        QCOMPARE(int(b.rows().size()), count - 1);
    }

    // The star, the favourites count and the snack change at once, while the write still
    // waits (here for a write of the sync that keeps the write gate until released); the write
    // lands afterwards. A write that fails puts the star back and says so.
    void favouriteShowsAtOnce()
    {
        BrowserFixture f(300, 3, 50);
        Browser b(f);
        QVERIFY(b.start());
        QVERIFY(b.choose(1));
        const Channel first = b.rows().first();
        const qint64 count = b.state->categories()->at(0)->itemCount;
        testsupport::ThreadHold writer;
        QFuture<void> bulk = f.database->submitBulk([hold = writer.holder(), id = first.id](db::Session &s) {
            s.execute(QStringLiteral("UPDATE channels SET name = name WHERE id = ?"), {id});
            hold();
        });
        QTRY_VERIFY(writer.started());
        QCoro::Task<void> toggling = b.state->toggleFavorite(first);
        QCOMPARE(b.rows().first().isFavorite, !first.isFavorite);
        QCOMPARE(b.state->categories()->at(0)->itemCount, count + (first.isFavorite ? -1 : 1));
        QVERIFY(b.state->snackBar()->isVisible());
        QVERIFY(!bulk.isFinished());
        writer.release();
        awaited(std::move(toggling));
        QCOMPARE(f.rows(QStringLiteral("WHERE id = ?"), {first.id}).first().isFavorite, !first.isFavorite);
        QCOMPARE(b.rows().first().isFavorite, !first.isFavorite);
        QCOMPARE(b.state->categories()->at(0)->itemCount, awaited(f.database->getFavoriteChannelCount(f.userId())));

        awaited(f.database->execute(QStringLiteral("CREATE TRIGGER refuse_marks BEFORE UPDATE OF is_favorite ON channels "
                                                   "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
        const Channel second = b.rows().at(1);
        awaited(b.state->toggleFavorite(second));
        QCOMPARE(b.rows().at(1).isFavorite, second.isFavorite);
        QCOMPARE(b.state->snackBar()->text(), QStringLiteral("Could not update favorites for ") + second.name);
        QCOMPARE(f.rows(QStringLiteral("WHERE id = ?"), {second.id}).first().isFavorite, second.isFavorite);
    }

    void heldSelectTogglesTheFavouriteAndNeverStarts()
    {
        BrowserFixture f(300, 3, 50);
        Browser b(f);
        QVERIFY(b.start());
        QVERIFY(b.choose(1));
        b.click(Qt::Key_Right);
        const Channel channel = b.rows().first();
        // Held Enter under X11: press, then release/press pairs flagged as auto-repeat.
        b.state->keyPressed(Qt::Key_Return, false);
        for (int i = 0; i < 30; ++i) {
            f.time->advanceMs(40);
            QVERIFY(b.state->keyReleased(Qt::Key_Return, true));
            QVERIFY(b.state->keyPressed(Qt::Key_Return, true));
        }
        QVERIFY(spinUntil([&] { return b.rows().first().isFavorite != channel.isFavorite; }));
        b.state->keyReleased(Qt::Key_Return, false);
        pump(50);
        QCOMPARE(b.router->location(), QStringLiteral("/live"));
        QVERIFY(f.gateAsked.isEmpty());

        // A short press starts the channel.
        b.click(Qt::Key_Return);
        QVERIFY(spinUntil([&] { return b.router->location() == u"/player/live"; }));

        // Holding select in the sidebar does nothing, and its release chooses nothing.
        b.router->pop();
        QVERIFY(b.guardReleased());
        b.click(Qt::Key_Left);
        QCOMPARE(b.state->zone(), int(S::SidebarZone));
        b.press(Qt::Key_Down);
        const int selected = b.state->selectedCategoryIndex();
        b.state->keyPressed(Qt::Key_Return, false);
        f.time->advanceMs(S::kSelectHoldMs + 10);
        b.state->keyReleased(Qt::Key_Return, false);
        pump(20);
        QCOMPARE(b.state->selectedCategoryIndex(), selected);
        QCOMPARE(b.state->zone(), int(S::SidebarZone));
    }

    void startGoesThroughTheGateWithTheStreamFormat_data()
    {
        QTest::addColumn<int>("accountType");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("xtream, hls") << int(AccountType::XtreamCodes) << int(Settings::StreamFormat::Hls) << ".m3u8";
        QTest::newRow("xtream, ts") << int(AccountType::XtreamCodes) << int(Settings::StreamFormat::Ts) << ".ts";
        QTest::newRow("playlist, hls") << int(AccountType::M3u) << int(Settings::StreamFormat::Hls) << ".ts";
    }

    void startGoesThroughTheGateWithTheStreamFormat()
    {
        QFETCH(int, accountType);
        QFETCH(int, format);
        QFETCH(QString, suffix);
        BrowserFixture f(300, 3, 50);
        f.active->accountType = AccountType(accountType);
        f.settings->setStreamFormat(Settings::StreamFormat(format));
        Browser b(f);
        QVERIFY(b.start());
        QVERIFY(b.choose(1));
        const Channel channel = b.rows().at(5);

        // A refused gate changes nothing.
        f.gateAnswer = false;
        awaited(b.state->playChannel(channel));
        QCOMPARE(f.gateAsked, QStringList{channel.name});
        QCOMPARE(b.router->location(), QStringLiteral("/live"));

        // A second start while the PIN dialog is open asks nothing more.
        f.gateAnswer = true;
        f.gateHeld = std::make_shared<bool>(true);
        b.state->channelClicked(5);
        b.state->channelClicked(5);
        pump(30);
        QCOMPARE(f.gateAsked.size(), 2);
        *f.gateHeld = false;
        QVERIFY(spinUntil([&] { return b.router->location() == u"/player/live"; }));
        const QVariantMap arguments = b.router->pages().last().arguments;
        QVERIFY2(arguments.value(QStringLiteral("url")).toString().endsWith(suffix),
                 qPrintable(arguments.value(QStringLiteral("url")).toString()));
        QCOMPARE(arguments.value(QStringLiteral("channelName")).toString(), channel.name);
        QCOMPARE(f.settings->settings().lastChannelId, std::optional<QString>(channel.id));
        // Keys are swallowed while the player is open and for a second after.
        QVERIFY(b.state->isNavigating());
        QVERIFY(b.state->keyPressed(Qt::Key_Left, false));
        QCOMPARE(b.state->zone(), int(S::SidebarZone));
        b.router->pop();
        pump(20);
        QVERIFY(b.state->isNavigating());
        QVERIFY(b.guardReleased());
    }

    // The second after the player closed counts from the presses: Back leaves the player and
    // Down follows `gapMs` after Back's release, both handled in one burst after a 500 ms block.
    void theGuardAfterThePlayerCountsFromThePresses_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<bool>("moved");
        QTest::newRow("1100 ms later: moves") << 1100 << true;
        QTest::newRow("300 ms later: swallowed") << 300 << false;
        QTest::newRow("20 ms later: swallowed") << 20 << false;
    }
    void theGuardAfterThePlayerCountsFromThePresses()
    {
        QFETCH(int, gapMs);
        QFETCH(bool, moved);
        BrowserFixture f(300, 3, 50);
        Browser b(f);
        QVERIFY(b.start());
        QVERIFY(b.choose(1));
        f.gateAnswer = true;
        b.state->channelClicked(5);
        QVERIFY(spinUntil([&] { return b.router->location() == u"/player/live"; }));
        const auto where = [&] { return std::pair(b.state->focusedCategoryIndex(), b.state->focusedChannelIndex()); };
        const auto before = where();
        // Keys go to the player while it is on top (Back's release leaves it), then to the list.
        KeyBurst::Receiver window([&](int key, bool released, bool repeat) {
            if (b.router->location() == u"/player/live") {
                if (released && key == Qt::Key_Escape)
                    b.router->pop();
                return true;
            }
            return released ? b.state->keyReleased(key, repeat) : b.state->keyPressed(key, repeat);
        });
        KeyBurst::deliver(&window, {{Qt::Key_Escape, 0}, {Qt::Key_Escape, 10, true}, {Qt::Key_Down, 10 + gapMs},
                                    {Qt::Key_Down, 20 + gapMs, true}});
        QCOMPARE(b.router->location(), QStringLiteral("/live"));
        QCOMPARE(where() != before, moved);
        QVERIFY(b.guardReleased());
    }

    // One rule for every back key in every zone: the press is taken without action, the
    // release acts once; X11 auto-repeat pairs act nothing; a release whose press went elsewhere
    // (it closed a sheet or a dialog) does nothing. Where each zone's back ends.
    void backKeysActOnceOnTheirRelease_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<int>("repeats");
        QTest::addColumn<QString>("ends");
        const QList<std::pair<const char *, int>> keys{{"Escape", int(Qt::Key_Escape)},
                                                       {"Go Back (XF86Back)", int(Qt::Key_Back)}};
        const QList<std::pair<const char *, const char *>> zones{
            {"header", "leaves"}, {"sidebar", "leaves"}, {"filter bar", "content, cleared"},
            {"list", "sidebar"}, {"heart", "list"}};
        for (const auto &[keyName, key] : keys)
            for (const auto &[zone, ends] : zones)
                for (int repeats : {0, 3})
                    QTest::addRow("%s in the %s, %d repeats", keyName, zone, repeats)
                        << key << QString::fromLatin1(zone) << repeats << QString::fromLatin1(ends);
    }
    void backKeysActOnceOnTheirRelease()
    {
        QFETCH(int, key);
        QFETCH(QString, zone);
        QFETCH(int, repeats);
        QFETCH(QString, ends);
        BrowserFixture f(300, 3, 50);
        Browser b(f);
        QCoro::Task<QVariant> pushed = b.router->push(QStringLiteral("/live"));
        Q_UNUSED(pushed)
        QVERIFY(b.start());
        b.state->setSearchQuery(QStringLiteral("1"));
        QVERIFY(b.settled());
        b.click(Qt::Key_Right); // the list
        b.click(Qt::Key_Down);
        QCOMPARE(b.state->zone(), int(S::ContentZone));
        if (zone == u"header") {
            b.click(Qt::Key_Left);
            b.click(Qt::Key_Left);
            QCOMPARE(b.state->zone(), int(S::HeaderZone));
        } else if (zone == u"sidebar") {
            b.click(Qt::Key_Left);
        } else if (zone == u"filter bar") {
            b.click(Qt::Key_Up);
            b.click(Qt::Key_Up);
            b.click(Qt::Key_Right); // the favourites chip
            QCOMPARE(b.state->zone(), int(S::FilterBarZone));
        } else if (zone == u"heart") {
            b.click(Qt::Key_Right);
            QVERIFY(b.state->favouriteButtonFocused());
        }
        const int depth = b.router->depth();
        const int zoneBefore = b.state->zone();

        // The press and its repeats (X11 pairs of auto-repeat release and press) change nothing.
        QVERIFY(b.state->keyPressed(key, false));
        for (int i = 0; i < repeats; ++i) {
            QVERIFY(b.state->keyReleased(key, true));
            QVERIFY(b.state->keyPressed(key, true));
        }
        QCOMPARE(b.state->zone(), zoneBefore);
        QCOMPARE(b.router->depth(), depth);
        // The release acts, once.
        QVERIFY(b.state->keyReleased(key, false));
        QVERIFY(b.settled());
        if (ends == u"leaves") {
            QCOMPARE(b.router->depth(), depth - 1);
            QCOMPARE(b.router->location(), QStringLiteral("/live"));
            return;
        }
        QCOMPARE(b.router->depth(), depth);
        if (ends == u"sidebar") {
            QCOMPARE(b.state->zone(), int(S::SidebarZone));
        } else if (ends == u"list") {
            QCOMPARE(b.state->zone(), int(S::ContentZone));
            QVERIFY(!b.state->favouriteButtonFocused());
        } else {
            QCOMPARE(b.state->zone(), int(S::ContentZone));
            QVERIFY(b.state->searchQuery().isEmpty());
        }
        const int zoneAfter = b.state->zone();
        // A second release without a new press does nothing.
        QVERIFY(b.state->keyReleased(key, false));
        QCOMPARE(b.state->zone(), zoneAfter);
        QCOMPARE(b.router->depth(), depth);
    }

    void backReleaseWhosePressWentElsewhereDoesNothing()
    {
        BrowserFixture f(300, 3, 50);
        Browser b(f);
        QVERIFY(b.start());
        b.click(Qt::Key_Right);
        QCOMPARE(b.state->zone(), int(S::ContentZone));
        // The press closed the filter sheet (its own keys); the release comes to the screen.
        b.state->showFilterOverlay();
        QVERIFY(b.state->keyPressed(Qt::Key_Escape, false)); // swallowed while the sheet is open
        b.state->closeFilterOverlay();
        QVERIFY(b.state->keyReleased(Qt::Key_Escape, false));
        QCOMPARE(b.state->zone(), int(S::ContentZone));
        // A lone release, and a press the player's opening swallowed, act nothing either.
        QVERIFY(b.state->keyReleased(Qt::Key_Back, false));
        QCOMPARE(b.state->zone(), int(S::ContentZone));
        // The next whole press acts.
        b.click(Qt::Key_Back);
        QCOMPARE(b.state->zone(), int(S::SidebarZone));
    }

    // The top bar's zone by keys, from each of its four places (guide button, search field,
    // favourites chip, filters chip): where the remote focus goes, what select does there, and
    // when the keyboard focus is handed back from the bar to the screen.
    void filterBarKeys_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("zone");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("effect");
        QTest::addColumn<bool>("keysBack");
        const int bar = S::FilterBarZone;
        QTest::newRow("right: guide to search") << 0 << int(Qt::Key_Right) << bar << 1 << "" << false;
        QTest::newRow("right: search to favourites") << 1 << int(Qt::Key_Right) << bar << 2 << "" << true;
        QTest::newRow("right: favourites to filters") << 2 << int(Qt::Key_Right) << bar << 3 << "" << false;
        QTest::newRow("right: filters is the end") << 3 << int(Qt::Key_Right) << bar << 3 << "" << false;
        QTest::newRow("left: guide to sidebar") << 0 << int(Qt::Key_Left) << int(S::SidebarZone) << 0 << "" << false;
        QTest::newRow("left: search to guide") << 1 << int(Qt::Key_Left) << bar << 0 << "" << true;
        QTest::newRow("left: filters to favourites") << 3 << int(Qt::Key_Left) << bar << 2 << "" << false;
        QTest::newRow("down: search to list") << 1 << int(Qt::Key_Down) << int(S::ContentZone) << 1 << "" << true;
        QTest::newRow("down: chip to list") << 2 << int(Qt::Key_Down) << int(S::ContentZone) << 2 << "" << true;
        QTest::newRow("up: chip to header") << 3 << int(Qt::Key_Up) << int(S::HeaderZone) << 3 << "" << true;
        QTest::newRow("up: guide to header") << 0 << int(Qt::Key_Up) << int(S::HeaderZone) << 0 << "" << false;
        QTest::newRow("return: guide opens the guide") << 0 << int(Qt::Key_Return) << bar << 0 << "epg" << false;
        QTest::newRow("return: search is the field's") << 1 << int(Qt::Key_Return) << bar << 1 << "" << false;
        QTest::newRow("return: favourites toggles") << 2 << int(Qt::Key_Return) << bar << 2 << "favourites" << false;
        QTest::newRow("return: filters opens the overlay") << 3 << int(Qt::Key_Return) << bar << 3 << "overlay" << false;
        QTest::newRow("escape: search clears") << 1 << int(Qt::Key_Escape) << int(S::ContentZone) << 1 << "cleared" << true;
        QTest::newRow("escape: chip clears") << 3 << int(Qt::Key_Escape) << int(S::ContentZone) << 3 << "cleared" << true;
    }

    void filterBarKeys()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, zone);
        QFETCH(int, position);
        QFETCH(QString, effect);
        QFETCH(bool, keysBack);
        BrowserFixture f(300, 3, 50);
        Browser b(f);
        QVERIFY(b.start());
        // A search, the HD filter and a sort to see what a back keeps.
        b.state->applyFilterState(false, true, false, QStringLiteral("name"));
        b.state->setSearchQuery(QStringLiteral("1"));
        QVERIFY(b.settled());
        // S: the search field; then to the starting place.
        b.click(Qt::Key_S);
        QCOMPARE(b.state->zone(), int(S::FilterBarZone));
        QCOMPARE(b.state->filterBarFocusIndex(), int(S::SearchField));
        while (b.state->filterBarFocusIndex() < from)
            b.click(Qt::Key_Right);
        while (b.state->filterBarFocusIndex() > from)
            b.click(Qt::Key_Left);
        QCOMPARE(b.state->filterBarFocusIndex(), from);
        QCOMPARE(b.state->zone(), int(S::FilterBarZone));

        QSignalSpy keysReturned(b.state.get(), &S::keyFocusReturned);
        b.click(key);
        QCOMPARE(b.state->zone(), zone);
        if (zone == S::FilterBarZone || zone == S::ContentZone)
            QCOMPARE(b.state->filterBarFocusIndex(), position);
        QCOMPARE(keysReturned.size() > 0, keysBack);
        QVERIFY(b.settled());
        QCOMPARE(b.router->location(), effect == u"epg" ? QStringLiteral("/live/epg") : QStringLiteral("/live"));
        QCOMPARE(b.state->favouritesFilterActive(), effect == u"favourites");
        QCOMPARE(b.state->filterOverlayOpen(), effect == u"overlay");
        if (effect == u"cleared") {
            QVERIFY(b.state->searchQuery().isEmpty());
            QVERIFY(b.state->activeFilters().isEmpty());
            QCOMPARE(b.state->sortBy(), QStringLiteral("name"));
        } else {
            QCOMPARE(b.state->searchQuery(), QStringLiteral("1"));
            QVERIFY(b.state->activeFilters().contains(S::kHdOnly));
        }
        if (effect == u"epg") {
            b.router->pop();
            QTRY_VERIFY(!b.state->isNavigating());
        }
    }

    // The top bar's inputs and reports: the two chips, the label of the drop-down, a submitted
    // search, and the shared overlay's state in and out.
    void filterBarChipsAndOverlay()
    {
        BrowserFixture f(300, 3, 50);
        Browser b(f);
        QVERIFY(b.start());
        auto options = [&] { return b.state->filterOptions(); };
        QCOMPARE(options().size(), 2);
        const QVariantMap favourites = options().at(0).toMap();
        QCOMPARE(favourites.value("key").toString(), QStringLiteral("favourites"));
        QCOMPARE(favourites.value("label").toString(), QStringLiteral("Favourites"));
        QCOMPARE(favourites.value("icon").toString(), QStringLiteral("heart"));
        QCOMPARE(favourites.value("type").toInt(), int(SearchFilterBarController::Toggle));
        const QVariantMap filters = options().at(1).toMap();
        QCOMPARE(filters.value("key").toString(), QStringLiteral("filters"));
        QCOMPARE(filters.value("label").toString(), QStringLiteral("Filters & Sort"));
        QCOMPARE(filters.value("icon").toString(), QStringLiteral("tune"));
        QCOMPARE(filters.value("type").toInt(), int(SearchFilterBarController::Dropdown));

        // The options change only with the label: the favourites chip keeps them.
        QSignalSpy optionsChanged(b.state.get(), &S::filterOptionsChanged);
        b.state->filterToggled(QStringLiteral("favourites"));
        QVERIFY(b.settled());
        QVERIFY(b.state->favouritesFilterActive());
        QCOMPARE(optionsChanged.size(), 0);
        for (const Channel &c : b.rows())
            QVERIFY(c.isFavorite);
        b.state->filterToggled(QStringLiteral("unknown"));
        b.state->filterDropdownTapped(QStringLiteral("unknown"));
        QVERIFY(!b.state->filterOverlayOpen());
        QVERIFY(b.state->favouritesFilterActive());

        // The drop-down opens the overlay on the current filters and sort; the keys wait.
        b.state->filterDropdownTapped(QStringLiteral("filters"));
        QVERIFY(b.state->filterOverlayOpen());
        MobileFilterState in = b.state->filterState();
        QVERIFY(in.showFavouritesOnly);
        QVERIFY(!in.hdOnly);
        QCOMPARE(in.sortBy.value_or(QString()), QStringLiteral("channel_num"));
        QVERIFY(b.state->keyPressed(Qt::Key_Down, false));
        QCOMPARE(b.state->zone(), int(S::SidebarZone));
        // Applied: HD and a sort count, favourites does not.
        in.hdOnly = true;
        in.sortBy = QStringLiteral("name_desc");
        b.state->applyMobileFilters(in);
        QVERIFY(!b.state->filterOverlayOpen());
        QVERIFY(b.settled());
        QCOMPARE(optionsChanged.size(), 1);
        QCOMPARE(options().at(1).toMap().value("label").toString(), QStringLiteral("Filters ✓ (2)"));
        for (const Channel &c : b.rows())
            QVERIFY(c.isHd && c.isFavorite);
        // Closed without applying: nothing changes.
        b.state->showFilterOverlay();
        b.state->closeFilterOverlay();
        QCOMPARE(b.state->sortBy(), QStringLiteral("name_desc"));
        QCOMPARE(optionsChanged.size(), 1);

        // A submitted search moves to the list and keeps the text. The field submits on the
        // Enter press, which then reaches the screen's handler too: it starts no channel.
        b.state->applyFilterState(false, false, false, QString());
        b.click(Qt::Key_S);
        b.state->setSearchQuery(QStringLiteral("1"));
        QVERIFY(b.settled());
        QVERIFY(b.state->channels()->count() > 0);
        QSignalSpy keysReturned(b.state.get(), &S::keyFocusReturned);
        b.state->searchSubmitted();
        QVERIFY(!b.state->keyPressed(Qt::Key_Return, false));
        QTRY_COMPARE(b.state->zone(), int(S::ContentZone));
        QVERIFY(b.state->keyReleased(Qt::Key_Return, false));
        pump(50);
        QCOMPARE(b.state->searchQuery(), QStringLiteral("1"));
        QCOMPARE(keysReturned.size(), 1);
        QVERIFY(f.gateAsked.isEmpty());
        QCOMPARE(b.router->location(), QStringLiteral("/live"));
        // A submit that arrives after the remote focus left the field moves nothing.
        b.click(Qt::Key_Left);
        QCOMPARE(b.state->zone(), int(S::SidebarZone));
        b.state->searchSubmitted();
        pump(50);
        QCOMPARE(b.state->zone(), int(S::SidebarZone));
        // Select in the list still starts the focused channel.
        b.click(Qt::Key_Right);
        b.click(Qt::Key_Return);
        QTRY_COMPARE(f.gateAsked.size(), 1);
    }

    // Also: a category the provider lists without a channel, entered by Right from the
    // sidebar, leaves the focus on its entry once its empty first page has arrived (nothing to
    // highlight in the list).
    void onDemandDownloadOfANeverLoadedCategory()
    {
        fake::ProviderOptions options;
        options.liveCount = 40;
        options.categoriesPerSection = 4;
        options.emptyLiveCategories = {4};
        fake::FakeProvider provider(options);
        QVERIFY(provider.listen());
        BrowserFixture f(0, 0, 0);
        User user = *f.active;
        user.accountType = AccountType::XtreamCodes;
        user.serverUrl = provider.baseUrl().toString();
        user.username = provider.username();
        user.password = provider.password();
        f.active = user;
        // The provider's categories are known, none of their channels.
        awaited(f.database->execute(QStringLiteral("DELETE FROM channels")));
        for (int i = 1; i <= 4; ++i) {
            LiveCategoriesCompanion c = LiveCategoriesCompanion::insert(
                f.userId() + QStringLiteral("_live_cat_%1").arg(i), f.userId(), QString::number(i),
                QStringLiteral("Provider %1").arg(i));
            c.orderIndex = i;
            awaited(f.database->insert(c));
        }
        HttpClient http;
        XtreamCodesClient api(&http);
        SyncNotifier::Dependencies s;
        s.database = f.database.get();
        s.api = &api;
        s.profiles.current = [&f] { return f.active; };
        s.clearImageCache = [] {};
        SyncNotifier sync(s);
        Browser b(f, [&](S::Dependencies &deps) {
            deps.sync = &sync;
            deps.loadCategoryChannels = {};
        });
        // The default download is the sync notifier's.
        QVERIFY(b.start());
        QCOMPARE(b.state->currentCategoryId(), QStringLiteral("1"));
        QVERIFY(!b.rows().isEmpty());
        const qint64 inOne = b.state->categories()->at(2)->itemCount;
        QCOMPARE(qint64(b.rows().size()), inOne);
        QVERIFY(b.state->categories()->at(2)->isLoaded);
        QVERIFY(!b.state->categories()->at(3)->isLoaded);
        QTRY_COMPARE(provider.requests(QStringLiteral("/player_api.php")).size(), 1);
        QVERIFY(b.choose(3));
        QTRY_COMPARE(provider.requests(QStringLiteral("/player_api.php")).size(), 2);
        QVERIFY(b.state->categories()->at(3)->isLoaded);
        QCOMPARE(qint64(b.rows().size()), b.state->categories()->at(3)->itemCount);
        // Loaded once: a second visit reads the catalogue only.
        QVERIFY(b.choose(2));
        QVERIFY(b.choose(3));
        pump(100);
        QCOMPARE(provider.requests(QStringLiteral("/player_api.php")).size(), 2);

        const int empty = 5; // Favourites, All Channels, then "1" to "4"
        QVERIFY(!b.state->categories()->at(empty)->isLoaded);
        QCOMPARE(b.state->zone(), int(S::SidebarZone));
        while (b.state->focusedCategoryIndex() < empty)
            b.click(Qt::Key_Down);
        b.click(Qt::Key_Right);
        QVERIFY(b.settled());
        QTRY_VERIFY(b.state->categories()->at(empty)->isLoaded);
        QVERIFY(b.rows().isEmpty());
        QCOMPARE(b.state->zone(), int(S::SidebarZone));
        QCOMPARE(b.state->focusedCategoryIndex(), empty);
        QCOMPARE(b.state->selectedCategoryIndex(), empty);
        // Right again: the list stays empty, the focus stays on the entry.
        b.click(Qt::Key_Right);
        QVERIFY(b.settled());
        QCOMPARE(b.state->zone(), int(S::SidebarZone));
        // A submitted search without a hit gives the focus back to the search field.
        QVERIFY(b.choose(2));
        b.click(Qt::Key_Right);
        QCOMPARE(b.state->zone(), int(S::ContentZone));
        b.state->setSearchQuery(QStringLiteral("no such channel anywhere"));
        b.state->searchSubmitted();
        QVERIFY(b.settled());
        QTRY_VERIFY(b.rows().isEmpty());
        QCOMPARE(b.state->zone(), int(S::FilterBarZone));
        QCOMPARE(b.state->filterBarFocusIndex(), int(S::SearchField));
    }

    // With "Hide Adult Channels" on, adult categories leave the sidebar and every count is the
    // number of channels its list shows ("All Channels" and "Favourites" included); off,
    // everything is listed and counted.
    void countsMatchTheListsWithHideAdult_data()
    {
        QTest::addColumn<bool>("hide");
        QTest::newRow("hidden") << true;
        QTest::newRow("shown") << false;
    }
    void countsMatchTheListsWithHideAdult()
    {
        QFETCH(bool, hide);
        BrowserFixture f(6, 2, 0);
        awaited(f.database->execute(QStringLiteral("INSERT INTO live_categories (id, user_id, category_id, name, is_loaded) "
                                                   "VALUES (?, ?, 'xxx', 'XXX Adult', 1)"),
                                    {f.userId() + QStringLiteral("_adult_cat"), f.userId()}));
        for (const auto &[n, name] : {std::pair{0, QStringLiteral("Hot Adult One")}, std::pair{1, QStringLiteral("Porn Two")}}) {
            ChannelsCompanion c = ChannelsCompanion::insert(f.userId() + QStringLiteral("_hot_%1").arg(n), f.userId(),
                                                            970000 + n, name, QStringLiteral("xxx"));
            c.orderIndex = 970000 + n;
            c.isFavorite = n == 0;
            awaited(f.database->insert(c));
        }
        awaited(f.database->execute(QStringLiteral("UPDATE channels SET is_favorite = 1 WHERE name IN (?, ?)"),
                                    {kAdultNames.first(), kMarkupName}));
        f.settings->setHideAdultChannels(hide);
        Browser b(f);
        QVERIFY(b.start());
        const auto &entries = b.state->categories()->entries();
        QCOMPARE(b.state->categories()->indexOf(QStringLiteral("xxx")) >= 0, !hide);
        for (int i = 0; i < int(entries.size()); ++i) {
            QVERIFY(b.choose(i));
            while (b.state->hasMore()) {
                b.state->contentScrolled(1e9, 1e9);
                QVERIFY(b.settled());
            }
            QVERIFY2(qint64(b.rows().size()) == b.state->categories()->at(i)->itemCount,
                     qPrintable(QStringLiteral("%1: %2 counted, %3 listed")
                                    .arg(b.state->categories()->at(i)->name)
                                    .arg(b.state->categories()->at(i)->itemCount)
                                    .arg(b.rows().size())));
        }
        QVERIFY(b.state->categories()->at(0)->itemCount >= 1);
        f.settings->setHideAdultChannels(false);
    }

    void profileWithoutCategoriesOpensOnFavourites()
    {
        BrowserFixture f(300, 3, 50);
        f.active->id = QStringLiteral("empty-profile");
        Browser b(f);
        QVERIFY(b.start());
        QCOMPARE(b.state->categories()->count(), 2);
        QCOMPARE(b.state->selectedCategoryIndex(), 0);
        QCOMPARE(b.state->currentCategoryId(), S::kFavourites);
        QVERIFY(b.rows().isEmpty());
        QCOMPARE(b.state->emptyText(), QStringLiteral("No channels in this category"));
    }
};

QM_TEST_CLASS(TestLiveBrowserLogic)
#include "tst_live_browser_logic.moc"
