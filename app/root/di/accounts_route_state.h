#pragma once

#include "presentation/router/account_state_source.h"

#include <QPointer>

class ActiveUserNotifier;
class LocalMediaModeNotifier;
class UserLoadedNotifier;

// What the router and the splash screen read of the accounts, taken from the real notifiers:
// the active profile's id, the own-media-only mode and whether the profile store's first load
// has finished. Every change of the active profile is passed on (also the same profile
// republished); the router's own notifier decides what counts as a change.
class AccountsRouteState final : public AccountStateSource {
    Q_OBJECT

public:
    AccountsRouteState(ActiveUserNotifier *users, LocalMediaModeNotifier *localMedia, UserLoadedNotifier *loaded,
                       QObject *parent = nullptr);

    std::optional<QString> activeProfileId() const override;
    bool localMediaMode() const override;
    bool isUserLoaded() const override;

private:
    QPointer<ActiveUserNotifier> m_users;
    QPointer<LocalMediaModeNotifier> m_localMedia;
    QPointer<UserLoadedNotifier> m_loaded;
};
