#pragma once

#include "presentation/router/app_router.h"
#include "presentation/screens/auth/sign_in_services.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

class FocusScopeRegistration;


// The sign-in chooser ("/login"): four ways in, as option cards the spatial navigation moves
// between (group "login_options"; "My Media" focused first). Side by side, or in a column when
// the view's shortest side is below 500. Holds no data of its own: each option switches the
// own-media-only mode on or opens a form.
class LoginScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppRouter *router READ router WRITE setRouter NOTIFY routerChanged)
    Q_PROPERTY(bool compact READ isCompact NOTIFY layoutChanged)
    Q_PROPERTY(QVariantList options READ options CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    static constexpr qreal kCompactBelow = 500;
    static inline const QString kOptionsGroup = QStringLiteral("login_options");

    explicit LoginScreenState(QObject *parent = nullptr);
    LoginScreenState(SignInServices services, SignInNavigation navigation, QObject *parent = nullptr);
    ~LoginScreenState() override;

    AppRouter *router() const { return m_router; }
    void setRouter(AppRouter *router);
    bool isCompact() const { return m_compact; }
    QVariantList options() const;
    QVariantMap texts() const;
    bool isShown() const { return m_started && !m_disposed; }

    // Registers the focus scope "login_screen" (no direction override, no back handler).
    Q_INVOKABLE void start();
    Q_INVOKABLE void dispose();
    // The view's size: decides between the row and the column of cards.
    Q_INVOKABLE void setViewSize(qreal width, qreal height);
    // Runs an option: "my_media_option", "xtream_option", "m3u_option", "activation_option".
    Q_INVOKABLE void choose(const QString &optionId);

signals:
    void routerChanged();
    void layoutChanged();

private:
    void logNavigation(const QString &message) const;

    SignInServices m_services;
    SignInNavigation m_navigation;
    QPointer<AppRouter> m_router;
    std::unique_ptr<FocusScopeRegistration> m_scope;
    bool m_compact = false;
    bool m_started = false;
    bool m_disposed = false;
};
