#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

// The kinds of failure of an HTTP request; callers map them to their own texts.
enum class HttpErrorKind {
    ConnectionTimeout,
    SendTimeout,
    ReceiveTimeout,
    BadCertificate,
    BadResponse,
    Cancelled,
    ConnectionError,
    Unknown,
};

// A failed request. Message and URL are redacted; the body is the reply's body for a bad
// response (bounded for downloads) and empty otherwise.
class HttpError : public std::exception {
public:
    HttpError(HttpErrorKind kind, QString message, QString redactedUrl = {}, int statusCode = 0,
              QByteArray body = {});

    HttpErrorKind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    const QString &url() const { return m_url; }
    // The reply's HTTP status for a bad response; 0 otherwise.
    int statusCode() const { return m_statusCode; }
    const QByteArray &body() const { return m_body; }
    // "HttpError [bad response]: <message>".
    QString toString() const;
    const char *what() const noexcept override;

    // "connection time-out", "send time-out", "receive time-out", "bad certificate",
    // "bad response", "cancelled", "connection error", "unclassified".
    static QString kindName(HttpErrorKind kind);

private:
    HttpErrorKind m_kind;
    QString m_message;
    QString m_url;
    int m_statusCode;
    QByteArray m_body;
    QByteArray m_what;
};

// Copyable handle that cancels the requests it was given to. Use from the client's thread or
// any other; the abort itself runs on the client's thread.
class HttpCancelToken {
public:
    HttpCancelToken();

    void cancel() const;
    bool isCancelled() const;

    // Registers a callback run once on cancel (at once when already cancelled), in the thread
    // of `context`; returns an id for unsubscribe().
    quint64 subscribe(QObject *context, std::function<void()> callback) const;
    void unsubscribe(quint64 id) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

struct HttpTimeouts {
    std::chrono::milliseconds connect{30000};
    std::chrono::milliseconds send{30000};
    std::chrono::milliseconds receive{300000};
};

// A user name and password answered once when a server asks (Basic or Digest); never sent
// unasked, and a second challenge for the same request is not answered (it fails with 401).
struct HttpCredentials {
    QString user;
    QString password;
};

struct HttpRequestOptions {
    // Extra headers, each replacing one of the same name.
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<HttpCredentials> credentials;
    // Per-request time-outs; the client's apply where unset.
    std::optional<std::chrono::milliseconds> connectTimeout;
    std::optional<std::chrono::milliseconds> sendTimeout;
    std::optional<std::chrono::milliseconds> receiveTimeout;
    std::optional<HttpCancelToken> cancelToken;
    // Called on the client's thread as bytes arrive (total is -1 when unknown).
    std::function<void(qint64 received, qint64 total)> onReceiveProgress;
    // download(): the file is flushed to disk before it replaces the target. A temporary file
    // can do without: off, it is written in place (no fsync, which stalls the thread for
    // hundreds of milliseconds on a large file) and removed again on any failure.
    bool syncToDisk = true;
    // The most bytes a reply may bring, after any content decoding (gzip); 0 for no limit. A
    // larger reply fails at once with "Reply too large" (HttpErrorKind::Unknown).
    qint64 replyLimit = 0;
    // Every HTTP status is a reply (no BadResponse); the caller reads the status itself.
    bool acceptAnyStatus = false;
    // At most this many bytes of body are read; the rest is never read, the connection is dropped
    // and the transfer counts as complete (a server that ignores a Range header sends no more than
    // asked for). get()/head(): 0 ends the reply as soon as the status and headers are in.
    // download(): it caps what is written of a 2xx body.
    std::optional<qint64> maxBytes;
};

struct HttpResponse {
    int statusCode = 0;
    // The status line's text ("Not Found"); empty when the server sent none.
    QString reasonPhrase;
    QByteArray body;
    // The body was cut at HttpRequestOptions::maxBytes.
    bool truncated = false;
    // The final URL, after redirects.
    QUrl url;
    QList<QNetworkReply::RawHeaderPair> headers;

    QByteArray header(QByteArrayView name) const;
};

// The outcome of a download: the bytes written and the reply's (2xx) status.
struct HttpDownload {
    qint64 bytes = 0;
    int statusCode = 0;
};

// Query parameters, sent in the order given.
using HttpQuery = QList<QPair<QString, QString>>;

// The application's HTTP client over one QNetworkAccessManager.
//
// Time-outs are kept by own timers: the connection time-out runs from the start of a request
// until the connection is up (name resolution and TLS handshake included); the send time-out
// caps the silence while the request goes out; the receive time-out caps the silence between
// two pieces of the reply, not the whole transfer. A status of 200 to 299 passes; any other
// raises HttpErrorKind::BadResponse carrying status and body (unless the request accepts any
// status). A request may cap the body it reads (maxBytes). A request with credentials (its
// options', or an Authorization or Cookie header of its own) follows redirects only within its
// origin; others follow them as Qt does. Certificate checks are always on;
// extra CAs can be trusted with addCaCertificates(). A request without a User-Agent header of
// its own goes out with Qt's default one ("Mozilla/5.0").
//
// Use on one thread with an event loop (the thread that created the client).
class HttpClient : public QObject {
    Q_OBJECT

public:
    // The time-outs of the application's shared client.
    static HttpTimeouts sharedTimeouts() { return {}; }

    explicit HttpClient(QObject *parent = nullptr);
    explicit HttpClient(HttpTimeouts timeouts, QObject *parent = nullptr);
    // Every request not yet returned to its caller fails with "cancelled".
    ~HttpClient() override;

    HttpTimeouts timeouts() const { return m_timeouts; }
    void setTimeouts(HttpTimeouts timeouts) { m_timeouts = timeouts; }

    // Trusted in addition to the system's CAs.
    void addCaCertificates(const QList<QSslCertificate> &certificates);

    // `base` with the parameters appended to its query in order, keys and values
    // percent-encoded ("+" as %2B, space as %20).
    static QUrl buildUrl(const QUrl &base, const HttpQuery &query);

    // Throws HttpError.
    QCoro::Task<HttpResponse> get(QUrl url, HttpQuery query = {}, HttpRequestOptions options = {});
    QCoro::Task<HttpResponse> head(QUrl url, HttpRequestOptions options = {});
    QCoro::Task<HttpResponse> post(QUrl url, QByteArray body, QByteArray contentType,
                                   HttpRequestOptions options = {});
    // A request with any method ("PROPFIND") and an optional body.
    QCoro::Task<HttpResponse> send(QByteArray method, QUrl url, QByteArray body = {}, QByteArray contentType = {},
                                   HttpRequestOptions options = {});
    // Streams the body of a 2xx reply into `filePath` (written atomically: on failure the
    // file is left as it was). Returns the number of bytes written. Throws HttpError; a file
    // that cannot be written is HttpErrorKind::Unknown.
    QCoro::Task<qint64> download(QUrl url, QString filePath, HttpRequestOptions options = {});
    // The same, also giving the reply's status (callers that accept only some 2xx statuses).
    QCoro::Task<HttpDownload> downloadWithStatus(QUrl url, QString filePath, HttpRequestOptions options = {});

    // Cancels every request in flight ("cancelled").
    void cancelAll();
    int activeRequestCount() const;

    QNetworkAccessManager *networkAccessManager() const { return m_manager; }

private:
    friend class HttpTransfer;
    QCoro::Task<HttpDownload> downloadUnsynced(QUrl url, QString filePath, HttpRequestOptions options);
    QNetworkRequest makeRequest(const QUrl &url, const HttpRequestOptions &options) const;
    void answerAuthentication(QNetworkReply *reply, const HttpRequestOptions &options);
    HttpTimeouts effectiveTimeouts(const HttpRequestOptions &options) const;

    QNetworkAccessManager *m_manager;
    HttpTimeouts m_timeouts;
    QList<QSslCertificate> m_extraCas;
    QList<class HttpTransfer *> m_active;
};
