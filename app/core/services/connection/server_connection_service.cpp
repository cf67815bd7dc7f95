/*
 * Turns a typed server address into a base URL or a reason for refusal. normalizeAndTestUrl()
 * chooses the scheme and leaves the network question to testConnection(), which only answers true
 * or false. When HTTPS fails for a host without consent, the result carries the HTTP URL, which
 * the caller can pass to attemptHttpWithConsent() once the user agrees. Both paths share the set
 * of consented hosts, held in memory. The checks are coroutines that may outlive the service, so
 * after a wait its members may be read only once the guard pointer has been tested.
 */
#include "core/services/connection/server_connection_service.h"

#include "core/logging/app_logger.h"
#include "core/network/http_client.h"

#include <QNetworkAccessManager>
#include <QUrl>

namespace {
constexpr auto kTag = u"ServerConnectionService";

void log(const QString &message)
{
    QM_LOG(Info, Network, "ServerConnectionService", message);
}

// Gives the bare host, which is the key for consents: an HTTP URL for MyHost:8080 gives "myhost",
// since QUrl lowercases the host and keeps the port apart. One consent therefore covers all ports
// of a host.
QString hostOf(const QString &url, const QString &fallback)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return fallback;
    return parsed.host();
}
} // namespace

ServerConnectionResult::ServerConnectionResult(bool success, QString url, std::optional<QString> message)
    : m_isSuccess(success)
    , m_normalizedUrl(std::move(url))
    , m_errorMessage(std::move(message))
{
}

ServerConnectionResult ServerConnectionResult::success(const QString &url)
{
    return ServerConnectionResult(true, url, std::nullopt);
}

ServerConnectionResult ServerConnectionResult::failure(const QString &message)
{
    return ServerConnectionResult(false, QString(), message);
}

// Not a success, yet it carries a URL. needsHttpConsent() recognises this case by the marker text
// alone, so an ordinary failure must not use that text as its message.
ServerConnectionResult ServerConnectionResult::needsHttpConsentFor(const QString &httpUrl)
{
    return ServerConnectionResult(false, httpUrl, kNeedsHttpConsent);
}

ServerConnectionService &ServerConnectionService::instance()
{
    // Allocated once and never deleted, so the destructor, which relies on an event loop for
    // deleteLater(), does not run for it at exit.
    static auto *service = new ServerConnectionService();
    return *service;
}

ServerConnectionService::ServerConnectionService(QObject *parent)
    : ServerConnectionService(std::chrono::seconds(10), std::chrono::seconds(10), parent)
{
}

ServerConnectionService::ServerConnectionService(std::chrono::milliseconds connectTimeout,
                                                 std::chrono::milliseconds receiveTimeout, QObject *parent)
    : QObject(parent)
{
    HttpTimeouts timeouts;
    timeouts.connect = connectTimeout;
    timeouts.receive = receiveTimeout;
    m_client = new HttpClient(timeouts, this);
    // A redirect is an answer of its own; following it could leave the typed host.
    m_client->networkAccessManager()->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

ServerConnectionService::~ServerConnectionService()
{
    // Checks still running resume through queued signals: the client outlives this object
    // until the event loop has delivered them.
    m_client->cancelAll();
    // As a child, the client would otherwise be deleted at once by the QObject base destructor.
    m_client->setParent(nullptr);
    m_client->deleteLater();
}

bool ServerConnectionService::startsWithScheme(const QString &text, QLatin1StringView scheme)
{
    return text.startsWith(scheme, Qt::CaseInsensitive);
}

QCoro::Task<ServerConnectionResult> ServerConnectionService::normalizeAndTestUrl(QString address)
{
    // The coroutine can resume after the service is destroyed. This pointer is then null, while
    // the locals live on in the coroutine frame.
    QPointer<ServerConnectionService> self(this);
    try {
        QString url = address.trimmed();
        if (url.isEmpty())
            co_return ServerConnectionResult::failure(QStringLiteral("Server URL is required"));
        // Drops one slash so that the path appended for the test does not start with two:
        // "myhost/" is tested as "myhost/player_api.php".
        if (url.endsWith(QLatin1Char('/')))
            url.chop(1);
        if (startsWithScheme(url, QLatin1StringView("http://")))
            co_return ServerConnectionResult::success(url);
        // A typed https scheme is binding: a failure here does not lead on to HTTP.
        if (startsWithScheme(url, QLatin1StringView("https://"))) {
            const bool reachable = co_await testConnection(url);
            if (reachable && self)
                co_return ServerConnectionResult::success(url);
            co_return ServerConnectionResult::failure(QStringLiteral("Could not connect to server. Please check the URL."));
        }
        // A typed port is kept for both schemes: "myhost:8080" is tried on port 8080 over HTTPS
        // and then, with consent, on the same port over HTTP.
        const QString httpsUrl = QStringLiteral("https://") + url;
        const bool httpsReachable = co_await testConnection(httpsUrl);
        // Must come before hasHttpConsent(), which reads a member. There is no wait between here
        // and the next testConnection() call, so this one test covers both.
        if (!self)
            co_return ServerConnectionResult::failure(QStringLiteral("Could not connect to server. Please check the URL."));
        if (httpsReachable)
            co_return ServerConnectionResult::success(httpsUrl);
        const QString httpUrl = QStringLiteral("http://") + url;
        const QString host = hostOf(httpUrl, url);
        if (!hasHttpConsent(host))
            co_return ServerConnectionResult::needsHttpConsentFor(httpUrl);
        log(QStringLiteral("[ServerConnection] User previously consented to HTTP for ") + host);
        const bool httpReachable = co_await testConnection(httpUrl);
        if (httpReachable && self)
            co_return ServerConnectionResult::success(httpUrl);
        co_return ServerConnectionResult::failure(QStringLiteral("Could not connect to server via HTTP."));
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[ServerConnection] check failed: ") + QString::fromUtf8(e.what()),
                           LogCategory::Network, kTag);
        co_return ServerConnectionResult::failure(QStringLiteral("Could not connect to server. Please check the URL."));
    }
}

QCoro::Task<ServerConnectionResult> ServerConnectionService::attemptHttpWithConsent(QString httpUrl)
{
    QPointer<ServerConnectionService> self(this);
    try {
        // Recorded before the test and kept when the test fails, so a later normalizeAndTestUrl()
        // for this host goes on to HTTP without asking again.
        grantHttpConsent(hostOf(httpUrl, QString()));
        const bool reachable = co_await testConnection(httpUrl);
        if (reachable && self)
            co_return ServerConnectionResult::success(httpUrl);
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[ServerConnection] check failed: ") + QString::fromUtf8(e.what()),
                           LogCategory::Network, kTag);
    }
    co_return ServerConnectionResult::failure(QStringLiteral("Could not connect to server. Please check the URL."));
}

// Reads no member after the wait, so it can finish even when the service is gone.
QCoro::Task<bool> ServerConnectionService::testConnection(QString url)
{
    QString target = url;
    if (!target.contains(QLatin1String("player_api.php")))
        target += QStringLiteral("/player_api.php");
    const QUrl parsed(target, QUrl::TolerantMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        co_return false;
    try {
        co_await m_client->get(parsed);
        co_return true;
    } catch (const HttpError &e) {
        // The two-argument arg() fills both places in one pass, so a percent sequence in the URL
        // is not taken for a placeholder.
        log(QStringLiteral("[ServerConnection] %1: %2").arg(target, e.toString()));
        switch (e.kind()) {
        case HttpErrorKind::BadResponse:
            // A refusal such as 401 or 404 still proves that a server answered.
            if (e.statusCode() < 500)
                co_return true;
            break;
        case HttpErrorKind::ConnectionError:
        case HttpErrorKind::ConnectionTimeout:
        case HttpErrorKind::Unknown:
        case HttpErrorKind::BadCertificate:
            co_return false;
        default:
            break;
        }
        const QString text = e.message();
        const bool tlsTrouble = text.contains(QLatin1String("CERTIFICATE")) || text.contains(QLatin1String("SSL"))
            || text.contains(QLatin1String("TLS"));
        co_return !tlsTrouble;
    } catch (const std::exception &e) {
        log(QStringLiteral("[ServerConnection] %1: %2").arg(target, QString::fromUtf8(e.what())));
        co_return false;
    }
}
