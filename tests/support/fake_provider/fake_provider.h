#pragma once

#include "fake_provider/provider_data.h"
#include "fake_provider/test_certificates.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QThread;

namespace fake {

struct Response;

// One request as the server received it.
struct RecordedRequest {
    QByteArray method;
    // Path and query exactly as sent on the request line.
    QByteArray rawTarget;
    QByteArray rawPath;
    QByteArray rawQuery;
    // Percent-decoded path; query decoded as a form ("+" is a space), in order.
    QString path;
    QList<QPair<QString, QString>> query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool tls = false;

    QString queryValue(const QString &key) const;
    bool hasQuery(const QString &key) const;
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
};

// What the server does instead of (or before) its normal answer.
enum class FaultKind {
    None,          // the normal answer (use with delayMs)
    Status,        // `status` with `body` (a short text when empty)
    TruncatedBody, // the normal answer cut after `truncateAt` bytes (half when < 0), then closed
    MalformedJson, // 200, application/json, a cut-off JSON text
    HtmlPage,      // 200, text/html, an error page
    Reset,         // the connection is reset (RST) once the request is read
    Silence,       // the request is read and nothing is ever sent
    AuthFailure,   // 401 whatever the credentials
    Body,          // 200 (or `status`), `body` with `contentType`
    SlowBody,      // the normal answer in `chunks` pieces, `chunkDelayMs` apart
    ChunkedBody,   // the whole normal answer (ranges ignored), chunked, without Content-Length
    RedirectLoop,  // 302 to the address asked for, every time
};

struct Fault {
    // Matching: the decoded URL path ("/player_api.php"; empty matches every path) and the
    // "action" query value (empty matches any; "-" matches requests without an action).
    QString path;
    QString action;
    // The request method ("HEAD", "GET", ...); empty matches every method.
    QByteArray method;
    // Requests it applies to; -1 for all.
    int times = -1;

    int delayMs = 0;
    FaultKind kind = FaultKind::None;
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    // Body: the bytes of this file instead of `body` (streamed, for huge hostile replies), and
    // extra headers (e.g. Content-Encoding: gzip for a compressed file).
    QString bodyFile;
    QList<QPair<QByteArray, QByteArray>> headers;
    // TruncatedBody: bytes sent; keepLength keeps the full Content-Length (a transport error
    // for the client) instead of ending the body by closing the connection.
    qint64 truncateAt = -1;
    bool keepLength = false;
    // SlowBody.
    int chunks = 5;
    int chunkDelayMs = 50;
};

// A fake IPTV provider on loopback: the Xtream Codes player API, xmltv.php, M3U playlists
// (get.php and a plain file), stream files with Range support, static files, and the vendor
// endpoints. Data come from ProviderData. User name and password are checked on every
// credentialed request (401 otherwise); every request is recorded.
//
// The server lives in the thread that creates it (see FakeProviderThread to run it in its own
// thread); configuration and recorded requests may be used from any thread.
class FakeProvider : public QObject {
    Q_OBJECT

public:
    explicit FakeProvider(ProviderOptions options = {}, QObject *parent = nullptr);
    ~FakeProvider() override;

    // Plain HTTP on `address`:`port` (0 picks a free port).
    bool listen(quint16 port = 0, const QHostAddress &address = QHostAddress::LocalHost);
    quint16 port() const;
    // "http://127.0.0.1:<port>".
    QUrl baseUrl() const;

    // Two TLS ports: one serving `certificates`' CA-signed certificate, one a self-signed
    // certificate no client trusts.
    bool listenTls(const TestCertificates &certificates);
    QUrl tlsBaseUrl() const;
    QUrl untrustedTlsBaseUrl() const;

    // A loopback address whose listener never accepts and whose backlog is full: connecting
    // to it never completes (connection time-out).
    QUrl unreachableUrl();
    // A listener that accepts connections and never reads from them nor answers: a large
    // upload stalls (send time-out), a request waits forever (receive time-out).
    QUrl nonReadingUrl();

    // Credentials checked on every request.
    void setCredentials(const QString &username, const QString &password);
    QString username() const;
    QString password() const;

    ProviderData &data() { return *m_data; }
    const ProviderOptions &options() const { return m_data->options(); }

    // Faults are tried in the order added; the first match applies.
    void addFault(const Fault &fault);
    void clearFaults();

    // Serves a file at `urlPath` (Range supported); files are read at request time.
    void addFile(const QString &urlPath, const QString &filePath);
    // Serves every file under `folder` at `urlPrefix` + its relative path.
    void addStaticFolder(const QString &urlPrefix, const QString &folder);
    // The content of every stream URL (live, movie, series). Without one, a generated
    // deterministic body of ProviderOptions::streamBytes bytes is served.
    void setStreamFile(const QString &filePath);
    // Every download of the playlist gives its stream URLs a new path segment "tN/" before the
    // file name, as providers whose links expire do: each re-read changes every entry's address.
    void setRotatingStreamTokens(bool rotating);

    // Replaces the reply of player_api.php without action.
    void setAuthReply(const QByteArray &json);
    // Vendor service: a provider code and the reply object for it. Unknown codes get
    // {"VANTREL_APP":[]}.
    void setActivationReply(const QString &code, const QByteArray &json);
    // Vendor service: the reply to feedback reports ("helper_name" "post_report"); by default
    // {"VANTREL_APP":[{"success":1}]}.
    void setFeedbackReply(const QByteArray &json);

    QList<RecordedRequest> requests() const;
    // Requests whose decoded path equals `path`.
    QList<RecordedRequest> requests(const QString &path) const;
    std::optional<RecordedRequest> lastRequest() const;
    void clearRequests();

private:
    friend class FakeConnection;
    Response route(const RecordedRequest &request);
    void onNewConnection(QTcpServer *server, bool tls);
    std::optional<Fault> takeFault(const RecordedRequest &request);
    void record(const RecordedRequest &request);

    std::unique_ptr<ProviderData> m_data;
    QTcpServer *m_server = nullptr;
    QTcpServer *m_tlsServer = nullptr;
    QTcpServer *m_untrustedServer = nullptr;
    std::optional<TestCertificates> m_certificates;
    int m_unreachableFd = -1;
    QList<int> m_fillerFds;
    quint16 m_unreachablePort = 0;
    QTcpServer *m_nonReadingServer = nullptr;
    QList<QTcpSocket *> m_heldSockets;

    mutable QMutex m_mutex;
    QString m_username;
    QString m_password;
    QList<Fault> m_faults;
    QHash<QString, QString> m_files;
    QList<QPair<QString, QString>> m_folders;
    QString m_streamFile;
    bool m_rotatingTokens = false;
    int m_playlistDownloads = 0;
    QByteArray m_authReply;
    QHash<QString, QByteArray> m_activationReplies;
    QByteArray m_feedbackReply = "{\"VANTREL_APP\":[{\"success\":1}]}";
    QList<RecordedRequest> m_requests;
};

// Runs a FakeProvider in its own thread (for code that blocks the test's thread, and for
// benchmarks that measure the caller's event loop). The provider is listening when start()
// returns.
class FakeProviderThread {
public:
    explicit FakeProviderThread(ProviderOptions options = {});
    ~FakeProviderThread();

    bool start(quint16 port = 0);
    FakeProvider *provider() const { return m_provider; }

private:
    ProviderOptions m_options;
    QThread *m_thread = nullptr;
    FakeProvider *m_provider = nullptr;
};

} // namespace fake
