// The start-up sequence, the service container and the application start, in-process with a
// real catalogue file, preferences file and window (offscreen).
#include "core/logging/app_logger.h"
#include "core/network/http_client.h"
#include "core/preferences/preferences_store.h"
#include "core/services/activation/activation_service.h"
#include "core/services/animation/animation_service.h"
#include "core/services/credentials/secret_store.h"
#include "core/services/credentials/secure_credential_service.h"
#include "core/services/lifecycle/app_lifecycle_service.h"
#include "core/services/settings/settings_service.h"
#include "core/services/theme/theme_service.h"
#include "core/trace/startup_trace.h"
#include "data/database/app_database.h"
#include "data/database/records/insert_records.h"
#include "data/favorites/favorites_service.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/auth/all_users_notifier.h"
#include "presentation/providers/auth/auth_state.h"
#include "presentation/providers/auth/user_validation_notifier.h"
#include "presentation/providers/media/local_media_notifier.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "presentation/providers/media/network_metadata_notifier.h"
#include "presentation/providers/sync/content_download_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/router/app_router.h"
#include "root/di/accounts_route_state.h"
#include "root/di/service_container.h"
#include "root/startup/application.h"
#include "root/startup/quillmere_app_state.h"
#include "root/startup/startup_sequence.h"

#include "fake_provider/await_result.h"

#include <QHash>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtTest>
#include <stdexcept>

#include "memory_secret_store.h"
#include "multi_test.h"

namespace {

// Runs the start-up path at three depths: the sequence of steps alone, the service container built
// on its result, and the whole application with a root view. Data flows in one direction: the
// steps yield a preferences store, the container builds its services over that store and a
// catalogue file, and the root component reads them. Order is checked through this list, which a
// trace sink fills with step names as they are reported. Each test function gets its own numbered
// files, and opening them a second time within a test stands for a restart.
QStringList g_trace;

void traceSink(const char *step)
{
    g_trace.append(QString::fromUtf8(step));
}

// The co_return after the throw is never reached but makes this a coroutine. The exception is
// therefore kept in the task and reaches whoever awaits it, as a real asynchronous step failure
// would, and does not leave the call itself.
QCoro::Task<void> failing()
{
    throw std::runtime_error("step broke");
    co_return;
}

// The trace steps that name sequence steps, in order.
QStringList sequenceSteps()
{
    // Other trace entries, such as the step-failed ones, are left out, while repeats stay, so a
    // step run twice would break the comparison with the expected list.
    static const QStringList names{"error-filter", "fullscreen", "player-config", "tv-device",
                                   "network-protocols", "preferences"};
    QStringList steps;
    for (const QString &step : std::as_const(g_trace)) {
        if (names.contains(step))
            steps << step;
    }
    return steps;
}

} // namespace

// The fixture owns what must outlive the containers and applications made in a test: the directory
// with their files and the credential service they are given by pointer.
class TestStartupSequence : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    SecureCredentialService m_credentials{std::make_shared<testsupport::MemorySecretStore>()};
    // Raised before each test function or data row, so round 1 uses prefs-1.json and
    // catalogue-1.sqlite and no test opens another's files.
    int m_round = 0;

    // The same path is returned throughout a round, which lets a test write a file, close it and
    // have a new container read it.
    QString prefsPath() const { return m_dir.filePath(QStringLiteral("prefs-%1.json").arg(m_round)); }
    QString dbPath() const { return m_dir.filePath(QStringLiteral("catalogue-%1.sqlite").arg(m_round)); }

    ServiceContainer::Options options()
    {
        ServiceContainer::Options options;
        options.database.filePath = dbPath();
        options.credentials = &m_credentials;
        return options;
    }

    // Skips the start-up sequence: the store is opened directly and handed over to the container,
    // which owns it from then on.
    std::unique_ptr<ServiceContainer> makeContainer()
    {
        return std::make_unique<ServiceContainer>(std::make_unique<PreferencesStore>(prefsPath()), options());
    }

    StartupSequence::Steps testSteps(QQuickWindow *window)
    {
        // Starts from the default steps and replaces only the one that opens the preferences, so
        // that the store comes from the round's own file.
        StartupSequence::Steps steps = StartupSequence::defaults(window);
        const QString path = prefsPath();
        steps.openPreferences = [path]() -> QCoro::Task<std::unique_ptr<PreferencesStore>> {
            co_return std::make_unique<PreferencesStore>(path);
        };
        return steps;
    }

private slots:
    void initTestCase()
    {
        StartupTrace::setSink(&traceSink);
        // Failures are logged as errors; make them visible to check them.
        AppLogger::setOutputEnabled(true);
        AppLogger::setCategoryOverride(LogCategory::General, true);
    }

    void cleanupTestCase()
    {
        // The sink is a process-wide setting, so it is taken out again for tests that may follow
        // in the same process.
        StartupTrace::setSink(nullptr);
        AppLogger::setCategoryOverride(LogCategory::General, false);
        AppLogger::setOutputEnabled(false);
    }

    void init()
    {
        ++m_round;
        g_trace.clear();
    }

    void stepsRunInOrder()
    {
        QQuickWindow window;
        auto result = fake::awaitResult(StartupSequence::run(testSteps(&window)));
        QVERIFY(result.ok());
        QVERIFY(*result.value != nullptr);
        QCOMPARE(sequenceSteps(), (QStringList{"error-filter", "fullscreen", "player-config", "tv-device",
                                               "network-protocols", "preferences"}));
        QVERIFY(!g_trace.join(u',').contains(QStringLiteral("step-failed")));
    }

    void failingStepIsLoggedAndSkipped_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("full screen") << "fullscreen";
        QTest::newRow("player configuration") << "player-config";
        QTest::newRow("tv device") << "tv-device";
        QTest::newRow("network protocols") << "network-protocols";
        QTest::newRow("preferences") << "preferences";
        QTest::newRow("error filter") << "error-filter";
    }

    void failingStepIsLoggedAndSkipped()
    {
        QFETCH(QString, step);
        QQuickWindow window;
        StartupSequence::Steps steps = testSteps(&window);
        // Two of the steps are plain calls and fail by throwing straight out; the others are
        // coroutines and use failing, whose exception comes out of the awaited task.
        const auto throwing = [] { throw std::runtime_error("step broke"); };
        if (step == u"fullscreen")
            steps.initializeFullscreen = failing;
        else if (step == u"player-config")
            steps.writePlayerConfiguration = failing;
        else if (step == u"tv-device")
            steps.detectTvDevice = failing;
        else if (step == u"network-protocols")
            steps.registerNetworkProtocols = throwing;
        else if (step == u"error-filter")
            steps.installErrorFilter = throwing;
        else
            steps.openPreferences = []() -> QCoro::Task<std::unique_ptr<PreferencesStore>> {
                // As in failing, the co_return below makes the lambda a coroutine. Its own text,
                // "no store", is matched by the second half of the pattern.
                throw std::runtime_error("no store");
                co_return std::unique_ptr<PreferencesStore>();
            };

        // Has to be registered before the run. It does two jobs: it keeps the critical message out
        // of the output, and QtTest fails the test if no such message comes, which proves that the
        // failure was logged.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".*failed, going on with its defaults: .*broke.*|.*preferences failed, going on with its defaults: no store")));
        auto result = fake::awaitResult(StartupSequence::run(std::move(steps)));
        QVERIFY(result.ok());
        // Every step still ran, in order, and the failure is in the trace after its step.
        QCOMPARE(sequenceSteps(), (QStringList{"error-filter", "fullscreen", "player-config", "tv-device",
                                               "network-protocols", "preferences"}));
        // indexOf gives -1 for a missing entry, which is below the index of the step itself, so
        // the check also fails when no failure was traced.
        const int failedAt = g_trace.indexOf(QStringLiteral("step-failed ") + step);
        QVERIFY2(failedAt > g_trace.indexOf(step), qPrintable(g_trace.join(u", ")));
        // Only a failed preferences step leaves the sequence without a store; the sequence still
        // completes and hands back a null pointer.
        QCOMPARE(*result.value == nullptr, step == u"preferences");

        if (step == u"preferences") {
            // The container goes on with an empty store in memory.
            ServiceContainer container(std::move(*result.value), options());
            QVERIFY(container.preferences() != nullptr);
            QCOMPARE(container.router()->location(), QStringLiteral("/"));
        }
    }

    void containerCreatesEveryServiceOnceInOrder()
    {
        auto container = makeContainer();
        // The container makes itself the current one on construction; the end of the test checks
        // that destruction undoes it.
        QCOMPARE(ServiceContainer::current(), container.get());
        // An exact list: a new service, or one moved, has to be entered here too. The order
        // matters because a service can only be given those created before it.
        QCOMPARE(container->creationOrder(),
                 (QStringList{"preferences", "settings", "theme", "animation", "ads", "database", "http_client", "activation",
                              "xtream_codes_api", "epg_parser", "m3u_parser", "auth_state", "local_media_mode",
                              "active_user", "all_users", "user_validation", "favorites", "network_credentials", "network_media",
                              "network_metadata", "local_media", "content_download", "sync", "router"}));
        for (QObject *service : QList<QObject *>{
                 container->settings(), container->theme(), container->animation(), container->database(),
                 container->httpClient(), container->activation(), container->authState(), container->authError(),
                 container->userLoaded(), container->localMediaMode(), container->activeUser(), container->allUsers(),
                 container->userValidation(), container->favorites(), container->networkMedia(), container->networkMetadata(),
                 container->localMedia(), container->router(),
                 container->lifecycle()})
            QVERIFY(service != nullptr);
        QVERIFY(container->xtreamCodesApi() && container->epgParser() && container->m3uParser());
        // The credential service is the one passed in through the options, not one of the
        // container's making.
        QVERIFY(container->userValidationService() && container->credentials() == &m_credentials);
        QVERIFY(container->sync() && container->contentDownload());
        // "/home" opens the home hub; screens not built yet open the placeholder.
        QCOMPARE(container->router()->componentUrl(QStringLiteral("HomeScreen")).toString(),
                 QStringLiteral("qrc:/qt/qml/Quillmere/Home/HomeScreen.qml"));
        QCOMPARE(container->router()->componentUrl(QStringLiteral("VodCategoriesScreen")).toString(),
                 QStringLiteral("qrc:/qt/qml/Quillmere/Catalogue/VodCategoriesScreen.qml"));
        QCOMPARE(container->router()->componentUrl(QStringLiteral("SeriesCategoriesScreen")).toString(),
                 QStringLiteral("qrc:/qt/qml/Quillmere/Catalogue/SeriesCategoriesScreen.qml"));
        QCOMPARE(container->router()->componentUrl(QStringLiteral("SettingsScreen")).toString(),
                 QStringLiteral("qrc:/qt/qml/Quillmere/Settings/SettingsScreen.qml"));
        QCOMPARE(container->router()->componentUrl(QStringLiteral("NetworkBrowserScreen")).toString(),
                 QStringLiteral("qrc:/qt/qml/Quillmere/Media/NetworkBrowserScreen.qml"));
        // The router starts at the splash screen and reads the accounts through the container.
        QCOMPARE(container->router()->location(), QStringLiteral("/"));
        // QCOMPARE needs the same type on both sides, hence the cast to the interface the router
        // works with.
        QCOMPARE(container->router()->accounts(), static_cast<AccountStateSource *>(container->routeState()));

        // QML gets the same objects through the singleton.
        ServiceContainer::registerQmlSingleton();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The properties are bound through the import, so a missing registration makes create fail
        // and a wrong object shows in the comparisons below.
        component.setData("import QtQml\nimport Quillmere.Services\nQtObject {\n"
                          "    property QtObject router: Services.router\n"
                          "    property QtObject database: Services.database\n"
                          "    property QtObject theme: Services.theme\n"
                          "    property QtObject sync: Services.sync\n"
                          "    property QtObject contentDownload: Services.contentDownload\n}\n",
                          QUrl(QStringLiteral("qrc:/test/Services.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("router").value<QObject *>(), static_cast<QObject *>(container->router()));
        QCOMPARE(object->property("database").value<QObject *>(), static_cast<QObject *>(container->database()));
        QCOMPARE(object->property("theme").value<QObject *>(), static_cast<QObject *>(container->theme()));
        QCOMPARE(object->property("sync").value<QObject *>(), static_cast<QObject *>(container->sync()));
        QCOMPARE(object->property("contentDownload").value<QObject *>(),
                 static_cast<QObject *>(container->contentDownload()));

        container.reset();
        QCOMPARE(ServiceContainer::current(), nullptr);
    }

    void noProfileStaysOnTheSplash()
    {
        auto container = makeContainer();
        QVERIFY(!container->userLoaded()->isLoaded());
        QVERIFY(fake::awaitResult(container->loadProfiles()).ok());
        // Loaded means that the store was read, not that it held a profile: here isLoaded turns
        // true while hasUser stays false.
        QVERIFY(container->userLoaded()->isLoaded());
        QVERIFY(!container->activeUser()->hasUser());
        // The splash screen decides itself; the redirect keeps "/".
        QCOMPARE(container->router()->location(), QStringLiteral("/"));
        // Any other route leads to sign-in.
        container->router()->go(QStringLiteral("/vod"));
        QCOMPARE(container->router()->location(), QStringLiteral("/login"));
    }

    void ownMediaOnlyModeGoesHome()
    {
        {
            // The store is closed by the end of this scope, before the container opens the same
            // file.
            PreferencesStore preferences(prefsPath());
            preferences.setBool(LocalMediaModeNotifier::kKey, true);
        }
        auto container = makeContainer();
        // The mode is read while the container is built: the location is already right without
        // loadProfiles or a turn of the event loop.
        QCOMPARE(container->router()->location(), QStringLiteral("/home"));
        // Leaving the mode sends the user to sign-in at once.
        container->localMediaMode()->disable();
        QCOMPARE(container->router()->location(), QStringLiteral("/login"));
    }

    void storedProfileGoesHomeAndSignOutGoesToSignIn()
    {
        {
            // The first container creates the catalogue and writes the profile, then goes away;
            // the second one opens the same file, as after a restart.
            auto container = makeContainer();
            UsersCompanion row = UsersCompanion::insert(QStringLiteral("profile-1"), QStringLiteral("Playlist"), 1);
            // With this flag stored, loadProfiles makes the profile the active one without a
            // sign-in.
            row.isActive = true;
            QVERIFY(fake::awaitResult(container->database()->insertUser(row)).ok());
        }
        auto container = makeContainer();
        QCOMPARE(container->router()->location(), QStringLiteral("/"));
        QVERIFY(fake::awaitResult(container->loadProfiles()).ok());
        QCOMPARE(container->activeUser()->userId(), QStringLiteral("profile-1"));
        QCOMPARE(container->router()->location(), QStringLiteral("/home"));
        // The favourites follow the active profile.
        QTRY_COMPARE(container->favorites()->profileId(), QStringLiteral("profile-1"));

        QVERIFY(fake::awaitResult(container->activeUser()->logout()).ok());
        // Polled, as the redirect may follow the end of logout by a turn of the event loop.
        QTRY_COMPARE(container->router()->location(), QStringLiteral("/login"));
        // A second load does nothing.
        QVERIFY(fake::awaitResult(container->loadProfiles()).ok());
        QVERIFY(!container->activeUser()->hasUser());
    }

    void applicationStartsTheRootView()
    {
        QQuickView view;
        view.resize(640, 360);
        Application::Options options;
        options.rootUrl = QUrl(QStringLiteral("qrc:/startup-test/TestRoot.qml"));
        options.steps = testSteps(&view);
        // The explicit this is needed because the local options hides the method of that name.
        options.services = this->options();
        Application application(&view, options);
        auto result = fake::awaitResult(application.start());
        QVERIFY(result.ok());
        QCOMPARE(*result.value, 0);
        QCOMPARE(application.startResult(), std::optional<int>(0));

        const QStringList order{"error-filter", "fullscreen", "player-config", "tv-device", "network-protocols",
                                "preferences", "services", "service router", "root-view", "root-loaded"};
        // With -1 as the start, the first step passes at index 0, while a missing step gives -1
        // and fails at any point of the loop.
        int last = -1;
        for (const QString &step : order) {
            const int at = g_trace.indexOf(step);
            QVERIFY2(at > last, qPrintable(step + QStringLiteral(": ") + g_trace.join(u", ")));
            last = at;
        }
        QObject *root = view.rootObject();
        QVERIFY(root);
        QCOMPARE(root->property("router").value<QObject *>(), static_cast<QObject *>(application.services()->router()));
        QCOMPARE(root->property("app").value<QObject *>(), static_cast<QObject *>(application.rootState()));

        // The profile store loads after the first frame.
        QVERIFY(!g_trace.contains(QStringLiteral("profiles-load")));
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(application.rootState()->firstFrameSeen(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(application.services()->userLoaded()->isLoaded(), 10000);
        // The trace gives the order, as both waits above may already be satisfied when first
        // polled.
        QVERIFY(g_trace.indexOf(QStringLiteral("profiles-load")) > g_trace.indexOf(QStringLiteral("first-frame-seen")));

        // Shutdown releases the services and the root object, while the view, owned by the test,
        // stays and can still be asked for its root.
        application.shutdown();
        QVERIFY(!application.services());
        QVERIFY(!view.rootObject());
    }

    void failingStepStillStartsTheApplication()
    {
        QQuickView view;
        Application::Options options;
        options.rootUrl = QUrl(QStringLiteral("qrc:/startup-test/TestRoot.qml"));
        options.steps = testSteps(&view);
        // One step in the middle of the sequence fails; start still ends with 0 and the root is
        // loaded, since a failed step does not stop those after it.
        options.steps.writePlayerConfiguration = failing;
        options.services = this->options();
        Application application(&view, options);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".*failed, going on with its defaults: .*broke.*|.*preferences failed, going on with its defaults: no store")));
        auto result = fake::awaitResult(application.start());
        QVERIFY(result.ok());
        QCOMPARE(*result.value, 0);
        QVERIFY(g_trace.contains(QStringLiteral("step-failed player-config")));
        QVERIFY(g_trace.contains(QStringLiteral("root-loaded")));
    }

    void rootThatDoesNotLoadEndsWithOne()
    {
        QQuickView view;
        Application::Options options;
        options.rootUrl = QUrl(QStringLiteral("qrc:/startup-test/BrokenRoot.qml"));
        options.steps = testSteps(&view);
        options.services = this->options();
        Application application(&view, options);
        // The same text is expected twice, once as critical and once as a warning; each call
        // covers one message, and the test fails if either is not sent.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".*the root component did not load.*NoSuchType.*")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*the root component did not load.*NoSuchType.*")));
        auto result = fake::awaitResult(application.start());
        QVERIFY(result.ok());
        // A root that does not load is reported through the value 1, not through an exception, so
        // ok holds while the result is not 0.
        QCOMPARE(*result.value, 1);
        QVERIFY(!g_trace.contains(QStringLiteral("root-loaded")));
    }
};

QM_TEST_CLASS(TestStartupSequence)
#include "tst_startup_sequence.moc"
