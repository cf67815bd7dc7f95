#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

namespace ValidationStatusNs {
Q_NAMESPACE
enum class ValidationStatus {
    Valid,
    Expired,
    Revoked,
    CredentialsInvalid,
    CredentialsMissing,
    NetworkError,
    ServerError,
    NotApplicable,
};
Q_ENUM_NS(ValidationStatus)
} // namespace ValidationStatusNs
using ValidationStatusNs::ValidationStatus;

// "valid", "expired", ... (logs and tests).
QString validationStatusName(ValidationStatus status);

// The outcome of one account check.
struct ValidationResult {
    ValidationStatus status = ValidationStatus::NotApplicable;
    std::optional<QString> message;
    std::optional<QDateTime> newExpDate;
    std::optional<QDateTime> previousExpDate;
    // The provider's account status when it is not "Active".
    std::optional<QString> accountStatus;

    bool isValid() const { return status == ValidationStatus::Valid; }
    // Expired, revoked, rejected or missing credentials: the account cannot be used.
    bool isBlockingError() const;
    bool wasShortened() const { return newExpDate && previousExpDate && *newExpDate < *previousExpDate; }
    bool wasExtended() const { return newExpDate && previousExpDate && *newExpDate > *previousExpDate; }

    bool operator==(const ValidationResult &) const = default;
};

// The validation notifier's state; replaced whole on every change.
struct UserValidationState {
    bool isValidating = false;
    std::optional<QDateTime> lastValidation;
    std::optional<ValidationResult> lastResult;
    std::optional<QDateTime> cooldownUntil;

    bool isInCooldown(const QDateTime &now) const { return cooldownUntil && now < *cooldownUntil; }
    // cooldownUntil - now in milliseconds, or none.
    std::optional<qint64> remainingCooldownMs(const QDateTime &now) const;
    UserValidationState copyWith(bool validating) const;

    bool operator==(const UserValidationState &) const = default;
};
