/*
 * Puts a PIN in front of the parental control. Turning it on without a stored PIN asks for a new
 * one, turning it off with a stored PIN asks for that one, and changing the PIN has its own dialog
 * mode. All three ask through askPin, which uses the supplied function if there is one and
 * otherwise sends a signal to the view and waits for pinDialogFinished. m_pinBusy keeps a second
 * request out while a dialog is waiting.
 */
#include "presentation/screens/settings/settings_screen_state.h"

#include "core/logging/exception_text.h"
#include "core/logging/redaction.h"
#include "core/services/settings/settings_service.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/parental/pin_dialog_controller.h"

#include <QCoroSignal>

// Parental control: the PIN dialog, turning the control on and off, and changing the PIN.

QCoro::Task<std::optional<QString>> SettingsScreenState::askPinFromView(int mode, QString hash)
{
    // Set before the request goes out, because pinDialogFinished ignores answers while it is
    // false.
    m_pinOpen = true;
    auto mounted = m_mounted;
    // The view has to answer after this signal has returned: the wait for pinDialogResult starts
    // below, and an earlier answer would go unheard.
    emit pinDialogRequested(mode, hash);
    auto answered = qCoro(this, &SettingsScreenState::pinDialogResult);
    const auto result = co_await answered;
    if (*mounted)
        m_pinOpen = false;
    const auto &[success, pinHash] = result;
    // A dialog that was not completed becomes nullopt, which callers treat as "change nothing".
    if (!success)
        co_return std::nullopt;
    co_return pinHash;
}

// Not a coroutine itself: it passes on the task of whichever source answers, and the caller waits
// on that.
QCoro::Task<std::optional<QString>> SettingsScreenState::askPin(int mode, QString hash)
{
    if (m_deps.askPin)
        return m_deps.askPin(mode, std::move(hash));
    return askPinFromView(mode, std::move(hash));
}

void SettingsScreenState::pinDialogFinished(bool success, const QString &pinHash)
{
    if (!m_pinOpen)
        return;
    emit pinDialogResult(success, pinHash);
}

QCoro::Task<void> SettingsScreenState::setParentalControl(bool enabled)
{
    if (m_pinBusy || !m_deps.settings)
        co_return;
    auto mounted = m_mounted;
    m_pinBusy = true;
    // Clears m_pinBusy on every way out, early returns and exceptions included. It holds its own
    // share of the mounted flag, because self may no longer exist when the coroutine ends.
    struct Release {
        SettingsScreenState *self;
        std::shared_ptr<bool> mounted;
        ~Release()
        {
            if (*mounted)
                self->m_pinBusy = false;
        }
    } release{this, mounted};
    const std::optional<User> user = profile();
    // An empty stored hash counts as no PIN, so turning the control on then asks for a new one
    // instead of relying on it.
    const std::optional<QString> hash = user && user->pinHash && !user->pinHash->isEmpty() ? user->pinHash : std::nullopt;
    if (enabled) {
        if (!hash) {
            QCoro::Task<std::optional<QString>> asking = askPin(PinDialogController::Set, QString());
            const std::optional<QString> newHash = co_await asking;
            // The mounted flag is tested first, since the code below reads m_deps from the page. A
            // cancelled dialog or an empty hash leaves the setting unchanged.
            if (!*mounted || !newHash || newHash->isEmpty())
                co_return;
            try {
                QCoro::Task<void> storing = m_deps.users->updateUserPin(*newHash);
                co_await storing;
            } catch (...) {
                // Nothing is turned on when the PIN could not be stored.
                showSnack(QStringLiteral("Could not save the PIN: ")
                              + Redaction::redact(exceptionText(std::current_exception())),
                          SnackBarState::kError);
                co_return;
            }
            if (!*mounted)
                co_return;
        }
        m_deps.settings->setParentalControlEnabled(true);
        co_return;
    }
    // With no PIN stored there is nothing to verify, and the control is turned off without asking.
    if (hash) {
        QCoro::Task<std::optional<QString>> asking = askPin(PinDialogController::Verify, *hash);
        const std::optional<QString> verified = co_await asking;
        if (!*mounted || !verified)
            co_return;
    }
    m_deps.settings->setParentalControlEnabled(false);
}

QCoro::Task<void> SettingsScreenState::changePin()
{
    const std::optional<User> user = profile();
    if (m_pinBusy || !user || !user->pinHash || user->pinHash->isEmpty())
        co_return;
    auto mounted = m_mounted;
    m_pinBusy = true;
    QCoro::Task<std::optional<QString>> asking = askPin(PinDialogController::Change, *user->pinHash);
    const std::optional<QString> newHash = co_await asking;
    if (!*mounted)
        co_return;
    // Cleared before the answer is looked at, so that a cancelled dialog also frees the way for
    // the next request.
    m_pinBusy = false;
    if (!newHash || newHash->isEmpty())
        co_return;
    try {
        QCoro::Task<void> storing = m_deps.users->updateUserPin(*newHash);
        co_await storing;
    } catch (...) {
        showSnack(QStringLiteral("Could not change the PIN: ") + Redaction::redact(exceptionText(std::current_exception())),
                  SnackBarState::kError);
        co_return;
    }
    showSnack(QStringLiteral("PIN changed successfully"), SnackBarState::kSuccess);
}
