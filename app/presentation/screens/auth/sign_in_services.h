#pragma once

#include <QPointer>
#include <QString>

#include <functional>

class ActivationCodeService;
class ActiveUserNotifier;
class AppRouter;
class AuthErrorNotifier;
class AuthStateNotifier;
class LocalMediaModeNotifier;
class ServerConnectionService;
class SyncNotifier;

// What the sign-in screens use of the accounts and the synchronisation. The service container
// installs one set at start for the screens QML creates; tests hand their own set to a
// controller.
struct SignInServices {
    QPointer<AuthStateNotifier> authState;
    QPointer<AuthErrorNotifier> authError;
    QPointer<ActiveUserNotifier> users;
    QPointer<LocalMediaModeNotifier> localMedia;
    QPointer<SyncNotifier> sync;
    // The server check; null stands for the process-wide ServerConnectionService::instance().
    QPointer<ServerConnectionService> connection;
    // The provider-code exchange, created on its first read (activation_code_service_provider).
    std::function<ActivationCodeService *()> codes;

    ServerConnectionService &serverConnection() const;

    static void install(SignInServices services);
    static void uninstall();
    static SignInServices installed();
};

// The router operations the sign-in screens use.
struct SignInNavigation {
    std::function<void(const QString &)> go;
    std::function<void(const QString &)> push;
    std::function<bool()> canPop;
    std::function<bool()> pop;

    static SignInNavigation of(AppRouter *router);
};
