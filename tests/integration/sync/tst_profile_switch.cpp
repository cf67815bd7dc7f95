// Switching, deleting or logging out a profile while its synchronisation or a load runs: the
// operation stops, and no row of the profile left or removed is written afterwards. A profile
// left keeps what was written before (whole sections).
#include "multi_test.h"

#include "core/services/credentials/secure_credential_service.h"
#include "memory_secret_store.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "sync_fixture.h"

#include <algorithm>

using testsupport::MemorySecretStore;

class TestProfileSwitch : public QObject {
    Q_OBJECT

    SyncFixture f;
    std::unique_ptr<SecureCredentialService> m_credentials;
    std::unique_ptr<ActiveUserNotifier> m_users;
    std::vector<QCoro::Task<>> m_pending;

    qint64 catalogueRowsOf(const QString &id)
    {
        qint64 n = 0;
        for (const QString &table : {QStringLiteral("channels"), QStringLiteral("live_categories"), QStringLiteral("vods"),
                                     QStringLiteral("vod_categories"), QStringLiteral("series"),
                                     QStringLiteral("series_categories"), QStringLiteral("episodes"),
                                     QStringLiteral("epg_programs")})
            n += f.rows(table, id);
        return n;
    }

    // Runs `action` once, when the sync first publishes `stage`.
    void atStage(SyncStage stage, std::function<QCoro::Task<>()> action)
    {
        auto done = std::make_shared<bool>(false);
        QObject::connect(f.sync.get(), &SyncNotifier::stateChanged, f.sync.get(), [this, stage, action, done] {
            if (!*done && f.sync->state().stage == stage) {
                *done = true;
                m_pending.push_back(action());
            }
        });
    }

    void finishPending()
    {
        for (QCoro::Task<> &task : m_pending)
            QVERIFY(fake::awaitResult(std::move(task)).ok());
        m_pending.clear();
        // Every job issued so far has run.
        awaited(f.database->getAllUsers());
    }

private slots:
    void init()
    {
        fake::ProviderOptions options;
        options.liveCount = 30;
        options.vodCount = 40;
        options.seriesCount = 10;
        options.programmesPerChannel = 4;
        options.guideStart = QDateTime::currentDateTime().addSecs(3600);
        // A silent server is waited for a minute: only an abort ends a request sooner.
        f.receiveTimeout = std::chrono::milliseconds(
            QByteArray(QTest::currentTestFunction()) == "aStoppedDownloadLeavesTheNewProfileAlone" ? 60000 : 3000);
        f.start(options);
        m_credentials = std::make_unique<SecureCredentialService>(std::make_shared<MemorySecretStore>());
        ActiveUserNotifier::Dependencies deps;
        deps.database = f.database.get();
        deps.credentials = m_credentials.get();
        m_users = std::make_unique<ActiveUserNotifier>(deps);
        for (const QString &id : {QStringLiteral("a"), QStringLiteral("b")}) {
            UsersCompanion row = UsersCompanion::insert(id, id.toUpper(), 0);
            row.serverUrl = f.base();
            row.isActive = id == QStringLiteral("a");
            awaited(f.database->insertUser(row));
            awaited(m_credentials->saveXtreamCredentials(id, f.base(), f.provider->username(), f.provider->password(),
                                                         QString()));
        }
        awaited(m_users->setActiveUser(QStringLiteral("a")));
        f.makeNotifiers(SyncNotifier::accessTo(m_users.get()));
        f.sync->bindTo(m_users.get());
    }
    void cleanup()
    {
        m_pending.clear();
        f.sync.reset();
        m_users.reset();
        m_credentials.reset();
        f.stop();
    }

    void switchingAwayStopsTheSync()
    {
        atStage(SyncStage::LoadingVod, [this] { return m_users->switchUser(QStringLiteral("b")); });
        QVERIFY(!awaited(f.sync->fullSync()));
        finishPending();
        QCOMPARE(m_users->userId(), QStringLiteral("b"));
        // The live section (with its guide) was whole before the switch and stays; the movies
        // being loaded were never written.
        QCOMPARE(f.rows(QStringLiteral("channels"), QStringLiteral("a")), 30);
        QVERIFY(f.rows(QStringLiteral("epg_programs"), QStringLiteral("a")) > 0);
        QVERIFY(f.userRow(QStringLiteral("a")).lastLiveSyncAt);
        QCOMPARE(f.rows(QStringLiteral("vods"), QStringLiteral("a")), 0);
        QCOMPARE(f.rows(QStringLiteral("series"), QStringLiteral("a")), 0);
        QVERIFY(!f.userRow(QStringLiteral("a")).lastVodSyncAt);
        QVERIFY(!f.userRow(QStringLiteral("a")).isActive);
        QVERIFY(f.userRow(QStringLiteral("b")).isActive);
        QCOMPARE(f.sync->state().stage, SyncStage::Idle);
        QVERIFY(!f.sync->isRunning());
        // The new profile syncs normally afterwards; the one left is not touched.
        const qint64 keptOfA = catalogueRowsOf(QStringLiteral("a"));
        QVERIFY(awaited(f.sync->syncLiveTv()));
        QCOMPARE(f.rows(QStringLiteral("channels"), QStringLiteral("b")), 30);
        QCOMPARE(catalogueRowsOf(QStringLiteral("a")), keptOfA);
    }

    void switchingDuringTheGuideStopsIt()
    {
        atStage(SyncStage::LoadingEpg, [this] { return m_users->switchUser(QStringLiteral("b")); });
        QVERIFY(!awaited(f.sync->syncLiveTv()));
        finishPending();
        // The channels were written before the guide began; no programme is written after the
        // switch, and the section is not stamped.
        QCOMPARE(f.rows(QStringLiteral("channels"), QStringLiteral("a")), 30);
        QCOMPARE(f.rows(QStringLiteral("epg_programs"), QStringLiteral("a")), 0);
        QVERIFY(!f.userRow(QStringLiteral("a")).isActive);
        QVERIFY(!f.userRow(QStringLiteral("a")).lastLiveSyncAt);
    }

    void deletingTheProfileStopsItsSync()
    {
        atStage(SyncStage::LoadingSeries, [this]() -> QCoro::Task<> {
            QCoro::Task<bool> deleting = m_users->deleteUserById(QStringLiteral("a"));
            co_await deleting;
        });
        QVERIFY(!awaited(f.sync->fullSync()));
        finishPending();
        QCOMPARE(catalogueRowsOf(QStringLiteral("a")), 0);
        QVERIFY(!awaited(f.database->getUserById(QStringLiteral("a"))));
        QCOMPARE(m_users->userId(), QStringLiteral("b"));
    }

    void loggingOutStopsTheSync()
    {
        atStage(SyncStage::LoadingLive, [this] { return m_users->logout(); });
        QVERIFY(!awaited(f.sync->fullSync()));
        finishPending();
        QCOMPARE(catalogueRowsOf(QStringLiteral("a")), 0);
        QVERIFY(!awaited(f.database->getUserById(QStringLiteral("a"))));
    }

    // A live refresh of the profile left stops at once when the user switches (its request,
    // which the server never answers, is aborted: the client would wait a minute), whether it
    // is fetching the channel list or the guide; the new profile's states stay its own: its live
    // section reads downloaded, the sync shows no stage of the other profile, and its own
    // refresh runs.
    void aStoppedDownloadLeavesTheNewProfileAlone_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("action");
        // a's channels when it stopped: none before the list came, all of them before the guide.
        QTest::addColumn<int>("channelsOfA");
        QTest::newRow("channel list") << QStringLiteral("/player_api.php") << QStringLiteral("get_live_streams") << 0;
        QTest::newRow("guide") << QStringLiteral("/xmltv.php") << QString() << 30;
    }
    void aStoppedDownloadLeavesTheNewProfileAlone()
    {
        QFETCH(QString, path);
        QFETCH(QString, action);
        QFETCH(int, channelsOfA);
        m_pending.push_back(m_users->switchUser(QStringLiteral("b")));
        finishPending();
        QVERIFY(awaited(f.sync->syncLiveTv()));
        QCOMPARE(f.rows(QStringLiteral("channels"), QStringLiteral("b")), 30);
        m_pending.push_back(m_users->switchUser(QStringLiteral("a")));
        finishPending();

        fake::Fault silent;
        silent.path = path;
        silent.action = action;
        silent.kind = fake::FaultKind::Silence;
        silent.times = 1;
        f.provider->addFault(silent);
        const auto asked = [&] {
            const QList<fake::RecordedRequest> sent = f.provider->requests(path);
            return std::count_if(sent.cbegin(), sent.cend(), [&](const fake::RecordedRequest &r) {
                return action.isEmpty() || r.queryValue(QStringLiteral("action")) == action;
            });
        };
        const qsizetype before = asked();
        QCoro::Task<bool> refreshOfA = f.sync->syncLiveTv();
        QTRY_VERIFY(asked() > before);
        QVERIFY(f.sync->isRunning());

        m_pending.push_back(m_users->switchUser(QStringLiteral("b")));
        finishPending();
        QCOMPARE(m_users->userId(), QStringLiteral("b"));
        // The hub's start-up work for b.
        awaited(f.downloads->initializeForUser());
        QCOMPARE(f.downloads->state().liveStatus, ContentDownloadStatus::Downloaded);
        QCOMPARE(f.sync->state().stage, SyncStage::Idle);
        // a's run ends without its server's answer.
        QTRY_VERIFY(!f.sync->isRunning());
        QVERIFY(!awaited(std::move(refreshOfA)));

        // b's series refresh runs; b's states stay b's.
        QVERIFY(awaited(f.sync->syncSeries()));
        QCOMPARE(f.rows(QStringLiteral("series"), QStringLiteral("b")), 10);
        QCOMPARE(f.downloads->state().liveStatus, ContentDownloadStatus::Downloaded);
        QCOMPARE(f.downloads->state().seriesStatus, ContentDownloadStatus::Downloaded);
        QVERIFY(!f.sync->isRunning());
        // Nothing of a was written after the switch.
        QCOMPARE(f.rows(QStringLiteral("channels"), QStringLiteral("a")), channelsOfA);
        QCOMPARE(f.rows(QStringLiteral("epg_programs"), QStringLiteral("a")), 0);
    }

    void anOnDemandLoadOfADeletedProfileWritesNothing()
    {
        // The load's answer arrives after the profile's rows and users row are gone.
        fake::Fault slow;
        slow.path = QStringLiteral("/player_api.php");
        slow.action = QStringLiteral("get_vod_streams");
        slow.delayMs = 300;
        f.provider->addFault(slow);
        QCoro::Task<void> load = f.sync->loadCategoryVods(QStringLiteral("1"));
        QCoro::Task<bool> deleting = m_users->deleteUserById(QStringLiteral("a"));
        QVERIFY(fake::awaitResult(std::move(deleting)).ok());
        QVERIFY(fake::awaitResult(std::move(load)).ok());
        awaited(f.database->getAllUsers());
        QCOMPARE(catalogueRowsOf(QStringLiteral("a")), 0);
        QVERIFY(!awaited(f.database->getUserById(QStringLiteral("a"))));
        QCOMPARE(m_users->userId(), QStringLiteral("b"));
    }

    void anOnDemandLoadOfAProfileLeftWritesNothing()
    {
        fake::Fault slow;
        slow.path = QStringLiteral("/player_api.php");
        slow.action = QStringLiteral("get_live_streams");
        slow.delayMs = 300;
        f.provider->addFault(slow);
        QCoro::Task<void> load = f.sync->loadCategoryChannels(QStringLiteral("1"));
        QCoro::Task<void> switching = m_users->switchUser(QStringLiteral("b"));
        QVERIFY(fake::awaitResult(std::move(switching)).ok());
        QVERIFY(fake::awaitResult(std::move(load)).ok());
        awaited(f.database->getAllUsers());
        QCOMPARE(catalogueRowsOf(QStringLiteral("a")), 0);
    }
};

QM_TEST_CLASS(TestProfileSwitch)
#include "tst_profile_switch.moc"
