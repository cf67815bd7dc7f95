// The series detail page's state over a real catalogue file, the router and the fake provider's
// series information on loopback: seasons, the provider's episodes replacing the stored ones
// (stored as rows that keep their progress), the search, play, failures, the progress saved by
// the player, and the page's remote-control model (moves, throttle, chips, media keys, scroll
// targets).
#include "detail_fixture.h"
#include "key_burst.h"
#include "multi_test.h"
#include "presentation/providers/playback/stream_url_resolver.h"

#include "catalogue_support.h"
#include "presentation/screens/player/vod_watch_progress.h"

#include <QtTest>

using namespace detailtest;
using Zone = SeriesDetailScreenState::FocusZone;

namespace {

QStringList ids(const QList<SeriesEpisodeEntry> &entries)
{
    QStringList out;
    for (const SeriesEpisodeEntry &e : entries)
        out << e.id;
    return out;
}

QStringList names(const QList<SeriesEpisodeEntry> &entries)
{
    QStringList out;
    for (const SeriesEpisodeEntry &e : entries)
        out << e.name;
    return out;
}

fake::Fault bodyFault(const QByteArray &body)
{
    fake::Fault fault;
    fault.action = QStringLiteral("get_series_info");
    fault.kind = fake::FaultKind::Body;
    fault.contentType = "application/json";
    fault.body = body;
    return fault;
}

// A playlist series: seasons 0, 1 and 2 with names for the search.
void addPlaylistSeries(DetailFixture &f)
{
    f.addSeries(QStringLiteral("s1"), 40, QStringLiteral("Show"));
    f.addEpisode(40, 1, 1, 1, QStringLiteral("Pilot"));
    f.addEpisode(40, 2, 1, 2, QStringLiteral("The pilot returns"));
    f.addEpisode(40, 3, 1, 3, QStringLiteral("Finale"));
    f.addEpisode(40, 4, 2, 1, QStringLiteral("Pilot again"));
    f.addEpisode(40, 5, 2, 2, QStringLiteral("Second"));
    f.addEpisode(40, 6, 0, 1, QStringLiteral("Special"));
}

} // namespace

class TestSeriesDetailLogic : public QObject {
    Q_OBJECT

private slots:
    // Seasons {0, 1, 2}: "Others" first and selected; no episodes: the season stays 1; the
    // search "PILOT" within the selected season; clearing lists the whole season again.
    void seasonsAndSearch()
    {
        DetailFixture f(false);
        addPlaylistSeries(f);
        f.addSeries(QStringLiteral("empty"), 41, QStringLiteral("Empty"));
        SeriesDetailScreenState page(f.seriesDependencies());
        page.setItemId(QStringLiteral("s1"));
        loadedPage(page);
        QCOMPARE(page.seasons(), (QList<qint64>{0, 1, 2}));
        QCOMPARE(page.selectedSeason(), 0);
        QCOMPARE(page.seasonChips().first().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Others"));
        QCOMPARE(page.seasonChips().at(1).toMap().value(QStringLiteral("count")).toInt(), 3);
        QCOMPARE(names(page.filteredEpisodes()), QStringList{QStringLiteral("Special")});
        page.tapSeason(1);
        QCOMPARE(page.selectedSeason(), 1);
        page.setSearchQuery(QStringLiteral("PILOT"));
        QCOMPARE(names(page.filteredEpisodes()), (QStringList{QStringLiteral("Pilot"), QStringLiteral("The pilot returns")}));
        QCOMPARE(page.seasonChips().at(1).toMap().value(QStringLiteral("count")).toInt(), 3); // not the search's
        page.setSearchQuery(QStringLiteral("zzz"));
        QVERIFY(page.filteredEpisodes().isEmpty());
        QCOMPARE(page.emptyText(), QStringLiteral("No episodes match \"zzz\""));
        page.clearSearch();
        QCOMPARE(page.filteredEpisodes().size(), 3);
        // Chips of the information block: "2 Seasons" (season 0 is not counted), "6 Episodes".
        QStringList chips;
        for (const QVariant &chip : page.chips())
            chips << chip.toMap().value(QStringLiteral("text")).toString();
        QCOMPARE(chips, (QStringList{QStringLiteral("2 Seasons"), QStringLiteral("6 Episodes")}));

        SeriesDetailScreenState empty(f.seriesDependencies());
        empty.setItemId(QStringLiteral("empty"));
        loadedPage(empty);
        QVERIFY(empty.seasons().isEmpty());
        QCOMPARE(empty.selectedSeason(), 1);
        QCOMPARE(empty.emptyText(), QStringLiteral("No episodes available"));
        QVERIFY(empty.chips().isEmpty());
    }

    // The provider's episodes replace the stored ones: ids "<user>_ep_<id>", a missing title
    // reads "Episode 4", the season is the key the episode is listed under, sorted by season
    // then episode (equal numbers in the provider's order); they are stored as rows.
    void providerEpisodesReplaceTheStoredOnes()
    {
        DetailFixture f(true);
        f.addSeries(QStringLiteral("s1"), 3, QStringLiteral("Show"));
        f.addEpisode(3, 999, 1, 1, QStringLiteral("Stored one"));
        f.provider->addFault(bodyFault(R"({"seasons":[],"info":{"name":"Show"},"episodes":{
            "2":[{"id":"77","episode_num":"4","season":3,"container_extension":"mkv"},
                 {"id":"78","episode_num":"1","title":"Two one","info":[]}],
            "1":[{"id":"12","episode_num":2,"title":"One two","info":{"rating":"7.25","duration_secs":"2700"}},
                 {"id":"13","episode_num":2,"title":"One two bis"},
                 {"id":"11","episode_num":1,"title":"One one"}]}})"));
        SeriesDetailScreenState page(f.seriesDependencies());
        page.setItemId(QStringLiteral("s1"));
        loadedPage(page);
        QCOMPARE(ids(page.allEpisodes()),
                 (QStringList{"p1_ep_11", "p1_ep_12", "p1_ep_13", "p1_ep_78", "p1_ep_77"}));
        QCOMPARE(page.allEpisodes().last().name, QStringLiteral("Episode 4"));
        QCOMPARE(page.allEpisodes().last().seasonNumber, 2);
        QCOMPARE(page.seasons(), (QList<qint64>{1, 2}));
        QCOMPARE(page.selectedSeason(), 1);
        QCOMPARE(page.episodeModel()->data(page.episodeModel()->index(1), SeriesEpisodeListModel::RatingTextRole)
                     .toString(),
                 QStringLiteral("7.3"));
        QCOMPARE(page.episodeModel()->data(page.episodeModel()->index(1), SeriesEpisodeListModel::DurationTextRole)
                     .toString(),
                 QStringLiteral("45m"));
        const QList<Episode> stored = awaited(f.database->getEpisodesForSeries(kUser, 3));
        QCOMPARE(stored.size(), 6); // five of the provider and the one stored before
        QVERIFY(!page.loadingExtended());
    }

    // The fake provider's own reply (numbers as strings, "[]" for an empty info object): every
    // season and episode; and a reply whose "episodes" is a list is a failure.
    void theProvidersQuirks()
    {
        fake::ProviderOptions options;
        options.seriesWithEpisodeList = {5};
        DetailFixture f(true, options);
        f.addSeries(QStringLiteral("s3"), 3, QStringLiteral("Three"));
        f.addSeries(QStringLiteral("s5"), 5, QStringLiteral("Five"));
        SeriesDetailScreenState page(f.seriesDependencies());
        page.setItemId(QStringLiteral("s3"));
        loadedPage(page);
        const auto &data = f.provider->data();
        QCOMPARE(page.seasons().size(), data.seasonCount(3));
        QCOMPARE(page.filteredEpisodes().size(), data.episodeCount(3, 1));
        QCOMPARE(page.filteredEpisodes().first().id, QStringLiteral("p1_ep_3101"));
        QVERIFY(page.backdropUrl().endsWith(u"b3.jpg"));
        QCOMPARE(page.plot(), QStringLiteral("The plot of series 3."));
        QVERIFY(!page.seasonChips().first().toMap().value(QStringLiteral("cover")).toString().isEmpty());

        SeriesDetailScreenState list(f.seriesDependencies());
        list.setItemId(QStringLiteral("s5"));
        loadedPage(list);
        QVERIFY(!list.seriesInfo());
        QCOMPARE(list.emptyText(), QStringLiteral("Could not load the episodes."));
    }

    // The provider's episodes replace the stored ones under the highlight: the chip and card
    // indices come back within the new lists, and a chip move from there stays inside them.
    // A refused write of the rows still lists the provider's episodes (progress read so far).
    void replacedEpisodesUnderTheHighlight()
    {
        DetailFixture f(true);
        f.addSeries(QStringLiteral("s1"), 3, QStringLiteral("Show"));
        for (int season = 1; season <= 3; ++season)
            for (int e = 1; e <= 3; ++e)
                f.addEpisode(3, season * 10 + e, season, e, QStringLiteral("Stored %1x%2").arg(season).arg(e));
        fake::Fault reply = bodyFault(R"({"episodes":{"1":[{"id":"11","episode_num":1,"title":"Only"}]}})");
        reply.delayMs = 400;
        f.provider->addFault(reply);
        SeriesDetailScreenState page(f.seriesDependencies());
        page.setItemId(QStringLiteral("s1"));
        page.start();
        QTRY_VERIFY(page.loadingExtended());
        auto press = [&](int key) {
            f.nowMs += 100;
            page.handleKey(key, false, false);
        };
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        press(Qt::Key_Right);
        press(Qt::Key_Right);
        QCOMPARE(page.focusedSeasonIndex(), 2);
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        QCOMPARE(page.focusedEpisodeIndex(), 2);
        awaited(page.loaded());
        QCOMPARE(page.seasons(), QList<qint64>{1});
        QCOMPARE(page.focusedSeasonIndex(), 0);
        QCOMPARE(page.focusedEpisodeIndex(), 0);
        press(Qt::Key_Up); // to the chips
        press(Qt::Key_Left);
        press(Qt::Key_Right);
        QCOMPARE(page.selectedSeason(), 1);
        page.select();
        QCOMPARE(page.filteredEpisodes().size(), 1);

        // The episodes table refuses writes: the provider's episodes are listed all the same.
        f.provider->clearFaults();
        f.sql(QStringLiteral("CREATE TRIGGER no_episodes BEFORE INSERT ON episodes BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        f.sql(QStringLiteral("CREATE TRIGGER no_episode_updates BEFORE UPDATE ON episodes BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        f.addSeries(QStringLiteral("s2"), 4, QStringLiteral("Four"));
        SeriesDetailScreenState refused(f.seriesDependencies());
        refused.setItemId(QStringLiteral("s2"));
        loadedPage(refused);
        QCOMPARE(refused.allEpisodes().size(), qsizetype(f.provider->data().episodeCount(4, 1) + f.provider->data().episodeCount(4, 2)));
        QVERIFY(awaited(f.database->getEpisodesForSeries(kUser, 4)).isEmpty());
    }

    // A failed request keeps the stored episodes and ends the placeholders; with none stored
    // the list says the load failed; leaving during the request drops the reply.
    void providerFailures()
    {
        DetailFixture f(true);
        f.addSeries(QStringLiteral("s1"), 3, QStringLiteral("Show"));
        f.addSeries(QStringLiteral("s2"), 4, QStringLiteral("Bare"));
        f.addEpisode(3, 999, 1, 1, QStringLiteral("Stored one"));
        for (const fake::FaultKind kind : {fake::FaultKind::Status, fake::FaultKind::MalformedJson,
                                           fake::FaultKind::Reset, fake::FaultKind::Silence}) {
            f.provider->clearFaults();
            testsupport::addFault(*f.provider, QStringLiteral("/player_api.php"), QStringLiteral("get_series_info"),
                                  kind, 500);
            SeriesDetailScreenState page(f.seriesDependencies());
            page.setItemId(QStringLiteral("s1"));
            loadedPage(page);
            QVERIFY(!page.loadingExtended());
            QCOMPARE(ids(page.allEpisodes()), QStringList{QStringLiteral("p1_ep_999")});
            QCOMPARE(page.emptyText(), QStringLiteral("No episodes available"));
            SeriesDetailScreenState bare(f.seriesDependencies());
            bare.setItemId(QStringLiteral("s2"));
            loadedPage(bare);
            QCOMPARE(bare.emptyText(), QStringLiteral("Could not load the episodes."));
        }
        // Opening the page again retries.
        f.provider->clearFaults();
        SeriesDetailScreenState again(f.seriesDependencies());
        again.setItemId(QStringLiteral("s2"));
        loadedPage(again);
        QVERIFY(!again.allEpisodes().isEmpty());

        // Leaving while the request waits: nothing changes afterwards, nothing is stored.
        fake::Fault slow;
        slow.action = QStringLiteral("get_series_info");
        slow.delayMs = 400;
        f.provider->addFault(slow);
        const qsizetype before = awaited(f.database->getEpisodesForSeries(kUser, 3)).size();
        {
            auto page = std::make_unique<SeriesDetailScreenState>(f.seriesDependencies());
            page->setItemId(QStringLiteral("s1"));
            page->start();
            QTRY_VERIFY(page->loadingExtended());
            page->dispose();
            testsupport::pump(700);
            QVERIFY(page->loadingExtended());
            QCOMPARE(ids(page->allEpisodes()), QStringList{QStringLiteral("p1_ep_999")});
        }
        testsupport::pump(100);
        QCOMPARE(awaited(f.database->getEpisodesForSeries(kUser, 3)).size(), before);
    }

    // Play: the title "<series> - <episode>", the route values, the gate asked with the series
    // name; the stored address or the provider's episode address; no address: the notice.
    void playOpensThePlayer()
    {
        DetailFixture f(true);
        f.addSeries(QStringLiteral("s1"), 3, QStringLiteral("Show"));
        SeriesDetailScreenState page(f.seriesDependencies());
        page.setItemId(QStringLiteral("s1"));
        loadedPage(page);
        const SeriesEpisodeEntry first = page.filteredEpisodes().first();
        page.playEpisodeAt(0);
        QTRY_COMPARE(f.location(), QStringLiteral("/player/vod"));
        QCOMPARE(f.gateAsked, QStringList{QStringLiteral("Show")});
        const QVariantMap values = f.topArguments();
        QCOMPARE(values.value(QStringLiteral("title")).toString(), QStringLiteral("Show - ") + first.name);
        QCOMPARE(values.value(QStringLiteral("contentId")).toString(), first.id);
        QCOMPARE(values.value(QStringLiteral("seriesId")).toString(), QStringLiteral("s1"));
        QCOMPARE(values.value(QStringLiteral("vodType")).toString(), QStringLiteral("episodes"));
        QCOMPARE(values.value(QStringLiteral("episodeIndex")).toInt(), 0);
        QVERIFY(values.value(QStringLiteral("episodes")).isNull());
        QCOMPARE(values.value(QStringLiteral("posterUrl")).toString(), QStringLiteral("http://127.0.0.1:9/cover.jpg"));
        // The route carries the address without credentials; the resolver completes it to the
        // provider's episode address when the player opens it.
        const QString base = XtreamCodesClient::normalizeUrl(f.provider->baseUrl().toString());
        const QString routed = values.value(QStringLiteral("url")).toString();
        const QString extension = first.containerExtension.value_or(QStringLiteral("mp4"));
        QCOMPARE(routed, base + QStringLiteral("/series/{user}/{password}/%1.%2").arg(first.episodeId).arg(extension));
        QVERIFY(!routed.contains(u'/' + f.provider->username() + u'/' + f.provider->password() + u'/'));
        const StreamUrlResolver resolver;
        QCOMPARE(awaited(resolver.resolve(routed, f.active)),
                 base + QStringLiteral("/series/%1/%2/%3.%4")
                            .arg(f.provider->username(), f.provider->password())
                            .arg(first.episodeId)
                            .arg(extension));
        QCOMPARE(awaited(resolver.resolve(routed, f.active)),
                 awaited(resolver.episodeUrl(*f.active, first.episodeId, first.containerExtension)));
        // One play at a time.
        page.playEpisodeAt(1);
        testsupport::pump(30);
        QCOMPARE(f.gateAsked.size(), 1);
        f.router->pop();
        QTRY_VERIFY(!page.playing());
        // A refused gate opens nothing.
        f.gateAnswer = false;
        page.playFirstEpisode();
        QTRY_COMPARE(f.gateAsked.size(), 2);
        testsupport::pump(30);
        QCOMPARE(f.location(), QStringLiteral("/home"));

        // Playlist: the stored address unchanged; none: the notice and nothing opened.
        DetailFixture p(false);
        p.addSeries(QStringLiteral("s1"), 40, QStringLiteral("Show"));
        p.addEpisode(40, 1, 1, 1, QStringLiteral("Has one"), QStringLiteral("http://s/e1.mkv"));
        p.addEpisode(40, 2, 1, 2, QStringLiteral("Has none"), std::nullopt);
        SeriesDetailScreenState list(p.seriesDependencies());
        list.setItemId(QStringLiteral("s1"));
        loadedPage(list);
        list.playEpisodeAt(1);
        QTRY_VERIFY(list.snackBar()->isVisible());
        QCOMPARE(list.snackBar()->text(), QStringLiteral("This title has no stream address"));
        QTRY_VERIFY(!list.playing());
        QCOMPARE(p.location(), QStringLiteral("/home"));
        list.playEpisodeAt(0);
        QTRY_COMPARE(p.location(), QStringLiteral("/player/vod"));
        QCOMPARE(p.topArguments().value(QStringLiteral("url")).toString(), QStringLiteral("http://s/e1.mkv"));
    }

    // A progress written under a provider episode's id by the player's statement shows as its
    // strip and "Resume" when the player is popped and on the next opening, and the page's next
    // upsert keeps it.
    void providerEpisodesKeepTheirProgress()
    {
        DetailFixture f(true);
        f.addSeries(QStringLiteral("s1"), 3, QStringLiteral("Show"));
        SeriesDetailScreenState page(f.seriesDependencies());
        page.setItemId(QStringLiteral("s1"));
        loadedPage(page);
        const QString id = page.filteredEpisodes().at(1).id;
        page.playEpisodeAt(1);
        QTRY_COMPARE(f.location(), QStringLiteral("/player/vod"));
        QCOMPARE(awaited(VodWatchProgress::write(*f.database, VodPlayerType::Episodes, id, 0.5,
                                                 QDateTime::currentDateTime())),
                 qint64(1));
        f.router->pop();
        auto *model = page.episodeModel();
        QTRY_COMPARE(model->data(model->index(1), SeriesEpisodeListModel::ProgressRole).toDouble(), 0.5);
        QVERIFY(model->data(model->index(1), SeriesEpisodeListModel::ResumingRole).toBool());

        SeriesDetailScreenState again(f.seriesDependencies());
        again.setItemId(QStringLiteral("s1"));
        loadedPage(again);
        QCOMPARE(again.filteredEpisodes().at(1).watchProgress, 0.5);
        const auto stored = awaited(f.database->select(
            QStringLiteral("SELECT watch_progress, last_watched_at FROM episodes WHERE id = ?"), {id}));
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().value(u"watch_progress").toReal(), 0.5);
        QVERIFY(!stored.first().value(u"last_watched_at").isNull());
    }

    // Provider episodes without a numeric "id" are listed but have no row and no address of
    // their own: they never share one stored row (and its progress and stream) between them.
    void providerEpisodesWithoutAnId()
    {
        DetailFixture f(true);
        f.addSeries(QStringLiteral("s1"), 3, QStringLiteral("Show"));
        f.provider->addFault(bodyFault(R"({"episodes":{"1":[
            {"episode_num":1,"title":"No id one"},
            {"id":"x","episode_num":2,"title":"No id two"},
            {"id":"12","episode_num":3,"title":"With id"}]}})"));
        SeriesDetailScreenState page(f.seriesDependencies());
        page.setItemId(QStringLiteral("s1"));
        loadedPage(page);
        QCOMPARE(names(page.filteredEpisodes()),
                 (QStringList{QStringLiteral("No id one"), QStringLiteral("No id two"), QStringLiteral("With id")}));
        const QList<Episode> stored = awaited(f.database->getEpisodesForSeries(kUser, 3));
        QStringList storedIds;
        for (const Episode &e : stored)
            storedIds << e.id;
        QCOMPARE(storedIds, QStringList{QStringLiteral("p1_ep_12")});
        // Nothing to play for either: the notice, and no player.
        for (const int index : {0, 1}) {
            page.playEpisodeAt(index);
            QTRY_VERIFY(page.snackBar()->isVisible());
            QCOMPARE(page.snackBar()->text(), QStringLiteral("This title has no stream address"));
            QTRY_VERIFY(!page.playing());
            QCOMPARE(f.location(), QStringLiteral("/home"));
            page.snackBar()->hide();
        }
        page.playEpisodeAt(2);
        QTRY_COMPARE(f.location(), QStringLiteral("/player/vod"));
        QCOMPARE(f.topArguments().value(QStringLiteral("contentId")).toString(), QStringLiteral("p1_ep_12"));
    }

    // A row of another profile and a failed read: the not-found view.
    void notFound()
    {
        DetailFixture f(false);
        f.addSeries(QStringLiteral("theirs"), 3, QStringLiteral("Theirs"), kOtherUser);
        for (const QString &id : {QStringLiteral("missing"), QStringLiteral("theirs")}) {
            SeriesDetailScreenState page(f.seriesDependencies());
            page.setItemId(id);
            loadedPage(page);
            QVERIFY(!page.loading());
            QVERIFY(!page.found());
            QVERIFY(page.notFoundDetail().isEmpty());
        }
        f.addSeries(QStringLiteral("s1"), 40, QStringLiteral("Show"));
        f.sql(QStringLiteral("DROP TABLE episodes"));
        SeriesDetailScreenState page(f.seriesDependencies());
        page.setItemId(QStringLiteral("s1"));
        loadedPage(page);
        QVERIFY(!page.loading());
        QVERIFY(!page.found());
        QCOMPARE(page.notFoundDetail(), QStringLiteral("Could not load this series."));
        page.goToSeries();
        QCOMPARE(f.location(), QStringLiteral("/series"));
    }

    // The move table: from each zone, each direction, with and without seasons and episodes.
    void theMoveTable_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("content"); // seasons and episodes present
        QTest::addColumn<bool>("handled");
        QTest::addColumn<int>("to");
        const int up = Qt::Key_Up, down = Qt::Key_Down, left = Qt::Key_Left, right = Qt::Key_Right;
        auto row = [](const char *name, Zone from, int key, bool content, bool handled, Zone to) {
            QTest::newRow(name) << int(from) << key << content << handled << int(to);
        };
        row("header up", Zone::Header, up, true, false, Zone::Header);
        row("header down", Zone::Header, down, true, true, Zone::Actions);
        row("header left", Zone::Header, left, true, false, Zone::Header);
        row("actions up", Zone::Actions, up, true, true, Zone::Header);
        row("actions down", Zone::Actions, down, true, true, Zone::Search);
        row("actions down, empty", Zone::Actions, down, false, true, Zone::Search);
        row("actions right", Zone::Actions, right, true, false, Zone::Actions);
        row("search up", Zone::Search, up, true, true, Zone::Actions);
        row("search down", Zone::Search, down, true, true, Zone::Seasons);
        row("search down, empty", Zone::Search, down, false, true, Zone::Search);
        row("search left", Zone::Search, left, true, false, Zone::Search);
        row("seasons up", Zone::Seasons, up, true, true, Zone::Search);
        row("seasons down", Zone::Seasons, down, true, true, Zone::Episodes);
        row("seasons left on the first", Zone::Seasons, left, true, true, Zone::Seasons);
        row("episodes up from the first", Zone::Episodes, up, true, true, Zone::Seasons);
        row("episodes left", Zone::Episodes, left, true, false, Zone::Episodes);
    }
    void theMoveTable()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(bool, content);
        QFETCH(bool, handled);
        QFETCH(int, to);
        DetailFixture f(false);
        if (content)
            addPlaylistSeries(f);
        else
            f.addSeries(QStringLiteral("s1"), 40, QStringLiteral("Show"));
        SeriesDetailScreenState page(f.seriesDependencies());
        page.setItemId(QStringLiteral("s1"));
        loadedPage(page);
        // Walk to the zone by keys, 100 ms apart.
        const QList<int> path = from == int(Zone::Header)   ? QList<int>{Qt::Key_Up}
                                : from == int(Zone::Search) ? QList<int>{Qt::Key_Down}
                                : from == int(Zone::Seasons) ? QList<int>{Qt::Key_Down, Qt::Key_Down}
                                : from == int(Zone::Episodes) ? QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}
                                                               : QList<int>{};
        for (const int k : path) {
            f.nowMs += 100;
            page.handleKey(k, false, false);
        }
        QCOMPARE(page.focusZoneValue(), from);
        f.nowMs += 100;
        QCOMPARE(page.handleKey(key, false, false), handled);
        QCOMPARE(page.focusZoneValue(), to);
    }

    // The 50 ms throttle; chips select seasons (the first and last chip stop); Down lists the
    // new season's first card; Up from the first card highlights the selected season's chip;
    // a chip tap leaves the zone; Media Play plays the first listed episode from any zone.
    void keysOverSeasonsAndEpisodes()
    {
        DetailFixture f(false);
        addPlaylistSeries(f);
        SeriesDetailScreenState page(f.seriesDependencies());
        page.setItemId(QStringLiteral("s1"));
        loadedPage(page);
        auto press = [&](int key, qint64 after = 100) {
            f.nowMs += after;
            return page.handleKey(key, false, false);
        };
        press(Qt::Key_Down);
        QVERIFY(press(Qt::Key_Down, 30)); // swallowed
        QCOMPARE(page.focusZone(), Zone::Search);
        press(Qt::Key_Down);
        QCOMPARE(page.focusZone(), Zone::Seasons);
        QCOMPARE(page.focusedSeasonIndex(), 0);
        QVERIFY(press(Qt::Key_Left));
        QCOMPARE(page.selectedSeason(), 0);
        press(Qt::Key_Right);
        QCOMPARE(page.selectedSeason(), 1);
        QCOMPARE(page.filteredEpisodes().size(), 3);
        press(Qt::Key_Right);
        QCOMPARE(page.selectedSeason(), 2);
        QVERIFY(press(Qt::Key_Right));
        QCOMPARE(page.focusedSeasonIndex(), 2);
        press(Qt::Key_Down);
        QCOMPARE(page.focusZone(), Zone::Episodes);
        QCOMPARE(page.focusedEpisodeIndex(), 0);
        press(Qt::Key_Down);
        QCOMPARE(page.focusedEpisodeIndex(), 1);
        QVERIFY(press(Qt::Key_Down)); // the last card
        QCOMPARE(page.focusedEpisodeIndex(), 1);
        press(Qt::Key_Up);
        press(Qt::Key_Up);
        QCOMPARE(page.focusZone(), Zone::Seasons);
        QCOMPARE(page.focusedSeasonIndex(), 2);
        // A tap on a chip selects without moving the zone.
        press(Qt::Key_Up);
        press(Qt::Key_Up);
        QCOMPARE(page.focusZone(), Zone::Actions);
        page.tapSeason(1);
        QCOMPARE(page.selectedSeason(), 1);
        QCOMPARE(page.focusZone(), Zone::Actions);
        // Media Play/Pause (and Play) from any zone: the first listed episode.
        page.setSearchQuery(QStringLiteral("return"));
        QVERIFY(page.handleKey(Qt::Key_MediaPlay, false, false));
        QTRY_COMPARE(f.location(), QStringLiteral("/player/vod"));
        QCOMPARE(f.topArguments().value(QStringLiteral("title")).toString(), QStringLiteral("Show - The pilot returns"));
    }

    // The 50 ms throttle counts from the presses: presses 150 ms apart, handled in one burst
    // after a 500 ms block, all move; a Down repeating 20 ms apart moves every 60 ms.
    void throttleCountsFromThePresses_data()
    {
        QTest::addColumn<QList<KeyBurst::Key>>("keys");
        QTest::addColumn<int>("zone");
        QTest::addColumn<int>("episode");
        // From the actions: the search, the seasons, season 1, its first three episodes.
        QList<KeyBurst::Key> presses;
        const QList<int> keys{Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down};
        for (int i = 0; i < keys.size(); ++i)
            presses << KeyBurst::Key{keys[i], i * 150} << KeyBurst::Key{keys[i], i * 150 + 10, true};
        QTest::newRow("six presses 150 ms apart") << presses << int(Zone::Episodes) << 2;
        // Repeats at 20, 40 and 60 ms: the press and the repeat at 60 ms move.
        QTest::newRow("held 70 ms, repeats 20 ms apart") << KeyBurst::held(Qt::Key_Down, 70) << int(Zone::Seasons) << 0;
    }
    void throttleCountsFromThePresses()
    {
        QFETCH(QList<KeyBurst::Key>, keys);
        QFETCH(int, zone);
        QFETCH(int, episode);
        DetailFixture f(false);
        addPlaylistSeries(f);
        SeriesDetailScreenState page(f.seriesDependencies());
        page.setItemId(QStringLiteral("s1"));
        loadedPage(page);
        QCOMPARE(page.focusZone(), Zone::Actions);
        KeyBurst::Receiver view([&](int key, bool released, bool repeat) { return page.handleKey(key, released, repeat); });
        KeyBurst::deliver(&view, keys);
        QCOMPARE(int(page.focusZone()), zone);
        QCOMPARE(page.focusedEpisodeIndex(), episode);
    }

    void scrollTargets_data()
    {
        QTest::addColumn<qreal>("offset");
        QTest::addColumn<qreal>("start");
        QTest::addColumn<qreal>("end");
        QTest::addColumn<qreal>("margin");
        QTest::addColumn<QVariant>("expected");
        // Viewport 1000, largest offset 3000.
        QTest::newRow("inside") << 500.0 << 200.0 << 300.0 << 80.0 << QVariant();
        QTest::newRow("above the margin") << 500.0 << 40.0 << 140.0 << 80.0 << QVariant(460.0);
        QTest::newRow("below the margin") << 500.0 << 900.0 << 1000.0 << 80.0 << QVariant(580.0);
        QTest::newRow("clamped at 0") << 20.0 << -10.0 << 90.0 << 80.0 << QVariant(0.0);
        QTest::newRow("clamped at the end") << 2990.0 << 950.0 << 1050.0 << 80.0 << QVariant(3000.0);
        QTest::newRow("chip, 50 px") << 100.0 << 960.0 << 990.0 << 50.0 << QVariant(140.0);
    }
    void scrollTargets()
    {
        QFETCH(qreal, offset);
        QFETCH(qreal, start);
        QFETCH(qreal, end);
        QFETCH(qreal, margin);
        QFETCH(QVariant, expected);
        const auto got = SeriesDetailScreenState::scrollTarget(offset, start, end, 1000, 3000, margin);
        QCOMPARE(got.has_value(), expected.isValid());
        if (got)
            QCOMPARE(*got, expected.toDouble());
    }
};

QM_TEST_CLASS(TestSeriesDetailLogic)
#include "tst_series_detail_logic.moc"
