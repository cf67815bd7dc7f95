#pragma once

#include "presentation/router/account_state_source.h"
#include "presentation/router/route_notifiers.h"
#include "presentation/router/route_table.h"

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

// The completion of one pushed page: set once, when the page leaves the stack.
class PageResultSlot : public QObject {
    Q_OBJECT

public:
    bool isDone() const { return m_done; }
    QVariant value() const { return m_value; }
    void complete(const QVariant &value);

signals:
    void completed();

private:
    bool m_done = false;
    QVariant m_value;
};

// One page of the stack.
struct RoutePage {
    int id = 0;
    QString uri;       // as opened, after redirects (may carry a query)
    QString location;  // matched location: the path without query
    QString routePath; // the route's pattern; empty for the error page
    QString screen;    // the screen the route builds, "ErrorPage" for an unmatched location
    QString pageKey;
    RoutePageKind kind = RoutePageKind::Standard;
    PageTransitionType transition = PageTransitionType::None;
    int durationMs = 0;
    QVariantMap arguments; // handed to the screen
    QVariantMap extra;     // the extra map as given
    bool isError = false;
    QVariantMap storage;   // view state a screen keeps on this entry (page storage)
};

// The application router: the route table, the redirect that keeps a user without an account on
// the sign-in routes, refresh when the active profile or the own-media-only mode changes, the
// page stack (go replaces it, push adds to it, pop removes the top page and completes its push)
// and the typed navigation operations that open players, detail pages and the guide.
class AppRouter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The router is created by the application")
    Q_PROPERTY(QString location READ location NOTIFY stackChanged)
    Q_PROPERTY(int depth READ depth NOTIFY stackChanged)
    Q_PROPERTY(QVariantList pages READ pagesForView NOTIFY stackChanged)

public:
    // Redirects followed for one navigation before the error page is shown.
    static constexpr int kRedirectLimit = 5;

    // Starts at "/" (after the redirect).
    explicit AppRouter(AccountStateSource *accounts, QObject *parent = nullptr);
    ~AppRouter() override;

    QString location() const;
    int depth() const { return int(m_pages.size()); }
    const QList<RoutePage> &pages() const { return m_pages; }
    QVariantList pagesForView() const;
    AccountStateSource *accounts() const { return m_accounts; }
    const RouteNotifiers::AuthNotifier &authNotifier() const { return m_auth; }
    const RouteNotifiers::LocalMediaNotifier &localMediaNotifier() const { return m_localMedia; }

    // Replaces the page stack with the page of the location.
    Q_INVOKABLE void go(const QString &location, const QVariant &extra = {});
    // Puts the location's page on top; completes with the page's result when it is popped
    // (null when it leaves the stack any other way).
    QCoro::Task<QVariant> push(const QString &location, const QVariant &extra = {});
    // push for QML: router.pushRoute("/vod").then(function(result) { ... })
    Q_INVOKABLE QCoro::QmlTask pushRoute(const QString &location, const QVariant &extra = {});
    // Removes the top page unless it is the only one.
    Q_INVOKABLE bool pop(const QVariant &result = {});
    Q_INVOKABLE bool canPop() const { return m_pages.size() > 1; }
    // Back to the hub: with "/home" at the bottom of the stack, pops every page above it (each
    // push completes with null) so the same hub shows again; otherwise go("/home").
    Q_INVOKABLE void popToHome();
    // Runs the redirect again for the location shown.
    void refresh();
    // Page storage: small values kept per page entry for as long as the entry is on the stack,
    // so a screen built again on the same entry starts where the last one was.
    int topPageId() const { return m_pages.isEmpty() ? 0 : m_pages.last().id; }
    QVariant pageValue(int pageId, const QString &key) const;
    void setPageValue(int pageId, const QString &key, const QVariant &value);
    // Runs a callback argument of a page (the consent page's choices).
    Q_INVOKABLE void invokeCallback(const QVariant &callback) const;

    // The redirect of a matched location: "/home", "/login" or none.
    std::optional<QString> redirectFor(const QString &matchedLocation) const;
    // The page a navigation to the location would show, after redirects (id 0).
    RoutePage resolve(const QString &location, const QVariant &extra = {}) const;

    // Navigation operations; each pushes and completes with the page's result.
    QCoro::Task<QVariant> goToLivePlayer(const QString &url, const QString &channelName,
                                         const std::optional<QString> &channelLogo);
    QCoro::Task<QVariant> goToVodPlayer(const QString &contentId, const QString &title,
                                        const QString &url,
                                        const std::optional<QString> &movieId = std::nullopt,
                                        const std::optional<QString> &posterUrl = std::nullopt);
    QCoro::Task<QVariant> goToSeriesPlayer(const QString &contentId, const QString &posterUrl,
                                           const QString &seriesId, const QString &title,
                                           const QString &url);
    QCoro::Task<QVariant> goToVodDetail(const QString &id);
    QCoro::Task<QVariant> goToSeriesDetail(const QString &id);
    QCoro::Task<QVariant> goToEpgGrid();

    // The maps the player operations push.
    static QVariantMap livePlayerMap(const QString &url, const QString &channelName,
                                     const std::optional<QString> &channelLogo);
    static QVariantMap vodPlayerMap(const QString &contentId, const QString &title, const QString &url,
                                    const std::optional<QString> &movieId,
                                    const std::optional<QString> &posterUrl);
    static QVariantMap seriesPlayerMap(const QString &contentId, const QString &posterUrl,
                                       const QString &seriesId, const QString &title,
                                       const QString &url);
    // "/vod/<id>" with the id percent-encoded, so an id with "/" or "?" stays one segment.
    static QString pathWithId(QStringView prefix, const QString &id);

    // The QML component a screen is built from; screens without one open a placeholder page
    // that names the route.
    void setScreenComponent(const QString &screen, const QUrl &url);
    Q_INVOKABLE QUrl componentUrl(const QString &screen) const;
    bool hasScreenComponent(const QString &screen) const { return m_components.contains(screen); }

signals:
    // The stack changed; the view follows with pageReplaced, pagePushed or pagePopped.
    void stackChanged();
    void pageReplaced(const QVariantMap &page);
    void pagePushed(const QVariantMap &page);
    void pagePopped(const QVariantMap &page);

private:
    void onStateChanged();
    void syncFromAccounts();
    std::shared_ptr<PageResultSlot> pushPage(const QString &location, const QVariant &extra);
    RoutePage makePage(const QString &location, const QVariant &extra);
    QVariantMap pageForView(const RoutePage &page) const;
    void logPage(const RoutePage &page) const;
    bool isSignedIn() const;

    QPointer<AccountStateSource> m_accounts;
    RouteNotifiers::AuthNotifier m_auth;
    RouteNotifiers::LocalMediaNotifier m_localMedia;
    QList<RoutePage> m_pages;
    QHash<int, std::shared_ptr<PageResultSlot>> m_results;
    QHash<QString, QUrl> m_components;
    int m_nextId = 1;
};
