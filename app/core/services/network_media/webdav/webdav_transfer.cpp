/*
 * Runs one HTTP request through libcurl on a thread pool of its own and gives the result to a
 * coroutine. run moves the request into a pool task; there perform sets up a fresh curl handle,
 * blocks until the transfer ends and turns curl's code and the status into a Result or an
 * HttpError. Meanwhile curl calls onHeader, onData and onProgress, which share a Sink on perform's
 * stack to collect the body, hold the size cap and measure silence. The atomic abandoned flag
 * links the two threads: it is set when run's frame ends and polled by onProgress.
 */
#include "core/services/network_media/webdav/webdav_transfer.h"

#include "core/logging/redaction.h"
#include "core/services/network_media/ftp/curl_api.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cerrno>
#include <memory>

namespace {

// Transfers block their thread, so they get four of their own instead of using up Qt's global
// pool. A fifth request queues, and its time limits start only once perform runs.
QThreadPool &transferPool()
{
    // Never deleted: a QThreadPool's destructor waits for its running tasks, which could hold up
    // the program's exit.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return *pool;
}

// Belongs to one transfer and is touched only by the thread inside perform, since curl calls the
// callbacks from there; it needs no lock.
struct Sink {
    QByteArray body;
    // Zero means no cap.
    qint64 maxBytes = 0;
    bool truncated = false;
    const std::atomic<bool> *abandoned = nullptr;
    // Receive time-out: from the connection on, the longest time without a byte either way.
    CurlEasy *curl = nullptr;
    QElapsedTimer clock;
    qint64 receiveTimeoutMs = 0;
    qint64 lastActivityMs = -1; // -1: not connected yet
    // The counters of the previous tick; a difference in either means that bytes have moved.
    curl_off_t seenDown = 0;
    curl_off_t seenUp = 0;
    bool stalled = false;
};

// Only notes the activity. Curl takes a return value other than the full byte count as an error
// and stops.
size_t onHeader(char *, size_t size, size_t count, void *user)
{
    static_cast<Sink *>(user)->lastActivityMs = static_cast<Sink *>(user)->clock.elapsed();
    return size * count;
}

size_t onData(char *data, size_t size, size_t count, void *user)
{
    auto *sink = static_cast<Sink *>(user);
    sink->lastActivityMs = sink->clock.elapsed();
    const qint64 n = qint64(size * count);
    // With a cap of 100 and 90 bytes stored, a chunk of 30 adds 10 and ends the transfer. A body
    // of exactly 100 is not marked as truncated.
    if (sink->maxBytes > 0 && sink->body.size() + n > sink->maxBytes) {
        sink->body.append(data, qsizetype(sink->maxBytes - sink->body.size()));
        sink->truncated = true;
        return 0; // ends the transfer
    }
    sink->body.append(data, qsizetype(n));
    return size_t(n);
}

// Curl calls this regularly even when no data flows, which makes it the place to notice silence
// and abandoned requests. A nonzero return ends the transfer with CURLE_ABORTED_BY_CALLBACK; the
// stalled flag tells perform which of the two causes it was.
int onProgress(void *user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto *sink = static_cast<Sink *>(user);
    if (sink->abandoned->load())
        return 1;
    const qint64 now = sink->clock.elapsed();
    if (sink->lastActivityMs < 0) {
        curl_off_t connected = 0;
        sink->curl->info(CURLINFO_CONNECT_TIME_T, &connected);
        if (connected <= 0)
            return 0; // the connect time-out governs until then
        sink->lastActivityMs = now;
    }
    // Upload counts too, so a slow but moving request body is not taken for silence.
    if (downloaded != sink->seenDown || uploaded != sink->seenUp) {
        sink->seenDown = downloaded;
        sink->seenUp = uploaded;
        sink->lastActivityMs = now;
    }
    if (sink->receiveTimeoutMs > 0 && now - sink->lastActivityMs >= sink->receiveTimeoutMs) {
        sink->stalled = true;
        return 1;
    }
    return 0;
}

// The system's CAs have to be included because the bundle replaces curl's default CA file; with
// the extra ones alone, ordinary servers would fail verification.
QByteArray pemBundle(const QList<QSslCertificate> &extra)
{
    QByteArray pem;
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    for (const QSslCertificate &c : system)
        pem += c.toPem();
    for (const QSslCertificate &c : extra)
        pem += c.toPem();
    return pem;
}

// Curl does not copy a header list, so this object must outlive the transfer; it frees the list at
// the end of its scope.
struct Slist {
    const CurlApi *api;
    curl_slist *list = nullptr;
    ~Slist()
    {
        if (list)
            api->curl_slist_free_all(list);
    }
    void add(const QByteArray &line) { list = api->curl_slist_append(list, line.constData()); }
};

HttpErrorKind kindOf(CURLcode code)
{
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        return HttpErrorKind::BadCertificate;
    // Stalls are handled before this function is called, so an abort that arrives here comes from
    // the abandoned flag.
    case CURLE_ABORTED_BY_CALLBACK:
        return HttpErrorKind::Cancelled;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
        return HttpErrorKind::ConnectionError;
    default:
        return HttpErrorKind::Unknown;
    }
}

// Carries the error as a value out of the pool thread, so that run can throw it as the HttpError
// it is.
struct Outcome {
    WebDavTransfer::Result result;
    std::optional<HttpError> error;
};

// Blocks until the transfer ends. The request must stay alive throughout, since curl reads the
// body straight from it.
Outcome perform(const WebDavTransfer::Request &request, const std::atomic<bool> &abandoned)
{
    Outcome outcome;
    // The form of the address for messages: user information removed and the rest passed through
    // the redaction.
    const QString shownUrl = Redaction::redact(request.url.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded));
    const auto fail = [&](HttpErrorKind kind, const QString &message, int status = 0) {
        outcome.error = HttpError(kind, message, shownUrl, status);
        return outcome;
    };
    std::unique_ptr<CurlEasy> holder;
    try {
        holder = std::make_unique<CurlEasy>();
    } catch (const std::exception &e) {
        return fail(HttpErrorKind::Unknown, QString::fromUtf8(e.what()));
    }
    CurlEasy &curl = *holder;
    const QByteArray url = request.url.toString(QUrl::FullyEncoded).toUtf8();
    const bool secure = request.url.scheme() == u"https";
    curl.set(CURLOPT_URL, url.constData());
    curl.set(CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects never step down from https.
    curl.set(CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl.set(CURLOPT_FOLLOWLOCATION, 1L);
    // An eleventh redirect fails the transfer, and kindOf reports that as Unknown.
    curl.set(CURLOPT_MAXREDIRS, 10L);
    // Keeps curl from using signals for its time-outs, which does not work with transfers on
    // several threads.
    curl.set(CURLOPT_NOSIGNAL, 1L);
    // Bypasses proxies for every host, including those set in environment variables.
    curl.set(CURLOPT_NOPROXY, "*");
    curl.set(CURLOPT_CONNECTTIMEOUT, long(request.connectTimeout.count()));
    if (request.maxTime.count() > 0)
        curl.set(CURLOPT_TIMEOUT_MS, long(request.maxTime.count()));
    // Replies inflated by the server's compression count against the cap as inflated.
    curl.set(CURLOPT_ACCEPT_ENCODING, "");
    char errorText[CURL_ERROR_SIZE] = {};
    curl.set(CURLOPT_ERRORBUFFER, errorText);

    const QByteArray user = request.credentials ? request.credentials->user.toUtf8() : QByteArray();
    const QByteArray password = request.credentials ? request.credentials->password.toUtf8() : QByteArray();
    if (request.credentials) {
        // With two methods allowed, curl waits for the server's challenge before it picks one, and
        // prefers Digest where it is offered.
        curl.set(CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
        curl.set(CURLOPT_USERNAME, user.constData());
        curl.set(CURLOPT_PASSWORD, password.constData());
    }

    QByteArray bundle;
    curl_blob blob{};
    if (secure && !request.extraCas.isEmpty()) {
        bundle = pemBundle(request.extraCas);
        blob.data = bundle.data();
        blob.len = size_t(bundle.size());
        // Curl reads the bundle in place, so it is declared outside this block and must not change
        // until the transfer is over.
        blob.flags = CURL_BLOB_NOCOPY;
        curl.set(CURLOPT_CAINFO_BLOB, &blob);
    }

    Slist headers{Curl::api()};
    for (const auto &[name, value] : request.headers)
        headers.add(name + ": " + value);
    // A name without a value removes the header curl would add itself; "Expect: 100-continue" can
    // delay a request with a body while curl waits for an interim reply.
    headers.add("Expect:");
    // Replaces only the verb; the options below supply the body.
    if (request.method != "GET")
        curl.set(CURLOPT_CUSTOMREQUEST, request.method.constData());
    if (!request.body.isEmpty()) {
        // The explicit size lets the body contain zero bytes, as curl would otherwise measure it
        // as a C string.
        curl.set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl.set(CURLOPT_POSTFIELDS, request.body.constData());
    }
    curl.set(CURLOPT_HTTPHEADER, headers.list);

    Sink sink;
    sink.maxBytes = request.maxBytes;
    sink.abandoned = &abandoned;
    sink.curl = &curl;
    sink.receiveTimeoutMs = std::chrono::duration_cast<std::chrono::milliseconds>(request.receiveTimeout).count();
    sink.clock.start();
    curl.set(CURLOPT_HEADERFUNCTION, &onHeader);
    curl.set(CURLOPT_HEADERDATA, &sink);
    curl.set(CURLOPT_WRITEFUNCTION, &onData);
    curl.set(CURLOPT_WRITEDATA, &sink);
    // Progress calls are off by default; without this line neither the silence limit nor the
    // abandoned flag would have any effect.
    curl.set(CURLOPT_NOPROGRESS, 0L);
    curl.set(CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl.set(CURLOPT_XFERINFODATA, &sink);

    QElapsedTimer clock;
    clock.start();
    const CURLcode code = curl.perform();

    long status = 0;
    curl.info(CURLINFO_RESPONSE_CODE, &status);
    HttpResponse &response = outcome.result.response;
    response.statusCode = int(status);
    const char *contentType = nullptr;
    // Curl owns this string, so it is copied while the handle lives. Content-Type is the one
    // header passed on to callers.
    if (curl.info(CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        response.headers.append({QByteArray("Content-Type"), QByteArray(contentType)});
    const char *finalUrl = nullptr;
    if (curl.info(CURLINFO_EFFECTIVE_URL, &finalUrl) == CURLE_OK && finalUrl)
        response.url = QUrl(QString::fromUtf8(finalUrl));

    const QString detail = QString::fromUtf8(errorText[0] ? errorText : "").trimmed();
    const QString described = (detail.isEmpty() ? curl.errorText(code) : detail) + QStringLiteral(": ") + shownUrl;
    // A write error caused by the cap is no failure: the branch falls through to the status check
    // and the shortened body is returned.
    if (code == CURLE_WRITE_ERROR && sink.truncated) {
        response.truncated = true;
    } else if (code == CURLE_ABORTED_BY_CALLBACK && sink.stalled) {
        return fail(HttpErrorKind::ReceiveTimeout, QStringLiteral("Receiving timed out after %1 ms without data: %2")
                                                       .arg(sink.receiveTimeoutMs)
                                                       .arg(shownUrl));
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        // Curl uses one code for both time limits, so the elapsed time decides. With 30 s to
        // connect and 60 s in all, an end after 30 s is a ConnectionTimeout and one after 60 s
        // sets expired.
        if (request.maxTime.count() > 0 && clock.elapsed() >= request.maxTime.count()) {
            outcome.result.expired = true;
            return outcome;
        }
        return fail(HttpErrorKind::ConnectionTimeout, QStringLiteral("Connection timed out after %1 ms: %2")
                                                          .arg(std::chrono::duration_cast<std::chrono::milliseconds>(request.connectTimeout).count())
                                                          .arg(shownUrl));
    } else if (code == CURLE_COULDNT_CONNECT) {
        // Said as the other clients say it: a refused connection is named so.
        long osError = 0;
        curl.info(CURLINFO_OS_ERRNO, &osError);
        if (osError == ECONNREFUSED)
            return fail(HttpErrorKind::ConnectionError, QStringLiteral("Connection refused: %1").arg(shownUrl));
        return fail(HttpErrorKind::ConnectionError, described);
    } else if (code != CURLE_OK) {
        return fail(kindOf(code), described);
    }
    // The status is that of the last reply after redirects. 207 passes; 401 or 404 becomes
    // BadResponse carrying the number, which callers can read back.
    if (status < 200 || status > 299)
        return fail(HttpErrorKind::BadResponse, QStringLiteral("Bad response (status %1): %2").arg(status).arg(shownUrl),
                    int(status));
    response.body = std::move(sink.body);
    return outcome;
}

} // namespace

namespace WebDavTransfer {

QCoro::Task<Result> run(Request request)
{
    // Set when this request is dropped (its caller gone): the transfer stops at its next tick.
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    // The destructor also runs when run ends normally, but by then no transfer is left to read the
    // flag. The task holds its own reference, so the flag outlives this frame.
    struct Dropped {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Dropped() { flag->store(true); }
    } dropped{abandoned};
    QFuture<Outcome> running = QtConcurrent::run(&transferPool(), [request = std::move(request), abandoned] {
        try {
            return perform(request, *abandoned);
        } catch (const std::exception &e) {
            Outcome failed;
            failed.error = HttpError(HttpErrorKind::Unknown, QString::fromUtf8(e.what()));
            return failed;
        }
    });
    Outcome outcome = co_await running;
    // An expired request is not an error here: it returns as a Result with expired set, for the
    // caller to judge.
    if (outcome.error)
        throw *outcome.error;
    co_return std::move(outcome.result);
}

} // namespace WebDavTransfer
