/*
 * Runs account checks through an injected checker and keeps the last outcome with its time and
 * cool-down. The resume and before-action entry points first test the age of the last check, then
 * force a run of validateCurrentUser, which handles the cool-down, overlapping calls and failures.
 * A generation counter, raised by clear(), ties a running check to the state it started from, so a
 * late outcome cannot overwrite a reset one.
 */
#include "presentation/providers/auth/user_validation_notifier.h"

#include "core/logging/app_logger.h"
#include "presentation/providers/auth/active_user_notifier.h"

#include <QPointer>

namespace {
void log(const QString &message)
{
    QM_LOG(Info, Auth, "UserValidation", message);
}
} // namespace

// Both functions capture a weak pointer, so they may outlive the notifier they read: current then
// reports no profile and reactivate completes without doing anything.
UserValidationNotifier::ProfileAccess UserValidationNotifier::accessTo(ActiveUserNotifier *users)
{
    QPointer<ActiveUserNotifier> guard(users);
    ProfileAccess access;
    access.current = [guard]() -> std::optional<User> {
        if (!guard)
            return std::nullopt;
        return guard->state();
    };
    access.reactivate = [guard](QString id) -> QCoro::Task<void> {
        if (guard)
            co_await guard->setActiveUser(id);
    };
    return access;
}

UserValidationNotifier::UserValidationNotifier(ProfileAccess profile, Checker checker, Clock clock, QObject *parent)
    : QObject(parent)
    , m_profile(std::move(profile))
    , m_checker(std::move(checker))
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
}

void UserValidationNotifier::bindTo(ActiveUserNotifier *users)
{
    connect(users, &ActiveUserNotifier::aboutToActivate, this, [this] { clear(); });
}

void UserValidationNotifier::setState(UserValidationState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

void UserValidationNotifier::clear()
{
    // Raised before the state is reset, so a check still in flight finds a different number and
    // leaves the state alone. The reset also drops isValidating, which lets a check of the new
    // profile start while the old one is still running.
    ++m_generation;
    setState(UserValidationState{});
}

bool UserValidationNotifier::lastCheckWithin(qint64 seconds) const
{
    if (!m_state.lastValidation)
        return false;
    // Compared in milliseconds with the limit included: for 120 s, an age of 120000 ms is fresh
    // and 120001 ms is not. A last check that lies in the future, after the clock was set back,
    // gives a negative age and counts as fresh.
    return m_state.lastValidation->msecsTo(now()) <= seconds * 1000;
}

QCoro::Task<std::optional<ValidationResult>> UserValidationNotifier::validateCurrentUser(QString reason, bool force)
{
    QPointer<UserValidationNotifier> self(this);
    const std::optional<User> user = m_profile.current ? m_profile.current() : std::nullopt;
    if (!user)
        co_return std::nullopt;
    if (user->accountType != AccountType::XtreamCodes)
        co_return ValidationResult{ValidationStatus::NotApplicable, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    const QDateTime started = now();
    if (!force && m_state.isInCooldown(started)) {
        const qint64 remaining = m_state.remainingCooldownMs(started).value_or(0) / 1000;
        log(QStringLiteral("[UserValidation] Skipping check (%1): cool-down, %2 s left").arg(reason).arg(remaining));
        co_return m_state.lastResult;
    }
    // Applies to forced calls too, so checks don't overlap within one generation. The caller gets
    // the previous outcome, which is none during the first check.
    if (m_state.isValidating)
        co_return m_state.lastResult;

    // Taken before setState, because a slot on stateChanged could call clear(); the outcome of
    // this check is then dropped.
    const quint64 generation = m_generation;
    setState(m_state.copyWith(true));
    log(QStringLiteral("[UserValidation] Checking account (%1)").arg(reason));
    try {
        const ValidationResult result = co_await m_checker(*user);
        // The notifier may have been destroyed during the wait; from here only locals may be used
        // in that case.
        if (!self)
            co_return result;
        if (generation == m_generation) {
            const QDateTime finished = now();
            UserValidationState next;
            next.isValidating = false;
            next.lastValidation = finished;
            next.lastResult = result;
            // Counted from the end of the check: one that finishes at 12:00:00 holds back unforced
            // calls until 12:05:00, when the next one runs.
            next.cooldownUntil = finished.addSecs(kCooldownSeconds);
            setState(next);
        }
        log(QStringLiteral("[UserValidation] Result (%1): %2").arg(reason, validationStatusName(result.status)));
        // A changed expiry reloads the profile, unless another profile became active meanwhile.
        const auto current = m_profile.current ? m_profile.current() : std::nullopt;
        // The generation test covers a reset during the check, and the id test covers a profile
        // switch that did not reset this notifier. Both expiry dates must be present, since
        // otherwise neither wasExtended() nor wasShortened() holds.
        if (result.isValid() && (result.wasExtended() || result.wasShortened()) && m_profile.reactivate
            && generation == m_generation && current && current->id == user->id) {
            co_await m_profile.reactivate(user->id);
        }
        co_return result;
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        if (self) {
            // Only the running flag is dropped. A checker that throws therefore starts no
            // cool-down and leaves the last outcome in place, whereas one that returns
            // NetworkError as a result is stored and does start it.
            if (generation == m_generation)
                setState(m_state.copyWith(false));
            AppLogger::warning(QStringLiteral("[UserValidation] Check failed: ") + text, LogCategory::Auth,
                               u"UserValidation");
        }
        co_return ValidationResult{ValidationStatus::NetworkError, text, std::nullopt, std::nullopt, std::nullopt};
    } catch (...) {
        if (self && generation == m_generation)
            setState(m_state.copyWith(false));
        co_return ValidationResult{ValidationStatus::NetworkError, QStringLiteral("Unexpected error"), std::nullopt,
                                   std::nullopt, std::nullopt};
    }
}

QCoro::Task<std::optional<ValidationResult>> UserValidationNotifier::validateOnResume()
{
    if (lastCheckWithin(kResumeFreshSeconds))
        co_return m_state.lastResult;
    co_return co_await validateCurrentUser(QStringLiteral("app_resume"), true);
}

QCoro::Task<std::optional<ValidationResult>> UserValidationNotifier::validateBeforeAction()
{
    // The window is shorter than the cool-down on purpose of the forced call: a check 100 s old is
    // within the 300 s cool-down, yet a new one runs here.
    if (lastCheckWithin(kBeforeActionFreshSeconds))
        co_return m_state.lastResult;
    co_return co_await validateCurrentUser(QStringLiteral("content_download"), true);
}
