#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

class HttpClient;

// The outcome of a server address check; made only by its three factories.
class ServerConnectionResult {
public:
    static inline const QString kNeedsHttpConsent = QStringLiteral("NEEDS_HTTP_CONSENT");

    static ServerConnectionResult success(const QString &url);
    static ServerConnectionResult failure(const QString &message);
    static ServerConnectionResult needsHttpConsentFor(const QString &httpUrl);

    bool isSuccess() const { return m_isSuccess; }
    const QString &normalizedUrl() const { return m_normalizedUrl; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool needsHttpConsent() const { return m_errorMessage == kNeedsHttpConsent; }

private:
    ServerConnectionResult(bool success, QString url, std::optional<QString> message);

    bool m_isSuccess;
    QString m_normalizedUrl;
    std::optional<QString> m_errorMessage;
};

// Completes a typed server address to a base URL and proves that a server answers there. An
// address without a scheme is tried over HTTPS first; plain HTTP only for a host the user
// allowed in this run. Scheme tests ignore letter case. Redirects are not followed. Any HTTP
// answer below 500 counts as reachable; the sign-in decides whether the account works.
class ServerConnectionService : public QObject {
    Q_OBJECT

public:
    static ServerConnectionService &instance();

    // Own client: connect and receive time-outs of 10 s.
    explicit ServerConnectionService(QObject *parent = nullptr);
    ServerConnectionService(std::chrono::milliseconds connectTimeout, std::chrono::milliseconds receiveTimeout,
                            QObject *parent = nullptr);
    ~ServerConnectionService() override;

    HttpClient &httpClient() { return *m_client; }

    QCoro::Task<ServerConnectionResult> normalizeAndTestUrl(QString address);
    QCoro::Task<ServerConnectionResult> attemptHttpWithConsent(QString httpUrl);

    void grantHttpConsent(const QString &host) { m_httpConsentHosts.insert(host); }
    bool hasHttpConsent(const QString &host) const { return m_httpConsentHosts.contains(host); }
    void markHttpWarningShown(const QString &host) { m_httpWarningShownHosts.insert(host); }
    bool wasHttpWarningShown(const QString &host) const { return m_httpWarningShownHosts.contains(host); }

    // Tests one base URL (appends "/player_api.php" unless present).
    QCoro::Task<bool> testConnection(QString url);

    static bool startsWithScheme(const QString &text, QLatin1StringView scheme);

private:
    HttpClient *m_client;
    QSet<QString> m_httpWarningShownHosts;
    QSet<QString> m_httpConsentHosts;
};
