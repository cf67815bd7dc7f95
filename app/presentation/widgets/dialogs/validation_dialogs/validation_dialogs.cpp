/*
 * Shows account validation results as dialogs and runs the step behind the chosen button.
 * specFor() turns a result into texts and buttons, and showValidationDialog() puts them on a stack
 * as a request and waits for it to finish. Buttons, dismissals and closeAll() meet in close(),
 * which pops the top request, tells the view and then finishes the request with the action for the
 * waiting caller. activate() goes on to afterClose(), which starts a sign-out or a route change
 * where the action asks for one. The getters read the top of the stack, so a covered dialog shows
 * again once the one above it closes.
 */
#include "presentation/widgets/dialogs/validation_dialogs/validation_dialogs.h"

#include "core/logging/app_logger.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/auth/user_validation_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/home/dialog_keys.h"

#include <QCoroSignal>

#include <exception>

namespace {

constexpr auto kTag = u"ValidationDialogService";

using Spec = ValidationDialogSpec;
using Line = ValidationDialogSpec::Line;
using Kind = ValidationDialogSpec::LineKind;
using Button = ValidationDialogSpec::Button;
using Style = ValidationDialogSpec::ButtonStyle;
using Action = ValidationDialogAction;

QString styleName(Style style)
{
    // There is no default label, so a compiler can warn when a new style has no name here; a value
    // without a case reads as "primary".
    switch (style) {
    case Style::Secondary: return QStringLiteral("secondary");
    case Style::Destructive: return QStringLiteral("destructive");
    case Style::Primary: break;
    }
    return QStringLiteral("primary");
}

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::Detail: return QStringLiteral("detail");
    case Kind::Status: return QStringLiteral("status");
    case Kind::Main: break;
    }
    return QStringLiteral("main");
}

// `error` is null when the thrown object was not a std::exception.
void logFailure(const QString &what, const std::exception *error)
{
    AppLogger::error(QStringLiteral("[VALIDATION_DIALOG] %1 failed: %2")
                         .arg(what, error ? QString::fromUtf8(error->what()) : QStringLiteral("unknown error")),
                     LogCategory::Auth, kTag);
}

// "Switch Account": runs on after the dialog and its caller may be gone.
QCoro::Task<void> signOut(QPointer<UserValidationNotifier> validation, QPointer<ActiveUserNotifier> users,
                          QPointer<AppRouter> router, std::function<bool()> callerShown)
{
    // afterClose() drops the task, so no caller would see an exception; failures are caught and
    // logged here. A failed logout also skips the move to the login route.
    try {
        if (validation)
            validation->clear();
        if (users) {
            // The task is a local of this coroutine, so it lives until the logout has completed.
            QCoro::Task<void> logout = users->logout();
            co_await logout;
        }
        // Checked after the wait, because the router or the calling screen may have gone while the
        // logout ran. Without a callerShown function there is no navigation.
        if (router && callerShown && callerShown())
            router->go(QStringLiteral("/login"));
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("Sign-out"), &e);
    } catch (...) {
        logFailure(QStringLiteral("Sign-out"), nullptr);
    }
}

} // namespace

QString validationDialogActionText(ValidationDialogAction action)
{
    switch (action) {
    case Action::Logout: return QStringLiteral("ValidationDialogAction.logout");
    case Action::StayOffline: return QStringLiteral("ValidationDialogAction.stayOffline");
    case Action::UpdateCredentials: return QStringLiteral("ValidationDialogAction.updateCredentials");
    case Action::Dismiss: break;
    }
    return QStringLiteral("ValidationDialogAction.dismiss");
}

QString ValidationDialogs::expiryDateText(const ValidationResult &result)
{
    // The stored date is used only when the result carries no new one; a new date that is set but
    // invalid gives "Unknown".
    const std::optional<QDateTime> date = result.newExpDate ? result.newExpDate : result.previousExpDate;
    if (!date || !date->isValid())
        return QStringLiteral("Unknown");
    // The day is taken in local time: 31 March 23:30 UTC reads as 1/4 in a zone two hours ahead.
    const QDate d = date->toLocalTime().date();
    return QStringLiteral("%1/%2/%3").arg(d.day()).arg(d.month()).arg(d.year());
}

std::optional<ValidationDialogSpec> ValidationDialogs::specFor(const ValidationResult &result)
{
    // Cases set only what differs from the defaults, which are the error accent and not
    // dismissible. Expired and revoked keep both, so the user must pick a button there; a back key
    // or an outside tap does not close them.
    Spec spec;
    spec.status = result.status;
    switch (result.status) {
    case ValidationStatus::Expired:
        spec.title = QStringLiteral("Subscription Expired");
        spec.icon = QStringLiteral("timer_off");
        spec.lines = {Line{QStringLiteral("Your subscription expired on ") + expiryDateText(result) + u'.', Kind::Main},
                      Line{QStringLiteral("Please contact your provider to renew your subscription."), Kind::Detail}};
        // Order matters: the first button has the focus when the dialog opens, so a select key
        // pressed at once stays offline instead of signing out.
        spec.buttons = {Button{QStringLiteral("Stay Offline"), Action::StayOffline, Style::Secondary},
                        Button{QStringLiteral("Switch Account"), Action::Logout, Style::Destructive}};
        return spec;
    case ValidationStatus::Revoked:
        spec.title = QStringLiteral("Access Revoked");
        spec.icon = QStringLiteral("block");
        // The middle line shows the account status from the result, or "Disabled" when there is
        // none.
        spec.lines = {Line{QStringLiteral("Your account access has been revoked."), Kind::Main},
                      Line{QStringLiteral("Status: ") + result.accountStatus.value_or(QStringLiteral("Disabled")),
                           Kind::Status},
                      Line{QStringLiteral("Please contact your provider for assistance."), Kind::Detail}};
        spec.buttons = {Button{QStringLiteral("Switch Account"), Action::Logout, Style::Destructive}};
        return spec;
    case ValidationStatus::CredentialsInvalid:
        spec.title = QStringLiteral("Authentication Failed");
        spec.icon = QStringLiteral("lock");
        spec.dismissible = true;
        spec.lines = {Line{QStringLiteral("Your credentials are no longer valid. Your password may have been "
                                          "changed by your provider."),
                           Kind::Main}};
        spec.buttons = {Button{QStringLiteral("Cancel"), Action::Dismiss, Style::Secondary},
                        Button{QStringLiteral("Update Account"), Action::UpdateCredentials, Style::Primary}};
        return spec;
    case ValidationStatus::CredentialsMissing:
        spec.title = QStringLiteral("Credentials Not Found");
        spec.icon = QStringLiteral("key_off");
        spec.errorAccent = false;
        spec.dismissible = true;
        spec.lines = {Line{QStringLiteral("Your account credentials could not be found in local storage."), Kind::Main},
                      Line{QStringLiteral("This can happen after reinstalling the app or clearing app data. Please "
                                          "re-enter your account details."),
                           Kind::Detail}};
        spec.buttons = {Button{QStringLiteral("Cancel"), Action::Dismiss, Style::Secondary},
                        Button{QStringLiteral("Update Account"), Action::UpdateCredentials, Style::Primary}};
        return spec;
    case ValidationStatus::NetworkError:
        spec.title = QStringLiteral("Offline Mode");
        spec.icon = QStringLiteral("wifi_off");
        spec.errorAccent = false;
        spec.dismissible = true;
        spec.lines = {Line{QStringLiteral("Could not verify your subscription status."), Kind::Main},
                      Line{QStringLiteral("You can continue using cached content, but some features may be limited."),
                           Kind::Detail}};
        // StayOffline starts no step in afterClose(); it only reaches the caller as the result of
        // the task.
        spec.buttons = {Button{QStringLiteral("Continue Offline"), Action::StayOffline, Style::Primary}};
        return spec;
    case ValidationStatus::ServerError:
        spec.title = QStringLiteral("Server Unavailable");
        spec.icon = QStringLiteral("cloud_off");
        spec.errorAccent = false;
        spec.dismissible = true;
        spec.lines = {Line{QStringLiteral("The server is temporarily unavailable. Please try again later."), Kind::Main}};
        spec.buttons = {Button{QStringLiteral("OK"), Action::Dismiss, Style::Primary}};
        return spec;
    case ValidationStatus::Valid:
    case ValidationStatus::NotApplicable:
        break;
    }
    // No spec means no dialog: showValidationDialog() then completes at once without an action.
    return std::nullopt;
}

// One open dialog; completes once.
class ValidationDialogRequest : public QObject {
    Q_OBJECT

public:
    explicit ValidationDialogRequest(ValidationDialogSpec spec) : m_spec(std::move(spec)) {}

    const ValidationDialogSpec &spec() const { return m_spec; }
    bool isDone() const { return m_done; }
    std::optional<ValidationDialogAction> action() const { return m_action; }
    // The first call wins and later ones do nothing. The action is stored before the signal,
    // because the coroutine woken by it reads action().
    void finish(std::optional<ValidationDialogAction> action)
    {
        if (m_done)
            return;
        m_done = true;
        m_action = action;
        emit finished();
    }

signals:
    void finished();

private:
    ValidationDialogSpec m_spec;
    bool m_done = false;
    std::optional<ValidationDialogAction> m_action;
};

ValidationDialogHost::ValidationDialogHost(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
}

ValidationDialogHost::~ValidationDialogHost()
{
    // Finishes the open requests without an action, so callers still waiting are not left
    // suspended when the host goes.
    closeAll();
}

QCoro::Task<std::optional<ValidationDialogAction>> ValidationDialogHost::showValidationDialog(ValidationResult result)
{
    std::optional<ValidationDialogSpec> spec = ValidationDialogs::specFor(result);
    if (!spec)
        co_return std::nullopt;
    AppLogger::info(QStringLiteral("[VALIDATION_DIALOG] Showing the dialog for ") + validationStatusName(result.status),
                    LogCategory::Auth, kTag);
    // The request outlives this host: the waiting coroutine holds it until it resumes, and it
    // is deleted on the event loop, never inside its own signal.
    std::shared_ptr<ValidationDialogRequest> request(new ValidationDialogRequest(std::move(*spec)),
                                                     [](ValidationDialogRequest *r) { r->deleteLater(); });
    // The stack and this coroutine share the request, so popping it in close() does not destroy it
    // while the caller waits.
    m_stack.push_back(request);
    m_focusedButton = 0;
    ++m_generation;
    emit changed();
    // A receiver of changed() may already have closed the dialog. Its finished() signal would then
    // be over, and waiting for it would never end.
    if (!request->isDone()) {
        auto closed = qCoro(request.get(), &ValidationDialogRequest::finished);
        co_await closed;
    }
    // Reads the request and no member of the host, which may be gone by the time the coroutine
    // resumes.
    co_return request->action();
}

// The pointer belongs to the top request; do not keep it across close().
const ValidationDialogSpec *ValidationDialogHost::current() const
{
    return m_stack.empty() ? nullptr : &m_stack.back()->spec();
}

QString ValidationDialogHost::title() const
{
    return current() ? current()->title : QString();
}

QString ValidationDialogHost::icon() const
{
    return current() ? current()->icon : QString();
}

bool ValidationDialogHost::errorAccent() const
{
    // With no dialog open this matches the default of the spec.
    return current() ? current()->errorAccent : true;
}

bool ValidationDialogHost::dismissible() const
{
    return current() && current()->dismissible;
}

QVariantList ValidationDialogHost::lines() const
{
    QVariantList list;
    if (const ValidationDialogSpec *spec = current()) {
        for (const Line &line : spec->lines)
            list.append(QVariantMap{{QStringLiteral("text"), line.text}, {QStringLiteral("kind"), kindName(line.kind)}});
    }
    return list;
}

QVariantList ValidationDialogHost::buttons() const
{
    QVariantList list;
    if (const ValidationDialogSpec *spec = current()) {
        for (const Button &button : spec->buttons)
            list.append(QVariantMap{{QStringLiteral("label"), button.label},
                                    {QStringLiteral("style"), styleName(button.style)}});
    }
    return list;
}

void ValidationDialogHost::activate(int index)
{
    try {
        const ValidationDialogSpec *spec = current();
        // The index comes from the view or from the key focus, so it is checked against the dialog
        // now on top.
        if (!spec || index < 0 || index >= spec->buttons.size())
            return;
        // Copied out before close(), since the spec belongs to the request that close() takes off
        // the stack.
        const ValidationDialogAction action = spec->buttons.at(index).action;
        AppLogger::info(QStringLiteral("[VALIDATION_DIALOG] ") + spec->buttons.at(index).label + QStringLiteral(" -> ")
                            + validationDialogActionText(action),
                        LogCategory::Auth, kTag);
        // The dialog closes first, so it is off the stack before a sign-out or a new route begins.
        close(action);
        afterClose(action);
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("Button"), &e);
    } catch (...) {
        logFailure(QStringLiteral("Button"), nullptr);
    }
}

bool ValidationDialogHost::dismiss()
{
    // Also false with no dialog open, so close() is reached only when there is one that may be
    // dismissed.
    if (!dismissible())
        return false;
    close(std::nullopt);
    return true;
}

bool ValidationDialogHost::handleKey(int key, bool autoRepeat, bool released)
{
    const ValidationDialogSpec *spec = current();
    if (!spec)
        return false;
    const int count = int(spec->buttons.size());
    switch (DialogKeys::classify(key, autoRepeat, released)) {
    case DialogKeys::Action::Previous:
        // The focus stops at both ends and does not wrap: with two buttons it stays between 0 and
        // 1, and a key that cannot move it emits nothing.
        if (m_focusedButton > 0) {
            --m_focusedButton;
            emit changed();
        }
        break;
    case DialogKeys::Action::Next:
        if (m_focusedButton < count - 1) {
            ++m_focusedButton;
            emit changed();
        }
        break;
    case DialogKeys::Action::Activate:
        // Takes the same path as a tap on the button, including the log entry and the step that
        // follows.
        activate(m_focusedButton);
        break;
    case DialogKeys::Action::Back:
        // The result is ignored: a dialog that needs a choice stays open, and the key is still
        // kept from the screen below.
        dismiss();
        break;
    case DialogKeys::Action::None:
        break;
    }
    return true;
}

void ValidationDialogHost::closeAll()
{
    // The stack is read afresh in each round, because close() emits signals whose receivers may
    // change it.
    while (!m_stack.empty())
        close(std::nullopt);
}

void ValidationDialogHost::close(std::optional<ValidationDialogAction> action)
{
    if (m_stack.empty())
        return;
    // This copy keeps the request alive after the pop, until finish() below has run.
    std::shared_ptr<ValidationDialogRequest> top = m_stack.back();
    m_stack.pop_back();
    m_focusedButton = 0;
    // A dialog that was covered counts as new, so the view moves the keyboard focus to it. Opening
    // A and then B gives 1 and 2, closing B gives 3, and closing A leaves 3 because nothing is
    // left to focus.
    if (!m_stack.empty())
        ++m_generation;
    emit changed();
    // Comes last, when the stack and focus are settled and the view knows, because it may run the
    // code of the waiting caller.
    top->finish(action);
}

// Dismiss and StayOffline need no step here.
void ValidationDialogHost::afterClose(ValidationDialogAction action)
{
    if (action == ValidationDialogAction::Logout) {
        // The task is dropped on purpose: a QCoro task starts at once and runs on without its
        // handle. It gets its own guarded pointers and a copy of callerShown, so it does not
        // depend on this host.
        signOut(m_deps.validation, m_deps.users, m_deps.router, m_deps.callerShown);
    } else if (action == ValidationDialogAction::UpdateCredentials) {
        if (m_deps.router)
            m_deps.router->push(QStringLiteral("/user-manager"));
    }
}

#include "validation_dialogs.moc"
