/*
 * Decides whether an interstitial may be shown and remembers when the last one was. A request
 * passes the ready flag, then the cool-down, then the platform, and a successful showing stamps
 * the time. That time and the consent flag are file-level variables, so they outlive an AdService
 * object.
 */
#include "core/services/ads/ad_service.h"

#include "core/logging/app_logger.h"

namespace {

std::optional<QDateTime> g_lastShown;
bool g_consentMade = false;

} // namespace

QCoro::Task<void> LinuxAdPlatform::initialize()
{
    AppLogger::info(QStringLiteral("[AdService] Initialization skipped (Linux not supported)"), LogCategory::General,
                    u"AdServiceLinux");
    co_return;
}

QCoro::Task<bool> LinuxAdPlatform::showInterstitial()
{
    co_return false;
}

AdService::AdService(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
    // The defaults filled in here let platform() and the cool-down code use both members without a
    // null check.
    if (!m_deps.platform)
        m_deps.platform = std::make_shared<LinuxAdPlatform>();
    if (!m_deps.clock)
        m_deps.clock = [] { return QDateTime::currentDateTime(); };
}

AdService::~AdService() = default;

std::optional<QDateTime> AdService::lastShown()
{
    return g_lastShown;
}

void AdService::resetCooldownForTests()
{
    g_lastShown.reset();
}

QCoro::Task<bool> AdService::showInterstitialWithCooldown()
{
    if (!m_ready)
        co_return false;
    // The service may be rebuilt while an interstitial shows: the call keeps what it uses.
    const std::shared_ptr<AdPlatform> platform = m_deps.platform;
    // From here on the coroutine uses these copies and the file-level time, not the service's
    // members.
    const std::function<QDateTime()> clock = m_deps.clock;
    try {
        const QDateTime now = clock();
        if (g_lastShown) {
            // Shown 20 minutes ago: 1,200,000 ms is below 3,600,000, so the call answers false and
            // logs 40m. The minutes round down, so the last minute logs 0m; at exactly one hour
            // the showing is allowed.
            const qint64 elapsed = g_lastShown->msecsTo(now);
            if (elapsed < kCooldownMs) {
                const qint64 minutes = (kCooldownMs - elapsed) / 60'000;
                AppLogger::info(QStringLiteral("[AdService] Interstitial on cooldown, %1m remaining").arg(minutes),
                                LogCategory::General, u"AdService");
                co_return false;
            }
        }
        QCoro::Task<bool> showing = platform->showInterstitial();
        const bool shown = co_await showing;
        if (shown) {
            // The clock is read again, so the cool-down runs from the end of the platform's task.
            // A refused or failed showing leaves the old time in place.
            g_lastShown = clock();
            AppLogger::info(QStringLiteral("[AdService] Interstitial shown, cooldown started"), LogCategory::General,
                            u"AdService");
        }
        co_return shown;
    } catch (...) {
        co_return false;
    }
}

ConsentService &ConsentService::instance()
{
    static ConsentService service;
    g_consentMade = true;
    return service;
}

bool ConsentService::exists()
{
    return g_consentMade;
}
