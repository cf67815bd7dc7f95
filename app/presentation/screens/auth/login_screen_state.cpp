/*
 * Turns a picked sign-in card into a route change and supplies the fixed cards and texts the view
 * draws. The ids handed out by options() come back through choose(), so the two must stay in step.
 * start() has to run first and dispose() ends the screen for good: choose() does nothing outside
 * that span. Routes are opened through the callbacks in m_navigation, which come from the
 * constructor or from setRouter().
 */
#include "presentation/screens/auth/login_screen_state.h"

#include "core/logging/app_logger.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"
#include "presentation/providers/auth/auth_state.h"
#include "presentation/router/app_router.h"

#include <QTimer>

#include <algorithm>

// Starts with empty navigation callbacks, so choosing a form opens nothing until setRouter()
// supplies them.
LoginScreenState::LoginScreenState(QObject *parent)
    : LoginScreenState(SignInServices::installed(), SignInNavigation{}, parent)
{
}

LoginScreenState::LoginScreenState(SignInServices services, SignInNavigation navigation, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_navigation(std::move(navigation))
{
}

LoginScreenState::~LoginScreenState()
{
    // Covers a view that did not call dispose() itself; after an earlier call this returns at
    // once.
    dispose();
}

// Replaces all navigation callbacks at once, including those given to the constructor. Setting the
// same router again keeps them and emits nothing.
void LoginScreenState::setRouter(AppRouter *router)
{
    if (m_router == router)
        return;
    m_router = router;
    m_navigation = SignInNavigation::of(router);
    emit routerChanged();
}

QVariantList LoginScreenState::options() const
{
    const auto option = [](const char *id, const char *title, const char *description, const char *icon,
                           const char *accent, bool autofocus) {
        return QVariantMap{
            {QStringLiteral("optionId"), QLatin1String(id)},
            {QStringLiteral("title"), QLatin1String(title)},
            {QStringLiteral("description"), QLatin1String(description)},
            {QStringLiteral("icon"), QLatin1String(icon)},
            // "blue" is opaque 3B82F6; the others are colours of the theme.
            {QStringLiteral("accent"), QLatin1String(accent)},
            {QStringLiteral("autofocus"), autofocus},
        };
    };
    return {
        option("my_media_option", "My Media", "Play local/remote files", "folder_open", "blue", true),
        option("xtream_option", "XC API", "Connect with your XC API credentials", "cloud", "primary", false),
        option("m3u_option", "M3U Playlist", "Import from M3U file or URL", "playlist_play", "secondary", false),
        option("activation_option", "Activation Code", "Use a code from your provider", "key", "tertiary", false),
    };
}

QVariantMap LoginScreenState::texts() const
{
    return {
        {QStringLiteral("title"), QStringLiteral("Welcome to Quillmere")},
        {QStringLiteral("subtitle"), QStringLiteral("Choose how you want to connect")},
        {QStringLiteral("continue"), QStringLiteral("Continue")},
        {QStringLiteral("navigateKeys"), QStringLiteral("\u2191\u2193\u2190\u2192")},
        {QStringLiteral("navigateLabel"), QStringLiteral("Navigate")},
        {QStringLiteral("selectKey"), QStringLiteral("Enter")},
        {QStringLiteral("selectLabel"), QStringLiteral("Select")},
    };
}

// Works once: a second call, or a call after dispose(), is ignored, so a disposed screen cannot be
// shown again.
void LoginScreenState::start()
{
    if (m_started || m_disposed)
        return;
    m_started = true;
    m_scope = std::make_unique<FocusScopeRegistration>(QStringLiteral("login_screen"));
}

void LoginScreenState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_scope.reset();
}

// The shorter side decides: 1280 x 480 is compact, while 800 x 500 is not, as the limit itself is
// excluded. layoutChanged is emitted only when the answer flips.
void LoginScreenState::setViewSize(qreal width, qreal height)
{
    const bool compact = std::min(width, height) < kCompactBelow;
    if (compact == m_compact)
        return;
    m_compact = compact;
    emit layoutChanged();
}

void LoginScreenState::logNavigation(const QString &message) const
{
    if (AppLogger::wouldWrite(LogCategory::Navigation))
        AppLogger::log(LogLevel::Debug, message, LogCategory::Navigation, u"LoginScreen");
}

void LoginScreenState::choose(const QString &optionId)
{
    if (!isShown())
        return;
    if (optionId == u"my_media_option") {
        // The mode is on at once; the preference is written in the background.
        if (m_services.localMedia)
            m_services.localMedia->enable();
        // The route changes in a later turn of the event loop, after enable() has returned. The
        // screen may be disposed or destroyed by then, so both are checked again before going.
        QPointer<LoginScreenState> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->isShown() && self->m_navigation.go)
                self->m_navigation.go(QStringLiteral("/home"));
        });
        return;
    }
    if (optionId == u"xtream_option") {
        logNavigation(m_compact ? QStringLiteral("[LOGIN_SCREEN] Navigating to XtreamLogin via onTap (narrow)")
                                : QStringLiteral("[LOGIN_SCREEN] Navigating to XtreamLogin via onTap (wide)"));
        if (m_navigation.go)
            m_navigation.go(QStringLiteral("/login/xtream"));
        return;
    }
    if (optionId == u"m3u_option") {
        if (m_navigation.go)
            m_navigation.go(QStringLiteral("/login/m3u"));
        return;
    }
    if (optionId == u"activation_option") {
        // Pushed: leaving the form returns to this chooser.
        if (m_navigation.push)
            m_navigation.push(QStringLiteral("/login/activation"));
    }
}
