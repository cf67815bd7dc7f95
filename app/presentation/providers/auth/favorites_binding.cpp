/*
 * Passes the active profile's id to the favourites service, once at construction and again on each
 * stateChanged of the profile notifier.
 */
#include "presentation/providers/auth/favorites_binding.h"

#include "data/favorites/favorites_service.h"
#include "presentation/providers/auth/active_user_notifier.h"

FavoritesBinding::FavoritesBinding(ActiveUserNotifier *users, FavoritesService *favorites, QObject *parent)
    : QObject(parent)
    , m_users(users)
    , m_favorites(favorites)
{
    connect(users, &ActiveUserNotifier::stateChanged, this, &FavoritesBinding::follow);
    follow();
}

void FavoritesBinding::follow()
{
    if (!m_users || !m_favorites)
        return;
    m_favorites->setProfile(m_users->userId());
    // The profile is set first, so the initial load starts with the right id.
    if (!m_favorites->isInitialized())
        m_favorites->initialize(); // never throws; runs on its own
}
