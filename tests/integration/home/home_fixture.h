/*
 * Builds the whole stack behind the home hub in start() and takes it apart in stop(), so a test
 * works against real objects wired together by raw pointers. After start(), a test adds profiles,
 * which store a row and credentials and can then activate the account, or writes catalogue rows
 * directly. makeHome() then creates the hub from dependencies(), and startHome() moves the manual
 * clock past the start-up delay. Callbacks read the fixture's own fields, so a test steers pointer
 * and mouse mode, and counts exits and focus requests, through plain members.
 */
#pragma once

// Everything the home hub works with, real: a catalogue file and a preferences file in a
// temporary folder, the settings store, the account notifiers over protected storage (kept in
// memory: the credential path is not what these tests look at), the account check, the
// content-download state and the synchronisation against the fake provider on loopback, the
// router over the accounts. Time runs on a ManualHomeClock shared with the account check and
// the focus engine.
#include "catalogue_support.h"
#include "core/logging/app_logger.h"
#include "core/network/http_client.h"
#include "core/preferences/preferences_store.h"
#include "core/services/credentials/secret_store.h"
#include "core/services/credentials/secure_credential_service.h"
#include "core/services/focus/focus_tooltip_service.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/services/lifecycle/app_lifecycle_service.h"
#include "core/services/settings/settings_service.h"
#include "data/database/app_database.h"
#include "data/database/records/insert_records.h"
#include "data/datasources/remote/m3u/m3u_parser.h"
#include "data/datasources/remote/xmltv/epg_parser.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "fake_provider/fake_provider.h"
#include "log_capture.h"
#include "memory_secret_store.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/auth/auth_state.h"
#include "presentation/providers/auth/user_validation_notifier.h"
#include "presentation/providers/auth/user_validation_service.h"
#include "presentation/providers/sync/content_download_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/home/home_clock.h"
#include "presentation/screens/home/home_screen_state.h"
#include "root/di/accounts_route_state.h"
#include "task_support.h"

#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <memory>

namespace HomeTest {

using testsupport::awaited;
using testsupport::MemorySecretStore;

// Log lines written while it lives (every category the hub and the dialogs use).
class LogCapture : public testsupport::LogCapture {
public:
    LogCapture()
        : testsupport::LogCapture({LogCategory::Ui, LogCategory::Navigation, LogCategory::Sync, LogCategory::Focus,
                                   LogCategory::Auth, LogCategory::Player})
    {
    }
    // One string with a newline between entries, so a test can search the whole capture at once;
    // empty when nothing was captured.
    QString all() const { return captured().join(u'\n'); }
};

// Members are declared with what is pointed to before what points to it, so implicit destruction
// also removes users before the things they use. Callbacks capture this, so the fixture has to
// stay at one address after start(). Only stop() takes the clock's address back out of the global
// focus engine, so call it before the fixture goes out of scope.
struct HomeFixture {
    // Lives as long as the fixture, not one start(): files stay readable after stop() and are
    // deleted by the next start().
    QTemporaryDir dir;
    std::unique_ptr<ManualHomeClock> clock;
    std::unique_ptr<fake::FakeProvider> provider;
    std::unique_ptr<AppDatabase> database;
    std::unique_ptr<PreferencesStore> preferences;
    std::unique_ptr<SettingsService> settings;
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<XtreamCodesClient> api;
    std::unique_ptr<M3uParser> m3u;
    std::unique_ptr<EpgParser> epg;
    std::unique_ptr<SecureCredentialService> credentials;
    std::unique_ptr<AuthStateNotifier> authState;
    std::unique_ptr<AuthErrorNotifier> authError;
    std::unique_ptr<UserLoadedNotifier> userLoaded;
    std::unique_ptr<LocalMediaModeNotifier> localMedia;
    std::unique_ptr<ActiveUserNotifier> users;
    std::unique_ptr<UserValidationService> validationService;
    std::unique_ptr<UserValidationNotifier> validation;
    std::unique_ptr<ContentDownloadNotifier> downloads;
    std::unique_ptr<SyncNotifier> sync;
    std::unique_ptr<AccountsRouteState> routeState;
    std::unique_ptr<AppRouter> router;
    std::unique_ptr<AppLifecycleService> lifecycle;
    std::unique_ptr<HomeScreenState> home;

    // Read through a callback at each query, so a test can flip it after makeHome() without
    // rebuilding the hub.
    bool mouseMode = true;
    // Grows by one on each read while the pointer is not resting: from 5, two reads give 6 and 7,
    // and a read with pointerRests set gives 7 again. stop() does not set it back to zero, so
    // compare differences, not absolute values.
    quint64 pointerMoves = 0;
    bool pointerRests = false;
    // Counts the hub's requests to quit, which here only add one and leave the test process
    // running.
    int exits = 0;
    // Targets in the order they were signalled; they add up over several makeHome() calls until
    // stop() clears them.
    QList<int> focusRequests;

    QString databasePath() const { return dir.filePath(QStringLiteral("quillmere.sqlite")); }
    QString preferencesPath() const { return dir.filePath(QStringLiteral("preferences.json")); }
    // Needs a running provider, so it is valid only between start() and stop().
    QString base() const { return provider->baseUrl().toString(); }
    QDateTime now() const { return clock->now(); }

    void start(fake::ProviderOptions options = smallCatalogue())
    {
        // Closes the database and preferences of an earlier run before their files are deleted
        // below, and lets start() be called again within one test.
        stop();
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(dir.filePath(name));
        // Whole seconds: the catalogue keeps date-times in seconds.
        const QDateTime wall = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
        // Begins at real time cut to the second: a wall time ending in .734 becomes .000, so now()
        // written to a row and read back still compares equal.
        clock = std::make_unique<ManualHomeClock>(wall);
        // The engine is one instance for the process, so state from an earlier test would
        // otherwise carry into this one.
        GlobalFocusEngine::instance()->resetForTests();
        GlobalFocusEngine::instance()->setClock(clock.get());
        FocusTooltipService::instance()->resetForTests();
        FocusTooltipService::instance()->setDelaysForTests(0, 3000);

        provider = std::make_unique<fake::FakeProvider>(options);
        // Checked at once because base() comes from the listening provider and ends up in each
        // profile's credentials. qFatal ends the whole run, not just the current test.
        if (!provider->listen())
            qFatal("fake provider did not start");
        database = testsupport::openCatalogue(databasePath());
        preferences = std::make_unique<PreferencesStore>(preferencesPath());
        settings = std::make_unique<SettingsService>(*preferences);
        // The client is not given the manual clock, so advancing that clock does not use up these
        // three-second limits.
        http = std::make_unique<HttpClient>(HttpTimeouts{std::chrono::milliseconds(3000), std::chrono::milliseconds(3000),
                                                         std::chrono::milliseconds(3000)});
        api = std::make_unique<XtreamCodesClient>(http.get());
        m3u = std::make_unique<M3uParser>(http.get());
        epg = std::make_unique<EpgParser>(http.get());
        // Each start() gets a new, empty secret store, so credentials have to be saved again after
        // a restart of the fixture.
        credentials = std::make_unique<SecureCredentialService>(std::make_shared<MemorySecretStore>());

        authState = std::make_unique<AuthStateNotifier>();
        authError = std::make_unique<AuthErrorNotifier>();
        userLoaded = std::make_unique<UserLoadedNotifier>();
        localMedia = std::make_unique<LocalMediaModeNotifier>(preferences.get());
        ActiveUserNotifier::Dependencies deps;
        deps.database = database.get();
        deps.credentials = credentials.get();
        deps.authState = authState.get();
        deps.authError = authError.get();
        deps.userLoaded = userLoaded.get();
        deps.localMediaMode = localMedia.get();
        // Asks the fixture each time instead of copying a time, so the notifier follows every
        // advance of the clock.
        deps.clock = [this] { return now(); };
        users = std::make_unique<ActiveUserNotifier>(deps);
        validationService = std::make_unique<UserValidationService>(api.get(), database.get(), [this] { return now(); });
        // The validation callback looks up validationService when it is called, so the service
        // must outlive this notifier; stop() resets them in that order.
        validation = std::make_unique<UserValidationNotifier>(
            UserValidationNotifier::accessTo(users.get()),
            [this](User user) { return validationService->validateXcAccount(std::move(user)); }, [this] { return now(); });
        validation->bindTo(users.get());

        // Downloads and synchronisation receive the same registry. Shared ownership keeps it alive
        // after this local pointer goes out of scope.
        auto runs = std::make_shared<SyncRunRegistry>();
        const SyncNotifier::ProfileAccess access = SyncNotifier::accessTo(users.get());
        ContentDownloadNotifier::Dependencies d;
        d.database = database.get();
        d.api = api.get();
        d.currentProfile = access.current;
        d.validate = ContentDownloadNotifier::validatorOf(validation.get());
        d.runs = runs;
        downloads = std::make_unique<ContentDownloadNotifier>(d);
        SyncNotifier::Dependencies s;
        s.database = database.get();
        s.api = api.get();
        s.m3uParser = m3u.get();
        s.epgParser = epg.get();
        s.downloads = downloads.get();
        s.profiles = access;
        s.runs = runs;
        // The fixture has no image cache, so there is nothing to clear.
        s.clearImageCache = [] {};
        // Short intervals keep a synchronisation quick enough for a test that waits for it to
        // finish.
        s.timing.sectionPause = std::chrono::milliseconds(5);
        s.timing.pollInterval = std::chrono::milliseconds(20);
        s.timing.idleDelay = std::chrono::milliseconds(100);
        sync = std::make_unique<SyncNotifier>(s);
        sync->bindTo(users.get());

        // The hub itself is not created here, which leaves room to add profiles or alter
        // dependencies before makeHome().
        routeState = std::make_unique<AccountsRouteState>(users.get(), localMedia.get(), userLoaded.get());
        router = std::make_unique<AppRouter>(routeState.get());
        lifecycle = std::make_unique<AppLifecycleService>();
    }

    // Asks for 12 + 15 + 4 = 31 items. The three counts differ, so a total in an assertion shows
    // which section it came from.
    static fake::ProviderOptions smallCatalogue()
    {
        fake::ProviderOptions options;
        options.liveCount = 12;
        options.vodCount = 15;
        options.seriesCount = 4;
        options.categoriesPerSection = 2;
        options.programmesPerChannel = 2;
        return options;
    }

    // Goes from holders to what they hold, since the links are raw pointers. Resetting an empty
    // pointer does nothing, so this also works before the first start() or twice in a row.
    void stop()
    {
        pointerRests = false;
        // First to go, because it was given pointers to most of the objects below.
        home.reset();
        router.reset();
        routeState.reset();
        lifecycle.reset();
        sync.reset();
        downloads.reset();
        // Runs the event loop for about 10 ms while the accounts, API client and database still
        // exist, so events left by the two notifiers just destroyed can be delivered before their
        // targets disappear.
        QTest::qWait(10);
        validation.reset();
        validationService.reset();
        users.reset();
        localMedia.reset();
        userLoaded.reset();
        authError.reset();
        authState.reset();
        credentials.reset();
        epg.reset();
        m3u.reset();
        api.reset();
        // Only after the three readers above, which share this client by raw pointer.
        http.reset();
        settings.reset();
        preferences.reset();
        database.reset();
        provider.reset();
        // Must come before clock.reset(), or the engine would keep the address of a destroyed
        // clock.
        GlobalFocusEngine::instance()->setClock(nullptr);
        GlobalFocusEngine::instance()->resetForTests();
        FocusTooltipService::instance()->resetForTests();
        // Kept until the objects whose callbacks call now() are gone, as now() dereferences it.
        clock.reset();
        exits = 0;
        focusRequests.clear();
        mouseMode = true;
    }

    // A provider-API profile on the fake provider, made active.
    User addXtreamProfile(const QString &id, const QString &name, UsersCompanion extra = {}, bool activate = true)
    {
        // Extra columns pass through, but id, name, account type and server URL are overwritten
        // below. A createdAt in extra is kept; without one, two profiles added with no clock
        // advance between them share the same creation time.
        UsersCompanion row = extra;
        row.id = id;
        row.name = name;
        row.accountType = qint64(0);
        row.serverUrl = base();
        if (!row.createdAt.isPresent())
            row.createdAt = now();
        // Row and credentials are stored before activation, so whatever reacts to the new active
        // user can find both.
        awaited(database->insertUser(row));
        awaited(credentials->saveXtreamCredentials(id, base(), provider->username(), provider->password(), QString()));
        if (activate)
            awaited(users->setActiveUser(id));
        // Returns the active profile, not necessarily the one just added: with activate false it
        // is the previously active one, or a default User when there is none.
        return users->state().value_or(User{});
    }

    // A playlist profile reading the fake provider's playlist, made active.
    User addM3uProfile(const QString &id, const QString &name, UsersCompanion extra = {})
    {
        // Same overwrite rule as addXtreamProfile(), except that a server URL in extra is left
        // alone. This helper always activates the profile.
        UsersCompanion row = extra;
        row.id = id;
        row.name = name;
        row.accountType = qint64(1);
        if (!row.createdAt.isPresent())
            row.createdAt = now();
        awaited(database->insertUser(row));
        // The playlist address is stored as one string with the login inside its query. User name
        // and password go in as they are, so they must already be valid in a URL.
        awaited(credentials->saveM3uCredentials(id, base() + QStringLiteral("/get.php?username=") + provider->username()
                                                        + QStringLiteral("&password=") + provider->password()
                                                        + QStringLiteral("&type=m3u_plus")));
        awaited(users->setActiveUser(id));
        return users->state().value_or(User{});
    }

    // Catalogue rows of a profile, written directly.
    void addChannel(const QString &userId, int streamId, const QString &name, const QString &url,
                    const QString &icon = {})
    {
        // The key joins profile and stream: "u1" with stream 7 gives "u1_ch_7", so two profiles
        // can use the same stream number. An empty icon is stored as NULL, not as an empty string.
        awaited(database->execute(
            QStringLiteral("INSERT INTO channels (id, user_id, stream_id, name, category_id, stream_url, icon_url) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {userId + QStringLiteral("_ch_") + QString::number(streamId), userId, streamId, name, QStringLiteral("1"), url,
             icon.isEmpty() ? db::SqlValue(nullptr) : db::SqlValue(icon)}));
    }
    void fillCatalogue(const QString &userId, int channels, int movies, int series)
    {
        // Numbering starts at 1 and a count of 0 writes nothing: ("u1", 2, 0, 1) gives u1_ch_1,
        // u1_ch_2 and u1_series_1. A second call for the same profile would produce the same keys
        // again.
        for (int i = 1; i <= channels; ++i)
            addChannel(userId, i, QStringLiteral("Channel %1").arg(i), QStringLiteral("http://tv.example/%1.ts").arg(i));
        for (int i = 1; i <= movies; ++i)
            awaited(database->execute(
                QStringLiteral("INSERT INTO vods (id, user_id, stream_id, name, category_id) VALUES (?, ?, ?, ?, ?)"),
                {userId + QStringLiteral("_vod_") + QString::number(i), userId, i, QStringLiteral("Movie %1").arg(i),
                 QStringLiteral("1")}));
        for (int i = 1; i <= series; ++i)
            awaited(database->execute(
                QStringLiteral("INSERT INTO series (id, user_id, series_id, name, category_id) VALUES (?, ?, ?, ?, ?)"),
                {userId + QStringLiteral("_series_") + QString::number(i), userId, i, QStringLiteral("Series %1").arg(i),
                 QStringLiteral("1")}));
    }

    // Returned by value so a test can replace single entries and pass the result to makeHome().
    // The pointers are those of the current start() and must not be used after stop().
    HomeScreenState::Dependencies dependencies()
    {
        HomeScreenState::Dependencies deps;
        deps.users = users.get();
        deps.settings = settings.get();
        deps.database = database.get();
        deps.downloads = downloads.get();
        deps.sync = sync.get();
        deps.validation = validation.get();
        deps.router = router.get();
        deps.lifecycle = lifecycle.get();
        deps.clock = clock.get();
        deps.isMouseMode = [this] { return mouseMode; };
        // The pointer moves before every hover unless a test lets it rest.
        deps.pointerMoves = [this] { return pointerRests ? pointerMoves : ++pointerMoves; };
        deps.exitApplication = [this] { ++exits; };
        return deps;
    }

    HomeScreenState &makeHome(std::optional<HomeScreenState::Dependencies> deps = std::nullopt)
    {
        // A hub from an earlier call is destroyed only after the new one is constructed, so both
        // exist for a moment.
        home = std::make_unique<HomeScreenState>(deps ? *deps : dependencies());
        // Connected before startHome() runs, so focus requests made during start-up are recorded
        // too. With the hub as context, the connection ends with it.
        QObject::connect(home.get(), &HomeScreenState::focusRequested, home.get(),
                         [this](int target) { focusRequests << target; });
        return *home;
    }

    // Starts the hub and runs its start-up work to the end (or to a dialog).
    void startHome()
    {
        // Needs makeHome() first. The hub is started before the clock moves, because the delay to
        // be passed begins with start().
        home->start();
        clock->advance(HomeScreenState::kStartDelayMs);
    }

    // Waits until every database job issued so far has run.
    void drainDatabase() { awaited(database->getAllUsers()); }

    // Counts requests the current provider has recorded since start(). An empty action means
    // requests without an action parameter, not all of them: with one plain request and two for
    // "get_series", "" gives 1 and "get_series" gives 2.
    int requestsFor(const QString &action)
    {
        int n = 0;
        for (const fake::RecordedRequest &r : provider->requests(QStringLiteral("/player_api.php"))) {
            if (action.isEmpty() ? !r.hasQuery(QStringLiteral("action")) : r.queryValue(QStringLiteral("action")) == action)
                ++n;
        }
        return n;
    }

    QString location() const { return router->location(); }

    // Applies to the current provider only; start() builds a new one, so faults have to be added
    // after it. The namespace in the call is needed because this member hides the free function of
    // the same name.
    void addFault(const QString &path, const QString &action, fake::FaultKind kind, int status = 0, int times = -1)
    {
        testsupport::addFault(*provider, path, action, kind, status, times);
    }
};

} // namespace HomeTest
