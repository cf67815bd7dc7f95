#pragma once

#include "presentation/router/account_state_source.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/splash/delay_source.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>


// The splash screen's controller: waits at least the minimum display time and for the profile
// store's first load, then goes to "/home" when a profile or the own-media-only mode is known
// and to "/login" otherwise, at most once. The router's redirect may replace the splash earlier;
// the screen is then gone and its pending wait does nothing.
class SplashScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppRouter *router READ router WRITE setRouter NOTIFY routerChanged)
    Q_PROPERTY(bool minimumTimeElapsed READ minimumTimeElapsed NOTIFY stateChanged)
    Q_PROPERTY(bool navigated READ navigated NOTIFY stateChanged)
    Q_PROPERTY(int entranceDurationMs READ entranceDurationMs CONSTANT)

public:
    static constexpr int kMinimumDisplayMs = 1500;
    static constexpr int kEntranceDurationMs = 1500;

    // For QML: takes the accounts and the navigation from the router.
    explicit SplashScreenState(QObject *parent = nullptr);
    // For tests and C++ owners.
    SplashScreenState(AccountStateSource *accounts, std::function<void(const QString &)> goTo,
                      DelaySource &delays, QObject *parent = nullptr);

    AppRouter *router() const { return m_router; }
    void setRouter(AppRouter *router);
    bool minimumTimeElapsed() const { return m_minimumElapsed; }
    bool navigated() const { return m_navigated; }
    int entranceDurationMs() const { return kEntranceDurationMs; }
    bool isShown() const { return m_shown; }

    // Starts the minimum-time wait and listens to the profile store; once.
    Q_INVOKABLE void start();
    // Navigates when the minimum time has passed and the profile store has loaded.
    void tryNavigate();
    // The screen is no longer shown: nothing navigates from now on.
    Q_INVOKABLE void dispose();

signals:
    void routerChanged();
    void stateChanged();

private:
    void onMinimumElapsed();
    void onUserLoadedChanged();

    QPointer<AppRouter> m_router;
    QPointer<AccountStateSource> m_accounts;
    std::function<void(const QString &)> m_goTo;
    DelaySource *m_delays;
    bool m_started = false;
    bool m_shown = true;
    bool m_minimumElapsed = false;
    bool m_navigated = false;
};
