/*
 * Builds the application's object graph in one constructor and takes it down in one destructor.
 * Each creation step wraps new services in unique_ptr members and passes plain pointers to them
 * into later steps, so the order of steps is also the order of dependencies. The finished
 * container is published through a process-wide pointer, from which C++ callers and the QML
 * singleton factory both read it. Profiles are not read during construction: loadProfiles() is a
 * separate coroutine, started later by the owner of the container. Teardown unhooks process-wide
 * objects from the container's services, then frees users before the things they use.
 */
#include "root/di/service_container.h"

#include "core/logging/app_logger.h"
#include "core/network/http_client.h"
#include "core/preferences/preferences_store.h"
#include "core/services/activation/activation_service.h"
#include "core/services/animation/animation_service.h"
#include "core/services/credentials/secure_credential_service.h"
#include "core/services/lifecycle/app_lifecycle_service.h"
#include "core/services/player/subtitle_settings_service.h"
#include "core/services/network_media/network_credential_service.h"
#include "core/services/settings/settings_service.h"
#include "core/services/theme/theme_service.h"
#include "core/trace/startup_trace.h"
#include "data/database/app_database.h"
#include "data/database/schema/sql_value.h"
#include "data/datasources/remote/m3u/m3u_parser.h"
#include "data/datasources/remote/xmltv/epg_parser.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "data/favorites/favorites_service.h"
#include "presentation/providers/ads/ad_providers.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/auth/all_users_notifier.h"
#include "presentation/providers/auth/auth_state.h"
#include "presentation/providers/auth/favorites_binding.h"
#include "presentation/providers/auth/user_validation_notifier.h"
#include "presentation/providers/auth/user_validation_service.h"
#include "presentation/providers/media/local_media_notifier.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "presentation/providers/media/network_metadata_notifier.h"
#include "presentation/providers/sync/content_download_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/auth/activation_code_service_provider.h"
#include "presentation/screens/auth/sign_in_screens.h"
#include "presentation/screens/auth/sign_in_services.h"
#include "root/di/accounts_route_state.h"

#include <QQmlEngine>

namespace {

constexpr auto kTag = u"ServiceContainer";
// Non-owning. The constructor sets it as its last act and the destructor clears it, so it is null
// before the first container is complete and after the current one is gone.
ServiceContainer *g_current = nullptr;

} // namespace

ServiceContainer::ServiceContainer(std::unique_ptr<PreferencesStore> preferences)
    : ServiceContainer(std::move(preferences), Options{})
{
}

// The store is moved in and belongs to the container from here on, while options.credentials is
// merely borrowed and has to outlive it.
ServiceContainer::ServiceContainer(std::unique_ptr<PreferencesStore> preferences, Options options, QObject *parent)
    : QObject(parent)
    , m_preferences(std::move(preferences))
{
    if (!m_preferences) {
        // No store could be opened: the run goes on with the defaults, in memory only (a file
        // path that cannot be created, so nothing is ever written).
        m_preferences = std::make_unique<PreferencesStore>(QString());
    }
    created("preferences");
    // Each step reads members filled by the ones above it through get(), which yields null if the
    // step has not run yet. Moving createSyncState() before createAccounts(), for example, would
    // hand the sync a null profile source, and createMedia() before createAccounts() would
    // dereference a null m_credentials.
    createStores();
    createDatabase(options.database);
    createNetwork();
    createAccounts(options.credentials);
    createFavorites();
    createMedia();
    createSyncState();
    createRouter();
    // Published last, so code that runs during the steps above and asks for current() does not get
    // a half-built container.
    g_current = this;
    setCurrent(this);
}

// The resets are written out so that the order does not depend on how the members are declared:
// m_ads, for instance, is declared after m_database but was created before it. A new service needs
// its own reset here, placed before everything it holds a pointer to.
ServiceContainer::~ServiceContainer()
{
    // The test matters when two containers overlap. If A is built and then B, the pointer names B;
    // destroying A leaves B published, while destroying B clears the pointer and does not bring A
    // back.
    if (g_current == this) {
        g_current = nullptr;
        setCurrent(nullptr);
    }
    // The reverse of the creation order; the database closes (running the user's writes still
    // queued, stopping a sync at its next slice) only
    // after everything that queries it is gone, and the preferences are written last.
    SignInServices::uninstall();
    // These providers are QObject children, not members, so ~QObject would delete them only after
    // the preferences they were given had been freed. Deleting them here also takes them off the
    // child list, so there is no second delete.
    qDeleteAll(findChildren<ActivationCodeServiceProvider *>(Qt::FindDirectChildrenOnly));
    m_router.reset();
    m_routeState.reset();
    // The sync holds a plain pointer to the content download state, so it has to go first.
    m_sync.reset();
    m_contentDownload.reset();
    m_localMedia.reset();
    m_networkMetadata.reset();
    m_networkMedia.reset();
    m_networkCredentials.reset();
    // The binding was given both the active user and the favourites, so it goes before either of
    // them.
    m_favoritesBinding.reset();
    if (m_favorites)
        m_favorites->dispose();
    m_favorites.reset();
    m_validation.reset();
    m_validationService.reset();
    m_allUsers.reset();
    m_activeUser.reset();
    m_localMediaMode.reset();
    m_userLoaded.reset();
    m_authError.reset();
    m_authState.reset();
    m_m3uParser.reset();
    m_epgParser.reset();
    m_xtream.reset();
    m_activation.reset();
    // The activation service, the Xtream client and both parsers above share this client by plain
    // pointer, which is why it outlasts all four.
    m_http.reset();
    m_database.reset();
    m_ads.reset();
    m_animation.reset();
    m_theme.reset();
    m_settings.reset();
    if (m_preferences) {
        // The subtitle settings are a process-wide object that outlives the container. Its pointer
        // to the store is cleared before the store is freed, or it would be left dangling.
        SubtitleSettingsService::instance().setStore(nullptr);
        m_preferences->flush();
        m_preferences.reset();
    }
}

ServiceContainer *ServiceContainer::current()
{
    return g_current;
}

void ServiceContainer::registerQmlSingleton()
{
    // The static's initialiser runs once even if several threads arrive together, so repeated
    // calls do not register the type again.
    static const bool registered = [] {
        qmlRegisterSingletonType<ServiceContainer>("Quillmere.Services", 1, 0, "Services",
                                                   [](QQmlEngine *, QJSEngine *) -> QObject * {
                                                       // Looked up when an engine first needs the
                                                       // singleton, not at registration, so registering
                                                       // before a container exists is fine as long as one
                                                       // exists by first use. Without one the engine gets
                                                       // null.
                                                       ServiceContainer *container = current();
                                                       // An engine takes ownership of what a singleton
                                                       // factory returns unless told otherwise. Without
                                                       // this call it would delete the container on its own
                                                       // shutdown, although C++ code owns it.
                                                       if (container)
                                                           QQmlEngine::setObjectOwnership(container, QQmlEngine::CppOwnership);
                                                       return container;
                                                   });
        return true;
    }();
    Q_UNUSED(registered);
}

AppLifecycleService *ServiceContainer::lifecycle() const
{
    // Returns the process-wide instance, so unlike the getters that read a member it does not
    // depend on how far construction or teardown has got.
    return &AppLifecycleService::instance();
}

// Called after a service is constructed, so an entry means the step finished. One name can cover
// several objects: "auth_state" stands for both the state and the error notifier, and "favorites"
// includes the binding. The trace mark for the database reads "service database".
void ServiceContainer::created(const char *name)
{
    m_creationOrder.append(QLatin1String(name));
    StartupTrace::mark(QStringLiteral("service ") + QLatin1String(name));
}

void ServiceContainer::createStores()
{
    // Settings, theme and animation take the store by reference, which is valid because the
    // constructor has already replaced a missing store with an in-memory one.
    m_settings = std::make_unique<SettingsService>(*m_preferences);
    created("settings");
    m_theme = std::make_unique<ThemeService>(*m_preferences);
    created("theme");
    m_animation = std::make_unique<AnimationService>(*m_preferences);
    created("animation");
    SubtitleSettingsService::instance().setStore(m_preferences.get());
    m_ads = std::make_unique<AdServiceProvider>(m_settings.get());
    created("ads");
}

void ServiceContainer::createDatabase(const db::ConnectionOptions &options)
{
    // Date-times are read and written in local time; knowing the zone once spares a look at
    // the system's zone file per value.
    db::cacheLocalTimeZone();
    // The file is opened by the database thread on its first job.
    m_database = std::make_unique<AppDatabase>(AppDatabase::openConnection(options));
    created("database");
}

void ServiceContainer::createNetwork()
{
    // One client serves all the network users below, so they share its timeouts.
    m_http = std::make_unique<HttpClient>(HttpClient::sharedTimeouts());
    created("http_client");
    m_activation = std::make_unique<ActivationService>(m_http.get(), m_preferences.get());
    created("activation");
    m_xtream = std::make_unique<XtreamCodesClient>(m_http.get());
    created("xtream_codes_api");
    m_epgParser = std::make_unique<EpgParser>(m_http.get());
    created("epg_parser");
    m_m3uParser = std::make_unique<M3uParser>(m_http.get());
    created("m3u_parser");
}

void ServiceContainer::createAccounts(SecureCredentialService *credentials)
{
    m_authState = std::make_unique<AuthStateNotifier>();
    m_authError = std::make_unique<AuthErrorNotifier>();
    created("auth_state");
    m_userLoaded = std::make_unique<UserLoadedNotifier>();
    m_localMediaMode = std::make_unique<LocalMediaModeNotifier>(m_preferences.get());
    created("local_media_mode");
    // After this line m_credentials is not null, which createMedia() relies on when it
    // dereferences it. It is not owned in either case, so the destructor does not reset it.
    m_credentials = credentials ? credentials : &SecureCredentialService::instance();

    ActiveUserNotifier::Dependencies deps;
    deps.database = m_database.get();
    deps.credentials = m_credentials;
    deps.authState = m_authState.get();
    deps.authError = m_authError.get();
    deps.userLoaded = m_userLoaded.get();
    deps.localMediaMode = m_localMediaMode.get();
    deps.preferences = m_preferences.get();
    m_activeUser = std::make_unique<ActiveUserNotifier>(std::move(deps));
    // One profile's parental unlock never opens another profile's adult content.
    QObject::connect(m_activeUser.get(), &ActiveUserNotifier::stateChanged, m_settings.get(),
                     [users = m_activeUser.get(), settings = m_settings.get()] {
                         settings->activeProfileChanged(users->userId());
                     });
    created("active_user");
    m_allUsers = std::make_unique<AllUsersNotifier>(m_database.get());
    created("all_users");

    m_validationService = std::make_unique<UserValidationService>(m_xtream.get(), m_database.get());
    // The validation callback keeps this plain pointer, so the notifier must be destroyed before
    // the service. The destructor resets m_validation first for that reason.
    UserValidationService *checker = m_validationService.get();
    m_validation = std::make_unique<UserValidationNotifier>(
        UserValidationNotifier::accessTo(m_activeUser.get()),
        [checker](User user) { return checker->validateXcAccount(std::move(user)); });
    m_validation->bindTo(m_activeUser.get());
    created("user_validation");
}

void ServiceContainer::createFavorites()
{
    m_favorites = std::make_unique<FavoritesService>(m_database.get());
    m_favoritesBinding = std::make_unique<FavoritesBinding>(m_activeUser.get(), m_favorites.get());
    created("favorites");
}

void ServiceContainer::createMedia()
{
    // The locations' passwords go to the same protected storage as the profiles' secrets.
    m_networkCredentials = std::make_unique<NetworkCredentialService>(
        std::shared_ptr<SecretStore>(&m_credentials->store(), [](SecretStore *) {}));
    created("network_credentials");
    // The credentials service created above wraps the store inside m_credentials in a shared_ptr
    // whose deleter does nothing, because that store belongs to the credential service and must
    // not be freed when the last shared_ptr goes.
    NetworkMediaNotifier::Dependencies media;
    media.preferences = m_preferences.get();
    media.credentials = m_networkCredentials.get();
    m_networkMedia = std::make_unique<NetworkMediaNotifier>(std::move(media));
    created("network_media");
    m_networkMetadata = std::make_unique<NetworkMetadataNotifier>();
    created("network_metadata");
    LocalMediaNotifier::Dependencies local;
    local.preferences = m_preferences.get();
    m_localMedia = std::make_unique<LocalMediaNotifier>(std::move(local));
    created("local_media");
}

void ServiceContainer::createSyncState()
{
    // Held by shared_ptr in both dependency sets, so the registry lives until the last of the two
    // notifiers lets go of it and neither has to own it alone.
    const auto runs = std::make_shared<SyncRunRegistry>();
    // Both notifiers get their view of the active profile from this one object, so they cannot
    // disagree about which profile is current.
    const SyncNotifier::ProfileAccess profiles = SyncNotifier::accessTo(m_activeUser.get());

    ContentDownloadNotifier::Dependencies downloads;
    downloads.database = m_database.get();
    downloads.api = m_xtream.get();
    downloads.currentProfile = profiles.current;
    downloads.validate = ContentDownloadNotifier::validatorOf(m_validation.get());
    downloads.runs = runs;
    // Built before the sync, which takes a pointer to it below.
    m_contentDownload = std::make_unique<ContentDownloadNotifier>(std::move(downloads));
    created("content_download");

    SyncNotifier::Dependencies sync;
    sync.database = m_database.get();
    sync.api = m_xtream.get();
    sync.m3uParser = m_m3uParser.get();
    sync.epgParser = m_epgParser.get();
    sync.downloads = m_contentDownload.get();
    sync.profiles = profiles;
    sync.runs = runs;
    m_sync = std::make_unique<SyncNotifier>(std::move(sync));
    // A profile's running operations stop before its catalogue is cleared.
    m_sync->bindTo(m_activeUser.get());
    created("sync");
}

void ServiceContainer::createRouter()
{
    // The route state reads the active user, the local media mode and the loaded flag, and the
    // router reads the route state. Both therefore come after the accounts and are the first
    // members reset at teardown.
    m_routeState = std::make_unique<AccountsRouteState>(m_activeUser.get(), m_localMediaMode.get(), m_userLoaded.get());
    m_router = std::make_unique<AppRouter>(m_routeState.get());
    // The screens built so far; every other route opens the router's placeholder page.
    m_router->setScreenComponent(QStringLiteral("HomeScreen"),
                                 QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Home/HomeScreen.qml")));
    // The first argument is the screen name the router looks up, so a misspelt name would leave
    // that route on the placeholder page.
    m_router->setScreenComponent(QStringLiteral("LiveCategoriesScreen"),
                                 QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Live/LiveCategoriesScreen.qml")));
    m_router->setScreenComponent(QStringLiteral("EpgGridScreenV2"),
                                 QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/EpgGrid/EpgGridScreenV2.qml")));
    m_router->setScreenComponent(QStringLiteral("UserManagerScreen"),
                                 QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/User/UserManagerScreen.qml")));
    m_router->setScreenComponent(QStringLiteral("SettingsScreen"),
                                 QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Settings/SettingsScreen.qml")));
    m_router->setScreenComponent(QStringLiteral("ConsentFallbackScreen"),
                                 QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Support/ConsentFallbackScreen.qml")));
    m_router->setScreenComponent(QStringLiteral("VodCategoriesScreen"),
                                 QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Catalogue/VodCategoriesScreen.qml")));
    m_router->setScreenComponent(QStringLiteral("SeriesCategoriesScreen"),
                                 QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Catalogue/SeriesCategoriesScreen.qml")));
    m_router->setScreenComponent(QStringLiteral("VodDetailScreen"),
                                 QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Catalogue/VodDetailScreen.qml")));
    m_router->setScreenComponent(QStringLiteral("SeriesDetailScreen"),
                                 QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Catalogue/SeriesDetailScreen.qml")));
    m_router->setScreenComponent(QStringLiteral("FavoritesScreen"),
                                 QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Favorites/FavoritesScreen.qml")));
    m_router->setScreenComponent(QStringLiteral("LocalMediaScreen"),
                                 QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Media/LocalMediaScreen.qml")));
    m_router->setScreenComponent(QStringLiteral("LocalFolderScreen"),
                                 QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Media/LocalFolderScreen.qml")));
    m_router->setScreenComponent(QStringLiteral("FileExplorerScreen"),
                                 QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Media/FileExplorerScreen.qml")));
    m_router->setScreenComponent(QStringLiteral("NetworkBrowserScreen"),
                                 QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Media/NetworkBrowserScreen.qml")));

    // The sign-in pages and what they use.
    SignInScreens::registerWith(*m_router);
    // Owned through the QObject parent, not a member; the destructor finds it by type among the
    // direct children.
    auto *codes = new ActivationCodeServiceProvider(m_preferences.get(), this);
    SignInServices signIn;
    signIn.authState = m_authState.get();
    signIn.authError = m_authError.get();
    signIn.users = m_activeUser.get();
    signIn.localMedia = m_localMediaMode.get();
    signIn.sync = m_sync.get();
    // The sign-in services keep the callback below outside the container. A weak pointer makes a
    // copy that outlives the provider return null instead of touching freed memory.
    QPointer<ActivationCodeServiceProvider> provider(codes);
    signIn.codes = [provider]() -> ActivationCodeService * { return provider ? provider->service() : nullptr; };
    SignInServices::install(std::move(signIn));
    created("router");
}

QCoro::Task<void> ServiceContainer::loadProfiles()
{
    // The flag is set before the first suspension, so overlapping calls cannot both load. The
    // application triggers this from the first frame and again from a fallback timer; whichever
    // comes second returns at once, without waiting for the load in progress. The flag is not
    // cleared after a failure, so there is no retry.
    if (m_profilesLoadStarted)
        co_return;
    m_profilesLoadStarted = true;
    // The container can be destroyed while the coroutine is suspended. This guard lives in the
    // coroutine's own frame, so it can still be tested after resuming, when touching a member
    // through a dead this would be undefined.
    QPointer<ServiceContainer> self(this);
    try {
        StartupTrace::mark("profiles-load");
        QCoro::Task<void> load = m_activeUser->build();
        co_await load;
        // Tested straight after resuming, before any member is read. Returning here also skips
        // marking the store as loaded, since the notifier is gone with the container.
        if (!self)
            co_return;
        StartupTrace::mark(m_activeUser->hasUser() ? "profiles-loaded profile" : "profiles-loaded none");
    } catch (const std::exception &e) {
        // Failures are handled here because the application drops the returned task, so an
        // exception stored in it would go unnoticed. The handlers use no members, as the container
        // may already be gone when the load throws; the code after them tests self again for the
        // same reason.
        AppLogger::error(QStringLiteral("[STARTUP] Loading the profiles failed: ") + QString::fromUtf8(e.what()),
                         LogCategory::Auth, kTag);
    } catch (...) {
        AppLogger::error(QStringLiteral("[STARTUP] Loading the profiles failed"), LogCategory::Auth, kTag);
    }
    // The store counts as loaded whatever happened, so the splash screen can move on.
    if (self && m_userLoaded && !m_userLoaded->isLoaded())
        m_userLoaded->setLoaded(true);
}
