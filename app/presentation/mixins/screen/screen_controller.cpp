/*
 * Holds the router in a guarded pointer, two one-way flags for start and stop, and the id of the
 * profile on show. Nothing here clears the flags, so a controller stopped before its start stays
 * unstarted.
 */
#include "presentation/mixins/screen/screen_controller.h"

#include "presentation/router/app_router.h"

ScreenController::ScreenController(QObject *parent)
    : QObject(parent)
{
}

AppRouter *ScreenController::router() const
{
    return m_router;
}

void ScreenController::setRouter(AppRouter *router)
{
    if (m_router == router)
        return;
    m_router = router;
    emit routerChanged();
}

QObject *ScreenController::routerObject() const
{
    return m_router.data();
}

void ScreenController::setRouterObject(QObject *router)
{
    // An object of another type casts to null, which clears the router.
    setRouter(qobject_cast<AppRouter *>(router));
}

bool ScreenController::beginStart()
{
    if (m_started || m_disposed)
        return false;
    m_started = true;
    return true;
}

bool ScreenController::beginDispose()
{
    if (m_disposed)
        return false;
    m_disposed = true;
    return true;
}

void ScreenController::showProfile(const std::optional<User> &user)
{
    if (user)
        m_profileId = user->id;
}

bool ScreenController::switchedProfile(const std::optional<User> &user)
{
    // With A remembered, A again gives false and B true; with nothing remembered, the first
    // profile counts as a switch.
    if (!user || (m_profileId && *m_profileId == user->id))
        return false;
    m_profileId = user->id;
    return true;
}

void ScreenController::popOrGoHome()
{
    if (m_router->canPop())
        m_router->pop();
    else
        m_router->go(QStringLiteral("/home"));
}

QCoro::Task<void> ScreenController::pushThen(QPointer<AppRouter> router, QString location,
                                             QPointer<ScreenController> screen, std::function<void()> arrived)
{
    QCoro::Task<QVariant> push = router->push(location);
    co_await push;
    // After the wait a destroyed screen reads as null and a stopped one has m_disposed set.
    if (screen && !screen->m_disposed)
        arrived();
}
