#pragma once

#include "domain/entities/user.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class AppRouter;

Q_MOC_INCLUDE("presentation/router/app_router.h")

// What screens made by QML take in place of the running application's services (tests,
// benchmarks): one slot per Dependencies type; empty: none.
template <typename Dependencies>
std::function<Dependencies()> &screenDependencyOverride()
{
    static std::function<Dependencies()> provider;
    return provider;
}

// The override's dependencies when one is set, else those `fromApplication` makes.
template <typename Dependencies, typename Make>
Dependencies screenDependencies(Make fromApplication)
{
    if (const auto &provider = screenDependencyOverride<Dependencies>())
        return provider();
    return fromApplication();
}

// What screen controllers do the same way: hold the router the view hands them (each screen
// declares the property `router` with the type its view binds, on these accessors and
// routerChanged), start once and stop once with their page, and tell a change of the active
// profile from the same profile published again. A screen adds its dependencies, its state,
// its reloads and its keys.
class ScreenController : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

public:
    AppRouter *router() const;
    void setRouter(AppRouter *router);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);

    bool isStarted() const { return m_started; }
    bool isDisposed() const { return m_disposed; }

signals:
    void routerChanged();

protected:
    explicit ScreenController(QObject *parent = nullptr);

    // The start's guard: true the first time, while the screen was not stopped.
    bool beginStart();
    // The stop's guard: true the first time.
    bool beginDispose();

    // The profile the screen shows its data for, remembered at the start.
    void showProfile(const std::optional<User> &user);
    // The active profile changed: true (and remembered) when it is another profile than the
    // one shown; none or the same one again changes nothing.
    bool switchedProfile(const std::optional<User> &user);

    // Back to the page below, or home when there is none. Needs a router.
    void popOrGoHome();
    // Pushes `location` on `router`; once the page is there, `arrived` runs while `screen`
    // lives and was not stopped.
    static QCoro::Task<void> pushThen(QPointer<AppRouter> router, QString location, QPointer<ScreenController> screen,
                                      std::function<void()> arrived);

    QPointer<AppRouter> m_router;
    bool m_started = false;
    bool m_disposed = false;

private:
    std::optional<QString> m_profileId;
};
