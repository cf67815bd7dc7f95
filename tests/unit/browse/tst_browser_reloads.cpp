// What makes a browser reload while shown: a profile change, and a sync's move into Complete
// once per move; a completion right after a return to the page reloads once the cool-down has
// passed. Stops once.
#include "multi_test.h"

#include "presentation/widgets/browse/browser_reloads.h"

#include <QtTest>

namespace {

class ReloadsTestUsers : public QObject {
    Q_OBJECT
signals:
    void stateChanged();
};

class ReloadsTestRouter : public QObject {
    Q_OBJECT
public:
    int topPageId() const { return m_pages.isEmpty() ? 0 : m_pages.last(); }
    void push(int id) { m_pages.append(id); }
    void pop()
    {
        m_pages.removeLast();
        emit pagePopped({});
    }
signals:
    void pagePopped(const QVariantMap &page);

private:
    QList<int> m_pages;
};

class ReloadsTestSync : public QObject {
    Q_OBJECT
public:
    SyncStage stage() const { return m_stage; }
    void publish(SyncStage stage)
    {
        m_stage = stage;
        emit stateChanged();
    }
signals:
    void stateChanged();

private:
    SyncStage m_stage = SyncStage::Idle;
};

} // namespace

class TestBrowserReloads : public QObject {
    Q_OBJECT

private slots:
    void completionsAndCoolDown_data()
    {
        QTest::addColumn<int>("startStage");
        QTest::addColumn<QList<int>>("stages");
        QTest::addColumn<std::optional<qint64>>("sinceRestore");
        QTest::addColumn<int>("atOnce");   // syncCompleted calls as the stages arrive
        QTest::addColumn<int>("deferred"); // further calls once the cool-down has passed
        const int idle = int(SyncStage::Idle), live = int(SyncStage::LoadingLive);
        const int complete = int(SyncStage::Complete), error = int(SyncStage::Error);
        QTest::newRow("one sync") << idle << QList<int>{live, complete} << std::optional<qint64>() << 1 << 0;
        QTest::newRow("complete twice in a row") << idle << QList<int>{complete, complete} << std::optional<qint64>()
                                                 << 1 << 0;
        QTest::newRow("two syncs") << idle << QList<int>{complete, live, complete} << std::optional<qint64>() << 2 << 0;
        QTest::newRow("already complete when shown") << complete << QList<int>{complete} << std::optional<qint64>()
                                                     << 0 << 0;
        QTest::newRow("failed sync") << idle << QList<int>{live, error} << std::optional<qint64>() << 0 << 0;
        // A completion right after a return is not dropped: the reload follows the cool-down.
        QTest::newRow("right after a return") << idle << QList<int>{complete} << std::optional<qint64>(760) << 0 << 1;
        QTest::newRow("two right after a return") << idle << QList<int>{complete, live, complete}
                                                  << std::optional<qint64>(700) << 0 << 1;
        QTest::newRow("after the cool-down") << idle << QList<int>{complete} << std::optional<qint64>(800) << 1 << 0;
    }

    void completionsAndCoolDown()
    {
        QFETCH(int, startStage);
        QFETCH(QList<int>, stages);
        QFETCH(std::optional<qint64>, sinceRestore);
        QFETCH(int, atOnce);
        QFETCH(int, deferred);
        QObject owner;
        ReloadsTestUsers users;
        ReloadsTestSync sync;
        sync.publish(SyncStage(startStage));
        int completed = 0;
        int profiles = 0;
        BrowserReloads reloads;
        reloads.listen(&owner, &users, &sync, {[sinceRestore] { return sinceRestore; }, [&] { ++profiles; }, [&] { ++completed; }, {}});
        for (const int stage : stages)
            sync.publish(SyncStage(stage));
        QCOMPARE(completed, atOnce);
        QTRY_COMPARE(completed, atOnce + deferred);
        QTest::qWait(BrowserReloads::kCooldownMs / 4);
        QCOMPARE(completed, atOnce + deferred);
        emit users.stateChanged();
        QCOMPARE(profiles, 1);

        // Stopped: nothing more, and a second stop is harmless.
        reloads.stop();
        reloads.stop();
        sync.publish(SyncStage::Idle);
        sync.publish(SyncStage::Complete);
        emit users.stateChanged();
        QCOMPARE(completed, atOnce + deferred);
        QCOMPARE(profiles, 1);
    }

    // A reload waiting for the cool-down is dropped when the listening stops.
    void stopDropsAWaitingReload()
    {
        QObject owner;
        ReloadsTestSync sync;
        int completed = 0;
        BrowserReloads reloads;
        reloads.listen(&owner, static_cast<ReloadsTestUsers *>(nullptr), &sync,
                       {[] { return std::optional<qint64>(600); }, [] {}, [&] { ++completed; }, {}});
        sync.publish(SyncStage::Complete);
        QCOMPARE(completed, 0);
        reloads.stop();
        QTest::qWait(400);
        QCOMPARE(completed, 0);
    }

    // A pop that leaves the page on top is a return to it; a pop above another page is not.
    void returnsToThePage()
    {
        QObject owner;
        ReloadsTestRouter router;
        router.push(1);
        router.push(2); // the browser's page
        int returned = 0;
        BrowserReloads reloads;
        reloads.listen(&owner, static_cast<ReloadsTestUsers *>(nullptr), static_cast<ReloadsTestSync *>(nullptr),
                       {{}, [] {}, [] {}, [&] { ++returned; }});
        reloads.watchReturns(&router, 2);
        router.push(3);
        router.push(4);
        router.pop();
        QCOMPARE(returned, 0);
        router.pop();
        QCOMPARE(returned, 1);
        router.push(5);
        reloads.stop();
        router.pop();
        QCOMPARE(returned, 1);
    }

    // Either source may be missing; the owner's own other connections stay.
    void missingSourcesAndOtherConnections()
    {
        QObject owner;
        ReloadsTestSync sync;
        int other = 0, completed = 0;
        QObject::connect(&sync, &ReloadsTestSync::stateChanged, &owner, [&] { ++other; });
        BrowserReloads reloads;
        reloads.listen(&owner, static_cast<ReloadsTestUsers *>(nullptr), &sync,
                       {{}, [] {}, [&] { ++completed; }, {}});
        sync.publish(SyncStage::Complete);
        QCOMPARE(completed, 1);
        QCOMPARE(other, 1);
    }
};

QM_TEST_CLASS(TestBrowserReloads)
#include "tst_browser_reloads.moc"
