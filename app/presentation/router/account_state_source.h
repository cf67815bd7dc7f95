#pragma once

#include <QObject>
#include <QString>
#include <optional>

// What the router and the splash screen need to know about the accounts: the active profile's
// identifier, the own-media-only mode and whether the profile store finished its first load.
// The accounts code implements it; ManualAccountState serves until then and in tests.
class AccountStateSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual std::optional<QString> activeProfileId() const = 0;
    virtual bool localMediaMode() const = 0;
    virtual bool isUserLoaded() const = 0;

signals:
    void activeProfileChanged();
    void localMediaModeChanged();
    void userLoadedChanged();
};

// Holds the three values and reports every change.
class ManualAccountState final : public AccountStateSource {
    Q_OBJECT

public:
    using AccountStateSource::AccountStateSource;

    std::optional<QString> activeProfileId() const override { return m_profileId; }
    bool localMediaMode() const override { return m_localMediaMode; }
    bool isUserLoaded() const override { return m_userLoaded; }

    // Emits activeProfileChanged on every call, also for the same identifier: the listeners
    // decide what counts as a change.
    void setActiveProfileId(std::optional<QString> id);
    void setLocalMediaMode(bool on);
    void setUserLoaded(bool loaded);

private:
    std::optional<QString> m_profileId;
    bool m_localMediaMode = false;
    bool m_userLoaded = false;
};
