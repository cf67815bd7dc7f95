/*
 * Builds a feedback report as JSON with a fixed key order, posts it base64-encoded in a form
 * field, and turns the outcome into a FeedbackResult. submitFeedback() is a coroutine that checks
 * the address, builds the body, awaits the post and then reads the status and the first entry of
 * the reply's list. reportEntries() and reportText() serve both the body and the logged payload,
 * which leaves out the password entry. Failures inside its try block end as a result with a
 * message, not as an exception for the caller.
 */
#include "core/services/feedback/feedback_service.h"

#include "core/logging/app_logger.h"
#include "core/services/activation/vendor_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <stdexcept>

namespace {

constexpr auto kTag = u"FeedbackService";

void log(const QString &message)
{
    AppLogger::info(message, LogCategory::Network, kTag);
}

// A JSON text value with every character escaped as JSON wants it.
QByteArray jsonText(const QString &value)
{
    // QJsonDocument holds an array or an object at its top level, so the value is wrapped in a
    // one-element array and the two brackets are cut off: the text a"b becomes ["a\"b"] and is
    // returned as "a\"b".
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

// Joins the pairs by hand to keep their order, which a QJsonObject would replace with sorted keys.
// An empty list gives {}.
QByteArray reportText(const QList<QPair<QString, QString>> &entries)
{
    QByteArray json = "{";
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i > 0)
            json += ',';
        json += jsonText(entries[i].first) + ':' + jsonText(entries[i].second);
    }
    return json + '}';
}

QList<QPair<QString, QString>> reportEntries(const QString &title, const QString &message, const QString &userName,
                                            const QString &password)
{
    // The order matters beyond the JSON text: submitFeedback() removes the password by its index,
    // 3, so an entry added or moved before it would leave the password in the logged payload.
    return {{QStringLiteral("helper_name"), QStringLiteral("post_report")},
            {QStringLiteral("application_id"), QStringLiteral("com.orbelcraft.tarnwick")},
            {QStringLiteral("user_name"), userName},
            {QStringLiteral("user_pass"), password},
            {QStringLiteral("report_title"), title},
            {QStringLiteral("report_msg"), message}};
}

} // namespace

FeedbackService::FeedbackService(const PreferencesStore *preferences, HttpTimeouts timeouts)
    : m_preferences(preferences)
    , m_client(std::make_unique<HttpClient>(timeouts))
{
}

FeedbackService::~FeedbackService() = default;

QByteArray FeedbackService::reportJson(const QString &title, const QString &message, const QString &userName,
                                       const QString &password)
{
    return reportText(reportEntries(title, message, userName, password));
}

// The texts are taken by value because the coroutine can be suspended after the caller's own
// strings are gone.
QCoro::Task<FeedbackResult> FeedbackService::submitFeedback(QString title, QString message, QString userName,
                                                            QString password)
{
    // The password travels in the body: only to an https vendor address.
    const QUrl base = VendorService::baseUrl(m_preferences);
    if (base.isEmpty() || base.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        log(QStringLiteral("Feedback not sent: the vendor service is not configured"));
        co_return FeedbackResult{false, kNotConfigured};
    }
    const QUrl url = VendorService::endpoint(base, QStringLiteral("corvel/api"));
    try {
        log(QStringLiteral("Submitting feedback: ") + title);
        QList<QPair<QString, QString>> entries = reportEntries(title, message, userName, password);
        const QByteArray json = reportText(entries);
        // Must come after the body's JSON is built and before the payload is logged: earlier, the
        // report would lack the password; later, the log would contain it.
        entries.removeAt(3); // "user_pass"
        log(QStringLiteral("=== REQUEST ==="));
        log(QStringLiteral("URL: ") + url.toString());
        log(QStringLiteral("Payload: ") + QString::fromUtf8(reportText(entries)));
        const QByteArray body = "data=" + json.toBase64();

        HttpResponse response;
        try {
            QCoro::Task<HttpResponse> posting =
                m_client->post(url, body, "application/x-www-form-urlencoded", HttpRequestOptions{});
            response = co_await posting;
        } catch (const HttpError &e) {
            // Transport failures get their own messages here; exceptions of other types pass on to
            // the outer handlers and their general message.
            log(QStringLiteral("Network error: ") + e.message());
            switch (e.kind()) {
            case HttpErrorKind::ConnectionTimeout:
            case HttpErrorKind::SendTimeout:
            case HttpErrorKind::ReceiveTimeout:
                co_return FeedbackResult{false, QStringLiteral("Connection timed out. Please try again.")};
            case HttpErrorKind::ConnectionError:
                co_return FeedbackResult{false, QStringLiteral("No internet connection. Please check your network.")};
            default:
                co_return FeedbackResult{false, QStringLiteral("Network error. Please try again.")};
            }
        }
        log(QStringLiteral("=== RESPONSE ==="));
        log(QStringLiteral("Status: %1").arg(response.statusCode));
        log(QStringLiteral("Body: ") + QString::fromUtf8(response.body));
        // Only 200 goes on to the reply; other success codes, such as 204, are reported as server
        // errors too.
        if (response.statusCode != 200) {
            log(QStringLiteral("Server error: %1").arg(response.statusCode));
            co_return FeedbackResult{false, QStringLiteral("Server error: %1").arg(response.statusCode)};
        }
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
        // A default QJsonValue is null, not undefined, so a reply that is no object has to be
        // caught by its own isObject() test below.
        const QJsonValue list = document.isObject() ? document.object().value(QStringLiteral("VANTREL_APP")) : QJsonValue();
        if (parseError.error != QJsonParseError::NoError || !document.isObject() || list.isUndefined()
            || (list.isArray() && list.toArray().isEmpty())) {
            // A 200 reply that is not JSON, lacks the list or has an empty one still counts as
            // sent. A list value of null is not undefined, so it goes on and throws.
            log(QStringLiteral("Feedback submitted (unconfirmed response format)"));
            co_return FeedbackResult{true, std::nullopt};
        }
        if (!list.isArray())
            throw std::runtime_error("VANTREL_APP is not a list");
        // The empty list has already returned above, so there is a first entry.
        const QJsonValue first = list.toArray().first();
        // A null entry is let through: toObject() makes it an empty object, which has no success
        // value and ends with kFailed.
        if (!first.isObject() && !first.isNull())
            throw std::runtime_error("the reply's first entry is not an object");
        const QJsonObject entry = first.toObject();
        const QJsonValue success = entry.value(QStringLiteral("success"));
        // Only the number 1 means success; the text "1" does not.
        if (success.isDouble() && success.toDouble() == 1.0) {
            log(QStringLiteral("Feedback submitted successfully"));
            co_return FeedbackResult{true, std::nullopt};
        }
        const QJsonValue msg = entry.value(QStringLiteral("MSG"));
        // A missing or null text is allowed and gives kFailed below; a number or an object throws
        // and ends in the general message.
        if (!msg.isUndefined() && !msg.isNull() && !msg.isString())
            throw std::runtime_error("MSG is not a text");
        log(QStringLiteral("Server returned error: ") + msg.toString());
        co_return FeedbackResult{false, msg.isString() ? msg.toString() : kFailed};
    } catch (const std::exception &e) {
        log(QStringLiteral("Unexpected error: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        log(QStringLiteral("Unexpected error"));
    }
    // Reached only from the two handlers above, since the paths through the try block either
    // return or throw.
    co_return FeedbackResult{false, QStringLiteral("An unexpected error occurred.")};
}
