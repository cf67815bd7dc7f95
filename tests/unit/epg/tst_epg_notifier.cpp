// The now/next cache over a real catalogue file: batch and single loads, the queue of at most
// two loads, freshness, deduplication, profile changes, failures, and the short-guide fetch
// through the real sync against the fake provider.
#include "epg_fixture.h"
#include "multi_test.h"

#include "core/network/http_client.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "fake_provider/fake_provider.h"
#include "presentation/providers/sync/sync_notifier.h"

#include <QtTest>
#include <qcoro/qcorosignal.h>

namespace {

// Loads that wait until the test opens their gate. One gate object per id, opened once: a
// signal awaiter resumes through a queued call, so one signal must not fire twice for it.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// Holds the gates by id and the list of loads stopped at them. A test first spins until an id is
// in the waiting list and then opens it, because a gate does not remember an opening: a signal
// emitted before the load waits for it is lost and that load would hang.
class Gates : public QObject {
    Q_OBJECT
public:
    // Ids in the order their loads reached the gate. An id leaves only once its load has resumed,
    // so the size is the number of loads held right now.
    QStringList waiting;
    Gate *gate(const QString &id)
    {
        // The reference is to the hash's own slot, which a first lookup fills with a null pointer.
        // Storing the new gate through it makes the waiting side and the opening side share one
        // object, whichever asks first.
        Gate *&g = m_gates[id];
        if (!g)
            g = new Gate;
        // Parenting ties the gate's lifetime to this object, as the hash holds plain pointers and
        // deletes nothing.
        g->setParent(this);
        return g;
    }
    void open(const QString &id) { emit gate(id)->opened(); }

private:
    QHash<QString, Gate *> m_gates;
};

// Both parameters are taken by value so that they live in the coroutine frame while it is
// suspended. The caller's lambda and its arguments may be gone by then.
QCoro::Task<void> waitForGate(QPointer<Gates> gates, QString id)
{
    // A QCoro task starts running at the call, so the id is listed before the caller gets the task
    // back.
    gates->waiting << id;
    QPointer<Gate> gate = gates->gate(id);
    co_await qCoro(gate.data(), &Gate::opened);
    // The test may have ended and destroyed the gates during the wait; the QPointer is then null
    // and there is no list left to update.
    if (gates)
        gates->waiting.removeOne(id);
}

} // namespace

class TestEpgNotifier : public QObject {
    Q_OBJECT

private slots:
    // One batch call has to give one entry for each distinct non-empty id and a single
    // publication, using only the active profile's rows.
    void batchLoadPutsOneEntryPerIdAndStampsTheUpdate()
    {
        EpgFixture f;
        // The numbers are the start relative to the fixture's clock and the length, both in
        // minutes. This one runs from -10 to 20, so the next row, starting at 20, follows it
        // without a gap.
        f.addProgramme(QStringLiteral("p1"), QStringLiteral("g1"), QStringLiteral("On Now"), -10, 30);
        f.addProgramme(QStringLiteral("p1"), QStringLiteral("g1"), QStringLiteral("Up Next"), 20, 30);
        // Same guide id and same time under another profile: a query that left out the user could
        // return this title instead of "On Now".
        f.addProgramme(QStringLiteral("p2"), QStringLiteral("g1"), QStringLiteral("Other Profile"), -10, 30);
        EpgNotifier cache(f.dependencies());
        QSignalSpy published(&cache, &EpgNotifier::stateChanged);
        // Four ids go in and two entries come out: the repeated "g1" counts once and the empty id
        // is dropped, while "unknown" stays.
        awaited(cache.loadEpgForChannels({QStringLiteral("g1"), QStringLiteral("g1"), QStringLiteral("unknown"), QString()}));
        QCOMPARE(published.size(), 1);
        const EpgState &state = cache.state();
        QCOMPARE(state.channelEpg.size(), 2);
        QCOMPARE(state.lastFullUpdate, std::optional<QDateTime>(f.now));
        const ChannelEpgInfo g1 = *state.getForChannel(QStringLiteral("g1"));
        QCOMPARE(g1.now->title, QStringLiteral("On Now"));
        QCOMPARE(g1.next->title, QStringLiteral("Up Next"));
        QVERIFY(!g1.isLoading);
        QCOMPARE(g1.lastUpdated, std::optional<QDateTime>(f.now));
        // An id without rows still gets an entry. That entry tells "loaded, nothing on air" apart
        // from "never asked", which would have no entry at all.
        const ChannelEpgInfo unknown = *state.getForChannel(QStringLiteral("unknown"));
        QVERIFY(!unknown.now && !unknown.next);
        QVERIFY(!state.isInitialLoading);

        // Nothing to load, or no profile: nothing happens.
        awaited(cache.loadEpgForChannels({}));
        // The cache is not told about this. The load that follows notices that the profile is gone
        // and empties the state, which is the second publication counted below.
        f.active.reset();
        awaited(cache.loadEpgForChannels({QStringLiteral("g1")}));
        QCOMPARE(published.size(), 2); // only the profile change emptied it
        QVERIFY(cache.state().channelEpg.isEmpty());
    }

    void aFailedBatchLeavesTheStateAsItWas()
    {
        EpgFixture f;
        f.addProgramme(QStringLiteral("p1"), QStringLiteral("g1"), QStringLiteral("On Now"), -10, 30);
        EpgNotifier::Dependencies deps = f.dependencies();
        // Captured by reference below and declared before the cache, so it outlives every query
        // the cache can make.
        bool fail = false;
        const auto real = deps.queries.nowNext;
        // This lambda has no co_await and so is no coroutine: the exception leaves the call itself
        // instead of being stored in a task. The notifier has to cope with a query that throws
        // before it returns anything to await.
        deps.queries.nowNext = [&fail, real](QString user, QStringList ids, QDateTime at) -> QCoro::Task<QHash<QString, db::queries::NowNext>> {
            if (fail)
                throw std::runtime_error("disk I/O error");
            return real(std::move(user), std::move(ids), std::move(at));
        };
        EpgNotifier cache(deps);
        awaited(cache.loadEpgForChannels({QStringLiteral("g1")}));
        // A copy, not a reference, since the whole state is compared after the failure.
        const EpgState before = cache.state();
        fail = true;
        QSignalSpy published(&cache, &EpgNotifier::stateChanged);
        // Neither id may change: "g1" keeps its programme and its time stamp although it was asked
        // for again, and "g2" gets no entry.
        awaited(cache.loadEpgForChannels({QStringLiteral("g1"), QStringLiteral("g2")}));
        QCOMPARE(published.size(), 0);
        QCOMPARE(cache.state(), before);
    }

    // Awaiting the call only waits until the request is queued. The load itself runs from the
    // event loop, so the tests wait for singleLoadFinished before they read the entry.
    void singleLoadRunsLaterFillsTheEntryAndIsFreshForFiveMinutes()
    {
        EpgFixture f;
        f.addProgramme(QStringLiteral("p1"), QStringLiteral("g1"), QStringLiteral("On Now"), -10, 30);
        EpgNotifier cache(f.dependencies());
        QSignalSpy started(&cache, &EpgNotifier::singleLoadStarted);
        QSignalSpy finished(&cache, &EpgNotifier::singleLoadFinished);
        awaited(cache.loadEpgForChannel(QStringLiteral("g1"), 11));
        // Queued, not run inside the caller.
        QCOMPARE(started.size(), 0);
        QCOMPARE(cache.queuedCount(), 1);
        QVERIFY(spinUntil([&] { return finished.size() == 1; }));
        const ChannelEpgInfo info = *cache.state().getForChannel(QStringLiteral("g1"));
        QCOMPARE(info.now->title, QStringLiteral("On Now"));
        QVERIFY(!info.next);
        QVERIFY(!info.isLoading);
        QCOMPARE(info.lastUpdated, std::optional<QDateTime>(f.now));

        // Four minutes and 59 seconds later it is still fresh; five minutes later it is not.
        f.now = f.now.addSecs(4 * 60 + 59);
        // 4 * 60 + 59 is 299 seconds since the entry was stamped, one short of the limit, so the
        // request is dropped without being queued.
        awaited(cache.loadEpgForChannel(QStringLiteral("g1"), 11));
        QCOMPARE(cache.queuedCount(), 0);
        // This makes 300 seconds in total. The limit itself already counts as stale, so the same
        // request is queued now although the entry exists.
        f.now = f.now.addSecs(1);
        awaited(cache.loadEpgForChannel(QStringLiteral("g1"), 11));
        QCOMPARE(cache.queuedCount(), 1);
        QVERIFY(spinUntil([&] { return finished.size() == 2; }));

        // An empty id or no profile: nothing.
        awaited(cache.loadEpgForChannel(QString(), 1));
        QCOMPARE(cache.queuedCount(), 0);
    }

    // Holds each load inside its short-guide fetch, so the test decides when a slot becomes free
    // and can see which id takes it.
    void atMostTwoRunAndTheOthersFollowInOrder()
    {
        EpgFixture f;
        f.active = profile(QStringLiteral("p1"), AccountType::XtreamCodes);
        Gates gates;
        EpgNotifier::Dependencies deps = f.dependencies();
        QList<qint64> fetchedStreams;
        // The lambda only records the stream and hands on the task of waitForGate. Nothing of its
        // own captures is needed after the first suspension, because the coroutine has its own
        // copies.
        deps.fetchShortGuide = [&gates, &fetchedStreams](User, qint64 streamId, QString guideId) {
            fetchedStreams << streamId;
            return waitForGate(&gates, guideId);
        };
        EpgNotifier cache(deps);
        QStringList started;
        int running = 0;
        int mostRunning = 0;
        // The count goes up before the maximum is taken, so mostRunning includes the load that is
        // just starting.
        connect(&cache, &EpgNotifier::singleLoadStarted, this, [&](const QString &id) {
            started << id;
            mostRunning = std::max(mostRunning, ++running);
        });
        connect(&cache, &EpgNotifier::singleLoadFinished, this, [&](const QString &) { --running; });
        const QStringList ids{"a", "b", "c", "d", "e"};
        // Stream ids run from 100 for "a" to 104 for "e", so the list of fetched streams further
        // down also proves that each id kept its own stream while queued.
        for (int i = 0; i < ids.size(); ++i)
            awaited(cache.loadEpgForChannel(ids.at(i), 100 + i));
        // Waiting for both loads to stand at their gates, rather than for their start, makes sure
        // that no later opening is lost.
        QVERIFY(spinUntil([&] { return gates.waiting.size() == 2; }));
        QCOMPARE(started, (QStringList{"a", "b"}));
        // Five requests less the two that run leaves c, d and e.
        QCOMPARE(cache.queuedCount(), 3);
        // Both are shown as loading meanwhile.
        QVERIFY(cache.state().getForChannel(QStringLiteral("a"))->isLoading);

        // The second load is released before the first, to show that any free slot takes the head
        // of the queue and that loads need not end in the order they began.
        gates.open(QStringLiteral("b"));
        // Both conditions are needed. The waiting list falls to one when "b" resumes and is back
        // at two only when "c" has reached its gate, and only then may that gate be opened.
        QVERIFY(spinUntil([&] { return started.size() == 3 && gates.waiting.size() == 2; }));
        QCOMPARE(started.last(), QStringLiteral("c"));
        gates.open(QStringLiteral("a"));
        QVERIFY(spinUntil([&] { return started.size() == 4 && gates.waiting.size() == 2; }));
        gates.open(QStringLiteral("c"));
        QVERIFY(spinUntil([&] { return started.size() == 5 && gates.waiting.size() == 2; }));
        gates.open(QStringLiteral("d"));
        gates.open(QStringLiteral("e"));
        QVERIFY(spinUntil([&] { return running == 0; }));
        QCOMPARE(started, ids);
        // An exact two: three would break the limit, and one would mean that the loads run one
        // after the other.
        QCOMPARE(mostRunning, 2);
        QCOMPARE(fetchedStreams, (QList<qint64>{100, 101, 102, 103, 104}));
        // Nothing on air for them: loaded, not loading.
        QVERIFY(!cache.state().getForChannel(QStringLiteral("e"))->isLoading);
        QVERIFY(!cache.state().getForChannel(QStringLiteral("e"))->now);
    }

    // The same id is requested in each of the two states that must absorb it, first while queued
    // and then while running, and the fetch may happen once only.
    void queuedAndRunningIdsAreNotQueuedAgain()
    {
        EpgFixture f;
        f.active = profile(QStringLiteral("p1"), AccountType::XtreamCodes);
        Gates gates;
        EpgNotifier::Dependencies deps = f.dependencies();
        int fetches = 0;
        deps.fetchShortGuide = [&](User, qint64, QString guideId) {
            ++fetches;
            return waitForGate(&gates, guideId);
        };
        EpgNotifier cache(deps);
        QSignalSpy finished(&cache, &EpgNotifier::singleLoadFinished);
        // Twice before the worker runs: one load.
        awaited(cache.loadEpgForChannel(QStringLiteral("x"), 1));
        awaited(cache.loadEpgForChannel(QStringLiteral("x"), 1));
        QCOMPARE(cache.queuedCount(), 1);
        // Now the load has left the queue and stands at its gate, so the next request meets a
        // running id and not a queued one.
        QVERIFY(spinUntil([&] { return gates.waiting.size() == 1; }));
        // Again while it runs: still one.
        awaited(cache.loadEpgForChannel(QStringLiteral("x"), 1));
        QCOMPARE(cache.queuedCount(), 0);
        QCOMPARE(cache.runningCount(), 1);
        gates.open(QStringLiteral("x"));
        QVERIFY(spinUntil([&] { return finished.size() == 1; }));
        // A wrong second load cannot be waited for, so the event loop gets some time in which it
        // would have started.
        QTest::qWait(50);
        QCOMPARE(fetches, 1);
        QCOMPARE(finished.size(), 1);
    }

    void aFailedLoadStopsLoadingAndALaterRequestLoadsAgain()
    {
        EpgFixture f;
        f.addProgramme(QStringLiteral("p1"), QStringLiteral("g1"), QStringLiteral("On Now"), -10, 30);
        EpgNotifier::Dependencies deps = f.dependencies();
        // Counts down to zero: the first query throws, and the second goes through to the real
        // one.
        int failures = 1;
        const auto real = deps.queries.current;
        deps.queries.current = [&failures, real](QString user, QString id, QDateTime at) -> QCoro::Task<std::optional<EpgProgram>> {
            if (failures > 0) {
                --failures;
                throw std::runtime_error("database is locked");
            }
            return real(std::move(user), std::move(id), std::move(at));
        };
        EpgNotifier cache(deps);
        QSignalSpy finished(&cache, &EpgNotifier::singleLoadFinished);
        awaited(cache.loadEpgForChannel(QStringLiteral("g1"), 5));
        QVERIFY(spinUntil([&] { return finished.size() == 1; }));
        // A failed load leaves an entry behind, but one without a time stamp. The freshness check
        // therefore has nothing to hold on to, and the next request is queued at once without the
        // clock moving.
        const ChannelEpgInfo failed = *cache.state().getForChannel(QStringLiteral("g1"));
        QVERIFY(!failed.isLoading);
        QVERIFY(!failed.lastUpdated);
        // The slot has to be given back on failure too. With two slots, two leaked ones would stop
        // the queue for good.
        QCOMPARE(cache.runningCount(), 0);
        awaited(cache.loadEpgForChannel(QStringLiteral("g1"), 5));
        QVERIFY(spinUntil([&] { return finished.size() == 2; }));
        QCOMPARE(cache.state().getForChannel(QStringLiteral("g1"))->now->title, QStringLiteral("On Now"));
    }

    // Covers the three places where data of the old profile can survive a switch: entries already
    // stored, requests still queued, and loads or batches that answer late.
    void aProfileChangeEmptiesTheCacheDropsTheQueueAndIgnoresLateResults()
    {
        EpgFixture f;
        f.addProgramme(QStringLiteral("p1"), QStringLiteral("g1"), QStringLiteral("P1 Show"), -10, 30);
        f.addProgramme(QStringLiteral("p2"), QStringLiteral("g1"), QStringLiteral("P2 Show"), -10, 30);
        f.active = profile(QStringLiteral("p1"), AccountType::XtreamCodes);
        Gates gates;
        EpgNotifier::Dependencies deps = f.dependencies();
        deps.fetchShortGuide = [&](User, qint64, QString guideId) { return waitForGate(&gates, guideId); };
        EpgNotifier cache(deps);
        QSignalSpy finished(&cache, &EpgNotifier::singleLoadFinished);
        // The batch reads the catalogue only and passes no gate, so it completes while the gates
        // are still shut.
        awaited(cache.loadEpgForChannels({QStringLiteral("g1")}));
        QCOMPARE(cache.state().getForChannel(QStringLiteral("g1"))->now->title, QStringLiteral("P1 Show"));
        for (const char *id : {"a", "b", "c", "d"})
            awaited(cache.loadEpgForChannel(QLatin1String(id), 1));
        // "a" and "b" stand at their gates and "c" and "d" are left in the queue, so the switch
        // meets both kinds.
        QVERIFY(spinUntil([&] { return gates.waiting.size() == 2; }));
        QCOMPARE(cache.queuedCount(), 2);

        f.active = profile(QStringLiteral("p2"));
        // Assigning the fixture's profile notifies nobody; this call makes the cache compare and
        // start over.
        cache.checkActiveProfile();
        QVERIFY(cache.state().channelEpg.isEmpty());
        QCOMPARE(cache.queuedCount(), 0);
        // The two loads of the old profile end; their results are not taken.
        gates.open(QStringLiteral("a"));
        gates.open(QStringLiteral("b"));
        // Loads of the old profile still report their end, so the signal alone does not mean that
        // an entry was filled.
        QVERIFY(spinUntil([&] { return finished.size() == 2; }));
        QTest::qWait(30);
        QVERIFY(cache.state().channelEpg.isEmpty());
        QCOMPARE(finished.size(), 2); // the dropped ones never ran
        // The new profile's rows.
        awaited(cache.loadEpgForChannels({QStringLiteral("g1")}));
        QCOMPARE(cache.state().getForChannel(QStringLiteral("g1"))->now->title, QStringLiteral("P2 Show"));

        // A batch answered after another profile became active is ignored too.
        EpgNotifier::Dependencies slow = f.dependencies();
        const auto real = slow.queries.nowNext;
        Gates batchGate;
        slow.queries.nowNext = [&batchGate, real](QString user, QStringList ids, QDateTime at) -> QCoro::Task<QHash<QString, db::queries::NowNext>> {
            // The inner coroutine captures nothing and gets everything as parameters, which are
            // copied into its frame. The closure is a temporary that is gone when the outer lambda
            // returns, so captures would dangle after the first suspension.
            return [](QPointer<Gates> gate, auto query, QString u, QStringList i, QDateTime t) -> QCoro::Task<QHash<QString, db::queries::NowNext>> {
                QCoro::Task<void> wait = waitForGate(gate, QStringLiteral("batch"));
                co_await wait;
                // The query runs after the gate opens but still for the user of the original call,
                // so the late answer holds real rows that the cache has to turn down.
                QCoro::Task<QHash<QString, db::queries::NowNext>> answer = query(u, i, t);
                co_return co_await answer;
            }(&batchGate, real, std::move(user), std::move(ids), std::move(at));
        };
        EpgNotifier second(slow);
        QSignalSpy secondPublished(&second, &EpgNotifier::stateChanged);
        // Not awaited on purpose: the batch stands at its gate, and awaiting it here would block
        // before the test could open it.
        second.loadEpgForChannels({QStringLiteral("g1")});
        QVERIFY(spinUntil([&] { return batchGate.waiting.size() == 1; }));
        f.active = profile(QStringLiteral("p1"));
        second.checkActiveProfile();
        batchGate.open(QStringLiteral("batch"));
        QTest::qWait(100);
        QCOMPARE(secondPublished.size(), 1); // the emptying only
        QVERIFY(second.state().channelEpg.isEmpty());
    }

    // Runs the real chain from cache to sync to HTTP and back through the database, and checks at
    // two moments that a fetch for p1 cannot write for p2: before the request and while it is
    // under way.
    void shortGuideIsFetchedForTheLoadsOwnProfileOnly()
    {
        fake::ProviderOptions options;
        options.liveCount = 12;
        options.programmesPerChannel = 12;
        fake::FakeProvider provider(options);
        QVERIFY(provider.listen());
        EpgFixture f;
        // The fake guide is looked up with this clock, so the fixture's fixed time gives way to
        // the real one.
        f.now = QDateTime::currentDateTime();
        HttpClient http;
        XtreamCodesClient api(&http);
        User p1 = profile(QStringLiteral("p1"), AccountType::XtreamCodes);
        p1.serverUrl = provider.baseUrl().toString();
        p1.username = provider.username();
        p1.password = provider.password();
        f.active = p1;
        SyncNotifier::Dependencies s;
        // The sync writes into the same database that the cache's queries read, which is how a
        // fetched guide reaches the entry.
        s.database = f.database.get();
        s.api = &api;
        s.profiles.current = [&f] { return f.active; };
        s.clearImageCache = [] {};
        SyncNotifier sync(s);

        EpgNotifier::Dependencies deps = f.dependencies();
        // The wrapper gets the profile getter as well as the sync, so it can compare the load's
        // profile with the active one when the fetch really runs.
        deps.fetchShortGuide = EpgNotifier::shortGuideThrough(&sync, deps.activeProfile);
        EpgNotifier cache(deps);
        QSignalSpy finished(&cache, &EpgNotifier::singleLoadFinished);

        // No rows for the channel: its short guide is fetched and the entry filled from it.
        const QString guide1 = provider.data().epgChannelId(1);
        awaited(cache.loadEpgForChannel(guide1, 1));
        QVERIFY(spinUntil([&] { return finished.size() == 1; }, 10000));
        const ChannelEpgInfo info = *cache.state().getForChannel(guide1);
        QVERIFY2(info.now, "a programme is on air in the fake guide");
        // Guide slots are half an hour long and the division truncates: 5399 seconds after the
        // start is slot 2, and 5400 is slot 3.
        const int index = int(provider.data().guideStart().secsTo(f.now) / 1800);
        QCOMPARE(EpgText::displayTitle(info.now->title), provider.data().programmeTitle(1, index));
        QVERIFY(info.next);
        QCOMPARE(provider.requests(QStringLiteral("/player_api.php")).size(), 1);

        // The fetch of a load queued for p1 runs only while p1 is active: with p2 active the
        // provider is not asked and nothing is written for p2.
        const QString guide2 = provider.data().epgChannelId(2);
        f.active = profile(QStringLiteral("p2"), AccountType::XtreamCodes);
        // The dependency is called directly with p1 while p2 is active, as happens when a queued
        // load runs after a switch.
        awaited(deps.fetchShortGuide(p1, 2, guide2));
        QCOMPARE(provider.requests(QStringLiteral("/player_api.php")).size(), 1);

        // A switch while the provider answers: the sync's write for p1 is refused (its
        // catalogue is being cleared) and nothing lands under p2.
        f.active = p1;
        cache.checkActiveProfile();
        fake::Fault slowGuide;
        slowGuide.path = QStringLiteral("/player_api.php");
        slowGuide.action = QStringLiteral("get_simple_data_table");
        // The delay keeps the answer back long enough for the switch below to fall between the
        // request and the write.
        slowGuide.delayMs = 600;
        provider.addFault(slowGuide);
        awaited(cache.loadEpgForChannel(guide2, 2));
        // The second request in the provider's log shows that the fetch passed its profile check,
        // so only the sync can still refuse the write.
        QVERIFY(spinUntil([&] { return provider.requests(QStringLiteral("/player_api.php")).size() == 2; }));
        sync.revokeProfile(QStringLiteral("p1"));
        f.active = profile(QStringLiteral("p2"), AccountType::XtreamCodes);
        QVERIFY(spinUntil([&] { return finished.size() == 2; }, 10000));
        const auto count = [&](const QString &user, const QString &guide) {
            const QList<db::SqlRow> rows = awaited(f.database->select(
                QStringLiteral("SELECT COUNT(*) FROM epg_programs WHERE user_id = ? AND channel_epg_id = ?"), {user, guide}));
            return rows.first().at(0).toInteger();
        };
        QCOMPARE(count(QStringLiteral("p2"), guide2), 0);
        QCOMPARE(count(QStringLiteral("p1"), guide2), 0);
        // The rows fetched earlier are still there, so the zeros above come from the refused write
        // and not from a count that finds nothing.
        QVERIFY(count(QStringLiteral("p1"), guide1) > 0);
        cache.checkActiveProfile();
        QVERIFY(!cache.state().getForChannel(guide2));
    }
};

// The generated moc source is included right after this because the Q_OBJECT classes are defined
// in the .cpp itself and no header brings them in.
QM_TEST_CLASS(TestEpgNotifier)
#include "tst_epg_notifier.moc"
