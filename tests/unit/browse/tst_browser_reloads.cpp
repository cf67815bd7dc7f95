// What makes a browser reload while shown: a profile change, and a sync's move into Complete
// once per move; a completion right after a return to the page comes as skipped. Stops once.
#include "multi_test.h"

#include "presentation/widgets/browse/browser_reloads.h"

#include <QtTest>

namespace {

class ReloadsTestUsers : public QObject {
    Q_OBJECT
signals:
    void stateChanged();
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
        QTest::addColumn<QList<bool>>("calls"); // skipped flags of the syncCompleted calls
        const int idle = int(SyncStage::Idle), live = int(SyncStage::LoadingLive);
        const int complete = int(SyncStage::Complete), error = int(SyncStage::Error);
        QTest::newRow("one sync") << idle << QList<int>{live, complete} << std::optional<qint64>() << QList<bool>{false};
        QTest::newRow("complete twice in a row") << idle << QList<int>{complete, complete} << std::optional<qint64>()
                                                 << QList<bool>{false};
        QTest::newRow("two syncs") << idle << QList<int>{complete, live, complete} << std::optional<qint64>()
                                   << QList<bool>{false, false};
        QTest::newRow("already complete when shown") << complete << QList<int>{complete} << std::optional<qint64>()
                                                     << QList<bool>{};
        QTest::newRow("failed sync") << idle << QList<int>{live, error} << std::optional<qint64>() << QList<bool>{};
        QTest::newRow("right after a return") << idle << QList<int>{complete} << std::optional<qint64>(799)
                                              << QList<bool>{true};
        QTest::newRow("after the cool-down") << idle << QList<int>{complete} << std::optional<qint64>(800)
                                             << QList<bool>{false};
    }

    void completionsAndCoolDown()
    {
        QFETCH(int, startStage);
        QFETCH(QList<int>, stages);
        QFETCH(std::optional<qint64>, sinceRestore);
        QFETCH(QList<bool>, calls);
        QObject owner;
        ReloadsTestUsers users;
        ReloadsTestSync sync;
        sync.publish(SyncStage(startStage));
        QList<bool> seen;
        int profiles = 0;
        BrowserReloads reloads;
        reloads.listen(&owner, &users, &sync,
                       {[sinceRestore] { return sinceRestore; }, [&] { ++profiles; }, [&](bool skipped) { seen.append(skipped); }});
        for (const int stage : stages)
            sync.publish(SyncStage(stage));
        QCOMPARE(seen, calls);
        emit users.stateChanged();
        QCOMPARE(profiles, 1);

        // Stopped: nothing more, and a second stop is harmless.
        reloads.stop();
        reloads.stop();
        sync.publish(SyncStage::Idle);
        sync.publish(SyncStage::Complete);
        emit users.stateChanged();
        QCOMPARE(seen, calls);
        QCOMPARE(profiles, 1);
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
                       {{}, [] {}, [&](bool) { ++completed; }});
        sync.publish(SyncStage::Complete);
        QCOMPARE(completed, 1);
        QCOMPARE(other, 1);
    }
};

QM_TEST_CLASS(TestBrowserReloads)
#include "tst_browser_reloads.moc"
