/*
 * Leaves the splash screen once two conditions hold: the minimum time has passed and the accounts
 * have loaded. Each event leads to tryNavigate(), which checks both, so they may come in either
 * order. Set the router before start(), because start() connects to the accounts only once. After
 * dispose() nothing navigates.
 */
#include "presentation/screens/splash/splash_screen_state.h"

#include "core/logging/app_logger.h"
#include "presentation/router/app_router.h"

#include <exception>

namespace {

void logDropped(const char *where, const std::exception *error)
{
    AppLogger::error(QStringLiteral("[SPLASH] %1 failed: %2")
                         .arg(QLatin1String(where),
                              error ? QString::fromUtf8(error->what()) : QStringLiteral("unknown error")),
                     LogCategory::Navigation, u"SplashScreen");
}

// Logs an exception and drops it, so that none escapes into Qt's event loop or signal delivery.
template <typename F>
void guarded(const char *where, F &&body)
{
    try {
        body();
    } catch (const std::exception &e) {
        logDropped(where, &e);
    } catch (...) {
        logDropped(where, nullptr);
    }
}

} // namespace

SplashScreenState::SplashScreenState(QObject *parent)
    : QObject(parent), m_delays(&DelaySource::system())
{
}

SplashScreenState::SplashScreenState(AccountStateSource *accounts,
                                     std::function<void(const QString &)> goTo, DelaySource &delays,
                                     QObject *parent)
    : QObject(parent), m_accounts(accounts), m_goTo(std::move(goTo)), m_delays(&delays)
{
}

void SplashScreenState::setRouter(AppRouter *router)
{
    if (m_router == router)
        return;
    m_router = router;
    m_accounts = router ? router->accounts() : nullptr;
    // Guarded pointer: the stored function may outlive the router, and then does nothing.
    QPointer<AppRouter> target(router);
    m_goTo = [target](const QString &location) {
        if (target)
            target->go(location);
    };
    emit routerChanged();
}

void SplashScreenState::start()
{
    // A second call would connect the listener again and start another delay.
    if (m_started)
        return;
    m_started = true;
    if (m_accounts)
        connect(m_accounts, &AccountStateSource::userLoadedChanged, this,
                &SplashScreenState::onUserLoadedChanged);
    m_delays->after(kMinimumDisplayMs, this, [this] { guarded("minimum delay", [this] { onMinimumElapsed(); }); });
}

void SplashScreenState::onMinimumElapsed()
{
    if (!m_shown)
        return;
    m_minimumElapsed = true;
    emit stateChanged();
    tryNavigate();
}

void SplashScreenState::onUserLoadedChanged()
{
    guarded("profile store listener", [this] {
        if (m_accounts && m_accounts->isUserLoaded() && m_minimumElapsed && !m_navigated)
            tryNavigate();
    });
}

void SplashScreenState::tryNavigate()
{
    if (!m_minimumElapsed)
        return;
    if (!m_accounts || !m_accounts->isUserLoaded())
        return;
    if (m_navigated || !m_shown)
        return;
    // Set before the signal and the navigation, so a nested call made from either returns at the
    // check above.
    m_navigated = true;
    emit stateChanged();
    // Local media mode leads home even without an active profile.
    const bool home = m_accounts->activeProfileId().has_value() || m_accounts->localMediaMode();
    const QString target = home ? QStringLiteral("/home") : QStringLiteral("/login");
    QM_LOG(Debug, Navigation, "SplashScreen", QStringLiteral("[SPLASH] navigating to ") + target);
    if (m_goTo)
        m_goTo(target);
}

void SplashScreenState::dispose()
{
    // The pending delay still fires, but onMinimumElapsed() returns at once.
    m_shown = false;
    if (m_accounts)
        disconnect(m_accounts, nullptr, this, nullptr);
}
