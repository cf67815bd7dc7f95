/*
 * Drives the screen that exchanges an activation code for account credentials and signs in with
 * them. activate checks the field and starts runAttempt, a coroutine that waits first for the code
 * service and then for the login, and ends in fail or at "/home". The attempt number and m_token
 * tie that coroutine to the screen: once the attempt is dropped or the screen destroyed, late
 * results change nothing. A refused login leaves its account in the m_last fields, which
 * diagnosisTarget reads. The remaining methods handle focus and leaving.
 */
#include "presentation/screens/auth/activation_code_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/logging/redaction.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"

#include <exception>
#include <stdexcept>

namespace {

constexpr auto kTag = u"ActivationCodeScreen";

} // namespace

// Leaves the navigation callbacks unset, so navigateAway goes to "/login" instead of popping.
ActivationCodeScreenState::ActivationCodeScreenState(QObject *parent)
    : ActivationCodeScreenState(SignInServices::installed(), SignInNavigation{}, parent)
{
}

ActivationCodeScreenState::ActivationCodeScreenState(SignInServices services, SignInNavigation navigation,
                                                     QObject *parent)
    : SignInFormState(QStringLiteral("activation_code_screen"), QStringLiteral("ActivationCodeScreen"),
                      QStringLiteral("Setting Up Your Account"), std::move(services), std::move(navigation), parent)
{
}

// Called here because virtual calls still reach this class's overrides while this body runs. From
// the base destructor they would not.
ActivationCodeScreenState::~ActivationCodeScreenState()
{
    dispose();
}

QVariantMap ActivationCodeScreenState::formTexts() const
{
    return {
        {QStringLiteral("title"), QStringLiteral("Activation Code")},
        {QStringLiteral("heading"), QStringLiteral("Enter Activation Code")},
        {QStringLiteral("subheading"), QStringLiteral("Enter the code provided by your provider")},
        {QStringLiteral("codeLabel"), QStringLiteral("Activation Code")},
        {QStringLiteral("codeHint"), QStringLiteral("Enter your activation code")},
        {QStringLiteral("backLink"), QStringLiteral("Back to login options")},
    };
}

QString ActivationCodeScreenState::activateText() const
{
    return isLoading() ? QStringLiteral("Activating...") : QStringLiteral("Activate");
}

bool ActivationCodeScreenState::isFormControlShown(int index) const
{
    switch (index) {
    case Code:
    case Activate:
        return true;
    case BackLink:
        return showBackLink();
    case Cancel:
        return showCancel();
    case Diagnose:
        return showDiagnose();
    default:
        return false;
    }
}

// Returning the starting index means the focus stays where it is. Cancel sits beside Activate, so
// Up from either leads to Code, and Right reaches Cancel only while it is shown.
int ActivationCodeScreenState::nextIndex(int from, NavDirection direction) const
{
    // Picks the first control shown below the buttons. With Diagnose hidden and the back link
    // shown, Down from Activate gives BackLink; with both hidden the focus stays.
    const auto belowButtons = [this](int stay) {
        if (showDiagnose())
            return int(Diagnose);
        if (showBackLink())
            return int(BackLink);
        return stay;
    };
    switch (direction) {
    case NavDirection::Up:
        switch (from) {
        case Code: return kBackArrow;
        case Activate: return Code;
        case BackLink: return Activate;
        case Cancel: return Code;
        default: return from;
        }
    case NavDirection::Down:
        switch (from) {
        case kBackArrow: return Code;
        case Code: return Activate;
        case Activate:
        case Cancel: return belowButtons(from);
        case Diagnose: return BackLink;
        default: return from;
        }
    case NavDirection::Left:
        return from == Cancel ? int(Activate) : from;
    case NavDirection::Right:
        return from == Activate && showCancel() ? int(Cancel) : from;
    default:
        return from;
    }
}

// Back on a form control is used up by moving the focus to the back arrow. From the arrow it
// returns false, which leaves the key to the caller. The range test relies on Code being the first
// and Diagnose the last control in the enum.
bool ActivationCodeScreenState::backAt(int index)
{
    if (index >= Code && index <= Diagnose) {
        moveFocus(kBackArrow);
        return true;
    }
    return false;
}

bool ActivationCodeScreenState::selectAt(int index)
{
    if (index == BackLink) {
        navigateBack();
        return true;
    }
    return false;
}

void ActivationCodeScreenState::navigateAway()
{
    // Both callbacks may be unset, and calling an empty std::function throws, so each is tested
    // before its call.
    if (m_navigation.canPop && m_navigation.canPop() && m_navigation.pop) {
        logNavigation(QStringLiteral("[ActivationCodeScreen] leaving by pop"));
        m_navigation.pop();
        return;
    }
    goTo(QStringLiteral("/login"));
}

void ActivationCodeScreenState::navigateBack()
{
    if (!isShown())
        return;
    leave();
}

// Submitting the field only moves the focus to the button; the attempt starts with activate.
void ActivationCodeScreenState::codeSubmitted()
{
    if (!isShown())
        return;
    moveFocus(Activate);
}

// --- activation -------------------------------------------------------------------------------

void ActivationCodeScreenState::activate()
{
    // Ignoring the call while loading keeps a second press from starting another attempt beside
    // the running one.
    if (!isShown() || isLoading())
        return;
    m_errorMessage.reset();
    m_errorType = ActivationErrorType::None;
    // Trimming serves only the emptiness test: "   " is refused here, while any other code is
    // passed on as typed.
    m_codeError = m_code.trimmed().isEmpty() ? kEmptyCode : QString();
    emit fieldsChanged();
    if (!m_codeError.isEmpty()) {
        refresh();
        return;
    }
    // m_token keeps a copy, so stopExchange can cancel the exchange that the coroutine runs with
    // its own copy.
    const HttpCancelToken token;
    m_token = token;
    const quint64 attempt = startAttempt(QStringLiteral("[ACTIVATION] attempt %1 started"));
    QCoro::Task<void> run = runAttempt(attempt, m_code, token);
    Q_UNUSED(run); // runs on by itself; every outcome is handled inside
}

// Does nothing for an attempt that is no longer alive, so a late failure cannot overwrite the
// state of a newer one. The message is redacted before it is stored, and refresh comes last, when
// all fields agree.
void ActivationCodeScreenState::fail(quint64 attempt, const QString &message, ActivationErrorType type)
{
    if (!attemptAlive(attempt))
        return;
    dropAttempt();
    m_token.reset();
    m_errorMessage = Redaction::redact(message);
    m_errorType = type;
    refresh();
}

// The code and token are taken by value because the coroutine outlives the call that started it.
// The screen may be destroyed during either wait, so self is checked after each one before a
// member is touched.
QCoro::Task<void> ActivationCodeScreenState::runAttempt(quint64 attempt, QString code, HttpCancelToken token)
{
    QPointer<ActivationCodeScreenState> self(this);
    QPointer<ActiveUserNotifier> users = m_services.users;
    QPointer<SyncNotifier> sync = m_services.sync;
    try {
        ActivationCodeService *codes = m_services.codes ? m_services.codes() : nullptr;
        // Thrown so that a missing service takes the same way out as other exceptions: logged
        // below and shown as kConnectionError.
        if (!codes || !users)
            throw std::runtime_error("provider code sign-in is not available");
        QCoro::Task<ActivationCodeResult> exchange = codes->validateCode(code, token);
        const ActivationCodeResult result = co_await exchange;
        // A cancelled exchange ends without a message, since it is no failure to report.
        if (!self || !attemptAlive(attempt) || result.cancelled)
            co_return;
        // Success without credentials counts as a failure too, which makes the dereferences below
        // valid.
        if (!result.success || !result.credentials) {
            fail(attempt, result.errorMessage.value_or(kUnknownError), result.errorType);
            co_return;
        }
        const QString name = ActivationCodeService::profileName(*result.credentials, code);
        bool created = false;
        // The pointer refers into result, which lives in the coroutine's frame and so stays valid
        // across the wait for the login.
        if (const auto *xtream = std::get_if<XtreamCodesCredentials>(&*result.credentials)) {
            QCoro::Task<bool> login =
                users->loginWithXtreamCodes(name, xtream->dnsBase, xtream->userName, xtream->userPassword);
            created = co_await login;
        } else {
            const auto &m3u = std::get<M3uCredentials>(*result.credentials);
            QCoro::Task<bool> login = users->loginWithM3u(name, m3u.m3uUrl, m3u.epgUrl, std::nullopt);
            created = co_await login;
        }
        if (!self || !attemptAlive(attempt))
            co_return;
        if (!created) {
            if (const auto *xtream = std::get_if<XtreamCodesCredentials>(&*result.credentials)) {
                m_lastServerUrl = xtream->dnsBase;
                m_lastUsername = xtream->userName;
                m_lastPassword = xtream->userPassword;
                m_lastIsXtream = true;
            } else {
                m_lastServerUrl = std::get<M3uCredentials>(*result.credentials).m3uUrl;
                // Cleared so that the name and password of an earlier Xtream attempt are not
                // paired with this playlist's URL.
                m_lastUsername.reset();
                m_lastPassword.reset();
                m_lastIsXtream = false;
            }
        }
        if (created) {
            dropAttempt();
            m_token.reset();
            refresh();
            // The synchronisation runs on; the home hub shows its progress.
            if (sync)
                sync->startFullSync();
            goTo(QStringLiteral("/home"));
            co_return;
        }
        // The shared sign-in error explains the refusal when there is one; an empty text falls
        // back to kAccountDisabled.
        const QString signInError = sharedError();
        fail(attempt, signInError.isEmpty() ? kAccountDisabled : signInError, ActivationErrorType::ConnectionError);
    } catch (...) {
        logAttemptFailure(kTag, QStringLiteral("[ACTIVATION] attempt failed"), std::current_exception());
        if (self)
            fail(attempt, kConnectionError, ActivationErrorType::None);
    }
}

void ActivationCodeScreenState::abandonAttempt()
{
    if (!attemptRunning())
        return;
    // The exchange is cancelled before the base class abandons the attempt. Without a running
    // attempt the method returns above and leaves the token alone.
    stopExchange();
    SignInFormState::abandonAttempt();
}

void ActivationCodeScreenState::stopExchange()
{
    if (m_token)
        m_token->cancel();
    m_token.reset();
}

SignInFormState::DiagnosisRequest ActivationCodeScreenState::diagnosisTarget() const
{
    // The last failed sign-in's account; without one, only the internet connection (the
    // dialog checks the fixed public address).
    DiagnosisRequest request;
    request.target.serverUrl = m_lastServerUrl.value_or(QString());
    request.target.username = m_lastUsername;
    request.target.password = m_lastPassword;
    request.target.isXtream = m_lastIsXtream;
    request.target.providerCode = m_code;
    // Depends on whether a URL was ever stored, not on its text: until a login has been refused,
    // serverUrl is empty and only the connection is checked.
    request.internetOnly = !m_lastServerUrl;
    return request;
}
