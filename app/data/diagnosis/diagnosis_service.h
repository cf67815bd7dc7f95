#pragma once

#include "data/diagnosis/diagnosis_step.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class HttpClient;
class PreferencesStore;

// Where the internet step looks: a public host name to resolve and a public resolver to reach
// on its port when that fails. Preferences "diagnosis_internet_host",
// "diagnosis_resolver_address" and "diagnosis_resolver_port" (tests point them at loopback).
struct DiagnosisSettings {
    static inline const QString kInternetHostKey = QStringLiteral("diagnosis_internet_host");
    static inline const QString kResolverAddressKey = QStringLiteral("diagnosis_resolver_address");
    static inline const QString kResolverPortKey = QStringLiteral("diagnosis_resolver_port");
    // The public web address the provider-code form checks when it knows no server.
    static inline const QString kFallbackUrlKey = QStringLiteral("diagnosis_fallback_url");

    QString internetHost = QStringLiteral("one.one.one.one");
    QString resolverAddress = QStringLiteral("1.1.1.1");
    int resolverPort = 53;
    QString fallbackUrl = QStringLiteral("https://one.one.one.one");
    // Each TCP connection attempt (one address of the server, or the resolver).
    std::chrono::milliseconds connectTimeout{5000};
    // Each look at a file (a drive or network folder that stopped answering ends it).
    std::chrono::milliseconds fileTimeout{10000};

    // The preferences' values over the defaults (null: the defaults).
    static DiagnosisSettings load(const PreferencesStore *preferences);
};

// What a connection diagnosis checks: a provider account (server, user name, password) or a
// playlist (its URL as the server), and the provider code used for it, if any.
struct ConnectionTarget {
    QString serverUrl;
    std::optional<QString> username;
    std::optional<QString> password;
    bool isXtream = true;
    std::optional<QString> providerCode;
    // False for a playlist read from a file on this device: only internet access is checked,
    // and the last step says that there is no server to check.
    bool hasServer = true;
};

// Where a stream address comes from: a provider (its stream is reached through the internet,
// checked first) or a saved network location (a server of its own, often on the home network:
// the internet is not checked).
enum class StreamOrigin { Provider, Share };

// One running diagnosis: it publishes its whole step list after every change (stepsChanged)
// and ends with finished(); it never fails. cancel() stops it before its next report and
// drops the probe in flight (an open request or connection is aborted). Owned by its caller;
// destroying it cancels it.
class DiagnosisRun : public QObject {
    Q_OBJECT
public:
    ~DiagnosisRun() override;

    const DiagnosisSteps &steps() const { return m_steps; }
    bool isFinished() const { return m_finished; }
    bool isCancelled() const { return m_cancelled; }
    void cancel();

    // The diagnosis's side: a new list (dropped once cancelled), and the end.
    void publish(DiagnosisSteps steps);
    void finish();

signals:
    void stepsChanged();
    void finished();
    // Internal: the probe in flight ends early (a cancel).
    void aborted();

private:
    friend class DiagnosisService;
    explicit DiagnosisRun(DiagnosisSteps steps, QObject *parent);

    DiagnosisSteps m_steps;
    bool m_finished = false;
    bool m_cancelled = false;
};

// The connection and stream diagnosis: internet access, the server's name, its port, the kind
// of answer, then the Xtream Codes sign-in and the account's health, or the playlist's
// header; for a stream, its HTTP status. A file (a local path or the app-private address of a
// file on a saved location) is checked as a file instead: that it is there, that it can be
// read, and that the player can make sense of it. A failing step ends a run; a warning does not. Every
// message and detail is redacted (URLs carry user names and passwords), and the password of
// the account being checked is masked for the run.
//
// One process-wide service with one HTTP client of its own (10 s to connect, 10 s of silence
// while receiving; every status is a reply). Runs live on the UI thread; several may run at
// once.
class DiagnosisService {
public:
    static constexpr qint64 kProtocolBodyBytes = 1024 * 1024;
    static constexpr qint64 kPlaylistHeadBytes = 1025;
    // The last step of an account without a server.
    static inline const QString kNoServerMessage =
        QStringLiteral("No server to check: this account's playlist is a file on this device.");

    static DiagnosisService &instance();

    DiagnosisService();
    ~DiagnosisService();
    DiagnosisService(const DiagnosisService &) = delete;
    DiagnosisService &operator=(const DiagnosisService &) = delete;

    HttpClient &client() const { return *m_client; }

    // The steps of each diagnosis, all pending.
    static DiagnosisSteps connectionSteps(bool isXtream);
    static DiagnosisSteps noServerSteps();
    static DiagnosisSteps streamSteps();
    // A file on a saved location served over a network protocol: the stream steps without
    // the internet (and, for a protocol other than HTTP, without the HTTP status).
    static DiagnosisSteps shareStreamSteps(bool http);
    static DiagnosisSteps fileSteps(bool onShare);
    // The address is checked as a file: a local path, a file: URL, or an address a registered
    // byte source opens (a file on a saved location).
    static bool isFileAddress(const QString &address);

    // Starts a run; the caller owns it (parented to `parent`).
    DiagnosisRun *diagnoseConnection(ConnectionTarget target, DiagnosisSettings settings, QObject *parent = nullptr);
    DiagnosisRun *diagnoseStream(QString streamUrl, DiagnosisSettings settings, QObject *parent = nullptr,
                                 StreamOrigin origin = StreamOrigin::Provider);

private:
    std::unique_ptr<HttpClient> m_client;
};
