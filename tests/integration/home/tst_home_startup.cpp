// The hub's start-up work, resume checks and reactions to account changes and completed syncs,
// against a real catalogue file and the fake provider.
#include "home_fixture.h"
#include "multi_test.h"

#include <QSemaphore>

using namespace HomeTest;

namespace {

// The names startupSteps() must report, in this order. The tests compare the full list, so a
// missing, repeated or swapped step fails them, and waiting for equality also waits for the last
// step to be reached.
const QStringList kAllSteps{"loadCounts", "initializeDownloadState", "validateUser", "checkEpgAutoRefresh",
                            "checkStartOnLastChannel", "checkForUpdates"};

// Sets nothing but lastSyncAt, counted back from the given time in seconds. A negative age puts
// the stamp in the future: -90 minutes gives now plus 5400 s.
UsersCompanion syncedAgo(const QDateTime &now, qint64 minutes)
{
    UsersCompanion row;
    row.lastSyncAt = now.addSecs(-minutes * 60);
    return row;
}

// The expiry is written as a quoted string of epoch seconds. The two arg() calls fill %1 and then
// %2 in turn, so a status text that itself contained %2 would be altered by the second call.
QByteArray authReply(const QString &status, qint64 expiry)
{
    return QStringLiteral(R"({"user_info":{"username":"user","password":"pass","auth":1,"status":"%1","exp_date":"%2",)"
                          R"("is_trial":"0","active_cons":"0","max_connections":"1"},"server_info":{}})")
        .arg(status)
        .arg(expiry)
        .toUtf8();
}

} // namespace

// One fixture serves all tests and is started and stopped around each of them. Two kinds of time
// are in play: f.clock->advance() moves the time the hub's delays and age checks use, while
// QTest::qWait() spends real time so that queued events, network replies and database results can
// arrive. A check that nothing happened therefore needs a real wait after the clock has moved.
class TestHomeStartup : public QObject {
    Q_OBJECT

    HomeFixture f;

    // Lets a full sync the hub started run to its end, so the next test starts clean.
    void finishSync()
    {
        // The limit is real time, not f.clock time. On a timeout the macro returns from this
        // helper alone: the drain is skipped, the failure is recorded and the calling test carries
        // on. The drain comes second because a running sync could still queue database work.
        QTRY_VERIFY_WITH_TIMEOUT(!f.sync->isRunning(), 20000);
        f.drainDatabase();
    }

private slots:
    void init() { f.start(); }
    void cleanup() { f.stop(); }

    void startUpRunsInOrderAfter100Ms()
    {
        // 24 * 60 minutes is exactly one day, the smallest age at which the daily sync is due, so
        // the sync step has real work to do.
        f.addXtreamProfile(QStringLiteral("p1"), QStringLiteral("Main"), syncedAgo(f.now(), 24 * 60));
        f.fillCatalogue(QStringLiteral("p1"), 3, 4, 5);
        f.userLoaded->setLoaded(true);
        f.settings->setStartOnLastChannel(true);
        f.settings->setLastChannelId(QStringLiteral("p1_ch_2"));
        QSignalSpy syncStarts(f.sync.get(), &SyncNotifier::runningChanged);
        // Each state change appends three entries, live, VOD and series, so the first three
        // entries are the first state published.
        QList<ContentDownloadStatus> derived;
        QObject::connect(f.downloads.get(), &ContentDownloadNotifier::stateChanged, f.downloads.get(),
                         [&] { derived << f.downloads->liveStatus() << f.downloads->vodStatus() << f.downloads->seriesStatus(); });

        // start() is called directly here, not through f.startHome(), so that the test can step
        // through the delay itself.
        HomeScreenState &home = f.makeHome();
        home.start();
        QCOMPARE(f.focusRequests, QList<int>{HomeScreenState::Grid});
        // One millisecond short of the delay. The real wait that follows gives work begun too
        // early the chance to show up before the checks for "nothing yet".
        f.clock->advance(99);
        QTest::qWait(20);
        QVERIFY(home.startupSteps().isEmpty());
        QCOMPARE(f.requestsFor(QString()), 0);
        QCOMPARE(home.liveCount(), 0);

        // 99 + 1 = 100 ms: the delay ends on this very millisecond, and the steps then run through
        // the event loop, hence the polling.
        f.clock->advance(1);
        QTRY_COMPARE(home.startupSteps(), kAllSteps);
        // 1: counts, 2: section states from the catalogue, 3: the account check, 4: the daily
        // sync (24 h since the last one), 5: the last channel.
        QCOMPARE(home.liveCount(), 3);
        QCOMPARE(home.vodCount(), 4);
        QCOMPARE(home.seriesCount(), 5);
        QVERIFY(home.downloadStateInitialized());
        // The size is checked before the slice is compared. Only the first triple counts, because
        // the sync that starts later in the same run may publish other section states.
        QVERIFY(derived.size() >= 3);
        QCOMPARE(derived.mid(0, 3), QList<ContentDownloadStatus>(3, ContentDownloadStatus::Downloaded));
        QCOMPARE(f.requestsFor(QString()), 1);
        QVERIFY(syncStarts.size() >= 1);
        QCOMPARE(f.location(), QStringLiteral("/player/live"));
        // The player is the top page. Its arguments must come from the stored channel: the last
        // channel p1_ch_2 leads to 2.ts and the name "Channel 2".
        const RoutePage player = f.router->pages().constLast();
        QCOMPARE(player.arguments.value("url").toString(), QStringLiteral("http://tv.example/2.ts"));
        QCOMPARE(player.arguments.value("channelName").toString(), QStringLiteral("Channel 2"));
        QVERIFY(home.lastChannelChecked());
        // The due sync is still under way when the checks above are done. It has to end before
        // cleanup() stops the fixture it works on.
        finishSync();
    }

    void startOnLastChannel_data()
    {
        QTest::addColumn<bool>("playlist");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("setup"); // comma list: hls, hide, parental, pin, unlocked, gone, empty, other
        QTest::addColumn<QString>("played"); // the URL pushed, or "" for no start
        QTest::newRow("provider account") << false << "News" << "http://tv.example/7.ts" << "" << "http://tv.example/7.ts";
        QTest::newRow("provider account, HLS chosen") << false << "News" << "http://tv.example/7.ts" << "hls"
                                                      << "http://tv.example/7.m3u8";
        // A playlist entry plays as the playlist gives it: HLS stays HLS with TS chosen.
        QTest::newRow("playlist HLS entry") << true << "News" << "http://cdn.example/live/news.m3u8" << ""
                                            << "http://cdn.example/live/news.m3u8";
        // The query part has to survive as well: neither the .ts ending nor the token may be
        // touched by the chosen stream format.
        QTest::newRow("playlist TS entry, HLS chosen") << true << "News" << "http://cdn.example/news.ts?token=1" << "hls"
                                                       << "http://cdn.example/news.ts?token=1";
        // The channel is stored with a name, a URL and a logo and no adult mark, so the name alone
        // has to trigger the hiding.
        QTest::newRow("adult hidden") << false << "XXX Night" << "http://tv.example/7.ts" << "hide" << "";
        // The parental gate's rule: control on, adult name, a PIN, the lock not lifted.
        QTest::newRow("parental lock") << false << "Adult Zone" << "http://tv.example/7.ts" << "parental,pin" << "";
        QTest::newRow("parental, playlist") << true << "Adult Zone" << "http://cdn.example/a.m3u8" << "parental,pin" << "";
        QTest::newRow("parental, lifted for this run") << false << "Adult Zone" << "http://tv.example/7.ts"
                                                       << "parental,pin,unlocked" << "http://tv.example/7.ts";
        QTest::newRow("parental, no PIN") << false << "Adult Zone" << "http://tv.example/7.ts" << "parental"
                                          << "http://tv.example/7.ts";
        // A PIN by itself locks nothing: with parental control off, the adult channel starts as
        // usual.
        QTest::newRow("parental off") << false << "Adult Zone" << "http://tv.example/7.ts" << "pin"
                                      << "http://tv.example/7.ts";
        QTest::newRow("parental, ordinary channel") << false << "News" << "http://tv.example/7.ts" << "parental,pin"
                                                    << "http://tv.example/7.ts";
        QTest::newRow("channel gone") << false << "News" << "http://tv.example/7.ts" << "gone" << "";
        // Every account keeps its catalogue: the last channel watched with another one stays there.
        QTest::newRow("another account's channel") << false << "News" << "http://tv.example/7.ts" << "other" << "";
        // The stored URL is cleared for this row. Unlike the other rows with an empty last column,
        // it still expects the player page, with an empty URL.
        QTest::newRow("no stream URL") << false << "News" << "" << "empty" << "";
    }
    void startOnLastChannel()
    {
        QFETCH(bool, playlist);
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(QString, setup);
        QFETCH(QString, played);
        const QStringList options = setup.split(u',', Qt::SkipEmptyParts);
        UsersCompanion row;
        // The lock depends on the account having a PIN hash. No test here enters a PIN, so nothing
        // has to match this value.
        if (options.contains(QStringLiteral("pin")))
            row.pinHash = QStringLiteral("03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4");
        const QString id = playlist ? QStringLiteral("m1") : QStringLiteral("p1");
        if (playlist)
            f.addM3uProfile(id, QStringLiteral("Playlist"), row);
        else
            f.addXtreamProfile(id, QStringLiteral("Main"), row);
        // The channel's account: the active one, or another (not active) one.
        const QString owner = options.contains(QStringLiteral("other")) ? QStringLiteral("o1") : id;
        // The other account is added as not active. Its channel 7 exists in the same catalogue
        // file, so a lookup by channel id alone would find it and start it wrongly.
        if (owner != id) {
            f.addXtreamProfile(owner, QStringLiteral("Other"), {}, false);
            // The active account's live section is downloaded too, with a channel of its own.
            f.addChannel(id, 8, QStringLiteral("Own"), QStringLiteral("http://tv.example/8.ts"));
        }
        // With "gone" no row is stored, yet the setting below still names channel 7, as after a
        // channel has left the provider's list.
        if (!options.contains(QStringLiteral("gone")))
            f.addChannel(owner, 7, name, url, QStringLiteral("http://img.example/7.png"));
        // The statement has no WHERE clause and clears every channel's URL. That is harmless here,
        // as this row stores a single channel.
        if (options.contains(QStringLiteral("empty")))
            awaited(f.database->execute(QStringLiteral("UPDATE channels SET stream_url = NULL")));
        f.settings->setStartOnLastChannel(true);
        // The id is made of the account id, "_ch_" and the channel number: p1_ch_7 for the
        // provider account, m1_ch_7 for the playlist, o1_ch_7 for the other account.
        f.settings->setLastChannelId(owner + QStringLiteral("_ch_7"));
        // Keeps the automatic sync out of this test, so that page changes can come from the
        // last-channel step alone.
        f.settings->setEpgRefreshInterval(Settings::EpgRefreshInterval::Never);
        if (options.contains(QStringLiteral("hls")))
            f.settings->setStreamFormat(Settings::StreamFormat::Hls);
        f.settings->setHideAdultChannels(options.contains(QStringLiteral("hide")));
        f.settings->setParentalControlEnabled(options.contains(QStringLiteral("parental")));
        if (options.contains(QStringLiteral("unlocked")))
            f.settings->unlockParentalSession();

        // The catalogue and all settings are in place before the hub is built, because the
        // last-channel step looks at them once during start-up and is not repeated.
        HomeScreenState &home = f.makeHome();
        f.startHome();
        QTRY_COMPARE(home.startupSteps(), kAllSteps);
        // An empty "played" value means no start, except with "empty", which goes on to the checks
        // below. A depth of 1 means that the home page is still the only page; all steps have been
        // reached by then.
        if (played.isEmpty() && !options.contains(QStringLiteral("empty"))) {
            QCOMPARE(f.router->depth(), 1);
            return;
        }
        QCOMPARE(f.location(), QStringLiteral("/player/live"));
        const QVariantMap arguments = f.router->pages().constLast().arguments;
        QCOMPARE(arguments.value("url").toString(), played);
        QCOMPARE(arguments.value("channelName").toString(), name);
        // The logo travels in the page's extra data, while the URL and the name are page
        // arguments.
        QCOMPARE(f.router->pages().constLast().extra.value("channelLogo").toString(), QStringLiteral("http://img.example/7.png"));
    }

    void lastChannelWaitsForTheLiveSection()
    {
        // A provider account whose live section is not downloaded: no start, not later either.
        f.addXtreamProfile(QStringLiteral("p1"), QStringLiteral("Main"));
        // Stored under account "x", so the catalogue file is not empty while p1 has no channel of
        // its own. The section state must be worked out per account, or p1 would wrongly count as
        // downloaded.
        f.addChannel(QStringLiteral("x"), 7, QStringLiteral("Elsewhere"), QStringLiteral("http://tv.example/7.ts"));
        f.settings->setStartOnLastChannel(true);
        f.settings->setLastChannelId(QStringLiteral("p1_ch_7"));
        HomeScreenState &home = f.makeHome();
        f.startHome();
        QTRY_COMPARE(home.startupSteps(), kAllSteps);
        QCOMPARE(f.downloads->liveStatus(), ContentDownloadStatus::NotDownloaded);
        QVERIFY(home.lastChannelChecked());
        // Tapping the live card downloads the section. The last-channel check is already spent at
        // this point, so the section becoming available must not open the player afterwards: the
        // depth stays 1.
        home.cardTapped(0);
        QTRY_COMPARE_WITH_TIMEOUT(f.downloads->liveStatus(), ContentDownloadStatus::Downloaded, 20000);
        finishSync();
        QCOMPARE(f.router->depth(), 1);
    }

    void closingWithin100MsRunsNothing()
    {
        // Thirty days make the daily sync overdue. If the start-up survived the closing, both the
        // account check and the sync would show.
        f.addXtreamProfile(QStringLiteral("p1"), QStringLiteral("Main"), syncedAgo(f.now(), 30 * 24 * 60));
        f.fillCatalogue(QStringLiteral("p1"), 2, 2, 2);
        f.userLoaded->setLoaded(true);
        QSignalSpy syncStarts(f.sync.get(), &SyncNotifier::runningChanged);
        HomeScreenState &home = f.makeHome();
        home.start();
        // 60 of the 100 ms have passed, so the start-up timer is still pending when the hub is
        // destroyed.
        f.clock->advance(60);
        // f.home owns the hub, so the reference "home" dangles from here on and must not be read
        // again.
        f.home.reset();
        f.clock->advance(1000);
        QTest::qWait(50);
        QCOMPARE(f.requestsFor(QString()), 0);
        QCOMPARE(syncStarts.size(), 0);
        // The clock has moved far past the delay, and no timer may be left behind that could still
        // call into the destroyed hub.
        QCOMPARE(f.clock->pendingTimers(), 0);
        Q_UNUSED(home);
    }

    void automaticSync_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<qint64>("ageMinutes");
        QTest::addColumn<bool>("starts");
        using I = Settings::EpgRefreshInterval;
        // The limit is inclusive: 1439 minutes are too young and 1440 minutes start the sync. The
        // weekly rows do the same an hour apart, with 10020 against 10080 minutes.
        QTest::newRow("daily 23h59") << int(I::Daily) << qint64(23 * 60 + 59) << false;
        QTest::newRow("daily 24h") << int(I::Daily) << qint64(24 * 60) << true;
        QTest::newRow("weekly 6d23h") << int(I::Weekly) << qint64((6 * 24 + 23) * 60) << false;
        QTest::newRow("weekly 7d") << int(I::Weekly) << qint64(7 * 24 * 60) << true;
        QTest::newRow("never 30d") << int(I::Never) << qint64(30 * 24 * 60) << false;
        // The stamp lies 90 minutes ahead, as after a clock was set back. The age is negative, so
        // no sync is due.
        QTest::newRow("daily, stamped in the future") << int(I::Daily) << qint64(-90) << false;
        // -1 is a marker for "no stamp at all", not an age of minus one minute; the test body
        // turns it into an empty row.
        QTest::newRow("daily, never synced") << int(I::Daily) << qint64(-1) << false;
    }
    void automaticSync()
    {
        QFETCH(int, interval);
        QFETCH(qint64, ageMinutes);
        QFETCH(bool, starts);
        f.addXtreamProfile(QStringLiteral("p1"), QStringLiteral("Main"),
                           ageMinutes == -1 ? UsersCompanion{} : syncedAgo(f.now(), ageMinutes));
        f.fillCatalogue(QStringLiteral("p1"), 1, 1, 1);
        f.settings->setEpgRefreshInterval(Settings::EpgRefreshInterval(interval));
        QSignalSpy syncStarts(f.sync.get(), &SyncNotifier::runningChanged);
        HomeScreenState &home = f.makeHome();
        f.startHome();
        QTRY_COMPARE(home.startupSteps(), kAllSteps);
        // No polling is needed: the sync step comes before the last two steps, and all of them
        // have been reached. runningChanged has therefore already fired if a sync was due.
        QCOMPARE(syncStarts.size() > 0, starts);
        if (starts) {
            QVERIFY(f.sync->isRunning());
            // Whether the sync starts is the point here, not its result. Cancelling spares the
            // full run, and finishSync() then waits until it has really stopped.
            f.sync->cancelSync();
            finishSync();
        }
    }

    void validationDialogHoldsTheLaterSteps()
    {
        // The server fails the check: "Server Unavailable" at start-up, and the due sync waits.
        f.addXtreamProfile(QStringLiteral("p1"), QStringLiteral("Main"), syncedAgo(f.now(), 25 * 60));
        f.fillCatalogue(QStringLiteral("p1"), 1, 1, 1);
        f.addFault(QStringLiteral("/player_api.php"), QStringLiteral("-"), fake::FaultKind::Status, 503, 1);
        QSignalSpy syncStarts(f.sync.get(), &SyncNotifier::runningChanged);
        HomeScreenState &home = f.makeHome();
        f.startHome();
        ValidationDialogHost *dialogs = home.validationDialogs();
        QTRY_VERIFY(dialogs->isOpen());
        QCOMPARE(dialogs->title(), QStringLiteral("Server Unavailable"));
        // Real time in which the later steps could slip past the open dialog.
        QTest::qWait(100);
        // validateUser is already listed although its dialog still waits for an answer. A name is
        // thus recorded before its step is finished, and the last name tells where the start-up is
        // held.
        QCOMPARE(home.startupSteps().constLast(), QStringLiteral("validateUser"));
        QCOMPARE(syncStarts.size(), 0);

        // "OK" closes it; the start-up goes on.
        QVERIFY(dialogs->handleKey(Qt::Key_Return, false, false));
        QVERIFY(!dialogs->isOpen());
        QTRY_COMPARE(home.startupSteps(), kAllSteps);
        QVERIFY(syncStarts.size() > 0);
        f.sync->cancelSync();
        finishSync();
    }

    void expiredAccountAtStartUp()
    {
        // The status still says "Active" while the expiry lies three days back, so the date alone
        // has to lead to the expired result.
        f.provider->setAuthReply(authReply(QStringLiteral("Active"), f.now().addDays(-3).toSecsSinceEpoch()));
        f.addXtreamProfile(QStringLiteral("p1"), QStringLiteral("Main"));
        HomeScreenState &home = f.makeHome();
        f.startHome();
        ValidationDialogHost *dialogs = home.validationDialogs();
        QTRY_VERIFY(dialogs->isOpen());
        QCOMPARE(dialogs->title(), QStringLiteral("Subscription Expired"));
        // The text uses day, month and year without leading zeros: 5 March 2024 would read
        // 5/3/2024.
        const QDate expired = f.now().addDays(-3).date();
        QCOMPARE(dialogs->lines().first().toMap().value("text").toString(),
                 QStringLiteral("Your subscription expired on %1/%2/%3.").arg(expired.day()).arg(expired.month()).arg(expired.year()));
        // Not dismissible: back and a tap outside leave it open.
        QVERIFY(dialogs->handleKey(Qt::Key_Escape, false, false));
        QVERIFY(!dialogs->dismiss());
        QVERIFY(dialogs->isOpen());
        dialogs->activate(0); // Stay Offline
        QTRY_COMPARE(home.startupSteps(), kAllSteps);
        // Staying offline keeps the account signed in, and the remaining steps run as they do
        // after any other answer.
        QVERIFY(f.users->hasUser());
    }

    void playlistAccountNeedsNoCheck()
    {
        f.addM3uProfile(QStringLiteral("m1"), QStringLiteral("Playlist"));
        HomeScreenState &home = f.makeHome();
        f.startHome();
        QTRY_COMPARE(home.startupSteps(), kAllSteps);
        QVERIFY(!home.validationDialogs()->isOpen());
        QCOMPARE(f.requestsFor(QString()), 0);
        // No channel or film was stored for m1, yet both sections count as downloaded. A provider
        // account without channels is NotDownloaded instead.
        QCOMPARE(f.downloads->liveStatus(), ContentDownloadStatus::Downloaded);
        QCOMPARE(f.downloads->vodStatus(), ContentDownloadStatus::Downloaded);
    }

    void ownMediaOnlyModeDoesNothing()
    {
        // No account is added at all; own media alone lets the hub run.
        f.localMedia->enable();
        QSignalSpy syncStarts(f.sync.get(), &SyncNotifier::runningChanged);
        HomeScreenState &home = f.makeHome();
        f.startHome();
        // All steps are listed even though they find nothing to do: a name in the list says that
        // the step was reached, not that it did any work.
        QTRY_COMPARE(home.startupSteps(), kAllSteps);
        QCOMPARE(home.liveCount(), 0);
        QCOMPARE(home.cards()->rowCount(), 2);
        QVERIFY(!home.validationDialogs()->isOpen());
        QCOMPARE(syncStarts.size(), 0);
        QCOMPARE(f.provider->requests().size(), 0);
        QCOMPARE(f.location(), QStringLiteral("/home"));
    }

    void resumeChecksAgainAfter120Seconds()
    {
        f.addXtreamProfile(QStringLiteral("p1"), QStringLiteral("Main"));
        f.fillCatalogue(QStringLiteral("p1"), 1, 1, 1);
        HomeScreenState &home = f.makeHome();
        f.startHome();
        QTRY_COMPARE(home.startupSteps(), kAllSteps);
        // The start-up check is the first request and sets the time from which the age of the
        // result is measured.
        QCOMPARE(f.requestsFor(QString()), 1);

        // The account expires meanwhile.
        f.provider->setAuthReply(authReply(QStringLiteral("Active"), f.now().addDays(-1).toSecsSinceEpoch()));
        // Exactly 120 s after the check. The limit is inclusive, so the old valid result still
        // holds although the provider would now answer with an expired account.
        f.clock->advance(120 * 1000);
        emit f.lifecycle->stateChanged(AppLifecycleState::Resumed);
        QTest::qWait(100);
        QCOMPARE(f.requestsFor(QString()), 1); // at most 120 s old: no new check
        QVERIFY(!home.validationDialogs()->isOpen());

        // 121 s in total: the first resume past the limit asks the provider again.
        f.clock->advance(1000);
        emit f.lifecycle->stateChanged(AppLifecycleState::Resumed);
        QTRY_COMPARE(f.requestsFor(QString()), 2);
        QTRY_VERIFY(home.validationDialogs()->isOpen());
        QCOMPARE(home.validationDialogs()->title(), QStringLiteral("Subscription Expired"));
        // Closes the dialog, so that the next isOpen() check can only be met by a newly opened
        // one.
        home.validationDialogs()->activate(0);

        // 60 s later: no new check, and the blocking result comes up again.
        f.clock->advance(60 * 1000);
        emit f.lifecycle->stateChanged(AppLifecycleState::Resumed);
        QTRY_VERIFY(home.validationDialogs()->isOpen());
        QCOMPARE(f.requestsFor(QString()), 2);
        home.validationDialogs()->activate(0);

        // Other lifecycle states do nothing.
        f.clock->advance(600 * 1000);
        emit f.lifecycle->stateChanged(AppLifecycleState::Hidden);
        emit f.lifecycle->stateChanged(AppLifecycleState::Inactive);
        QTest::qWait(100);
        QCOMPARE(f.requestsFor(QString()), 2);

        // A server failure on resume shows nothing, neither now nor 60 s later.
        f.addFault(QStringLiteral("/player_api.php"), QStringLiteral("-"), fake::FaultKind::Status, 500);
        emit f.lifecycle->stateChanged(AppLifecycleState::Resumed);
        // The last real check is 660 s old (60 + 600), so this resume does ask again and meets the
        // fault.
        QTRY_COMPARE(f.requestsFor(QString()), 3);
        QTest::qWait(100);
        QVERIFY(!home.validationDialogs()->isOpen());
        // The failed answer counts as a result too: at 60 s old it is reused, and the request
        // count stays at 3.
        f.clock->advance(60 * 1000);
        emit f.lifecycle->stateChanged(AppLifecycleState::Resumed);
        QTest::qWait(100);
        QVERIFY(!home.validationDialogs()->isOpen());
        QCOMPARE(f.requestsFor(QString()), 3);
    }

    void databaseErrorWhileCountingEndsTheStartUp()
    {
        f.addXtreamProfile(QStringLiteral("p1"), QStringLiteral("Main"), syncedAgo(f.now(), 30 * 24 * 60));
        f.fillCatalogue(QStringLiteral("p1"), 2, 3, 4);
        HomeScreenState &home = f.makeHome();
        // Loaded once while the table is intact, so the hub has known counts of 2, 3 and 4 that a
        // failed reload could damage.
        awaited(home.loadCounts());
        QCOMPARE(home.vodCount(), 3);

        // Renaming makes any query on "vods" fail while the rest of the catalogue stays usable, so
        // the error arises in the middle of counting.
        awaited(f.database->execute(QStringLiteral("ALTER TABLE vods RENAME TO vods_gone")));
        QSignalSpy syncStarts(f.sync.get(), &SyncNotifier::runningChanged);
        // Must exist before the start-up runs, or the message could be missed.
        LogCapture log;
        f.startHome();
        QTRY_VERIFY2(log.contains(QStringLiteral("[HOME_INIT] Start-up work ended at loadCounts")), qPrintable(log.all()));
        QVERIFY2(log.contains(QStringLiteral("vods")), qPrintable(log.all()));
        QTest::qWait(100);
        // The failed step itself is listed and nothing after it: no section states, no account
        // check, no sync.
        QCOMPARE(home.startupSteps(), QStringList{"loadCounts"});
        // The earlier counts stay on screen; a failed reload must not leave zeros or a mix of old
        // and new values.
        QCOMPARE(home.liveCount(), 2);
        QCOMPARE(home.vodCount(), 3);
        QCOMPARE(home.seriesCount(), 4);
        QVERIFY(!home.downloadStateInitialized());
        QCOMPARE(f.requestsFor(QString()), 0);
        QCOMPARE(syncStarts.size(), 0);
    }

    void accountChangeResetsCountsAndStates()
    {
        // "b" is stored as not active, so "a" is the account the hub starts with.
        f.addXtreamProfile(QStringLiteral("b"), QStringLiteral("Second"), {}, false);
        f.addXtreamProfile(QStringLiteral("a"), QStringLiteral("First"));
        f.fillCatalogue(QStringLiteral("a"), 3, 3, 3);
        f.fillCatalogue(QStringLiteral("b"), 5, 0, 1);
        // Holds the database thread once "b" is published, before the hub asks for its counts,
        // so what the hub shows in between can be seen.
        QSemaphore gate;
        // Connected before the hub is built: Qt calls the slots of a signal in the order of their
        // connection, so this job is queued ahead of the hub's own queries.
        QObject::connect(f.users.get(), &ActiveUserNotifier::stateChanged, f.users.get(), [&] {
            // The job blocks until gate.release(). It holds the semaphore by reference, so it has
            // to be released before this function ends.
            if (f.users->userId() == QStringLiteral("b"))
                f.database->submit([&gate](db::Session &) { gate.acquire(); return 0; }, db::JobMode::Plain);
        });
        HomeScreenState &home = f.makeHome();
        f.startHome();
        QTRY_COMPARE(home.startupSteps(), kAllSteps);
        QCOMPARE(home.liveCount(), 3);
        QCOMPARE(f.downloads->vodStatus(), ContentDownloadStatus::Downloaded);

        // Returns while the gate is still closed, so the checks that follow see the hub before any
        // count of "b" can arrive.
        awaited(f.users->setActiveUser(QStringLiteral("b")));
        // Dropped at once, the new account's name shown.
        QCOMPARE(home.liveCount() + home.vodCount() + home.seriesCount(), qint64(0));
        QVERIFY(!home.downloadStateInitialized() || f.downloads->vodStatus() == ContentDownloadStatus::Downloaded);
        QCOMPARE(home.userName(), QStringLiteral("Second"));
        // Twelve characters take in "0 Channels", a space and the bullet; the rest of the line is
        // left open.
        QCOMPARE(home.cards()->lineText(0).left(12), QStringLiteral("0 Channels \u2022"));
        // Lets the queued count queries run. From here the values have to become those of "b": 5
        // channels, no films, 1 series.
        gate.release();
        QTRY_COMPARE(home.liveCount(), 5);
        QCOMPARE(home.seriesCount(), 1);
        // The states are worked out again for the new account. With no films stored for "b", the
        // Downloaded state of "a" must not linger, and the card offers the download.
        QTRY_COMPARE(f.downloads->vodStatus(), ContentDownloadStatus::NotDownloaded);
        QVERIFY(home.downloadStateInitialized());
        QCOMPARE(home.cards()->lineText(1), QStringLiteral("Tap to download"));
    }

    void completedSyncReloadsTheCounts()
    {
        f.addM3uProfile(QStringLiteral("m1"), QStringLiteral("Playlist"));
        HomeScreenState &home = f.makeHome();
        f.startHome();
        QTRY_COMPARE(home.startupSteps(), kAllSteps);
        QCOMPARE(home.liveCount(), 0);

        // The playlist sync fills the catalogue; the change into "complete" reloads the counts.
        QVERIFY(awaited(f.sync->fullSync()));
        // Compared with the database's own count, so the test does not depend on how many entries
        // the fake playlist holds.
        const qint64 stored = awaited(f.database->getTotalChannelCount(QStringLiteral("m1")));
        QVERIFY(stored > 0);
        QTRY_COMPARE(home.liveCount(), stored);
        QVERIFY(home.vodCount() > 0);
        const qint64 live = home.liveCount();

        // Later state changes that are no change into "complete" do not count again.
        f.addChannel(QStringLiteral("m1"), 999999, QStringLiteral("Extra"), QStringLiteral("http://x/1.ts"));
        f.sync->cancelSync(); // publishes idle
        QTest::qWait(100);
        QCOMPARE(home.liveCount(), live);
    }
};

QM_TEST_CLASS(TestHomeStartup)
#include "tst_home_startup.moc"
