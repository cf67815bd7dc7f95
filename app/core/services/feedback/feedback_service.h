#pragma once

#include "core/network/http_client.h"

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class PreferencesStore;

// The outcome of a feedback report: success, or the reason to show.
struct FeedbackResult {
    bool success = false;
    std::optional<QString> message;
};

// Sends a feedback report (title, message, and the active account's user name and password,
// which the vendor service expects) as one form field to the vendor service's "/corvel/api".
// The report goes only to an https vendor address with certificate checks on; neither the
// request body nor the password is ever logged. Owns its HTTP client (15 s to send, 30 s of
// silence while receiving). Never throws.
class FeedbackService {
public:
    static inline const QString kNotConfigured =
        QStringLiteral("Feedback cannot be sent: the vendor service is not configured.");
    static inline const QString kFailed = QStringLiteral("Failed to submit feedback");

    static HttpTimeouts defaultTimeouts() { return {std::chrono::milliseconds(30000), std::chrono::milliseconds(15000),
                                                    std::chrono::milliseconds(30000)}; }

    explicit FeedbackService(const PreferencesStore *preferences, HttpTimeouts timeouts = defaultTimeouts());
    ~FeedbackService();

    HttpClient &client() const { return *m_client; }

    // The report's JSON text, keys in their order (the body carries it base64-encoded).
    static QByteArray reportJson(const QString &title, const QString &message, const QString &userName,
                                 const QString &password);

    QCoro::Task<FeedbackResult> submitFeedback(QString title, QString message, QString userName, QString password);

private:
    const PreferencesStore *m_preferences;
    std::unique_ptr<HttpClient> m_client;
};
