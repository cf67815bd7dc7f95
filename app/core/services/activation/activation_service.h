#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>

class HttpClient;
class PreferencesStore;

// Run notices to the vendor service: "start" when the application comes to the foreground,
// "end" when it goes to the background or closes. A persisted flag remembers an open run so a
// run the previous process left open is closed ("end") before the next "start". Nothing
// blocks and no failure leaves the service; replies are only logged. UI thread only.
class ActivationService : public QObject {
    Q_OBJECT

public:
    static inline const QString kSessionOpenKey = QStringLiteral("activation_session_open");

    ActivationService(HttpClient *client, PreferencesStore *preferences, QObject *parent = nullptr);

    // The vendor base address (default: VendorService::baseUrl of the preferences). Empty: every
    // notice is skipped silently, the flags still change.
    void setBaseUrlResolver(std::function<QUrl()> resolver) { m_baseUrl = std::move(resolver); }
    // Version texts for the agent (default: the build's version and the OS's name and version).
    void setVersionSources(std::function<QString()> appVersion, std::function<QString()> osVersion);

    // Starts the run; returns at once. The task may be awaited (tests) or dropped.
    QCoro::Task<void> notifyStart();
    // Ends the run; returns at once, the notice goes out in the background.
    void notifyEnd();

    bool isRunOpen() const { return m_runOpen; }
    // "Quillmere/<version> (linux; <OS version>)".
    QString userAgent() const;
    static QString userAgent(const QString &appVersion, const QString &osVersion);

signals:
    // After each notice attempt (success or not); for diagnostics and tests.
    void noticeFinished(const QString &action, bool delivered);

private:
    QCoro::Task<void> sendRequest(QString action);
    bool storedRunOpen() const;

    QPointer<HttpClient> m_client;
    QPointer<PreferencesStore> m_preferences;
    std::function<QUrl()> m_baseUrl;
    std::function<QString()> m_appVersion;
    std::function<QString()> m_osVersion;
    bool m_runOpen = false;
};
