#pragma once

// The account manager with the running application's services (service container, catalogue
// file, preferences, router) over protected storage kept in memory (the removal's storage
// path is tested with the real Secret Service in the accounts tests), accounts made by the real
// sign-ins against the fake provider, time on a ManualHomeClock.
#include "../home/home_scene.h"

#include "catalogue_support.h"
#include "presentation/providers/auth/all_users_notifier.h"
#include "presentation/screens/user/user_manager_overlays.h"
#include "presentation/screens/user/user_manager_screen_state.h"
#include "presentation/widgets/common/snack_bar_state.h"

namespace UserTest {

using HomeSceneTest::HomeScene;

struct UserScene : HomeScene {
    QString a, b, c; // provider API "A", provider API "B", playlist "C"

    ActiveUserNotifier *users() const { return services->activeUser(); }
    AppRouter *router() const { return services->router(); }

    void setAccount(const QString &status, std::optional<QDateTime> expiry)
    {
        const QString exp = expiry ? QStringLiteral("\"%1\"").arg(expiry->toSecsSinceEpoch()) : QStringLiteral("null");
        provider->setAuthReply(QStringLiteral("{\"user_info\":{\"username\":\"%1\",\"password\":\"%2\",\"auth\":1,"
                                              "\"status\":\"%3\",\"exp_date\":%4,\"max_connections\":\"2\"},"
                                              "\"server_info\":{\"url\":\"127.0.0.1\"}}")
                                   .arg(provider->username(), provider->password(), status, exp)
                                   .toUtf8());
    }

    QString signInXtream(const QString &name)
    {
        QCoro::Task<bool> signing =
            users()->loginWithXtreamCodes(name, base(), provider->username(), provider->password());
        auto result = fake::awaitResult(std::move(signing));
        return result.ok() && *result.value ? users()->userId() : QString();
    }

    QString signInPlaylist(const QString &name)
    {
        const QString url = base() + QStringLiteral("/get.php?username=%1&password=%2")
                                         .arg(provider->username(), provider->password());
        QCoro::Task<bool> signing = users()->loginWithM3u(name, url, std::nullopt, std::nullopt);
        auto result = fake::awaitResult(std::move(signing));
        return result.ok() && *result.value ? users()->userId() : QString();
    }

    // A and B (provider API, B expiring in 10 days), then C (playlist); A active. The profile
    // list has delivered all three.
    void makeThreeAccounts()
    {
        setAccount(QStringLiteral("Active"), clock->now().addDays(40));
        a = signInXtream(QStringLiteral("A"));
        setAccount(QStringLiteral("Active"), clock->now().addDays(10).addSecs(3600));
        b = signInXtream(QStringLiteral("B"));
        c = signInPlaylist(QStringLiteral("C"));
        if (a.isEmpty() || b.isEmpty() || c.isEmpty())
            qFatal("sign-in failed");
        HomeSceneTest::check(fake::awaitResult(users()->setActiveUser(a)));
        if (!QTest::qWaitFor([this] { return services->allUsers()->count() == 3; }, 5000))
            qFatal("profile list not delivered");
    }

    // The page controller without a window: the container's services, time on the manual clock.
    std::unique_ptr<UserManagerScreenState> makePage()
    {
        UserManagerScreenState::Dependencies deps = UserManagerScreenState::fromServices(services.get());
        deps.clock = [this] { return clock->now(); };
        deps.oneShot = [this](int ms, std::function<void()> fire) -> std::shared_ptr<void> {
            return std::shared_ptr<HomeTimer>(clock->singleShot(ms, std::move(fire)));
        };
        deps.registerFocusScope = false;
        return std::make_unique<UserManagerScreenState>(std::move(deps));
    }

    void execute(const QString &sql)
    {
        if (!fake::awaitResult(services->database()->execute(sql)).ok())
            qFatal("statement failed");
    }
};

} // namespace UserTest
