/*
 * Runs the provider-account form from typed fields to an open home page. connectAccount validates,
 * starts a numbered attempt and launches runAttempt, which settles the server URL, asking the user
 * where plain HTTP is involved, and hands over to performLogin. Both are coroutines: after each
 * wait they check that the form still exists and that their attempt is still the live one, and
 * leave silently otherwise. A path that stops while the attempt is alive ends it, which releases
 * the busy state that the focus and button logic reads.
 */
#include "presentation/screens/auth/xtream_login_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/services/connection/server_connection_service.h"
#include "presentation/providers/auth/active_user_notifier.h"

#include <QUrl>

#include <exception>
#include <stdexcept>

namespace {

constexpr auto kTag = u"XtreamLoginScreen";

// The values one attempt signs in with, taken when Connect was chosen.
struct XtreamFields {
    QString name;
    QString serverUrl;
    QString username;
    QString password;
};

} // namespace

// Copies the service set installed at this moment, so the container has to install it before QML
// creates the form. The navigation callbacks start out empty.
XtreamLoginScreenState::XtreamLoginScreenState(QObject *parent)
    : XtreamLoginScreenState(SignInServices::installed(), SignInNavigation{}, parent)
{
}

XtreamLoginScreenState::XtreamLoginScreenState(SignInServices services, SignInNavigation navigation,
                                               QObject *parent)
    : SignInFormState(QStringLiteral("xtream_login_screen"), QStringLiteral("XtreamLoginScreen"),
                      QStringLiteral("Setting Up Your Account"), std::move(services), std::move(navigation), parent)
{
}

XtreamLoginScreenState::~XtreamLoginScreenState()
{
    // Called here and not left to the base destructor, because virtual calls made from there would
    // no longer reach this class's overrides.
    dispose();
}

QVariantMap XtreamLoginScreenState::formTexts() const
{
    return {
        {QStringLiteral("title"), QStringLiteral("XC API Login")},
        {QStringLiteral("nameLabel"), QStringLiteral("Account Name")},
        {QStringLiteral("nameHint"), QStringLiteral("My Account")},
        {QStringLiteral("serverLabel"), QStringLiteral("Server URL")},
        {QStringLiteral("serverHint"), QStringLiteral("http://provider.example.com:8080")},
        {QStringLiteral("usernameLabel"), QStringLiteral("Username")},
        {QStringLiteral("usernameHint"), QStringLiteral("username")},
        {QStringLiteral("passwordLabel"), QStringLiteral("Password")},
        {QStringLiteral("passwordHint"), QStringLiteral("password")},
    };
}

// --- derived state ----------------------------------------------------------------------------

bool XtreamLoginScreenState::computeBusy() const
{
    return attemptRunning() || signingIn() || syncRunning();
}

QString XtreamLoginScreenState::computeErrorText() const
{
    return sharedError();
}

bool XtreamLoginScreenState::isConnecting() const
{
    // A running synchronisation keeps the form busy but is not connecting: the button then reads
    // "Connect" although connectAccount refuses to start.
    return (attemptRunning() || signingIn()) && !syncRunning();
}

QString XtreamLoginScreenState::connectText() const
{
    return isConnecting() ? QStringLiteral("Connecting...") : QStringLiteral("Connect");
}

bool XtreamLoginScreenState::isFormControlShown(int index) const
{
    switch (index) {
    case Name:
    case Server:
    case Username:
    case Password:
    case Connect:
        return true;
    // Cancel needs a busy form and Diagnose an idle one, so at most one of the two is shown.
    case Cancel:
        return showCancel();
    case Diagnose:
        return showDiagnose();
    default:
        return false;
    }
}

int XtreamLoginScreenState::nextIndex(int from, NavDirection direction) const
{
    switch (direction) {
    case NavDirection::Up:
        switch (from) {
        case Name: return kBackArrow;
        case Server:
        case Username:
        case Password: return from - 1;
        // Named outright because index 4 does not exist: from - 1 would give 4, a place without a
        // control. Down from Password has the same gap.
        case Connect: return Password;
        case Cancel:
        case Diagnose: return Connect;
        default: return from;
        }
    case NavDirection::Down:
        switch (from) {
        case kBackArrow: return Name;
        case Name:
        case Server:
        case Username: return from + 1;
        case Password: return Connect;
        case Connect:
            if (showCancel())
                return Cancel;
            if (showDiagnose())
                return Diagnose;
            // With neither button shown, Connect is the last stop and keeps the focus.
            return from;
        default: return from;
        }
    case NavDirection::Right:
        if (from == Connect && showCancel())
            return Cancel;
        return from;
    case NavDirection::Left:
        if (from == Cancel)
            return Connect;
        return from;
    default:
        return from;
    }
}

// --- keys -------------------------------------------------------------------------------------

bool XtreamLoginScreenState::backAt(int index)
{
    switch (index) {
    case Name:
    case Server:
    case Username:
    case Password:
    case Connect:
        // From a field or Connect, back only moves the focus to the arrow. Returning true marks
        // the key as handled, so this press does not leave the page.
        moveFocus(kBackArrow);
        return true;
    default:
        // Cancel and Diagnose Connection leave back to the default handling.
        return false;
    }
}

// --- sign-in ----------------------------------------------------------------------------------

bool XtreamLoginScreenState::validate()
{
    // All four errors are set before the result is formed, so one press marks every missing field.
    // A filled field gets an empty string, which clears its earlier error.
    const auto required = [](bool empty) { return empty ? kRequired : QString(); };
    m_nameError = required(m_name.trimmed().isEmpty());
    m_serverError = required(m_serverUrl.trimmed().isEmpty());
    m_usernameError = required(m_username.trimmed().isEmpty());
    // The password counts exactly as typed: spaces are characters of it.
    m_passwordError = required(m_password.isEmpty());
    // Emitted on success too, since errors from the previous try may just have been cleared.
    emit fieldsChanged();
    return m_nameError.isEmpty() && m_serverError.isEmpty() && m_usernameError.isEmpty() && m_passwordError.isEmpty();
}

QString XtreamLoginScreenState::warningHost(const QString &url)
{
    // Strict parsing yields the bare host, so the same server with another port or path shares one
    // consent. Text that gives no host is its own key, so the warning can still be remembered for
    // it.
    const QUrl parsed(url, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.host().isEmpty())
        return parsed.host();
    return url;
}

void XtreamLoginScreenState::connectAccount()
{
    // Busy is checked before validation, so a second press during an attempt neither starts
    // another nor touches the field errors.
    if (!isShown() || isBusy())
        return;
    if (!validate())
        return;
    // The number identifies this attempt from here on: attemptAlive and endAttempt take it, so a
    // coroutine resuming late cannot act for a newer attempt.
    const quint64 attempt = startAttempt(QStringLiteral("[XTREAM] sign-in attempt %1 started"));
    QCoro::Task<void> run = runAttempt(attempt);
    Q_UNUSED(run); // runs on by itself; every outcome is handled inside
}

QCoro::Task<void> XtreamLoginScreenState::runAttempt(quint64 attempt)
{
    // The form can be destroyed while the coroutine waits. After each co_await, self must be
    // tested before attemptAlive, which is a member call and needs a living object.
    QPointer<XtreamLoginScreenState> self(this);
    QPointer<ServerConnectionService> connection(&m_services.serverConnection());
    // Copied before the first wait, so edits made while a dialog or test is open do not change
    // what this attempt signs in with.
    const XtreamFields fields{m_name.trimmed(), m_serverUrl.trimmed(), m_username.trimmed(), m_password};
    try {
        if (ServerConnectionService::startsWithScheme(fields.serverUrl, QLatin1StringView("http://"))) {
            // Plain HTTP as typed: no test, but the user agrees once per host and run.
            const QString host = warningHost(fields.serverUrl);
            if (connection && !connection->wasHttpWarningShown(host)) {
                QCoro::Task<bool> asking = askDialog(SignInDialogKind::HttpWarning);
                const bool agreed = co_await asking;
                if (!self || !attemptAlive(attempt))
                    co_return;
                // A refusal ends the attempt without an error text and does not mark the host, so
                // the next Connect asks again.
                if (!agreed) {
                    endAttempt(attempt);
                    co_return;
                }
                if (connection)
                    connection->markHttpWarningShown(host);
            }
            // The URL goes on as typed apart from trimming; only the branches below use the
            // normalised form.
            QCoro::Task<void> login = performLogin(attempt, fields.name, fields.serverUrl, fields.username,
                                                   fields.password);
            co_await login;
            co_return;
        }

        // Caught by the handler at the end of this function, so a missing service gets the same
        // log entry and error text as any other failure.
        if (!connection)
            throw std::runtime_error("no server check");
        QCoro::Task<ServerConnectionResult> testing = connection->normalizeAndTestUrl(fields.serverUrl);
        const ServerConnectionResult result = co_await testing;
        if (!self || !attemptAlive(attempt))
            co_return;
        if (result.isSuccess()) {
            QCoro::Task<void> login = performLogin(attempt, fields.name, result.normalizedUrl(), fields.username,
                                                   fields.password);
            co_await login;
            co_return;
        }
        if (result.needsHttpConsent()) {
            QCoro::Task<bool> asking = askDialog(SignInDialogKind::HttpConsent);
            const bool agreed = co_await asking;
            if (!self || !attemptAlive(attempt))
                co_return;
            // Checked again because the service may have gone while the dialog was open.
            if (!agreed || !connection) {
                endAttempt(attempt);
                co_return;
            }
            QCoro::Task<ServerConnectionResult> plain = connection->attemptHttpWithConsent(result.normalizedUrl());
            const ServerConnectionResult plainResult = co_await plain;
            if (!self || !attemptAlive(attempt))
                co_return;
            if (plainResult.isSuccess()) {
                QCoro::Task<void> login = performLogin(attempt, fields.name, plainResult.normalizedUrl(),
                                                       fields.username, fields.password);
                co_await login;
                co_return;
            }
            // Here the user has already agreed to plain HTTP and that failed as well, so the text
            // points at the URL instead of using the result's own message.
            setSharedError(kCheckUrl);
            endAttempt(attempt);
            co_return;
        }
        setSharedError(result.errorMessage().value_or(kCouldNotConnect));
        endAttempt(attempt);
    } catch (...) {
        logAttemptFailure(kTag, QStringLiteral("[XTREAM] sign-in attempt failed"), std::current_exception());
        // Only a live attempt may write to the form; a cancelled or replaced one leaves just the
        // log entry.
        if (self && attemptAlive(attempt)) {
            setSharedError(kCouldNotConnect);
            endAttempt(attempt);
        }
    }
}

// The strings are taken by value so that the coroutine frame owns its copies across the wait.
QCoro::Task<void> XtreamLoginScreenState::performLogin(quint64 attempt, QString name, QString serverUrl,
                                                       QString username, QString password)
{
    QPointer<XtreamLoginScreenState> self(this);
    QPointer<ActiveUserNotifier> users = m_services.users;
    if (!users) {
        setSharedError(QStringLiteral("Sign-in is not available."));
        endAttempt(attempt);
        co_return;
    }
    QCoro::Task<bool> login = users->loginWithXtreamCodes(name, serverUrl, username, password);
    // An exception from the login passes through this co_await and the caller's into the handler
    // of runAttempt.
    const bool created = co_await login;
    if (!self || !attemptAlive(attempt))
        co_return;
    // Ended for both outcomes and before navigating, so a failed login leaves the form usable
    // again.
    endAttempt(attempt);
    // A failure has published its error text and state already; the form shows them.
    if (created)
        goTo(QStringLiteral("/home"));
}

SignInFormState::DiagnosisRequest XtreamLoginScreenState::diagnosisTarget() const
{
    // The fields as typed.
    DiagnosisRequest request;
    request.target.serverUrl = m_serverUrl;
    request.target.username = m_username;
    request.target.password = m_password;
    request.target.isXtream = true;
    return request;
}
