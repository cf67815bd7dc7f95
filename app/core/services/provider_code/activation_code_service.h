#pragma once

#include "core/network/http_client.h"
#include "core/services/credentials/credential_records.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <variant>

class PreferencesStore;

enum class ActivationErrorType { None, InvalidCode, ServerError, ConnectionError, Unknown };

// Provider-API account details handed out for a provider code.
struct XtreamCodesCredentials {
    QString dnsBase;
    QString userName;
    QString userPassword;

    bool operator==(const XtreamCodesCredentials &) const = default;
};

using ActivationCredentials = std::variant<XtreamCodesCredentials, M3uCredentials>;

struct ActivationCodeResult {
    bool success = false;
    std::optional<QString> errorMessage;
    ActivationErrorType errorType = ActivationErrorType::None;
    std::optional<ActivationCredentials> credentials;
    // The attempt was cancelled: nothing to show, nothing to create.
    bool cancelled = false;

    static ActivationCodeResult ok(ActivationCredentials credentials);
    static ActivationCodeResult failure(ActivationErrorType type, QString message);
};

// Exchanges a provider code for the account details behind it at the vendor service: a form
// POST to "<vendor>/corvel/api" whose single field "data" carries the base64 of a small JSON
// request. Owns its HTTP client (connect and receive time-outs of 30 s). Never fails outward.
class ActivationCodeService : public QObject {
    Q_OBJECT

public:
    static inline const QString kNotConfiguredMessage =
        QStringLiteral("Provider code sign-in is not available: the vendor service is not configured.");
    static inline const QString kApplicationId = QStringLiteral("com.orbelcraft.tarnwick");

    explicit ActivationCodeService(PreferencesStore *preferences, QObject *parent = nullptr);
    ~ActivationCodeService() override;

    void setBaseUrlResolver(std::function<QUrl()> resolver) { m_baseUrl = std::move(resolver); }
    bool isConfigured() const;

    // Tests shorten the time-outs and trust their own CA through the client.
    HttpClient &httpClient() { return *m_client; }

    // The code is trimmed of surrounding blanks. A cancel through `cancelToken` ends the attempt
    // with `cancelled` set.
    QCoro::Task<ActivationCodeResult> validateCode(QString code,
                                                   std::optional<HttpCancelToken> cancelToken = std::nullopt);
    // Cancels every exchange in flight.
    void cancel();
    // Closes the client: running exchanges end as cancelled.
    void dispose();

    // The request body: "data=" followed by the padded standard base64 of the JSON request.
    static QByteArray requestBody(const QString &code);
    static QByteArray requestJson(const QString &code);
    // Classifies a 2xx reply (status and body) as the table of outcomes says.
    static ActivationCodeResult classifyReply(int status, const QByteArray &body);
    static ActivationCodeResult classifyFailure(const HttpError &error);

    // The display name of a profile made from a provider code: the user name (provider-API) or
    // the playlist's host ("Playlist" without a host), " - ", and the code with only its last
    // four characters visible. The code is a credential, so it is never shown whole.
    static QString profileName(const ActivationCredentials &credentials, const QString &code);
    static QString maskedCode(const QString &code);

private:
    PreferencesStore *m_preferences;
    std::function<QUrl()> m_baseUrl;
    HttpClient *m_client;
    bool m_disposed = false;
};
