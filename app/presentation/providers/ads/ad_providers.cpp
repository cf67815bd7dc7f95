/*
 * Replaces the AdService after each settings change with one built from the current settings,
 * while the AdEnabledNotifier stays the same object, so its listeners keep their connections.
 */
#include "presentation/providers/ads/ad_providers.h"

#include "core/services/ads/ad_service.h"
#include "core/services/settings/settings_service.h"

#include <QPointer>

void AdEnabledNotifier::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged();
}

AdServiceProvider::AdServiceProvider(SettingsService *settings, std::function<std::shared_ptr<AdPlatform>()> platform,
                                     QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_platform(std::move(platform))
    , m_enabled(new AdEnabledNotifier(this))
{
    // Built once directly, so service() is set when the constructor returns, even without
    // settings.
    rebuild();
    if (m_settings)
        connect(m_settings, &SettingsService::settingsChanged, this, &AdServiceProvider::rebuild);
}

AdServiceProvider::~AdServiceProvider() = default;

void AdServiceProvider::rebuild()
{
    AdService::Dependencies deps;
    deps.adsSetting = m_settings ? m_settings->settings().enableAds : true;
    // Guarded because the callback belongs to the service and may be called after the notifier is
    // gone.
    QPointer<AdEnabledNotifier> enabled(m_enabled);
    deps.onEnabledChanged = [enabled](bool on) {
        if (enabled)
            enabled->setEnabled(on);
    };
    if (m_platform)
        deps.platform = m_platform();
    m_service = std::make_unique<AdService>(std::move(deps));
    emit serviceChanged();
}

std::function<QCoro::Task<bool>()> AdServiceProvider::interstitialOf(AdServiceProvider *provider)
{
    QPointer<AdServiceProvider> guarded(provider);
    return [guarded]() -> QCoro::Task<bool> {
        // The provider and its service are looked up at call time, so the function follows
        // replacements and may outlive the provider.
        if (!guarded || !guarded->service())
            co_return false;
        QCoro::Task<bool> showing = guarded->service()->showInterstitialWithCooldown();
        co_return co_await showing;
    };
}
