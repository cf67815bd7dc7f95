/*
 * Trades an activation code for account details over HTTP. validateCode resolves the base URL,
 * posts the body built by requestBody and hands the reply to classifyReply, or a thrown HttpError
 * to classifyFailure. Outcomes come back as an ActivationCodeResult rather than as exceptions:
 * success with credentials, a failure with type and message, or cancelled, which has neither. The
 * helpers that read the reply throw ShapeError internally, and classifyReply turns it into a
 * failure. After dispose, new attempts end as not configured.
 */
#include "core/services/provider_code/activation_code_service.h"

#include "core/logging/app_logger.h"
#include "core/logging/redaction.h"
#include "core/services/activation/vendor_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <stdexcept>

namespace {

constexpr auto kTag = u"ActivationCodeService";

// A reply that is valid JSON but not of the expected shape.
class ShapeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QString jsonString(const QString &text)
{
    // A one-element array gives the correctly escaped string literal between its brackets.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // For the text a"b the array is ["a\"b"]; dropping the first and last byte leaves "a\"b" with
    // its quotes.
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Names a JSON type for the ShapeError messages, so they tell which type arrived without quoting
// the value itself.
QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Array:
        return QStringLiteral("list");
    case QJsonValue::Object:
        return QStringLiteral("object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("undefined");
}

// A text member: none when missing or null; ShapeError when of another type.
std::optional<QString> textMember(const QJsonObject &object, const QString &name)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw ShapeError(QStringLiteral("\"%1\" is a %2, not a text").arg(name, typeName(value)).toStdString());
    return value.toString();
}

// Renders any JSON value as text for the message about an unsupported account type.
QString scalarText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        // Uses the default format with six significant digits: 3.0 becomes "3" and 1234567 becomes
        // "1.23457e+06".
        return QString::number(value.toDouble());
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact));
    // Covers null and undefined, so a reply without "user_type" ends as "Unsupported account type:
    // null".
    default:
        return QStringLiteral("null");
    }
}

} // namespace

ActivationCodeResult ActivationCodeResult::ok(ActivationCredentials credentials)
{
    ActivationCodeResult result;
    result.success = true;
    result.credentials = std::move(credentials);
    return result;
}

ActivationCodeResult ActivationCodeResult::failure(ActivationErrorType type, QString message)
{
    ActivationCodeResult result;
    result.errorType = type;
    // Redacting here covers each failure message, including those that carry exception or network
    // error text.
    result.errorMessage = Redaction::redact(message);
    return result;
}

ActivationCodeService::ActivationCodeService(PreferencesStore *preferences, QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_client(new HttpClient(HttpTimeouts{std::chrono::seconds(30), std::chrono::seconds(30),
                                           std::chrono::seconds(30)},
                              this))
{
    // The resolver runs at each use instead of storing a URL, so a changed setting counts from the
    // next attempt. The preferences are not owned and must stay alive as long as this default
    // resolver can be called.
    m_baseUrl = [this] { return VendorService::baseUrl(m_preferences); };
}

ActivationCodeService::~ActivationCodeService()
{
    // Exchanges still running resume through queued signals: the client outlives this object
    // until the event loop has delivered them.
    m_client->cancelAll();
    // Without this, the QObject destructor would delete the client at once as a child, before
    // deleteLater takes effect.
    m_client->setParent(nullptr);
    m_client->deleteLater();
}

bool ActivationCodeService::isConfigured() const
{
    // m_baseUrl is tested before it is called because setBaseUrlResolver can be given an empty
    // function, and calling that would throw.
    return !m_disposed && m_baseUrl && !m_baseUrl().isEmpty();
}

QByteArray ActivationCodeService::requestJson(const QString &code)
{
    // Written as text, the members keep this order, whereas QJsonObject would sort them by key.
    // Both values go through jsonString, so quotes or backslashes in a typed code cannot break the
    // JSON.
    const QString json = QStringLiteral("{\"helper_name\":\"get_activation_code\",\"application_id\":")
        + jsonString(kApplicationId) + QStringLiteral(",\"activation_code\":") + jsonString(code.trimmed())
        + QLatin1Char('}');
    return json.toUtf8();
}

QByteArray ActivationCodeService::requestBody(const QString &code)
{
    return QByteArrayLiteral("data=") + requestJson(code).toBase64();
}

ActivationCodeResult ActivationCodeService::classifyReply(int status, const QByteArray &body)
{
    // Only 200 is read further; a 204, for example, gives "Server error: 204".
    if (status != 200)
        return ActivationCodeResult::failure(ActivationErrorType::ServerError,
                                             QStringLiteral("Server error: %1").arg(status));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // A body that is not JSON counts as ServerError, while valid JSON of the wrong shape goes
    // through ShapeError and ends as Unknown.
    if (parseError.error != QJsonParseError::NoError)
        return ActivationCodeResult::failure(ActivationErrorType::ServerError,
                                             QStringLiteral("Invalid server response format"));
    try {
        if (!document.isObject())
            throw ShapeError("the reply is not a JSON object");
        const QJsonObject root = document.object();
        const QJsonValue accounts = root.value(QStringLiteral("VANTREL_APP"));
        // A missing, null or empty account list is how a reply says that the code is not accepted,
        // so these give InvalidCode and not a server error.
        if (accounts.isUndefined() || accounts.isNull())
            return ActivationCodeResult::failure(ActivationErrorType::InvalidCode,
                                                 QStringLiteral("Invalid or expired activation code"));
        if (!accounts.isArray())
            throw ShapeError(QStringLiteral("\"VANTREL_APP\" is a %1, not a list").arg(typeName(accounts)).toStdString());
        const QJsonArray list = accounts.toArray();
        if (list.isEmpty())
            return ActivationCodeResult::failure(ActivationErrorType::InvalidCode,
                                                 QStringLiteral("Invalid or expired activation code"));
        if (!list.first().isObject())
            throw ShapeError(QStringLiteral("the account is a %1, not an object").arg(typeName(list.first())).toStdString());
        // Only the first account is used; further entries are ignored.
        const QJsonObject account = list.first().toObject();
        const QJsonValue userType = account.value(QStringLiteral("user_type"));
        // A "user_type" that is not a string matches neither branch and is reported as unsupported
        // below.
        if (userType.isString() && userType.toString() == QLatin1String("xui")) {
            const auto dnsBase = textMember(account, QStringLiteral("dns_base"));
            const auto userName = textMember(account, QStringLiteral("user_name"));
            const auto password = textMember(account, QStringLiteral("user_password"));
            // Missing or null members end here as ServerError; a number in their place makes
            // textMember throw and ends as Unknown.
            if (!dnsBase || !userName || !password)
                return ActivationCodeResult::failure(ActivationErrorType::ServerError,
                                                     QStringLiteral("Invalid server response: missing credentials"));
            return ActivationCodeResult::ok(XtreamCodesCredentials{*dnsBase, *userName, *password});
        }
        if (userType.isString() && userType.toString() == QLatin1String("m3u")) {
            const auto m3uUrl = textMember(account, QStringLiteral("m3u_url"));
            if (!m3uUrl)
                return ActivationCodeResult::failure(ActivationErrorType::ServerError,
                                                     QStringLiteral("Invalid server response: missing M3U URL"));
            // "epg_url" is optional: missing or null leaves it empty, but another type still fails
            // the whole reply.
            return ActivationCodeResult::ok(M3uCredentials{*m3uUrl, textMember(account, QStringLiteral("epg_url"))});
        }
        return ActivationCodeResult::failure(ActivationErrorType::Unknown,
                                             QStringLiteral("Unsupported account type: ") + scalarText(userType));
    } catch (const ShapeError &e) {
        return ActivationCodeResult::failure(ActivationErrorType::Unknown,
                                             QStringLiteral("Unexpected error: ") + QString::fromUtf8(e.what()));
    }
}

ActivationCodeResult ActivationCodeService::classifyFailure(const HttpError &error)
{
    // The three time-out kinds share one message, and each branch gives ConnectionError; only the
    // text differs.
    switch (error.kind()) {
    case HttpErrorKind::ConnectionTimeout:
    case HttpErrorKind::ReceiveTimeout:
    case HttpErrorKind::SendTimeout:
        return ActivationCodeResult::failure(ActivationErrorType::ConnectionError,
                                             QStringLiteral("Connection timed out. Please try again."));
    case HttpErrorKind::ConnectionError:
        return ActivationCodeResult::failure(ActivationErrorType::ConnectionError,
                                             QStringLiteral("No internet connection. Please check your network."));
    // Cancelled would land here too, so validateCode filters it out before calling this method.
    default:
        return ActivationCodeResult::failure(ActivationErrorType::ConnectionError,
                                             QStringLiteral("Network error: ") + error.message());
    }
}

QCoro::Task<ActivationCodeResult> ActivationCodeService::validateCode(QString code,
                                                                      std::optional<HttpCancelToken> cancelToken)
{
    QPointer<ActivationCodeService> self(this);
    try {
        // A disposed service gets an empty URL and so takes the same path as one that is not
        // configured. This test comes before the cancel test, so without a URL even a cancelled
        // token yields the ServerError result.
        const QUrl base = m_disposed ? QUrl() : (m_baseUrl ? m_baseUrl() : QUrl());
        if (base.isEmpty())
            co_return ActivationCodeResult::failure(ActivationErrorType::ServerError, kNotConfiguredMessage);
        // Cancelled before the start: return without sending a request.
        if (cancelToken && cancelToken->isCancelled()) {
            ActivationCodeResult result;
            result.cancelled = true;
            co_return result;
        }
        HttpRequestOptions options;
        options.cancelToken = cancelToken;
        const QUrl url = VendorService::endpoint(base, QStringLiteral("corvel/api"));
        const HttpResponse response = co_await m_client->post(
            url, requestBody(code), QByteArray("application/x-www-form-urlencoded"), options);
        // The token may have been cancelled while the reply was arriving, and the cancel wins over
        // the reply. The service itself may be destroyed during the await, so from here on only
        // locals, parameters and static functions are used; code added below must not read
        // members.
        if (cancelToken && cancelToken->isCancelled()) {
            ActivationCodeResult result;
            result.cancelled = true;
            co_return result;
        }
        co_return classifyReply(response.statusCode, response.body);
    } catch (const HttpError &e) {
        // cancel and dispose end exchanges through the client without touching the caller's token,
        // so the error kind is tested as well. The token test covers a cancelled attempt that
        // surfaces as another kind of error. Neither case is logged.
        if (e.kind() == HttpErrorKind::Cancelled || (cancelToken && cancelToken->isCancelled())) {
            ActivationCodeResult result;
            result.cancelled = true;
            co_return result;
        }
        AppLogger::warning(QStringLiteral("[ActivationCodeService] exchange failed: ") + e.toString(),
                           LogCategory::Auth, kTag);
        co_return classifyFailure(e);
    } catch (const std::exception &e) {
        // Together with the handler below, this keeps other exceptions from reaching the awaiting
        // caller.
        co_return ActivationCodeResult::failure(ActivationErrorType::Unknown,
                                                QStringLiteral("Unexpected error: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        co_return ActivationCodeResult::failure(ActivationErrorType::Unknown, QStringLiteral("Unexpected error"));
    }
}

void ActivationCodeService::cancel()
{
    // Ends only what is running; unlike dispose, it leaves the service ready for another
    // validateCode.
    m_client->cancelAll();
}

void ActivationCodeService::dispose()
{
    // There is no way back: the flag is not cleared, and isConfigured returns false from now on.
    m_disposed = true;
    m_client->cancelAll();
}

QString ActivationCodeService::maskedCode(const QString &code)
{
    const QString trimmed = code.trimmed();
    // The number of dots is fixed, so it does not reveal the code's length: "AB12CD34" becomes
    // four dots and "CD34".
    const QString dots = QStringLiteral("\u2022\u2022\u2022\u2022");
    // A code of four characters or fewer would be shown whole: show none of it.
    if (trimmed.size() <= 4)
        return dots;
    return dots + trimmed.right(4);
}

QString ActivationCodeService::profileName(const ActivationCredentials &credentials, const QString &code)
{
    QString prefix;
    if (const auto *xtream = std::get_if<XtreamCodesCredentials>(&credentials)) {
        // User name "user1" with code "AB12CD34" gives "user1 - ", four dots and "CD34".
        prefix = xtream->userName;
    } else {
        // The variant has just two alternatives, so once the first is ruled out this must be the
        // playlist one.
        const auto &m3u = std::get<M3uCredentials>(credentials);
        const QUrl url(m3u.m3uUrl);
        // The playlist URL is a secret (it usually carries the account's credentials) and the
        // name is stored in the database: without a host, a neutral word stands in for it.
        prefix = url.host().isEmpty() ? QStringLiteral("Playlist") : url.host();
    }
    return prefix + QStringLiteral(" - ") + maskedCode(code);
}
