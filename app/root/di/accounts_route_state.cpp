/*
 * Adapts three account notifiers to one source interface. Their change signals are wired straight
 * to the interface's signals, and each getter asks its notifier at the moment of the call, so no
 * value is cached here.
 */
#include "root/di/accounts_route_state.h"

#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/auth/auth_state.h"

AccountsRouteState::AccountsRouteState(ActiveUserNotifier *users, LocalMediaModeNotifier *localMedia,
                                       UserLoadedNotifier *loaded, QObject *parent)
    : AccountStateSource(parent)
    , m_users(users)
    , m_localMedia(localMedia)
    , m_loaded(loaded)
{
    // Each notifier may be null; its signal is then simply not forwarded.
    if (users)
        connect(users, &ActiveUserNotifier::stateChanged, this, &AccountStateSource::activeProfileChanged);
    if (localMedia)
        connect(localMedia, &LocalMediaModeNotifier::enabledChanged, this, &AccountStateSource::localMediaModeChanged);
    if (loaded)
        connect(loaded, &UserLoadedNotifier::loadedChanged, this, &AccountStateSource::userLoadedChanged);
}

std::optional<QString> AccountsRouteState::activeProfileId() const
{
    // The guarded pointer also turns null when the notifier is destroyed, which then reads as no
    // active profile.
    if (!m_users || !m_users->hasUser())
        return std::nullopt;
    return m_users->userId();
}

bool AccountsRouteState::localMediaMode() const
{
    return m_localMedia && m_localMedia->isEnabled();
}

bool AccountsRouteState::isUserLoaded() const
{
    return m_loaded && m_loaded->isLoaded();
}
