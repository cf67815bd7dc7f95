/*
 * Walks the route table and gives the router a QML page URL for each sign-in route whose screen
 * name is one of four known ones.
 */
#include "presentation/screens/auth/sign_in_screens.h"

#include "presentation/router/app_router.h"
#include "presentation/router/route_table.h"

namespace SignInScreens {

QUrl componentUrl(const QString &screen)
{
    static const QString base = QStringLiteral("qrc:/qt/qml/Quillmere/Auth/");
    if (screen == u"LoginScreen" || screen == u"XtreamLoginScreen" || screen == u"M3uLoginScreen"
        || screen == u"ActivationCodeScreen")
        return QUrl(base + screen + QStringLiteral(".qml"));
    // The empty URL makes registerWith pass over the route instead of registering a page that
    // cannot load.
    return {};
}

void registerWith(AppRouter &router)
{
    for (const RouteDefinition &route : Routes::table()) {
        if (!Routes::isSignInRoute(route.path))
            continue;
        const QUrl url = componentUrl(route.screen);
        if (!url.isEmpty())
            router.setScreenComponent(route.screen, url);
    }
}

} // namespace SignInScreens
