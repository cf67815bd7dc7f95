// Bulk download details, on-demand loads and the download state of a provider-API profile.
#include "multi_test.h"

#include "sync_fixture.h"

#include <future>

using fake::FaultKind;

namespace {

// The guide starts one hour ahead, so its programmes are still to come when a test reads them
// back. The tests work out their expected counts from these sizes: 30 live channels unless told
// otherwise, and 3 programmes for each channel that has a guide id.
fake::ProviderOptions provider(int live = 30)
{
    fake::ProviderOptions options;
    options.liveCount = live;
    options.vodCount = 20;
    options.seriesCount = 6;
    options.categoriesPerSection = 3;
    options.programmesPerChannel = 3;
    options.guideStart = QDateTime::currentDateTime().addSecs(3600);
    return options;
}

// Writes a category row directly, as if the category were known but its items not yet fetched:
// is_loaded is 0. The table name goes in through arg() because SQL cannot bind a table name, while
// the values are bound. Category "2" gets the id "p1_x_2", so a second call with the same table
// and category would clash if id is the key.
void insertCategory(SyncFixture &f, const QString &table, const QString &categoryId)
{
    awaited(f.database->execute(
        QStringLiteral("INSERT INTO %1 (id, user_id, category_id, name, is_loaded) VALUES (?, 'p1', ?, ?, 0)").arg(table),
        {QStringLiteral("p1_x_") + categoryId, categoryId, QStringLiteral("Category ") + categoryId}));
}

} // namespace

// One fixture serves all the tests, and there is no init(): a test must call f.start() with its
// own provider options and add a profile before it uses f.sync, f.downloads or f.database.
// Expected values are taken from the fake provider's own data wherever the spread over categories
// or guide ids matters.
class TestXtreamLoads : public QObject {
    Q_OBJECT

    SyncFixture f;

private slots:
    // Qt Test calls this after each test, also when a QVERIFY has returned early, so the next
    // f.start() begins from a stopped fixture.
    void cleanup() { f.stop(); }

    void orderIndexIsThePositionInTheWholeList()
    {
        fake::ProviderOptions options = provider(12001);
        // The guide plays no part in this test, and 12001 channels with programmes would only make
        // it slower.
        options.programmesPerChannel = 0;
        f.start(options);
        f.addXtreamProfile();
        QVERIFY(awaited(f.sync->syncLiveTv()));
        QCOMPARE(f.rows(QStringLiteral("channels")), 12001);
        // Together these four checks pin the numbering: it starts at 0, ends at 12000, repeats
        // nothing, and stream 1 sits at 0 as stream 12001 sits at 12000. An index that began again
        // with each chunk would repeat values and lower the maximum.
        QCOMPARE(f.count(QStringLiteral("SELECT MIN(order_index) FROM channels")), 0);
        QCOMPARE(f.count(QStringLiteral("SELECT MAX(order_index) FROM channels")), 12000);
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(DISTINCT order_index) FROM channels")), 12001);
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM channels WHERE order_index != stream_id - 1")), 0);
        // The content download went through three chunks and ended downloaded.
        QCOMPARE(f.downloads->state().liveMessage, QStringLiteral("Downloaded 12001 channels"));
    }

    void anOutOfRangeLastModifiedStillStoresEverySeries()
    {
        f.start(provider());
        f.addXtreamProfile();
        fake::Fault fault;
        fault.path = QStringLiteral("/player_api.php");
        fault.action = QStringLiteral("get_series");
        fault.kind = FaultKind::Body;
        fault.contentType = "application/json";
        // The first stamp is larger than a 64-bit integer can hold (about 9.22e18). The second
        // fits, but as seconds it lies far beyond usable dates and would overflow once turned into
        // milliseconds. The third is negative. The fourth, 1650000000, is an ordinary moment in
        // April 2022.
        fault.body = R"json([{"series_id":1,"name":"A","category_id":"1","last_modified":"99999999999999999999"},
                         {"series_id":2,"name":"B","category_id":"1","last_modified":"9000000000000000000"},
                         {"series_id":3,"name":"C","category_id":"1","last_modified":"-5"},
                         {"series_id":4,"name":"D (2015)","category_id":"2","last_modified":"1650000000"}])json";
        f.provider->addFault(fault);
        QVERIFY(awaited(f.sync->syncSeries()));
        QCOMPARE(f.rows(QStringLiteral("series")), 4);
        // A stamp that cannot be used leaves added_at null instead of dropping the row or failing
        // the list, so of the four rows one holds a date. The row of series 4 also shows the
        // "(2015)" of its name taken over as the release date.
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM series WHERE added_at IS NULL")), 3);
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM series WHERE id = 'p1_series_4' AND release_date = '2015'")), 1);
        QCOMPARE(f.sync->state().message, QStringLiteral("TV Series refreshed!"));
    }

    void anEmptyListEmptiesTheSection()
    {
        f.start(provider());
        f.addXtreamProfile();
        // The full sync fills the movies table first; without it, finding no rows at the end would
        // prove nothing.
        QVERIFY(awaited(f.sync->fullSync()));
        fake::Fault empty;
        empty.path = QStringLiteral("/player_api.php");
        empty.action = QStringLiteral("get_vod_streams");
        empty.kind = FaultKind::Body;
        empty.body = "[]";
        empty.contentType = "application/json";
        f.provider->addFault(empty);
        QVERIFY(awaited(f.sync->syncMovies()));
        // An empty list is a valid answer, not a failure: the movie rows go and the download ends
        // at 1.0. The fault names only the list action, so the three categories are still served
        // and stored.
        QCOMPARE(f.rows(QStringLiteral("vods")), 0);
        QCOMPARE(f.rows(QStringLiteral("vod_categories")), 3);
        QCOMPARE(f.downloads->state().vodMessage, QStringLiteral("No movies available"));
        QCOMPARE(f.downloads->state().vodProgress, 1.0);
    }

    void aPlainDownloadDeletesNothing()
    {
        f.start(provider());
        f.addXtreamProfile();
        // Stream 5 is also in the provider's list of 30, stream 999 is not. The download therefore
        // rewrites the first row and leaves the second alone, which gives 30 + 1 = 31 channels
        // below.
        awaited(f.database->execute(
            QStringLiteral("INSERT INTO channels (id, user_id, stream_id, name, category_id, is_favorite) "
                           "VALUES ('p1_ch_5', 'p1', 5, 'Old', '1', 1), ('p1_ch_999', 'p1', 999, 'Gone', '1', 0)")));
        QStringList steps;
        // Each state change is recorded as status, progress with two decimals and message, so the
        // comparison below checks the order and the number of changes as well as their content.
        QObject::connect(f.downloads.get(), &ContentDownloadNotifier::stateChanged, f.downloads.get(), [&] {
            const ContentDownloadState &s = f.downloads->state();
            steps << QStringLiteral("%1 %2 %3").arg(contentDownloadStatusText(s.liveStatus)).arg(s.liveProgress, 0, 'f', 2).arg(s.liveMessage);
        });
        QVERIFY(awaited(f.downloads->downloadLiveContent()));
        QCOMPARE(f.rows(QStringLiteral("channels")), 31);
        // The favourite mark of an existing row survives the rewrite.
        QCOMPARE(f.count(QStringLiteral("SELECT is_favorite FROM channels WHERE id = 'p1_ch_5'")), 1);
        QCOMPARE(steps, (QStringList{QStringLiteral("ContentDownloadStatus.downloading 0.00 Validating access..."),
                                     QStringLiteral("ContentDownloadStatus.downloading 0.00 Fetching all channels..."),
                                     QStringLiteral("ContentDownloadStatus.downloading 0.10 Downloading channels list..."),
                                     QStringLiteral("ContentDownloadStatus.downloading 0.80 Preparing channels list..."),
                                     QStringLiteral("ContentDownloadStatus.downloading 0.80 Saving channels..."),
                                     QStringLiteral("ContentDownloadStatus.downloaded 1.00 Downloaded 30 channels")}));
        // A playlist or no profile: nothing happens.
        f.active.reset();
        // Without an active profile the call answers false and the status stays NotDownloaded; it
        // does not turn into an error.
        QVERIFY(!awaited(f.downloads->downloadVodContent()));
        QCOMPARE(f.downloads->state().vodStatus, ContentDownloadStatus::NotDownloaded);
    }

    void initializeForUserReadsTheDatabase()
    {
        f.start(provider());
        f.addXtreamProfile();
        awaited(f.downloads->initializeForUser());
        QCOMPARE(f.downloads->state().liveStatus, ContentDownloadStatus::NotDownloaded);
        QVERIFY(awaited(f.downloads->downloadLiveContent()));
        // New notifiers start with an empty state, so the Downloaded status found next can come
        // only from the stored rows and not from what the download left in memory.
        f.makeNotifiers();
        awaited(f.downloads->initializeForUser());
        const ContentDownloadState &state = f.downloads->state();
        QCOMPARE(state.liveStatus, ContentDownloadStatus::Downloaded);
        QCOMPARE(state.vodStatus, ContentDownloadStatus::NotDownloaded);
        QCOMPARE(state.seriesStatus, ContentDownloadStatus::NotDownloaded);
        // Only the status is rebuilt from the database. Progress and message belong to a running
        // download and keep their defaults.
        QCOMPARE(state.liveProgress, 0.0);
        QCOMPARE(state.liveMessage, QString());

        // Nothing is synchronised for this playlist profile here, yet its movies and series are
        // reported as Downloaded: there is no separate bulk download to offer for a playlist.
        f.addM3uProfile(QStringLiteral("p2"), QStringLiteral("http://h.example/p.m3u"), std::nullopt, std::nullopt);
        awaited(f.downloads->initializeForUser());
        QCOMPARE(f.downloads->state().vodStatus, ContentDownloadStatus::Downloaded);
        QCOMPARE(f.downloads->state().seriesStatus, ContentDownloadStatus::Downloaded);
    }

    // The database closes (shutdown, profile teardown) while the first count's answer waits for
    // the event loop: the start-up counts stop there and touch nothing freed.
    void initializeForUserOutlivedByNoDatabase()
    {
        f.start(provider());
        f.addXtreamProfile();
        // With channels stored, a start-up count that ran to its end would set Downloaded. That
        // makes the NotDownloaded at the end of the test proof that the counts stopped.
        QVERIFY(awaited(f.downloads->downloadLiveContent()));
        f.makeNotifiers();
        // The reading thread is held, so the first count is surely in flight when it is asked
        // for (a count answered before it is awaited would go on at once).
        std::promise<void> hold;
        // A shared_future can be copied, so the job holds its own handle on the promise's state.
        std::shared_future<void> held = hold.get_future().share();
        f.database->readConnection().submit([held](db::Session &) { held.wait(); return 0; }, db::JobMode::Plain);
        // A QCoro task starts running when it is called, so the first count has been asked for by
        // the time this line returns, although nothing awaits the task yet.
        QCoro::Task<void> init = f.downloads->initializeForUser();
        hold.set_value();
        // Reads run in the order issued: once this one has ended, the count has been answered on
        // the database thread too, and its answer waits in the event queue.
        f.database->readConnection().submit([](db::Session &) { return 0; }, db::JobMode::Plain).waitForFinished();
        f.sync.reset();
        // The database goes while the answer to the first count is still in the event queue.
        // Awaiting the task below runs the event loop, which delivers that answer to a coroutine
        // whose database is gone.
        f.database.reset();
        awaited(std::move(init));
        QCOMPARE(f.downloads->state().liveStatus, ContentDownloadStatus::NotDownloaded);
    }

    void categoryLoadsAreOneWrite()
    {
        f.start(provider());
        f.addXtreamProfile();
        insertCategory(f, QStringLiteral("live_categories"), QStringLiteral("2"));
        insertCategory(f, QStringLiteral("vod_categories"), QStringLiteral("1"));
        insertCategory(f, QStringLiteral("series_categories"), QStringLiteral("3"));
        // A channel of the category written earlier by the bulk download, a favourite.
        const fake::ProviderData &data = f.provider->data();
        // Takes the lowest stream id that the provider puts in category 2. The loop has no upper
        // bound, so the provider must have such a channel.
        int channelOfTwo = 1;
        while (data.categoryIdOf(QStringLiteral("live"), channelOfTwo) != QStringLiteral("2"))
            ++channelOfTwo;
        awaited(f.database->execute(
            QStringLiteral("INSERT INTO channels (id, user_id, stream_id, name, category_id, stream_url, is_favorite) "
                           "VALUES (?, 'p1', ?, 'x', '2', 'http://bulk/live/u/p/1.ts', 1)"),
            {QStringLiteral("p1_ch_%1").arg(channelOfTwo), channelOfTwo}));

        QList<db::TableSet> notices;
        // A transaction that wrote the rows and another that marked the category would give two
        // notices. One notice naming both tables shows that they were written together.
        QObject::connect(f.database.get(), &AppDatabase::tablesChanged, f.database.get(),
                         [&](db::TableSet t) { notices << t; });
        awaited(f.sync->loadCategoryChannels(QStringLiteral("2")));
        // (The notice is queued to this thread; the answer may come first.)
        QTRY_COMPARE(notices.size(), 1);
        QVERIFY(notices[0].contains(db::TableId::Channels));
        QVERIFY(notices[0].contains(db::TableId::LiveCategories));

        qint64 expected = 0;
        for (int id = 1; id <= 30; ++id)
            expected += data.categoryIdOf(QStringLiteral("live"), id) == QStringLiteral("2") ? 1 : 0;
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM channels WHERE category_id = '2'")), expected);
        QCOMPARE(f.count(QStringLiteral("SELECT item_count FROM live_categories WHERE category_id = '2'")), expected);
        QCOMPARE(f.count(QStringLiteral("SELECT is_loaded FROM live_categories WHERE category_id = '2'")), 1);
        // An on-demand load numbers the channels within their category, unlike the bulk download,
        // which uses the position in the whole list: 10 channels would run from 0 to 9.
        QCOMPARE(f.count(QStringLiteral("SELECT MAX(order_index) FROM channels")), expected - 1);
        const std::optional<Channel> channel = awaited(f.database->getChannelByStreamId(QStringLiteral("p1"), channelOfTwo));
        QVERIFY(channel->isFavorite);
        // The load replaces the bulk address of the existing row with the on-demand form, while
        // the favourite mark stays. The stored form carries no credentials; withCredentials() adds
        // them and must give what the client builds directly.
        QCOMPARE(channel->streamUrl,
                 std::optional<QString>(XtreamCodesClient::storedLazyLiveStreamUrl(f.base(), channelOfTwo)));
        QCOMPARE(XtreamCodesClient::withCredentials(*channel->streamUrl, f.provider->username(), f.provider->password()),
                 XtreamCodesClient::buildLazyLiveStreamUrl(f.base(), f.provider->username(), f.provider->password(),
                                                           channelOfTwo));

        // Dropping the notice of the channel load lets the next check count the movie load's
        // notice alone.
        notices.clear();
        awaited(f.sync->loadCategoryVods(QStringLiteral("1")));
        QTRY_COMPARE(notices.size(), 1);
        QVERIFY(f.count(QStringLiteral("SELECT COUNT(*) FROM vods WHERE category_id = '1'")) > 0);
        // The strict year rule: "(1985)" at the end becomes the release date.
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM vods WHERE name LIKE '%(%)'")), 0);
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM vods WHERE release_date IS NULL")), 0);

        awaited(f.sync->loadCategorySeries(QStringLiteral("3")));
        QCOMPARE(f.count(QStringLiteral("SELECT is_loaded FROM series_categories WHERE category_id = '3'")), 1);
        QCOMPARE(f.count(QStringLiteral("SELECT item_count FROM series_categories WHERE category_id = '3'")),
                 f.count(QStringLiteral("SELECT COUNT(*) FROM series WHERE category_id = '3'")));

        // A failing request reaches the caller; the category stays unloaded.
        insertCategory(f, QStringLiteral("live_categories"), QStringLiteral("3"));
        f.addFault(QStringLiteral("/player_api.php"), QStringLiteral("get_live_streams"), FaultKind::Status, 500);
        // awaitResult() hands the failure back as a value, so the test can look at it and then go
        // on to check that is_loaded is still 0.
        QVERIFY(!fake::awaitResult(f.sync->loadCategoryChannels(QStringLiteral("3"))).ok());
        QCOMPARE(f.count(QStringLiteral("SELECT is_loaded FROM live_categories WHERE category_id = '3'")), 0);
    }

    void channelGuideOnDemand()
    {
        f.start(provider());
        f.addXtreamProfile();
        // Some channels have no guide id, so the first one that has an id is looked up.
        int id = 1;
        while (f.provider->data().epgChannelId(id).isEmpty())
            ++id;
        const QString guideId = f.provider->data().epgChannelId(id);
        awaited(f.sync->loadChannelEpg(id, guideId));
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM epg_programs WHERE channel_epg_id = ?"), {guideId}), 3);
        const qsizetype requests = f.provider->requests(QStringLiteral("/player_api.php")).size();
        // Rows exist now: nothing is fetched again.
        awaited(f.sync->loadChannelEpg(id, guideId));
        QCOMPARE(f.provider->requests(QStringLiteral("/player_api.php")).size(), requests);
        // A failure is swallowed.
        f.addFault(QStringLiteral("/player_api.php"), QString(), FaultKind::Status, 500);
        // No rows exist for this guide id, so the load really does ask the provider and meets the
        // 500. With the earlier channel the stored rows would have kept the request from being
        // made.
        QVERIFY(fake::awaitResult(f.sync->loadChannelEpg(2000, QStringLiteral("none"))).ok());
    }
};

QM_TEST_CLASS(TestXtreamLoads)
#include "tst_xtream_loads.moc"
