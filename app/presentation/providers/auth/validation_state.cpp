/*
 * Gives statuses their log names, decides which of them block the account, and derives cool-down
 * time and modified copies from a state without changing it.
 */
#include "presentation/providers/auth/validation_state.h"

QString validationStatusName(ValidationStatus status)
{
    // There is no default case, so compilers can warn when a new status lacks a name; the return
    // at the end covers values outside the enum.
    switch (status) {
    case ValidationStatus::Valid:
        return QStringLiteral("valid");
    case ValidationStatus::Expired:
        return QStringLiteral("expired");
    case ValidationStatus::Revoked:
        return QStringLiteral("revoked");
    case ValidationStatus::CredentialsInvalid:
        return QStringLiteral("credentialsInvalid");
    case ValidationStatus::CredentialsMissing:
        return QStringLiteral("credentialsMissing");
    case ValidationStatus::NetworkError:
        return QStringLiteral("networkError");
    case ValidationStatus::ServerError:
        return QStringLiteral("serverError");
    case ValidationStatus::NotApplicable:
        return QStringLiteral("notApplicable");
    }
    return QStringLiteral("unknown");
}

bool ValidationResult::isBlockingError() const
{
    switch (status) {
    case ValidationStatus::Expired:
    case ValidationStatus::Revoked:
    case ValidationStatus::CredentialsInvalid:
    case ValidationStatus::CredentialsMissing:
        return true;
    // Network and server errors don't block, since they leave the account's standing open.
    default:
        return false;
    }
}

std::optional<qint64> UserValidationState::remainingCooldownMs(const QDateTime &now) const
{
    if (!cooldownUntil)
        return std::nullopt;
    // Negative once the cool-down has passed: with an end at 12:05:00, 12:03:00 gives 120000 and
    // 12:06:00 gives -60000.
    return now.msecsTo(*cooldownUntil);
}

UserValidationState UserValidationState::copyWith(bool validating) const
{
    UserValidationState next = *this;
    next.isValidating = validating;
    return next;
}
