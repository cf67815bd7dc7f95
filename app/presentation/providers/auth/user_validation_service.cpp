/*
 * Signs in to the provider with the profile's stored details and turns the reply, or the
 * exception, into a ValidationResult. Only an active, unexpired account can lead to a write to the
 * users row, and only if its subscription data differs from the profile passed in. HTTP failures
 * go through mapHttpError, which separates rejected credentials from trouble with the server or
 * the connection.
 */
#include "presentation/providers/auth/user_validation_service.h"

#include "core/logging/app_logger.h"
#include "core/network/http_client.h"
#include "data/database/app_database.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"

namespace {
constexpr auto kTag = u"UserValidationService";

ValidationResult result(ValidationStatus status, std::optional<QString> message = std::nullopt)
{
    ValidationResult r;
    r.status = status;
    r.message = std::move(message);
    return r;
}

// Absent and empty count alike; text made only of spaces is not blank.
bool blank(const std::optional<QString> &text)
{
    return !text || text->isEmpty();
}

bool sameInstant(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Compared as points in time, so the same moment in two time zones is equal. Two absent dates
    // are equal as well, while one absent date is a difference.
    return !a || a->toMSecsSinceEpoch() == b->toMSecsSinceEpoch();
}
} // namespace

UserValidationService::UserValidationService(XtreamCodesClient *api, AppDatabase *database, Clock clock)
    : m_api(api)
    , m_database(database)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
}

ValidationResult UserValidationService::mapHttpError(const HttpError &error)
{
    // Stays 0 unless the server actually answered with a bad response, so the status tests below
    // cannot match a timeout or a connection failure.
    const int status = error.kind() == HttpErrorKind::BadResponse ? error.statusCode() : 0;
    if (status == 401)
        return result(ValidationStatus::CredentialsInvalid,
                      QStringLiteral("Server rejected credentials (HTTP 401). Your password may have been changed, "
                                     "or the account may be rate-limited."));
    if (status == 403)
        return result(ValidationStatus::CredentialsInvalid,
                      QStringLiteral("Access forbidden (HTTP 403). Your account may be blocked or your IP may be "
                                     "restricted."));
    // These kinds mean that no usable answer came, which says nothing about the account, so they
    // give NetworkError and not a credentials status.
    switch (error.kind()) {
    case HttpErrorKind::ConnectionTimeout:
    case HttpErrorKind::ReceiveTimeout:
    case HttpErrorKind::SendTimeout:
    case HttpErrorKind::ConnectionError:
        return result(ValidationStatus::NetworkError, QStringLiteral("Could not reach server: ") + error.message());
    default:
        break;
    }
    if (status >= 500)
        return result(ValidationStatus::ServerError,
                      QStringLiteral("Server error (HTTP %1). The server may be temporarily unavailable.").arg(status));
    if (error.kind() == HttpErrorKind::Unknown)
        return result(ValidationStatus::NetworkError,
                      error.message().isEmpty() ? QStringLiteral("Network error") : error.message());
    // Takes what is left, including bad responses below 500 other than 401 and 403: a 404 ends
    // here as NetworkError, while a 503 was already returned as ServerError.
    return result(ValidationStatus::NetworkError,
                  error.message().isEmpty() ? QStringLiteral("Unknown network error") : error.message());
}

QCoro::Task<ValidationResult> UserValidationService::validateXcAccount(User user)
{
    if (user.accountType != AccountType::XtreamCodes)
        co_return result(ValidationStatus::NotApplicable);
    // Tested before the request, because the three optionals are dereferenced in the authenticate
    // call.
    if (blank(user.serverUrl) || blank(user.username) || blank(user.password))
        co_return result(ValidationStatus::CredentialsMissing, kCredentialsMissing);

    const std::optional<QDateTime> previous = user.expDate;
    try {
        const XtreamAuthResponse auth = co_await m_api->authenticate(*user.serverUrl, *user.username, *user.password);
        const XtreamUserInfo &info = auth.userInfo;
        // An exact, case-sensitive match: "active" in lower case would fall through to Revoked.
        const bool active = info.status == QLatin1String("Active");
        // An account without an expiry date does not expire. The injected clock decides, and a
        // date equal to the current time is not yet expired.
        const bool expired = info.expDate && *info.expDate < m_clock();
        // Covers a provider that still reports "Active" after the expiry has passed. It returns
        // before the update below, so the row keeps its old values.
        if (active && expired) {
            ValidationResult r = result(ValidationStatus::Expired, QStringLiteral("Subscription expired"));
            r.newExpDate = info.expDate;
            r.previousExpDate = previous;
            co_return r;
        }
        if (active) {
            // Compared with the profile as it was passed in, so an unchanged account causes no
            // write and watchers of the users table are not woken. A change from 1 to 2 allowed
            // connections is enough to write all four columns.
            const bool changed = !sameInstant(info.expDate, previous) || info.maxConnections != user.maxConnections
                || info.activeConnections != user.activeConnections || info.isTrial != user.isTrial;
            if (changed && m_database) {
                // The subscription columns only: no credential ever reaches the row.
                UsersCompanion update;
                update.expDate = info.expDate;
                update.isTrial = info.isTrial;
                update.maxConnections = info.maxConnections;
                update.activeConnections = info.activeConnections;
                co_await m_database->updateUser(user.id, update);
            }
            ValidationResult r = result(ValidationStatus::Valid);
            // Both dates are returned because the caller compares them to see whether the
            // subscription was extended or shortened; previous still holds the value from before
            // the update.
            r.newExpDate = info.expDate;
            r.previousExpDate = previous;
            co_return r;
        }
        // Any status other than "Active" ends here. newExpDate stays empty, so the result counts
        // as neither extended nor shortened, and the provider's own wording is kept for display.
        ValidationResult r = result(ValidationStatus::Revoked, QStringLiteral("Account status: ") + info.status);
        r.previousExpDate = previous;
        r.accountStatus = info.status;
        co_return r;
    } catch (const HttpError &e) {
        QM_LOG(Warning, Auth, "UserValidationService",
               QStringLiteral("[UserValidationService] Check failed: kind %1, status %2")
                   .arg(HttpError::kindName(e.kind()))
                   .arg(e.statusCode()));
        co_return mapHttpError(e);
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        AppLogger::warning(QStringLiteral("[UserValidationService] Check failed: ") + text, LogCategory::Auth, kTag);
        // An exception from the row update would end here too, so this status does not prove that
        // the provider was out of reach.
        co_return result(ValidationStatus::NetworkError, QStringLiteral("Unexpected error: ") + text);
    }
}
