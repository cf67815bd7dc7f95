#pragma once

#include <QObject>

#include <QCoroTask>

#include <functional>
#include <memory>

class AdPlatform;
class AdService;
class SettingsService;

// Whether advertisements may show; false for the whole run on the desktop.
class AdEnabledNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY enabledChanged)
public:
    using QObject::QObject;
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

signals:
    void enabledChanged();

private:
    bool m_enabled = false;
};

// The current AdService, built anew whenever the settings change (the interstitial cool-down
// outlives each one), and the ads-enabled flag its services write.
class AdServiceProvider : public QObject {
    Q_OBJECT
public:
    // `platform` makes the platform part of each service (null: the desktop's).
    explicit AdServiceProvider(SettingsService *settings,
                               std::function<std::shared_ptr<AdPlatform>()> platform = {}, QObject *parent = nullptr);
    ~AdServiceProvider() override;

    AdService *service() const { return m_service.get(); }
    // showInterstitialWithCooldown of the provider's current service (false without one).
    static std::function<QCoro::Task<bool>()> interstitialOf(AdServiceProvider *provider);
    AdEnabledNotifier *enabled() const { return m_enabled; }

signals:
    // A new service replaced the old one.
    void serviceChanged();

private:
    void rebuild();

    SettingsService *m_settings;
    std::function<std::shared_ptr<AdPlatform>()> m_platform;
    AdEnabledNotifier *m_enabled;
    std::unique_ptr<AdService> m_service;
};
