#pragma once

class ActivationService;
class AdServiceProvider;
class ActiveUserNotifier;
class AllUsersNotifier;
class AnimationService;
class AppDatabase;
class AppLifecycleService;
class AppRouter;
class AuthErrorNotifier;
class AuthStateNotifier;
class ContentDownloadNotifier;
class EpgParser;
class FavoritesService;
class HttpClient;
class LocalMediaModeNotifier;
class M3uParser;
class NetworkCredentialService;
class NetworkMediaNotifier;
class NetworkMetadataNotifier;
class LocalMediaNotifier;
class PreferencesStore;
class QObject;
class SecureCredentialService;
class SettingsService;
class SyncNotifier;
class ThemeService;
class UserLoadedNotifier;
class UserValidationNotifier;
class UserValidationService;
class XtreamCodesClient;

// The application's long-lived services as screens and providers see them. The composition root
// implements it and publishes the running instance; screens never include the root itself.
class AppServices {
public:
    virtual ~AppServices() = default;

    // The services of the running application, or null.
    static AppServices *current() { return s_current; }

    // The object that owns helpers created on demand for the whole run (e.g. the guide cache).
    virtual QObject *owner() = 0;

    virtual PreferencesStore *preferences() const = 0;
    virtual SettingsService *settings() const = 0;
    virtual ThemeService *theme() const = 0;
    virtual AnimationService *animation() const = 0;
    virtual AppDatabase *database() const = 0;
    virtual HttpClient *httpClient() const = 0;
    virtual ActivationService *activation() const = 0;
    virtual XtreamCodesClient *xtreamCodesApi() const = 0;
    virtual EpgParser *epgParser() const = 0;
    virtual M3uParser *m3uParser() const = 0;
    virtual AuthStateNotifier *authState() const = 0;
    virtual AuthErrorNotifier *authError() const = 0;
    virtual UserLoadedNotifier *userLoaded() const = 0;
    virtual LocalMediaModeNotifier *localMediaMode() const = 0;
    virtual SecureCredentialService *credentials() const = 0;
    virtual ActiveUserNotifier *activeUser() const = 0;
    virtual AllUsersNotifier *allUsers() const = 0;
    virtual UserValidationService *userValidationService() const = 0;
    virtual UserValidationNotifier *userValidation() const = 0;
    virtual FavoritesService *favorites() const = 0;
    // Saved network locations: their credentials in protected storage, and their state.
    virtual NetworkCredentialService *networkCredentials() const = 0;
    virtual NetworkMediaNotifier *networkMedia() const = 0;
    // Thumbnails and durations of network videos.
    virtual NetworkMetadataNotifier *networkMetadata() const = 0;
    // The local video folders.
    virtual LocalMediaNotifier *localMedia() const = 0;
    virtual AppRouter *router() const = 0;
    virtual AppLifecycleService *lifecycle() const = 0;
    virtual SyncNotifier *sync() const = 0;
    virtual ContentDownloadNotifier *contentDownload() const = 0;
    virtual AdServiceProvider *ads() const = 0;

protected:
    static void setCurrent(AppServices *services) { s_current = services; }

private:
    static inline AppServices *s_current = nullptr;
};
