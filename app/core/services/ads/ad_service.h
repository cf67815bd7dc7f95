#pragma once

#include <QDateTime>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// What the platform offers for advertising: nothing on the desktop.
class AdPlatform {
public:
    virtual ~AdPlatform() = default;
    virtual QCoro::Task<void> initialize() = 0;
    // True when an interstitial was shown.
    virtual QCoro::Task<bool> showInterstitial() = 0;
};

// The desktop's platform part: it logs that it is not supported and shows nothing.
class LinuxAdPlatform final : public AdPlatform {
public:
    QCoro::Task<void> initialize() override;
    QCoro::Task<bool> showInterstitial() override;
};

// The advertising seam: interstitials with a one-hour cool-down. On the desktop the service
// never becomes ready, so every call answers false at once. The time of the last interstitial
// is kept for the process, so a service rebuilt after a settings change keeps the cool-down.
class AdService {
public:
    static constexpr qint64 kCooldownMs = 60 * 60 * 1000;

    struct Dependencies {
        // The "enableAds" setting when the service was built (read by nothing else here).
        bool adsSetting = true;
        // Sets the ads-enabled flag (nothing on the desktop calls it).
        std::function<void(bool)> onEnabledChanged;
        // Null: LinuxAdPlatform.
        std::shared_ptr<AdPlatform> platform;
        // Null: the system clock.
        std::function<QDateTime()> clock;
    };

    explicit AdService(Dependencies dependencies);
    ~AdService();

    bool adsSetting() const { return m_deps.adsSetting; }
    bool isReady() const { return m_ready; }
    // Only a platform that can show advertisements makes the service ready (none here; tests).
    void setReady(bool ready) { m_ready = ready; }
    AdPlatform &platform() const { return *m_deps.platform; }

    // True only when an interstitial was shown; never fails. Safe to leave running when the
    // service is replaced.
    QCoro::Task<bool> showInterstitialWithCooldown();

    // The process-wide time of the last interstitial (tests reset it).
    static std::optional<QDateTime> lastShown();
    static void resetCooldownForTests();

private:
    Dependencies m_deps;
    bool m_ready = false;
};

// The consent object for personalised advertising: one per process, holding nothing and
// offering nothing on the desktop. Start-up creates it.
class ConsentService {
public:
    static ConsentService &instance();
    // Whether instance() was called in this process.
    static bool exists();

private:
    ConsentService() = default;
};
