#pragma once

#include "data/database/connection/database_connection.h"
#include "presentation/providers/app_services.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

class AccountsRouteState;
class FavoritesBinding;

Q_MOC_INCLUDE("core/network/http_client.h")
Q_MOC_INCLUDE("core/services/activation/activation_service.h")
Q_MOC_INCLUDE("core/services/animation/animation_service.h")
Q_MOC_INCLUDE("data/favorites/favorites_service.h")
Q_MOC_INCLUDE("presentation/providers/media/network_media_notifier.h")
Q_MOC_INCLUDE("presentation/providers/media/network_metadata_notifier.h")
Q_MOC_INCLUDE("presentation/providers/media/local_media_notifier.h")
Q_MOC_INCLUDE("core/services/lifecycle/app_lifecycle_service.h")
Q_MOC_INCLUDE("core/services/settings/settings_service.h")
Q_MOC_INCLUDE("core/services/theme/theme_service.h")
Q_MOC_INCLUDE("data/database/app_database.h")
Q_MOC_INCLUDE("presentation/providers/auth/active_user_notifier.h")
Q_MOC_INCLUDE("presentation/providers/auth/all_users_notifier.h")
Q_MOC_INCLUDE("presentation/providers/auth/auth_state.h")
Q_MOC_INCLUDE("presentation/providers/auth/user_validation_notifier.h")
Q_MOC_INCLUDE("presentation/providers/sync/content_download_notifier.h")
Q_MOC_INCLUDE("presentation/providers/sync/sync_notifier.h")
Q_MOC_INCLUDE("presentation/router/app_router.h")

// The application's long-lived services, created once at start in start-up order and kept for
// the whole run; C++ reads them through the getters, QML through the properties (the object
// is the QML singleton `Services` of `import Quillmere.Services`). Destroyed in the reverse
// order. Process-wide single objects (focus engine, full-screen service, player configuration,
// credential store, lifecycle, ...) keep their own static instance() and are not owned here.
//
// Creation order: preferences (opened by the start-up sequence) -> settings, theme, animation
// -> advertising -> catalogue database -> shared HTTP client -> run notices, Xtream Codes client, guide and
// playlist readers -> sign-in state, own-media-only mode, active profile, profile list,
// account validation -> favourites -> network locations (credentials, state, video metadata),
// local folders -> content-download state, sync -> router.
class ServiceContainer : public QObject, public AppServices {
    Q_OBJECT
    Q_PROPERTY(SettingsService *settings READ settings CONSTANT)
    Q_PROPERTY(ThemeService *theme READ theme CONSTANT)
    Q_PROPERTY(AnimationService *animation READ animation CONSTANT)
    Q_PROPERTY(AppDatabase *database READ database CONSTANT)
    Q_PROPERTY(HttpClient *httpClient READ httpClient CONSTANT)
    Q_PROPERTY(ActivationService *activation READ activation CONSTANT)
    Q_PROPERTY(AuthStateNotifier *authState READ authState CONSTANT)
    Q_PROPERTY(AuthErrorNotifier *authError READ authError CONSTANT)
    Q_PROPERTY(UserLoadedNotifier *userLoaded READ userLoaded CONSTANT)
    Q_PROPERTY(LocalMediaModeNotifier *localMediaMode READ localMediaMode CONSTANT)
    Q_PROPERTY(ActiveUserNotifier *activeUser READ activeUser CONSTANT)
    Q_PROPERTY(AllUsersNotifier *allUsers READ allUsers CONSTANT)
    Q_PROPERTY(UserValidationNotifier *userValidation READ userValidation CONSTANT)
    Q_PROPERTY(FavoritesService *favorites READ favorites CONSTANT)
    Q_PROPERTY(NetworkMediaNotifier *networkMedia READ networkMedia CONSTANT)
    Q_PROPERTY(NetworkMetadataNotifier *networkMetadata READ networkMetadata CONSTANT)
    Q_PROPERTY(LocalMediaNotifier *localMedia READ localMedia CONSTANT)
    Q_PROPERTY(SyncNotifier *sync READ sync CONSTANT)
    Q_PROPERTY(ContentDownloadNotifier *contentDownload READ contentDownload CONSTANT)
    Q_PROPERTY(AppRouter *router READ router CONSTANT)
    Q_PROPERTY(AppLifecycleService *lifecycle READ lifecycle CONSTANT)

public:
    struct Options {
        // The catalogue file (default: "quillmere.sqlite" in the application data folder).
        db::ConnectionOptions database;
        // Protected storage of the profiles' secrets (default: the process-wide service over
        // the Secret Service).
        SecureCredentialService *credentials = nullptr;
    };

    // Takes the opened preferences store (a missing one is replaced by an empty store in
    // memory that is never written) and creates every service.
    explicit ServiceContainer(std::unique_ptr<PreferencesStore> preferences);
    ServiceContainer(std::unique_ptr<PreferencesStore> preferences, Options options, QObject *parent = nullptr);
    ~ServiceContainer() override;

    // The container of the running application, or null.
    static ServiceContainer *current();
    // Registers the QML singleton `Services` (module "Quillmere.Services"), which each engine
    // takes from current() on first use. Once per process; later calls do nothing.
    static void registerQmlSingleton();

    // The profile store's first load: reads the profiles and makes one active, then marks the
    // store loaded (also after a failure). Runs once; never fails outward.
    QCoro::Task<void> loadProfiles();

    PreferencesStore *preferences() const override { return m_preferences.get(); }
    SettingsService *settings() const override { return m_settings.get(); }
    ThemeService *theme() const override { return m_theme.get(); }
    AnimationService *animation() const override { return m_animation.get(); }
    AppDatabase *database() const override { return m_database.get(); }
    HttpClient *httpClient() const override { return m_http.get(); }
    ActivationService *activation() const override { return m_activation.get(); }
    XtreamCodesClient *xtreamCodesApi() const override { return m_xtream.get(); }
    EpgParser *epgParser() const override { return m_epgParser.get(); }
    M3uParser *m3uParser() const override { return m_m3uParser.get(); }
    AuthStateNotifier *authState() const override { return m_authState.get(); }
    AuthErrorNotifier *authError() const override { return m_authError.get(); }
    UserLoadedNotifier *userLoaded() const override { return m_userLoaded.get(); }
    LocalMediaModeNotifier *localMediaMode() const override { return m_localMediaMode.get(); }
    SecureCredentialService *credentials() const override { return m_credentials; }
    ActiveUserNotifier *activeUser() const override { return m_activeUser.get(); }
    AllUsersNotifier *allUsers() const override { return m_allUsers.get(); }
    UserValidationService *userValidationService() const override { return m_validationService.get(); }
    UserValidationNotifier *userValidation() const override { return m_validation.get(); }
    FavoritesService *favorites() const override { return m_favorites.get(); }
    NetworkCredentialService *networkCredentials() const override { return m_networkCredentials.get(); }
    NetworkMediaNotifier *networkMedia() const override { return m_networkMedia.get(); }
    NetworkMetadataNotifier *networkMetadata() const override { return m_networkMetadata.get(); }
    LocalMediaNotifier *localMedia() const override { return m_localMedia.get(); }
    AccountsRouteState *routeState() const { return m_routeState.get(); }
    AppRouter *router() const override { return m_router.get(); }
    AppLifecycleService *lifecycle() const override;
    QObject *owner() override { return this; }

    // The synchronisation and the content-download state of the active profile; they share
    // one registry of runs, so clearing a profile's catalogue stops both.
    SyncNotifier *sync() const override { return m_sync.get(); }
    ContentDownloadNotifier *contentDownload() const override { return m_contentDownload.get(); }
    AdServiceProvider *ads() const override { return m_ads.get(); }

    // The names of the services in the order they were created.
    const QStringList &creationOrder() const { return m_creationOrder; }

private:
    void created(const char *name);
    void createStores();
    void createDatabase(const db::ConnectionOptions &options);
    void createNetwork();
    void createAccounts(SecureCredentialService *credentials);
    void createFavorites();
    void createMedia();
    void createSyncState();
    void createRouter();

    std::unique_ptr<PreferencesStore> m_preferences;
    std::unique_ptr<SettingsService> m_settings;
    std::unique_ptr<ThemeService> m_theme;
    std::unique_ptr<AnimationService> m_animation;
    std::unique_ptr<AppDatabase> m_database;
    std::unique_ptr<HttpClient> m_http;
    std::unique_ptr<ActivationService> m_activation;
    std::unique_ptr<XtreamCodesClient> m_xtream;
    std::unique_ptr<EpgParser> m_epgParser;
    std::unique_ptr<M3uParser> m_m3uParser;
    std::unique_ptr<AuthStateNotifier> m_authState;
    std::unique_ptr<AuthErrorNotifier> m_authError;
    std::unique_ptr<UserLoadedNotifier> m_userLoaded;
    std::unique_ptr<LocalMediaModeNotifier> m_localMediaMode;
    SecureCredentialService *m_credentials = nullptr;
    std::unique_ptr<ActiveUserNotifier> m_activeUser;
    std::unique_ptr<AllUsersNotifier> m_allUsers;
    std::unique_ptr<UserValidationService> m_validationService;
    std::unique_ptr<UserValidationNotifier> m_validation;
    std::unique_ptr<FavoritesService> m_favorites;
    std::unique_ptr<FavoritesBinding> m_favoritesBinding;
    std::unique_ptr<NetworkCredentialService> m_networkCredentials;
    std::unique_ptr<NetworkMediaNotifier> m_networkMedia;
    std::unique_ptr<NetworkMetadataNotifier> m_networkMetadata;
    std::unique_ptr<LocalMediaNotifier> m_localMedia;
    std::unique_ptr<ContentDownloadNotifier> m_contentDownload;
    std::unique_ptr<AdServiceProvider> m_ads;
    std::unique_ptr<SyncNotifier> m_sync;
    std::unique_ptr<AccountsRouteState> m_routeState;
    std::unique_ptr<AppRouter> m_router;
    QStringList m_creationOrder;
    bool m_profilesLoadStarted = false;
};
