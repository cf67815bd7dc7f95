#pragma once

#include <QObject>
#include <QPointer>

class ActiveUserNotifier;
class FavoritesService;

// Keeps the favourites service on the active profile: every change of the active profile
// hands its id (or none) to the service, which reloads its set for it.
class FavoritesBinding : public QObject {
    Q_OBJECT
public:
    FavoritesBinding(ActiveUserNotifier *users, FavoritesService *favorites, QObject *parent = nullptr);

private:
    void follow();

    QPointer<ActiveUserNotifier> m_users;
    QPointer<FavoritesService> m_favorites;
};
