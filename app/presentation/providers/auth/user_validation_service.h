#pragma once

#include "domain/entities/user.h"
#include "presentation/providers/auth/validation_state.h"

#include <QDateTime>
#include <QPointer>

#include <QCoroTask>

#include <functional>

class AppDatabase;
class HttpError;
class XtreamCodesClient;

// One check of a provider-API profile: signs in to the provider again and sorts the outcome into
// a status, writing the subscription data the provider reports back into the users row. Logs
// the failure kind and HTTP status only, never a reply body (the account reply carries the
// password). Never fails outward.
class UserValidationService {
public:
    using Clock = std::function<QDateTime()>;

    static inline const QString kCredentialsMissing =
        QStringLiteral("Credentials not found in local storage. Please re-enter your account details.");

    UserValidationService(XtreamCodesClient *api, AppDatabase *database, Clock clock = {});

    QCoro::Task<ValidationResult> validateXcAccount(User user);

    static ValidationResult mapHttpError(const HttpError &error);

private:
    XtreamCodesClient *m_api;
    QPointer<AppDatabase> m_database;
    Clock m_clock;
};
