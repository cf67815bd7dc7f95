// Full synchronisation and section refreshes of a provider-API profile against the fake
// provider, into a real catalogue file.
#include "multi_test.h"

#include "sync_fixture.h"

#include <QFileInfo>

#include <cmath>

using fake::FaultKind;

namespace {

// The "+" and "/" have to be percent-encoded in an address, which makes the raw and the encoded
// password differ. The part before them is the same in both forms, so the searches for "s3cr3t"
// find either one.
const QString kPassword = QStringLiteral("s3cr3t+pa/ss");

// The tests below compare against these sizes as plain numbers (40 channels, 60 movies, 15 series,
// 5 categories per section, 6 programmes), so a change here has to be carried over to them.
fake::ProviderOptions smallProvider()
{
    fake::ProviderOptions options;
    options.liveCount = 40;
    options.vodCount = 60;
    options.seriesCount = 15;
    options.categoriesPerSection = 5;
    options.programmesPerChannel = 6;
    // Every programme still to come: pruning keeps them all.
    options.guideStart = QDateTime::currentDateTime().addSecs(3600);
    options.password = kPassword;
    return options;
}

// Row counts and a checksum of every catalogue table of p1, and its stamps.
QStringList snapshot(SyncFixture &f)
{
    // Two snapshots are equal only if row counts, summed text lengths and stamps all agree. A row
    // "p1_ch_3" with a name of four letters adds 7 + 4 = 11 to its table's sum. A rewrite with
    // texts of equal length would not change the sums, but a finished section also moves its
    // stamp.
    QStringList out;
    const QStringList tables{QStringLiteral("channels"), QStringLiteral("live_categories"), QStringLiteral("vods"),
                             QStringLiteral("vod_categories"), QStringLiteral("series"),
                             QStringLiteral("series_categories"), QStringLiteral("epg_programs")};
    for (const QString &table : tables) {
        // Programmes have a title where the other tables have a name.
        const QString nameColumn = table == QStringLiteral("epg_programs") ? QStringLiteral("title") : QStringLiteral("name");
        // TOTAL gives 0.0 for an empty table where SUM would give NULL, so the value can be read
        // as a real number in either case.
        const QList<db::SqlRow> rows = awaited(f.database->select(
            QStringLiteral("SELECT COUNT(*), TOTAL(LENGTH(id) + LENGTH(%1)) FROM %2 WHERE user_id = ?").arg(nameColumn, table),
            {QStringLiteral("p1")}));
        out << QStringLiteral("%1:%2:%3").arg(table).arg(rows[0].at(0).toInteger()).arg(rows[0].at(1).toReal());
    }
    const UserRow row = f.userRow();
    // A stamp that is not set becomes an empty text, so a stamp appearing or disappearing shows up
    // as a difference too.
    out << QStringLiteral("stamps:%1/%2/%3/%4")
               .arg(row.lastSyncAt ? row.lastSyncAt->toString(Qt::ISODate) : QString())
               .arg(row.lastLiveSyncAt ? row.lastLiveSyncAt->toString(Qt::ISODate) : QString())
               .arg(row.lastVodSyncAt ? row.lastVodSyncAt->toString(Qt::ISODate) : QString())
               .arg(row.lastSeriesSyncAt ? row.lastSeriesSyncAt->toString(Qt::ISODate) : QString());
    return out;
}

} // namespace

// init() gives each test a running fixture with the small provider, but no profile: a test adds
// its own before it synchronises. Tests that need other sizes or another guide write size set them
// and call f.start() again. The fixture records the published states in f.states, and f.trail()
// gives them as lines of stage, progress and message; clearing f.states limits the trail to what
// follows.
class TestXtreamSync : public QObject {
    Q_OBJECT

    SyncFixture f;

    // Channels without a guide id get no programmes, so the expected guide size is this count
    // times the programmes per channel. The channel count is read from the running provider, which
    // keeps the result right for tests that start a larger one.
    qint64 guidedChannels()
    {
        qint64 n = 0;
        for (int id = 1; id <= f.provider->options().liveCount; ++id)
            n += f.provider->data().epgChannelId(id).isEmpty() ? 0 : 1;
        return n;
    }

private slots:
    void init()
    {
        // Six cases of faultsKeepThePreviousRows() meet a provider that stays silent, and each has
        // to wait for the timeout. One second keeps that test short.
        f.receiveTimeout = std::chrono::milliseconds(1000);
        // The small provider has at most 40 * 6 = 240 programmes, so its guide fits in one write
        // and a single "Saving EPG (95%)" state is published. Both settings are made before
        // start(), as they are in the tests that change them.
        f.guideRowsPerWrite = 50000;
        f.start(smallProvider());
    }
    void cleanup() { f.stop(); }

    void fullSyncFillsEveryTable()
    {
        f.addXtreamProfile();
        // Favourites of an earlier download come back.
        awaited(f.database->transaction([](db::Session &s) {
            // The favourites point at items that are not stored yet. The marks can therefore come
            // only from the sync, which has to match its new rows with this table by item id.
            s.insert(FavoritesCompanion::insert(QStringLiteral("p1_fav_0_p1_ch_3"), QStringLiteral("p1"), 0,
                                                QStringLiteral("p1_ch_3"), QDateTime::currentDateTime()));
            s.insert(FavoritesCompanion::insert(QStringLiteral("p1_fav_1_p1_vod_5"), QStringLiteral("p1"), 1,
                                                QStringLiteral("p1_vod_5"), QDateTime::currentDateTime()));
            s.insert(FavoritesCompanion::insert(QStringLiteral("p1_fav_2_p1_series_2"), QStringLiteral("p1"), 2,
                                                QStringLiteral("p1_series_2"), QDateTime::currentDateTime()));
        }));
        QVERIFY(awaited(f.sync->fullSync()));
        const fake::ProviderData &data = f.provider->data();

        QCOMPARE(f.rows(QStringLiteral("channels")), 40);
        QCOMPARE(f.rows(QStringLiteral("vods")), 60);
        QCOMPARE(f.rows(QStringLiteral("series")), 15);
        QCOMPARE(f.rows(QStringLiteral("epg_programs")), guidedChannels() * 6);

        // Categories: provider order, loaded, item counts from the list.
        for (const QString &section : {QStringLiteral("live"), QStringLiteral("vod"), QStringLiteral("series")}) {
            // The section name also forms the table name: "live" gives live_categories.
            const QString table = section + QStringLiteral("_categories");
            QCOMPARE(f.rows(table), 5);
            const QList<db::SqlRow> cats = awaited(f.database->select(
                QStringLiteral("SELECT category_id, order_index, is_loaded, item_count FROM %1 WHERE user_id = 'p1' "
                               "ORDER BY order_index").arg(table)));
            const int items = section == u"live" ? 40 : section == u"vod" ? 60 : 15;
            for (int i = 0; i < cats.size(); ++i) {
                // The rows are read in order_index order, so comparing with i shows that the
                // numbers run from 0 without gaps or repeats.
                QCOMPARE(cats[i].at(1).toInteger(), i);
                QCOMPARE(cats[i].at(2).toInteger(), 1);
                // The expected item count is worked out again from the provider's own assignment
                // of items to categories, not from the stored rows, so a wrong category on the
                // rows could not hide a wrong count.
                qint64 expected = 0;
                for (int id = 1; id <= items; ++id)
                    expected += data.categoryIdOf(section, id) == cats[i].at(0).toText() ? 1 : 0;
                QCOMPARE(cats[i].at(3).toInteger(), expected);
            }
        }

        // Channel rows: list order, URLs from the client's builder, guide ids.
        const QList<Channel> channels = awaited(f.database->getChannelsForCategory(QStringLiteral("p1"), QStringLiteral("1")));
        QVERIFY(!channels.isEmpty());
        for (const Channel &c : channels) {
            // Only category 1 is read here, yet the position is still the one in the whole list:
            // stream 7 has index 6 whichever channels stand before it in its category.
            QCOMPARE(c.orderIndex, c.streamId - 1);
            QCOMPARE(c.name, data.liveName(int(c.streamId)));
            // Stored without the credentials; completed, it is the client's live form.
            QCOMPARE(c.streamUrl, std::optional<QString>(XtreamCodesClient::storedLiveStreamUrl(f.base(), c.streamId)));
            // Both spellings of the password are looked for, since an address could carry it raw
            // or percent-encoded.
            QVERIFY(!c.streamUrl->contains(kPassword) && !c.streamUrl->contains(QStringLiteral("s3cr3t%2Bpa%2Fss")));
            QCOMPARE(XtreamCodesClient::withCredentials(*c.streamUrl, f.provider->username(), kPassword),
                     XtreamCodesClient::buildLiveStreamUrl(f.base(), f.provider->username(), kPassword, c.streamId));
        }

        // Favourite marks restored.
        QCOMPARE(f.count(QStringLiteral("SELECT is_favorite FROM channels WHERE id = 'p1_ch_3'")), 1);
        QCOMPARE(f.count(QStringLiteral("SELECT is_favorite FROM vods WHERE id = 'p1_vod_5'")), 1);
        QCOMPARE(f.count(QStringLiteral("SELECT is_favorite FROM series WHERE id = 'p1_series_2'")), 1);
        // A single marked channel shows that the movie and series favourites did not spill over
        // into the channels.
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM channels WHERE is_favorite = 1")), 1);

        // Published states.
        const QStringList trail = f.trail();
        // The first nine states are compared exactly, up to the start of the movie section. The
        // later sections are checked by single lines and by the last state.
        const QStringList head = trail.mid(0, 9);
        QCOMPARE(head, (QStringList{
                           QStringLiteral("SyncStage.loadingCategories 0.050 Starting full sync..."),
                           QStringLiteral("SyncStage.loadingLive 0.050 Deleting old Live TV data..."),
                           QStringLiteral("SyncStage.loadingLive 0.100 Downloading categories..."),
                           QStringLiteral("SyncStage.loadingLive 0.300 Downloading all channels..."),
                           QStringLiteral("SyncStage.loadingEpg 0.700 Downloading EPG..."),
                           QStringLiteral("SyncStage.loadingEpg 0.750 Downloading EPG data..."),
                           QStringLiteral("SyncStage.loadingEpg 0.850 Saving %1 EPG programs...").arg(guidedChannels() * 6),
                           QStringLiteral("SyncStage.loadingEpg 0.950 Saving EPG (95%)..."),
                           QStringLiteral("SyncStage.loadingVod 0.050 Deleting old Movie data..."),
                       }));
        QVERIFY(trail.contains(QStringLiteral("SyncStage.loadingVod 0.300 Downloading all movies...")));
        QVERIFY(trail.contains(QStringLiteral("SyncStage.loadingSeries 0.100 Downloading series categories...")));
        QCOMPARE(trail.last(), QStringLiteral("SyncStage.complete 1.000 Full sync complete!"));
        // "refreshed" belongs to the closing message of a single-section refresh, which a full
        // sync must not show between its sections.
        QVERIFY(!trail.join(u'\n').contains(QStringLiteral("refreshed")));

        // Stamps: each section its own end time; the overall stamp is the series one.
        const UserRow row = f.userRow();
        // The strict comparisons show that the sections end one after the other, live, movies,
        // series, and that each takes its own time instead of sharing one.
        QVERIFY(row.lastLiveSyncAt && row.lastVodSyncAt && row.lastSeriesSyncAt);
        QVERIFY(*row.lastLiveSyncAt < *row.lastVodSyncAt);
        QVERIFY(*row.lastVodSyncAt < *row.lastSeriesSyncAt);
        QCOMPARE(row.lastSyncAt, row.lastSeriesSyncAt);
        // The active profile is published again once per section, after its stamps are written.
        QCOMPARE(f.republished, 3);

        // The sync fetches the item lists through the download notifier, so that notifier's states
        // end as they would after separate downloads.
        const ContentDownloadState &downloads = f.downloads->state();
        QCOMPARE(downloads.liveStatus, ContentDownloadStatus::Downloaded);
        QCOMPARE(downloads.vodStatus, ContentDownloadStatus::Downloaded);
        QCOMPARE(downloads.seriesMessage, QStringLiteral("Downloaded 15 series"));
        QCOMPARE(downloads.liveMessage, QStringLiteral("Downloaded 40 channels"));
        QCOMPARE(downloads.vodProgress, 1.0);

        // A second full sync replaces the rows (no duplicates, favourites kept).
        QVERIFY(awaited(f.sync->fullSync()));
        QCOMPARE(f.rows(QStringLiteral("channels")), 40);
        QCOMPARE(f.rows(QStringLiteral("epg_programs")), guidedChannels() * 6);
        QCOMPARE(f.count(QStringLiteral("SELECT is_favorite FROM vods WHERE id = 'p1_vod_5'")), 1);
    }

    void faultsKeepThePreviousRows()
    {
        f.addXtreamProfile();
        QVERIFY(awaited(f.sync->fullSync()));
        // The snapshot is taken after one good sync, so there are rows and stamps to lose. Every
        // case is compared with this same snapshot, which means no failure may leave a trace for
        // the next one.
        const QStringList before = snapshot(f);

        struct Case {
            const char *action;
            FaultKind kind;
            int section; // 0 live, 1 movies, 2 series
            // True where the action fetches the items themselves, false where it fetches the
            // categories. The list goes through the download notifier, which gives its failures a
            // prefix and a state of their own.
            bool list;
        };
        // Six requests, two for each section, each with three faults: an error status, no answer
        // at all and a body that is cut off. That makes 18 cases.
        const Case cases[] = {
            {"get_live_categories", FaultKind::Status, 0, false}, {"get_live_categories", FaultKind::Silence, 0, false},
            {"get_live_categories", FaultKind::TruncatedBody, 0, false}, {"get_live_streams", FaultKind::Status, 0, true},
            {"get_live_streams", FaultKind::Silence, 0, true}, {"get_live_streams", FaultKind::TruncatedBody, 0, true},
            {"get_vod_categories", FaultKind::Status, 1, false}, {"get_vod_categories", FaultKind::Silence, 1, false},
            {"get_vod_categories", FaultKind::TruncatedBody, 1, false}, {"get_vod_streams", FaultKind::Status, 1, true},
            {"get_vod_streams", FaultKind::Silence, 1, true}, {"get_vod_streams", FaultKind::TruncatedBody, 1, true},
            {"get_series_categories", FaultKind::Status, 2, false}, {"get_series_categories", FaultKind::Silence, 2, false},
            {"get_series_categories", FaultKind::TruncatedBody, 2, false}, {"get_series", FaultKind::Status, 2, true},
            {"get_series", FaultKind::Silence, 2, true}, {"get_series", FaultKind::TruncatedBody, 2, true},
        };
        // Indexed by Case::section, so the order has to stay live, movies, series.
        const QString messages[] = {QStringLiteral("Live TV sync failed"), QStringLiteral("Movies sync failed"),
                                    QStringLiteral("Series sync failed")};
        for (const Case &c : cases) {
            const QString label = QStringLiteral("%1/%2").arg(QLatin1String(c.action)).arg(int(c.kind));
            // Without this the faults of earlier cases would still be in force, and a case could
            // fail because of another one's fault.
            f.provider->clearFaults();
            f.addFault(QStringLiteral("/player_api.php"), QLatin1String(c.action), c.kind, 500);
            f.states.clear();
            bool ok = true;
            switch (c.section) {
            case 0:
                ok = awaited(f.sync->syncLiveTv());
                break;
            case 1:
                ok = awaited(f.sync->syncMovies());
                break;
            default:
                ok = awaited(f.sync->syncSeries());
                break;
            }
            QVERIFY2(!ok, qPrintable(label));
            const SyncState &state = f.sync->state();
            QVERIFY2(state.stage == SyncStage::Error, qPrintable(label));
            QCOMPARE(state.progress, 0.0);
            QCOMPARE(state.message, messages[c.section]);
            QVERIFY2(state.error && !state.error->isEmpty(), qPrintable(label));
            // The error is shown to the user, and the failing request carries the password in its
            // address. The searched part needs no encoding, so it is found in the raw and in the
            // encoded form.
            QVERIFY2(!state.error->contains(QStringLiteral("s3cr3t")), qPrintable(*state.error));
            if (c.list) {
                QVERIFY2(state.error->startsWith(QStringLiteral("Download failed: ")), qPrintable(*state.error));
                // The failure of a list is held by the download notifier too, with the same text
                // as in the sync state.
                QCOMPARE(f.downloads->state().errorMessage, state.error);
            }
            // The "Deleting old ..." state is published before anything is downloaded, but the old
            // rows must still be there after a failure, and the stamps must not have moved.
            QCOMPARE(snapshot(f), before);
        }
    }

    void failingSectionInFullSyncStopsTheRest()
    {
        f.addXtreamProfile();
        QVERIFY(awaited(f.sync->fullSync()));
        // The series section ended last in the first sync, so its stamp is later than the other
        // two. Any stamp above it must come from the second sync.
        const QDateTime seriesStamp = *f.userRow().lastSeriesSyncAt;
        const qint64 vods = f.rows(QStringLiteral("vods"));
        f.addFault(QStringLiteral("/player_api.php"), QStringLiteral("get_vod_categories"), FaultKind::Status, 500);
        f.states.clear();
        QVERIFY(!awaited(f.sync->fullSync()));
        const SyncState &state = f.sync->state();
        QCOMPARE(state.stage, SyncStage::Error);
        // A full sync reports its own message, not "Movies sync failed" as syncMovies() does. The
        // error text still names the status that caused it.
        QCOMPARE(state.message, QStringLiteral("Sync failed"));
        QVERIFY(state.error->contains(QStringLiteral("500")));
        const UserRow row = f.userRow();
        // The live section finished and stamped; movies kept their rows; series never ran.
        QVERIFY(*row.lastLiveSyncAt > seriesStamp);
        // The movie stamp is still that of the first sync, so it now lies before the live one, the
        // reverse of the order after a complete sync.
        QVERIFY(*row.lastVodSyncAt < *row.lastLiveSyncAt);
        QCOMPARE(*row.lastSeriesSyncAt, seriesStamp);
        QCOMPARE(f.rows(QStringLiteral("vods")), vods);
        QVERIFY(!f.trail().join(u'\n').contains(QStringLiteral("loadingSeries")));
    }

    void validationRefusalWritesNothing()
    {
        f.addXtreamProfile();
        QVERIFY(awaited(f.sync->fullSync()));
        const QStringList before = snapshot(f);
        ValidationResult expired;
        expired.status = ValidationStatus::Expired;
        // From here on the fixture's validation answers that the subscription has expired. The
        // first sync needed a good verdict, which is why this comes after it.
        f.verdict = expired;
        QVERIFY(!awaited(f.sync->syncMovies()));
        QCOMPARE(f.sync->state().message, QStringLiteral("Movies sync failed"));
        QCOMPARE(f.sync->state().error, std::optional<QString>(QStringLiteral("Subscription expired. Please renew to download content.")));
        QCOMPARE(f.downloads->state().vodStatus, ContentDownloadStatus::Error);
        QCOMPARE(f.downloads->state().errorMessage, f.sync->state().error);
        QCOMPARE(snapshot(f), before);
        // The refusal has to come before the movie list is asked for, so the last request the
        // provider saw must be for something else.
        QVERIFY(f.provider->requests(QStringLiteral("/player_api.php")).last().queryValue(QStringLiteral("action"))
                != QStringLiteral("get_vod_streams"));
    }

    void guideFailureKeepsTheOldGuide_data()
    {
        // The fault kind travels as an int, a type Qt Test can store without registration, and is
        // cast back to FaultKind where the fault is added. The last column is a text that has to
        // appear in the log for that fault.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("logged");
        QTest::newRow("500") << int(FaultKind::Status) << 500 << QStringLiteral("500");
        // 204 is a success status without content. It still counts as a failed guide, because
        // taking it as an empty guide would wipe the old one.
        QTest::newRow("204") << int(FaultKind::Body) << 204 << QStringLiteral("Failed to fetch EPG: 204");
        QTest::newRow("not xml") << int(FaultKind::HtmlPage) << 0 << QStringLiteral("Invalid XML");
        QTest::newRow("cut off") << int(FaultKind::TruncatedBody) << 0 << QStringLiteral("EPG load failed");
    }
    void guideFailureKeepsTheOldGuide()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, logged);
        f.addXtreamProfile();
        QVERIFY(awaited(f.sync->fullSync()));
        const qint64 programmes = f.rows(QStringLiteral("epg_programs"));
        QVERIFY(programmes > 0);
        // An ended programme of the old guide: pruned.
        awaited(f.database->transaction([this](db::Session &s) {
            // This programme ran from two hours to one hour before the fixture's base time, so it
            // has ended. Pruning has to remove it even though the new guide fails, and the row
            // count then returns to the value taken before the insert.
            s.insert(EpgProgramsCompanion::insert(QStringLiteral("p1_epg_old_1"), QStringLiteral("p1"), QStringLiteral("old"),
                                                  QStringLiteral("Ended"), f.clockBase.addSecs(-7200),
                                                  f.clockBase.addSecs(-3600)));
        }));
        const QDateTime liveStamp = *f.userRow().lastLiveSyncAt;
        f.addFault(QStringLiteral("/xmltv.php"), QString(), FaultKind(kind), status);
        // Created after the first sync, so the captured lines are those of the failing refresh.
        LogCapture logs;
        f.states.clear();
        // A failed guide does not fail the section: the channels are refreshed, the live stamp
        // moves on and the call answers true. Only the closing message and the log tell of the
        // guide.
        QVERIFY(awaited(f.sync->syncLiveTv()));
        QCOMPARE(f.rows(QStringLiteral("epg_programs")), programmes);
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM epg_programs WHERE id = 'p1_epg_old_1'")), 0);
        QVERIFY2(logs.contains(logged), qPrintable(logs.all().join(u'\n')));
        QVERIFY(logs.contains(QStringLiteral("[SYNC] EPG load failed")));
        for (const QString &line : logs.all())
            QVERIFY2(!line.contains(QStringLiteral("s3cr3t")), qPrintable(line));
        const QStringList trail = f.trail();
        QVERIFY(trail.contains(QStringLiteral("SyncStage.loadingEpg 0.700 Downloading EPG...")));
        QCOMPARE(f.sync->state().message, QStringLiteral("Live TV refreshed, but the EPG failed to load."));
        QVERIFY(*f.userRow().lastLiveSyncAt > liveStamp);
        QCOMPARE(f.userRow().lastSyncAt, f.userRow().lastLiveSyncAt);
        // A refresh returns to idle a moment after its stamps.
        QTRY_COMPARE_WITH_TIMEOUT(f.sync->state().stage, SyncStage::Idle, 5000);
    }

    // Each profile's guide is a file of its own: refreshing one profile's guide puts a new file
    // in place of its own and neither reads nor writes another profile's.
    void aGuideRefreshLeavesOtherProfilesAlone()
    {
        // The profile added last is the active one, so p2 is synchronised first and its guide
        // noted before p1 is added and takes its place.
        f.addXtreamProfile(QStringLiteral("p2"), QStringLiteral("Other"));
        QVERIFY(awaited(f.sync->syncLiveTv()));
        const qint64 other = f.rows(QStringLiteral("epg_programs"), QStringLiteral("p2"));
        QVERIFY(other > 0);
        const std::shared_ptr<db::GuideFiles> guides = f.database->guideFiles();
        // Path, time of writing and size are kept, so the checks at the end would notice the file
        // being exchanged as well as being written again in place.
        const QString otherFile = guides->current(QStringLiteral("p2")).value_or(QString());
        const QDateTime otherWritten = QFileInfo(otherFile).lastModified();
        const qint64 otherBytes = QFileInfo(otherFile).size();

        f.addXtreamProfile();
        QVERIFY(awaited(f.sync->syncLiveTv()));
        const QString first = guides->current(QStringLiteral("p1")).value_or(QString());
        QVERIFY(QFile::exists(first));
        QVERIFY(awaited(f.sync->syncLiveTv()));
        const QString second = guides->current(QStringLiteral("p1")).value_or(QString());
        // A changed path shows that the refresh wrote a new file and switched to it, instead of
        // rewriting the one in use.
        QVERIFY(second != first);
        // Both profiles are served by the same provider, so their guides have equally many
        // programmes.
        QCOMPARE(f.rows(QStringLiteral("epg_programs")), other);
        // The old file may be removed a little after the sync has answered, so the check tries
        // again for a while.
        QTRY_VERIFY(!QFile::exists(first));

        QCOMPARE(guides->current(QStringLiteral("p2")).value_or(QString()), otherFile);
        QCOMPARE(QFileInfo(otherFile).lastModified(), otherWritten);
        QCOMPARE(QFileInfo(otherFile).size(), otherBytes);
        QCOMPARE(f.rows(QStringLiteral("epg_programs"), QStringLiteral("p2")), other);
    }

    void guideProgressPerWrite()
    {
        fake::ProviderOptions options = smallProvider();
        options.liveCount = 250;
        options.programmesPerChannel = 20;
        f.guideRowsPerWrite = 2000;
        // Starts the fixture again with the larger provider and the smaller write size, in place
        // of what init() set up.
        f.start(options);
        f.addXtreamProfile();
        const qint64 total = guidedChannels() * 20;
        // The expected list below has three writes, ending at 2000, 4000 and the total. That holds
        // only for a total above 4000 and up to 6000, so this check guards the test's own
        // assumption about how many channels have a guide id.
        QVERIFY(total > 4000 && total <= 6000);
        QVERIFY(awaited(f.sync->syncLiveTv()));
        QCOMPARE(f.rows(QStringLiteral("epg_programs")), total);
        QStringList saving;
        for (const QString &line : f.trail()) {
            if (line.contains(QStringLiteral("Saving")))
                saving << line;
        }
        // Saving covers the progress from 0.85 to 0.95 in proportion to the rows written. With a
        // total of 5000, the first 2000 rows give 0.85 + 0.1 * 0.4 = 0.89, shown as "0.890" and
        // "89%". The small addition before floor() keeps a product such as 88.999999999999 from
        // being cut down to 88.
        const auto step = [total](qint64 written) {
            const double value = 0.85 + 0.1 * double(written) / double(total);
            return QStringLiteral("SyncStage.loadingEpg %1 Saving EPG (%2%)...")
                .arg(value, 0, 'f', 3)
                .arg(int(std::floor(value * 100.0 + 1e-9)));
        };
        // The first line gives the total before anything is written; the others follow one write
        // each, the last with the rows left over.
        QCOMPARE(saving, (QStringList{QStringLiteral("SyncStage.loadingEpg 0.850 Saving %1 EPG programs...").arg(total),
                                      step(2000), step(4000), step(total)}));
        QVERIFY(saving.last().endsWith(QStringLiteral("(95%)...")));
    }

    void aGuideFailingHalfWay_data()
    {
        QTest::addColumn<int>("rowsPerWrite");
        // The guide below breaks after 3000 programmes. A write size of 10000 is not reached by
        // then, while 2000 is reached once, so the second row has new programmes already written
        // when the error comes.
        QTest::newRow("before the first write") << 10000;
        QTest::newRow("after a write") << 2000;
    }
    void aGuideFailingHalfWay()
    {
        QFETCH(int, rowsPerWrite);
        f.guideRowsPerWrite = rowsPerWrite;
        f.start(smallProvider());
        f.addXtreamProfile();
        QVERIFY(awaited(f.sync->fullSync()));
        const qint64 old = f.rows(QStringLiteral("epg_programs"));
        // 3000 readable programmes, then broken XML.
        QByteArray xml = "<?xml version=\"1.0\"?><tv>";
        for (int i = 0; i < 3000; ++i) {
            // Each programme lasts a minute, the first starting in an hour and the last about 51
            // hours ahead. None has ended, so if they are missing afterwards it is not because of
            // pruning. The times are taken in UTC to match the "+0000" written after them.
            const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(3600 + i * 60);
            xml += "<programme channel=\"new.tv\" start=\"" + start.toString(QStringLiteral("yyyyMMddhhmmss")).toUtf8()
                + " +0000\" stop=\"" + start.addSecs(60).toString(QStringLiteral("yyyyMMddhhmmss")).toUtf8()
                + " +0000\"><title>P" + QByteArray::number(i) + "</title></programme>";
        }
        // A "<" inside a tag is not well-formed XML, so the parser must stop here, after it has
        // read the 3000 programmes before it.
        xml += "<programme channel=\"new.tv\" <<< broken";
        fake::Fault fault;
        fault.path = QStringLiteral("/xmltv.php");
        fault.kind = FaultKind::Body;
        fault.body = xml;
        fault.contentType = "application/xml";
        f.provider->addFault(fault);
        LogCapture logs;
        QVERIFY(awaited(f.sync->syncLiveTv()));
        QVERIFY(logs.contains(QStringLiteral("Invalid XML")));
        // The current guide stays whole, whether or not the new one had written programmes.
        QCOMPARE(f.rows(QStringLiteral("epg_programs")), old);
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM epg_programs WHERE channel_epg_id = 'new.tv'")), 0);
        // The call answered true, so the failure is found in the state's steps: the guide is named
        // as the step, with the reason as its error.
        QCOMPARE(f.sync->state().steps.first().step, SyncStep::Guide);
        QVERIFY(f.sync->state().steps.first().error->contains(QStringLiteral("Invalid XML")));
        QCOMPARE(f.sync->state().message, QStringLiteral("Live TV refreshed, but the EPG failed to load."));
    }

    void refreshReplacesOnlyItsSection()
    {
        f.addXtreamProfile();
        QVERIFY(awaited(f.sync->fullSync()));
        const UserRow before = f.userRow();
        const qint64 channels = f.rows(QStringLiteral("channels"));
        // Removes the states of the full sync, so that the trail compared next is exactly that of
        // the refresh.
        f.states.clear();
        QVERIFY(awaited(f.sync->syncMovies()));
        QCOMPARE(f.trail(), (QStringList{QStringLiteral("SyncStage.loadingVod 0.050 Deleting old Movie data..."),
                                         QStringLiteral("SyncStage.loadingVod 0.100 Downloading movie categories..."),
                                         QStringLiteral("SyncStage.loadingVod 0.300 Downloading all movies..."),
                                         QStringLiteral("SyncStage.complete 1.000 Movies refreshed!")}));
        const UserRow after = f.userRow();
        QVERIFY(*after.lastVodSyncAt > *before.lastVodSyncAt);
        // The overall stamp follows the section refreshed last, while the stamps of the two other
        // sections stay as the full sync left them.
        QCOMPARE(after.lastSyncAt, after.lastVodSyncAt);
        QCOMPARE(after.lastLiveSyncAt, before.lastLiveSyncAt);
        QCOMPARE(after.lastSeriesSyncAt, before.lastSeriesSyncAt);
        QCOMPARE(f.rows(QStringLiteral("channels")), channels);
        QCOMPARE(f.rows(QStringLiteral("vods")), 60);
        QTRY_COMPARE_WITH_TIMEOUT(f.sync->state().stage, SyncStage::Idle, 5000);
    }

    void cancelDuringTheLiveSection()
    {
        f.addXtreamProfile();
        bool cancelled = false;
        QObject::connect(f.sync.get(), &SyncNotifier::stateChanged, f.sync.get(), [&] {
            // LoadingEpg is published several times, and cancelSync() leads to a further state of
            // its own, so the flag is set before the call to cancel once. The cancel comes in the
            // middle of the live section, which still runs to its end; the sync then stops before
            // the movies and answers false.
            if (!cancelled && f.sync->state().stage == SyncStage::LoadingEpg) {
                cancelled = true;
                f.sync->cancelSync();
            }
        });
        QVERIFY(!awaited(f.sync->fullSync()));
        QVERIFY(cancelled);
        const UserRow row = f.userRow();
        // The live section ran to its end (guide and stamps); nothing after it.
        QVERIFY(row.lastLiveSyncAt.has_value());
        QVERIFY(!row.lastVodSyncAt.has_value());
        QCOMPARE(f.rows(QStringLiteral("channels")), 40);
        QCOMPARE(f.rows(QStringLiteral("epg_programs")), guidedChannels() * 6);
        QCOMPARE(f.rows(QStringLiteral("vods")), 0);
        const QString trail = f.trail().join(u'\n');
        QVERIFY(!trail.contains(QStringLiteral("loadingVod")));
        QVERIFY(!trail.contains(QStringLiteral("Full sync complete!")));
        // The line ends in a space because the idle state has an empty message.
        QVERIFY(trail.contains(QStringLiteral("SyncStage.idle 0.000 ")));
    }

    void aSecondSyncIsRefusedWhileOneRuns()
    {
        f.addXtreamProfile();
        // The coroutine runs at the call up to its first wait, so the sync already counts as
        // running before anything awaits it.
        QCoro::Task<bool> first = f.sync->fullSync();
        QVERIFY(f.sync->isRunning());
        // The first sync may go on and publish while the refused calls are awaited, so only the
        // states up to this point can be compared afterwards.
        const QList<SyncState> published = f.states;
        QVERIFY(!awaited(f.sync->fullSync()));
        QVERIFY(!awaited(f.sync->syncMovies()));
        QVERIFY(!awaited(f.sync->syncLiveTv()));
        QVERIFY(!awaited(f.sync->syncSeries()));
        // The refused calls published nothing.
        QCOMPARE(f.states.mid(0, published.size()), published);
        // A QCoro task can only be moved, not copied, into awaited(). The first sync has to finish
        // as if the refused calls had not been made.
        QVERIFY(awaited(std::move(first)));
        QVERIFY(!f.sync->isRunning());
        QCOMPARE(f.rows(QStringLiteral("vods")), 60);
        qsizetype listRequests = 0;
        for (const fake::RecordedRequest &r : f.provider->requests(QStringLiteral("/player_api.php")))
            listRequests += r.queryValue(QStringLiteral("action")) == QStringLiteral("get_vod_streams") ? 1 : 0;
        // One request for the movie list shows that neither the second fullSync() nor syncMovies()
        // got as far as the provider.
        QCOMPARE(listRequests, 1);
    }

    void renameAndPinChangedDuringTheSyncSurvive()
    {
        f.addXtreamProfile();
        bool changed = false;
        QObject::connect(f.sync.get(), &SyncNotifier::stateChanged, f.sync.get(), [&] {
            if (!changed && f.sync->state().stage == SyncStage::LoadingVod) {
                changed = true;
                // Both updates start at the call and run on without being awaited here. They fall
                // between the live section and the stamps of the movie and series sections, so a
                // sync that wrote back the user row it had read at the start would undo them.
                QCoro::Task<qint64> rename = f.database->updateUserName(QStringLiteral("p1"), QStringLiteral("Renamed"));
                QCoro::Task<qint64> pin = f.database->updateUserPin(QStringLiteral("p1"), QStringLiteral("pin-hash"));
            }
        });
        QVERIFY(awaited(f.sync->fullSync()));
        QVERIFY(changed);
        const UserRow row = f.userRow();
        QCOMPARE(row.name, QStringLiteral("Renamed"));
        QCOMPARE(row.pinHash, std::optional<QString>(QStringLiteral("pin-hash")));
        QVERIFY(row.isActive);
        // The profile held in memory has the new name too, so it is published from the row as it
        // is now and not from the sync's earlier copy.
        QCOMPARE(f.active->name, QStringLiteral("Renamed"));
    }

    void aProfileNoLongerActiveIsNotRepublished()
    {
        f.addXtreamProfile();
        bool switched = false;
        QObject::connect(f.sync.get(), &SyncNotifier::stateChanged, f.sync.get(), [&] {
            // By the time the series section loads, the live and movie sections have each
            // published the profile, which accounts for the 2 expected below. The series section
            // still completes, but must neither publish the profile a third time nor set is_active
            // again.
            if (!switched && f.sync->state().stage == SyncStage::LoadingSeries) {
                switched = true;
                // Another profile became active (a new sign-in): this one is not marked active again.
                QCoro::Task<qint64> deactivate =
                    f.database->execute(QStringLiteral("UPDATE users SET is_active = 0"), {}, db::TableId::Users);
                f.active.reset();
            }
        });
        QVERIFY(awaited(f.sync->fullSync()));
        QCOMPARE(f.republished, 2);
        QVERIFY(!f.userRow().isActive);
    }
};

QM_TEST_CLASS(TestXtreamSync)
#include "tst_xtream_sync.moc"
