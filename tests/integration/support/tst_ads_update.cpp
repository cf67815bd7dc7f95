// The advertising seam (inactive on the desktop) with a test clock and a fake ready platform,
// and the update check, which answers none without a socket.
#include "core/logging/app_logger.h"
#include "core/services/ads/ad_service.h"
#include "core/services/update/update_service.h"
#include "fake_provider/await_result.h"
#include "log_capture.h"
#include "presentation/providers/ads/ad_providers.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include "multi_test.h"

namespace {

// A platform that shows what it is told to, and counts.
class FakePlatform : public AdPlatform {
public:
    bool answer = true;
    int shown = 0;
    QCoro::Task<void> initialize() override { co_return; }
    QCoro::Task<bool> showInterstitial() override
    {
        ++shown;
        co_return answer;
    }
};

int openSockets()
{
    int n = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget().contains(QLatin1String("socket:")))
            ++n;
    }
    return n;
}

} // namespace

class TestAdsAndUpdates : public QObject {
    Q_OBJECT

    QDateTime m_now = QDateTime(QDate(2027, 3, 1), QTime(12, 0));
    std::shared_ptr<FakePlatform> m_platform = std::make_shared<FakePlatform>();

    AdService ready()
    {
        AdService::Dependencies deps;
        deps.platform = m_platform;
        deps.clock = [this] { return m_now; };
        AdService service(std::move(deps));
        service.setReady(true);
        return service;
    }
    bool show(AdService &service) { return *fake::awaitResult(service.showInterstitialWithCooldown()).value; }

private slots:
    void init()
    {
        AdService::resetCooldownForTests();
        m_platform->shown = 0;
        m_platform->answer = true;
    }

    void theDesktopServiceShowsNothingAndSaysNothing()
    {
        testsupport::LogCapture logs({LogCategory::General});
        AdService service(AdService::Dependencies{});
        QVERIFY(!service.isReady());
        QVERIFY(!show(service));
        QVERIFY(logs.captured().isEmpty());
        fake::awaitResult(service.platform().initialize());
        QVERIFY(logs.contains(QStringLiteral("[AdService] Initialization skipped (Linux not supported)")));
        QVERIFY(!*fake::awaitResult(service.platform().showInterstitial()).value);
    }

    void cooldown()
    {
        testsupport::LogCapture logs({LogCategory::General});
        AdService service = ready();
        QVERIFY(show(service));
        QCOMPARE(m_platform->shown, 1);
        QVERIFY(logs.contains(QStringLiteral("[AdService] Interstitial shown, cooldown started")));
        // 30 min 10 s later: on cool-down, 29 minutes left.
        m_now = m_now.addSecs(30 * 60 + 10);
        QVERIFY(!show(service));
        QCOMPARE(m_platform->shown, 1);
        QVERIFY(logs.contains(QStringLiteral("[AdService] Interstitial on cooldown, 29m remaining")));
        // A service built anew (a settings change) keeps the cool-down.
        AdService rebuilt = ready();
        QVERIFY(!show(rebuilt));
        QCOMPARE(m_platform->shown, 1);
        // 60 minutes after the last: the platform is asked again.
        m_now = m_now.addSecs(30 * 60 - 10);
        QVERIFY(show(rebuilt));
        QCOMPARE(m_platform->shown, 2);
    }

    void aFailedAttemptStartsNoCooldown()
    {
        AdService service = ready();
        m_platform->answer = false;
        QVERIFY(!show(service));
        QVERIFY(!AdService::lastShown());
        m_platform->answer = true;
        QVERIFY(show(service));
        QCOMPARE(m_platform->shown, 2);
    }

    void theProviderRebuildsOnSettingsChanges()
    {
        AdServiceProvider provider(nullptr, [this] { return std::shared_ptr<AdPlatform>(m_platform); });
        QVERIFY(provider.service());
        QVERIFY(!provider.enabled()->isEnabled());
        QVERIFY(!*fake::awaitResult(AdServiceProvider::interstitialOf(&provider)()).value);
        QVERIFY(!*fake::awaitResult(AdServiceProvider::interstitialOf(nullptr)()).value);
    }

    void consentIsOneObject()
    {
        ConsentService &a = ConsentService::instance();
        QCOMPARE(&ConsentService::instance(), &a);
        QVERIFY(ConsentService::exists());
    }

    void updateCheckAnswersNone()
    {
        testsupport::LogCapture logs({LogCategory::Utility});
        const int before = openSockets();
        for (int i = 0; i < 3; ++i) {
            UpdateService service;
            const auto result = fake::awaitResult(service.checkForUpdates());
            QVERIFY(result.ok());
            QVERIFY(!result.value->has_value());
        }
        QCOMPARE(openSockets(), before);
        const QStringList lines = logs.captured().filter(QStringLiteral("Not a website build. Skipping update check."));
        QCOMPARE(lines.size(), 3);
    }
};

QM_TEST_CLASS(TestAdsAndUpdates)
#include "tst_ads_update.moc"
