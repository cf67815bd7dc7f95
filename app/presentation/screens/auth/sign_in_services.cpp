/*
 * Keeps one process-wide set of sign-in services and wraps a router in four callbacks. Screens
 * take a copy of the installed set, so a later install or uninstall does not alter copies already
 * handed out.
 */
#include "presentation/screens/auth/sign_in_services.h"

#include "core/logging/app_logger.h"
#include "core/services/connection/server_connection_service.h"
#include "presentation/router/app_router.h"

#include <exception>

namespace {

SignInServices &installedServices()
{
    // Built on the first call, so it does not depend on the initialisation order of other statics.
    static SignInServices services;
    return services;
}

} // namespace

ServerConnectionService &SignInServices::serverConnection() const
{
    return connection ? *connection : ServerConnectionService::instance();
}

void SignInServices::install(SignInServices services)
{
    installedServices() = std::move(services);
}

void SignInServices::uninstall()
{
    installedServices() = SignInServices{};
}

SignInServices SignInServices::installed()
{
    return installedServices();
}

SignInNavigation SignInNavigation::of(AppRouter *router)
{
    // The callbacks may outlive the router. Each one checks this guarded pointer first: go and
    // push then do nothing, canPop and pop answer false.
    QPointer<AppRouter> target(router);
    SignInNavigation navigation;
    navigation.go = [target](const QString &location) {
        if (target)
            target->go(location);
    };
    navigation.push = [target](const QString &location) {
        if (!target)
            return;
        // Nobody waits for the pushed page's result; a failure ends in the log.
        target->push(location).then([](const QVariant &) {}, [](const std::exception &e) {
            AppLogger::error(QStringLiteral("[SIGN_IN] push failed: ") + QString::fromUtf8(e.what()),
                             LogCategory::Navigation, u"SignIn");
        });
    };
    navigation.canPop = [target] { return target && target->canPop(); };
    navigation.pop = [target] { return target && target->pop(); };
    return navigation;
}
