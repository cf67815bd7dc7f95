/*
 * Tells the vendor service when a run starts and ends, as GET requests carrying an action. Run
 * state lives in m_runOpen for this process and in a stored flag that outlasts it; notifyStart
 * reads the stored flag first and closes a leftover run before opening its own, while notifyEnd
 * clears both and then sends. Both send through sendRequest, which turns a failure into a log line
 * and reports the outcome by signal. The coroutines can resume after the service is destroyed, so
 * they check a QPointer before touching members again.
 */
#include "core/services/activation/activation_service.h"

#include "core/logging/app_logger.h"
#include "core/network/http_client.h"
#include "core/preferences/preferences_store.h"
#include "core/services/activation/vendor_service.h"

#include <QSysInfo>

namespace {
constexpr auto kTag = u"ActivationService";

void logNetwork(const QString &message)
{
    QM_LOG(Info, Network, "ActivationService", message);
}
} // namespace

ActivationService::ActivationService(HttpClient *client, PreferencesStore *preferences, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_preferences(preferences)
{
    // Resolved anew for each notice, so a changed preference takes effect without rebuilding the
    // service.
    m_baseUrl = [this] { return VendorService::baseUrl(m_preferences.data()); };
    m_appVersion = [] { return QStringLiteral(QUILLMERE_VERSION); };
    m_osVersion = [] { return QSysInfo::prettyProductName(); };
}

void ActivationService::setVersionSources(std::function<QString()> appVersion,
                                          std::function<QString()> osVersion)
{
    m_appVersion = std::move(appVersion);
    m_osVersion = std::move(osVersion);
}

QString ActivationService::userAgent(const QString &appVersion, const QString &osVersion)
{
    const QString version = appVersion.isEmpty() ? QStringLiteral("1.0.0") : appVersion;
    // The two-argument arg() fills both places in one pass, so a percent sign in the version is
    // not taken for a placeholder. "2.3" and "Ubuntu 24.04" give "Quillmere/2.3 (linux; Ubuntu
    // 24.04)".
    return QStringLiteral("Quillmere/%1 (linux; %2)").arg(version, osVersion);
}

QString ActivationService::userAgent() const
{
    try {
        const QString version = m_appVersion ? m_appVersion() : QString();
        const QString os = m_osVersion ? m_osVersion() : QString();
        // A blank OS text gives up the whole agent, including a known application version.
        if (os.trimmed().isEmpty())
            return QStringLiteral("Quillmere/1.0.0 (Unknown)");
        return userAgent(version, os);
    } catch (...) {
        return QStringLiteral("Quillmere/1.0.0 (Unknown)");
    }
}

// A missing store, an absent key and a read that throws a std::exception all count as "no open
// run", so no cleanup notice is sent for them.
bool ActivationService::storedRunOpen() const
{
    if (!m_preferences)
        return false;
    try {
        return m_preferences->getBool(kSessionOpenKey).value_or(false);
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[ActivationService] Could not read %1: %2")
                               .arg(kSessionOpenKey, QString::fromUtf8(e.what())),
                           LogCategory::Network, kTag);
        return false;
    }
}

QCoro::Task<void> ActivationService::notifyStart()
{
    QPointer<ActivationService> self(this);
    try {
        if (m_runOpen)
            co_return;
        if (storedRunOpen()) {
            logNetwork(QStringLiteral("[ActivationService] Previous session was not properly closed, sending cleanup end"));
            // The outcome is not examined: a cleanup that fails is logged and the start still
            // follows.
            co_await sendRequest(QStringLiteral("end"));
            if (!self)
                co_return;
        }
        // A second start that arrived while the cleanup notice was out has opened the run.
        if (m_runOpen)
            co_return;
        // Set before the request goes out, so a second start returns early and a notifyEnd during
        // the wait finds an open run. That end resets it, and the test after the wait then keeps
        // the stored flag from being set again.
        m_runOpen = true;
        co_await sendRequest(QStringLiteral("start"));
        if (!self)
            co_return;
        // A failed notice still counts: the next process closes this run first.
        if (m_preferences && m_runOpen)
            m_preferences->setBool(kSessionOpenKey, true);
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[ActivationService] start failed: ") + QString::fromUtf8(e.what()),
                           LogCategory::Network, kTag);
    } catch (...) {
        AppLogger::warning(QStringLiteral("[ActivationService] start failed"), LogCategory::Network, kTag);
    }
}

void ActivationService::notifyEnd()
{
    if (!m_runOpen)
        return;
    // Cleared first, so a repeated call sends no second "end". The stored flag is cleared before
    // the notice is sent too; a lost "end" is therefore not repeated by the next start.
    m_runOpen = false;
    try {
        if (m_preferences)
            m_preferences->setBool(kSessionOpenKey, false);
    } catch (...) {
        // Ignored: the flag is best effort.
    }
    // Not awaited: the task runs to its end on its own.
    sendRequest(QStringLiteral("end"));
}

// The action is taken by value because the coroutine outlives the caller's temporary string.
// Without an address or client it reports delivered as false and sends nothing.
QCoro::Task<void> ActivationService::sendRequest(QString action)
{
    QPointer<ActivationService> self(this);
    bool delivered = false;
    try {
        const QUrl base = m_baseUrl ? m_baseUrl() : QUrl();
        if (base.isEmpty() || !m_client) {
            // Not configured: skipped silently.
            emit noticeFinished(action, false);
            co_return;
        }
        QUrl url = VendorService::endpoint(base, QStringLiteral("activation.php"));
        logNetwork(QStringLiteral("[ActivationService] Sending %1 to %2").arg(action, url.toString()));
        HttpRequestOptions options;
        options.headers.append({QByteArray("User-Agent"), userAgent().toUtf8()});
        HttpQuery query;
        query.append({QStringLiteral("action"), action});
        const HttpResponse response = co_await m_client->get(url, query, options);
        // Reached when get() returns a response; the status code is logged but does not affect the
        // result.
        delivered = true;
        // The body is cut to 512 bytes before decoding and filled in last, so a "%1" inside it
        // stays plain text.
        logNetwork(QStringLiteral("[ActivationService] %1 answered %2: %3")
                       .arg(action)
                       .arg(response.statusCode)
                       .arg(QString::fromUtf8(response.body.left(512))));
    } catch (const HttpError &e) {
        AppLogger::warning(QStringLiteral("[ActivationService] %1 failed: %2").arg(action, e.toString()),
                           LogCategory::Network, kTag);
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[ActivationService] %1 failed: %2").arg(action, QString::fromUtf8(e.what())),
                           LogCategory::Network, kTag);
    } catch (...) {
        AppLogger::warning(QStringLiteral("[ActivationService] %1 failed").arg(action), LogCategory::Network, kTag);
    }
    if (self)
        emit self->noticeFinished(action, delivered);
}
