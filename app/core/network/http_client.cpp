#include "core/network/http_client.h"

#include "core/logging/app_logger.h"
#include "core/logging/redaction.h"

#include <QAuthenticator>
#include <QCoroSignal>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QFile>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QSslError>
#include <QThreadPool>
#include <QTimer>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr qint64 kDownloadReadBuffer = 256 * 1024;
constexpr qsizetype kMaxErrorBody = 64 * 1024;
constexpr qsizetype kBodySlack = 64;
constexpr qint64 kDrainBudget = 256 * 1024;
constexpr qint64 kPrefaultThreshold = 4 * 1024 * 1024;
// At most this much of a download waits for its file writer; the reply keeps the rest.
constexpr qint64 kMaxQueuedWrite = 2 * 1024 * 1024;

QString redactedUrl(const QUrl &url)
{
    return Redaction::redact(url.toString(QUrl::FullyEncoded));
}

bool isStatusError(QNetworkReply::NetworkError error)
{
    // Errors Qt derives from the HTTP status itself; the status decides instead.
    const int code = int(error);
    return (code >= 201 && code <= 299) || (code >= 301 && code <= 302) || (code >= 401 && code <= 499);
}

// Faults the pages of a large, freshly reserved body in from a pool thread, so that copying
// the reply into it does not pay for first-touch page faults on the client's (UI) thread.
// MADV_POPULATE_WRITE never changes the contents, so it may overlap the copying safely; where
// the kernel lacks it, nothing happens.
void prefault(char *data, qsizetype size)
{
#ifdef MADV_POPULATE_WRITE
    const auto page = quintptr(sysconf(_SC_PAGESIZE));
    const quintptr begin = (quintptr(data) + page - 1) & ~(page - 1);
    const quintptr end = (quintptr(data) + quintptr(size)) & ~(page - 1);
    if (end <= begin)
        return;
    QThreadPool::globalInstance()->start([begin, end] {
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
    });
#else
    Q_UNUSED(data)
    Q_UNUSED(size)
#endif
}

} // namespace

// ---------------------------------------------------------------------------------------------
// HttpError

HttpError::HttpError(HttpErrorKind kind, QString message, QString redactedUrl, int statusCode,
                     QByteArray body)
    : m_kind(kind),
      m_message(Redaction::redact(message)),
      m_url(std::move(redactedUrl)),
      m_statusCode(statusCode),
      m_body(std::move(body))
{
    m_what = toString().toUtf8();
}

QString HttpError::toString() const
{
    return QStringLiteral("HttpError [%1]: %2").arg(kindName(m_kind), m_message);
}

const char *HttpError::what() const noexcept
{
    return m_what.constData();
}

QString HttpError::kindName(HttpErrorKind kind)
{
    switch (kind) {
    case HttpErrorKind::ConnectionTimeout:
        return QStringLiteral("connection time-out");
    case HttpErrorKind::SendTimeout:
        return QStringLiteral("send time-out");
    case HttpErrorKind::ReceiveTimeout:
        return QStringLiteral("receive time-out");
    case HttpErrorKind::BadCertificate:
        return QStringLiteral("bad certificate");
    case HttpErrorKind::BadResponse:
        return QStringLiteral("bad response");
    case HttpErrorKind::Cancelled:
        return QStringLiteral("cancelled");
    case HttpErrorKind::ConnectionError:
        return QStringLiteral("connection error");
    case HttpErrorKind::Unknown:
        break;
    }
    return QStringLiteral("unclassified");
}

// ---------------------------------------------------------------------------------------------
// HttpCancelToken

struct HttpCancelToken::State {
    QMutex mutex;
    bool cancelled = false;
    quint64 nextId = 1;
    std::map<quint64, std::pair<QPointer<QObject>, std::function<void()>>> callbacks;
};

HttpCancelToken::HttpCancelToken() : m_state(std::make_shared<State>()) {}

void HttpCancelToken::cancel() const
{
    decltype(State::callbacks) callbacks;
    {
        QMutexLocker lock(&m_state->mutex);
        if (m_state->cancelled)
            return;
        m_state->cancelled = true;
        callbacks.swap(m_state->callbacks);
    }
    for (auto &[id, entry] : callbacks) {
        if (entry.first)
            QMetaObject::invokeMethod(entry.first.data(), entry.second);
    }
}

bool HttpCancelToken::isCancelled() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->cancelled;
}

quint64 HttpCancelToken::subscribe(QObject *context, std::function<void()> callback) const
{
    {
        QMutexLocker lock(&m_state->mutex);
        if (!m_state->cancelled) {
            const quint64 id = m_state->nextId++;
            m_state->callbacks.emplace(id, std::make_pair(QPointer<QObject>(context), std::move(callback)));
            return id;
        }
    }
    QMetaObject::invokeMethod(context, callback);
    return 0;
}

void HttpCancelToken::unsubscribe(quint64 id) const
{
    QMutexLocker lock(&m_state->mutex);
    m_state->callbacks.erase(id);
}

// ---------------------------------------------------------------------------------------------
// HttpResponse

QByteArray HttpResponse::header(QByteArrayView name) const
{
    for (const auto &pair : headers) {
        if (name.compare(pair.first, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// SinkWriter: writes a download into its file on a thread of its own. Writing into the page
// cache pays first-touch page faults that cost tens of milliseconds per few megabytes; the
// client's (UI) thread only hands the reply's chunks over.

class SinkWriter {
public:
    // `wake` runs on the writer thread after a chunk has been written while the owner waits
    // for room, and once everything has been written after finish().
    // With `closeWhenDone` the writer also closes the file: on ext4, closing a file that was
    // truncated and rewritten starts its writeback, tens of milliseconds for a large guide.
    SinkWriter(QFileDevice *file, bool closeWhenDone, std::function<void()> wake)
        : m_file(file), m_wake(std::move(wake)), m_closeWhenDone(closeWhenDone)
    {
        m_thread = std::thread([this] { run(); });
    }

    ~SinkWriter() { stop(); }

    // Stops the thread; what has not been written yet is dropped.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_queue.clear();
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // False when the writer has no room now; it wakes the owner once it has.
    bool hasRoom()
    {
        std::lock_guard lock(m_mutex);
        if (m_queued < kMaxQueuedWrite)
            return true;
        m_wakeWanted = true;
        return false;
    }

    // An empty buffer for the next chunk, reused where possible: fresh memory would pay its
    // first-touch page faults on the caller's thread.
    QByteArray takeBuffer()
    {
        std::lock_guard lock(m_mutex);
        if (m_spare.empty())
            return {};
        QByteArray buffer = std::move(m_spare.back());
        m_spare.pop_back();
        return buffer;
    }

    void push(QByteArray chunk)
    {
        if (chunk.isEmpty())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_queued += chunk.size();
            m_queue.push_back(std::move(chunk));
        }
        m_changed.notify_all();
    }

    // No more chunks: the writer flushes the file and wakes the owner.
    void finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finishing = true;
        }
        m_changed.notify_all();
    }

    // True once everything pushed before finish() is in the file (or writing failed).
    bool isFinished()
    {
        std::lock_guard lock(m_mutex);
        return m_finished;
    }

    std::optional<QString> error()
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty() || (m_finishing && !m_finished); });
            if (m_stopping)
                return;
            if (m_queue.empty()) {
                lock.unlock();
                const bool flushed = m_error || m_file->flush();
                if (flushed && !m_error && m_closeWhenDone)
                    m_file->close();
                lock.lock();
                if (!flushed && !m_error)
                    m_error = m_file->errorString();
                m_finished = true;
                lock.unlock();
                wake();
                lock.lock();
                continue;
            }
            QByteArray chunk = std::move(m_queue.front());
            m_queue.pop_front();
            const bool failed = m_error.has_value();
            lock.unlock();
            bool ok = true;
            if (!failed)
                ok = m_file->write(chunk) == chunk.size();
            const QString error = ok ? QString() : m_file->errorString();
            const qsizetype size = chunk.size();
            chunk.resize(0); // keeps its memory for the next chunk
            lock.lock();
            m_queued -= size;
            if (m_spare.size() < kSpareBuffers)
                m_spare.push_back(std::move(chunk));
            if (!ok && !m_error)
                m_error = error;
            const bool wakeNow = (m_wakeWanted && m_queued < kMaxQueuedWrite) || !ok;
            if (wakeNow)
                m_wakeWanted = false;
            if (wakeNow) {
                lock.unlock();
                wake();
                lock.lock();
            }
        }
    }

    void wake()
    {
        try {
            m_wake();
        } catch (...) {
        }
    }

    QFileDevice *m_file;
    std::function<void()> m_wake;
    bool m_closeWhenDone = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    static constexpr size_t kSpareBuffers = 16;
    std::deque<QByteArray> m_queue;
    std::vector<QByteArray> m_spare;
    qint64 m_queued = 0;
    std::optional<QString> m_error;
    bool m_wakeWanted = false;
    bool m_finishing = false;
    bool m_finished = false;
    bool m_stopping = false;
    std::thread m_thread;
};

// ---------------------------------------------------------------------------------------------
// HttpTransfer: one request in flight, its timers and its outcome.

class HttpTransfer : public QObject {
    Q_OBJECT

public:
    enum class Phase { Connecting, Sending, Receiving };

    HttpTransfer(HttpClient *client, QNetworkReply *reply, HttpTimeouts timeouts,
                 const HttpRequestOptions &options, QFileDevice *sink, bool hasBody = false)
        : m_client(client), m_reply(reply), m_timeouts(timeouts), m_sink(sink),
          m_progress(options.onReceiveProgress), m_url(redactedUrl(reply->url())), m_hasBody(hasBody),
          m_acceptAnyStatus(options.acceptAnyStatus), m_maxBytes(options.maxBytes),
          m_replyLimit(options.replyLimit)
    {
        m_client->m_active.append(this);
        if (m_sink) {
            // A save file is committed by its owner once the reply has been checked.
            const bool closeWhenDone = qobject_cast<QSaveFile *>(m_sink) == nullptr;
            m_writer = std::make_unique<SinkWriter>(m_sink, closeWhenDone, [this] {
                QMetaObject::invokeMethod(
                    this, [this] { guarded([this] { onWriterWake(); }); }, Qt::QueuedConnection);
            });
        }
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &HttpTransfer::onTimeout);
        connect(reply, &QNetworkReply::encrypted, this, [this] { enterPhase(Phase::Sending); });
        // Qt signals "request sent" once the headers are out; a body is followed by its upload
        // progress instead.
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
            if (sent <= 0)
                return;
            if (total > 0 && sent >= total)
                enterPhase(Phase::Receiving);
            else
                enterPhase(Phase::Sending, true);
        });
        connect(reply, &QNetworkReply::requestSent, this, [this] {
            enterPhase(m_hasBody ? Phase::Sending : Phase::Receiving);
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            enterPhase(Phase::Receiving, true);
            // A reply wanted for its status alone ends with its headers.
            if (!m_sink && m_maxBytes && *m_maxBytes <= 0 && currentStatus() > 0)
                guarded([this] { endEarly(); });
        });
        connect(reply, &QNetworkReply::readyRead, this, [this] { guarded([this] { onReadyRead(); }); });
        connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
            if (received <= 0)
                return;
            enterPhase(Phase::Receiving, true);
            if (m_progress) {
                try {
                    m_progress(received, total);
                } catch (...) {
                    QM_LOG(Warning, Network, "HttpClient", QStringLiteral("progress callback threw"));
                }
            }
        });
        connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
            for (const QSslError &e : errors)
                m_sslErrors.append(e.errorString());
        });
        connect(reply, &QNetworkReply::finished, this, [this] { guarded([this] { onFinished(); }); });
        if (options.cancelToken) {
            m_cancelToken = options.cancelToken;
            m_cancelId = m_cancelToken->subscribe(this, [this] { cancel(); });
        }
        if (!m_done)
            startTimer(m_timeouts.connect);
    }

    ~HttpTransfer() override
    {
        if (m_writer)
            m_writer->stop();
        if (m_client)
            m_client->m_active.removeOne(this);
        if (m_cancelToken)
            m_cancelToken->unsubscribe(m_cancelId);
        if (m_reply) {
            m_reply->disconnect(this);
            if (!m_reply->isFinished())
                m_reply->abort();
            m_reply->deleteLater();
        }
    }

    bool isDone() const { return m_done; }

    void cancel()
    {
        fail(HttpErrorKind::Cancelled, QStringLiteral("The request was cancelled: %1").arg(m_url));
    }

    QNetworkReply *reply() const { return m_reply; }

    // The client is going, and its replies with it: a request not yet returned to its caller
    // fails, even one whose reply has come in and whose caller has yet to resume.
    void abandon()
    {
        cancel();
        if (!m_failure)
            m_failure = HttpError(HttpErrorKind::Cancelled, QStringLiteral("The request was cancelled: %1").arg(m_url));
        m_client = nullptr;
    }

    // Throws the failure, if any; otherwise checks the status and returns the response.
    HttpResponse takeResponse()
    {
        throwIfFailed();
        HttpResponse response;
        response.statusCode = m_status;
        response.reasonPhrase = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        response.url = m_reply->url();
        response.headers = m_reply->rawHeaderPairs();
        response.truncated = m_truncated;
        if (!m_sink) {
            // Room for the zeroed slack SIMD JSON readers read past the end.
            if (m_body.capacity() - m_body.size() < kBodySlack)
                m_body.reserve(m_body.size() + kBodySlack);
            response.body = std::move(m_body);
        }
        return response;
    }

    qint64 bytesWritten() const { return m_written; }
    int statusCode() const { return m_status; }

    void throwIfFailed()
    {
        if (m_failure)
            throw *m_failure;
        if (!m_acceptAnyStatus && (m_status < 200 || m_status > 299)) {
            QByteArray body = m_sink ? m_errorBody : m_body;
            throw HttpError(HttpErrorKind::BadResponse,
                            QStringLiteral("Bad response (status %1): %2").arg(m_status).arg(m_url),
                            m_url, m_status, std::move(body));
        }
    }

Q_SIGNALS:
    void done();

private:
    void startTimer(std::chrono::milliseconds timeout)
    {
        if (timeout.count() > 0)
            m_timer.start(timeout);
        else
            m_timer.stop();
    }

    void enterPhase(Phase phase, bool restart = false)
    {
        if (m_done)
            return;
        if (phase == m_phase) {
            if (restart)
                startTimer(phase == Phase::Sending ? m_timeouts.send : m_timeouts.receive);
            return;
        }
        if (phase < m_phase)
            return;
        m_phase = phase;
        startTimer(phase == Phase::Sending ? m_timeouts.send : m_timeouts.receive);
    }

    // Runs a handler of a Qt signal; nothing it throws (an allocation failure for a huge body)
    // may reach the event loop: it fails the request instead.
    template <typename Handler>
    void guarded(Handler handler)
    {
        try {
            handler();
        } catch (const std::exception &e) {
            failAfterThrow(QString::fromUtf8(e.what()));
        } catch (...) {
            failAfterThrow(QStringLiteral("unknown error"));
        }
    }

    void failAfterThrow(const QString &what)
    {
        m_body = QByteArray();
        const QString message = QStringLiteral("Reading the reply failed (%1): %2").arg(what, m_url);
        if (m_finishing && !m_done) {
            m_failure = HttpError(HttpErrorKind::Unknown, message, m_url);
            finish();
            return;
        }
        fail(HttpErrorKind::Unknown, message);
    }

    void onTimeout()
    {
        switch (m_phase) {
        case Phase::Connecting:
            fail(HttpErrorKind::ConnectionTimeout,
                 QStringLiteral("Connection timed out after %1 ms: %2").arg(m_timeouts.connect.count()).arg(m_url));
            break;
        case Phase::Sending:
            fail(HttpErrorKind::SendTimeout,
                 QStringLiteral("Sending timed out after %1 ms: %2").arg(m_timeouts.send.count()).arg(m_url));
            break;
        case Phase::Receiving:
            fail(HttpErrorKind::ReceiveTimeout,
                 QStringLiteral("Receiving timed out after %1 ms without data: %2")
                     .arg(m_timeouts.receive.count())
                     .arg(m_url));
            break;
        }
    }

    void fail(HttpErrorKind kind, const QString &message)
    {
        if (m_done || m_failure)
            return;
        m_failure = HttpError(kind, message, m_url);
        m_timer.stop();
        if (m_reply && !m_reply->isFinished())
            m_reply->abort(); // emits finished
        else
            finish();
    }

    // True (and the transfer failed) once the reply has brought more than it may.
    bool overLimit(qint64 bytes)
    {
        if (m_replyLimit <= 0 || bytes <= m_replyLimit)
            return false;
        m_body = QByteArray();
        fail(HttpErrorKind::Unknown, QStringLiteral("Reply too large: more than %1 bytes from %2").arg(m_replyLimit).arg(m_url));
        return true;
    }

    int currentStatus() const
    {
        return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    void onReadyRead()
    {
        if (m_finishing)
            return;
        enterPhase(Phase::Receiving, true);
        if (m_failure)
            return;
        if (!m_sink) {
            drain();
            return;
        }
        pumpToSink();
    }

    // Hands what has arrived to the file writer, as long as it has room; it wakes this
    // transfer once it has room again. The reply keeps the rest (and the server waits).
    void pumpToSink()
    {
        if (m_done || m_failure)
            return;
        if (const std::optional<QString> error = m_writer->error()) {
            fail(HttpErrorKind::Unknown,
                 QStringLiteral("Cannot write the download to %1: %2").arg(m_sink->fileName(), *error));
            return;
        }
        const int status = currentStatus();
        const bool success = status >= 200 && status <= 299;
        while (m_reply->bytesAvailable() > 0 && !m_capped) {
            if (!success) {
                const QByteArray chunk = m_reply->readAll();
                if (m_errorBody.size() < kMaxErrorBody)
                    m_errorBody.append(chunk.left(kMaxErrorBody - m_errorBody.size()));
                continue;
            }
            if (!m_writer->hasRoom())
                return;
            QByteArray chunk = m_writer->takeBuffer();
            qint64 n = qMin(m_reply->bytesAvailable(), kDownloadReadBuffer);
            if (m_maxBytes)
                n = qMin(n, *m_maxBytes - m_written);
            chunk.resize(qsizetype(n));
            const qint64 got = m_reply->read(chunk.data(), n);
            if (got <= 0)
                break;
            chunk.resize(qsizetype(got));
            m_written += got;
            if (overLimit(m_written))
                return;
            m_writer->push(std::move(chunk));
            if (m_maxBytes && m_written >= *m_maxBytes)
                stopAtLimit();
        }
        if (m_finishing && !m_writerFinishing && m_reply->bytesAvailable() <= 0) {
            m_writerFinishing = true;
            m_writer->finish();
        }
    }

    // The writer has room again, failed, or has written everything.
    void onWriterWake()
    {
        if (m_done)
            return;
        if (m_failure) {
            if (m_finishing)
                finish();
            return;
        }
        pumpToSink();
        if (m_failure || m_done)
            return;
        if (m_writerFinishing && m_writer->isFinished()) {
            if (const std::optional<QString> error = m_writer->error()) {
                m_failure = HttpError(HttpErrorKind::Unknown,
                                      QStringLiteral("Cannot write the download to %1: %2")
                                          .arg(m_sink->fileName(), *error),
                                      m_url);
                finish();
                return;
            }
            complete();
        }
    }

    // Moves what has arrived into the body, straight into its final place and at most
    // kDrainBudget bytes per event-loop turn, so that a large reply never stalls the thread
    // (first-touch page faults of tens of megabytes can take long). True when nothing is left.
    bool drain()
    {
        if (!m_reserved) {
            m_reserved = true;
            bool ok = false;
            const qint64 declared = m_reply->rawHeader("Content-Length").toLongLong(&ok);
            // A compressed reply's declared length is not what it inflates to.
            const bool encoded = !m_reply->rawHeader("Content-Encoding").isEmpty();
            if (ok && !encoded && overLimit(declared))
                return true;
            // Room for what will be read: no more than the cap, whatever the server declares.
            const qint64 expected = m_maxBytes ? qMin(declared, *m_maxBytes) : declared;
            if (ok && expected > 0 && expected < (qint64(1) << 31)) {
                m_body.reserve(qsizetype(expected) + kBodySlack);
                if (expected >= kPrefaultThreshold)
                    prefault(m_body.data(), qsizetype(expected));
            }
        }
        qint64 budget = kDrainBudget;
        while (budget > 0) {
            const qint64 available = m_reply->bytesAvailable();
            if (available <= 0)
                return true;
            qint64 wanted = qMin(available, budget);
            if (m_maxBytes)
                wanted = qMin(wanted, *m_maxBytes - qint64(m_body.size()));
            if (wanted <= 0) {
                endEarly();
                return false;
            }
            const qsizetype n = qsizetype(wanted);
            const qsizetype old = m_body.size();
            if (m_body.capacity() < old + n + kBodySlack)
                m_body.reserve(qMax(old + n + kBodySlack, m_body.capacity() * 2));
            m_body.resize(old + n);
            const qint64 got = m_reply->read(m_body.data() + old, n);
            m_body.resize(old + qsizetype(qMax<qint64>(got, 0)));
            if (got <= 0)
                return true;
            if (overLimit(m_body.size()))
                return true;
            budget -= got;
            if (m_maxBytes && m_body.size() >= *m_maxBytes) {
                endEarly();
                return false;
            }
        }
        if (m_reply->bytesAvailable() <= 0)
            return true;
        if (!m_drainScheduled) {
            // A zero timer, not a posted event: posted events run back to back and would
            // starve the loop's other timers.
            m_drainScheduled = true;
            QTimer::singleShot(0, this, [this] {
                m_drainScheduled = false;
                if (m_done || m_failure)
                    return;
                guarded([this] {
                    if (drain() && m_finishing)
                        complete();
                });
            });
        }
        return false;
    }

    // Enough has arrived: the rest is not read, and the connection goes.
    void stopAtLimit()
    {
        if (m_capped)
            return;
        m_capped = true;
        m_status = currentStatus();
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_reply && !m_reply->isFinished())
                    m_reply->abort(); // finishes the transfer as complete (see classify)
            },
            Qt::QueuedConnection);
    }

    void onFinished()
    {
        if (m_done || m_finishing)
            return;
        m_timer.stop();
        if (m_failure) {
            finish();
            return;
        }
        onReadyRead();
        m_finishing = true;
        m_timer.stop();
        if (m_sink) {
            // Completes once the writer has written everything (onWriterWake).
            pumpToSink();
            return;
        }
        if (drain())
            complete();
    }

    void complete()
    {
        if (!m_failure)
            classify();
        finish();
    }

    // The body wanted has arrived (maxBytes): the reply is a success with what was read, and
    // the rest of it is dropped with the connection.
    void endEarly()
    {
        if (m_done || m_failure)
            return;
        m_timer.stop();
        m_status = currentStatus();
        m_truncated = m_reply->bytesAvailable() > 0 || !m_reply->isFinished();
        m_finishing = true;
        // The reply is aborted when the transfer goes, outside the reply's own signal.
        if (m_reply)
            m_reply->disconnect(this);
        QTimer::singleShot(0, this, [this] { finish(); });
    }

    void finish()
    {
        if (m_done)
            return;
        m_done = true;
        // The file is the caller's again once the writer thread has ended.
        if (m_writer)
            m_writer->stop();
        Q_EMIT done();
    }

    void classify()
    {
        if (m_capped)
            return; // the status was taken when the limit was reached
        const auto error = m_reply->error();
        m_status = currentStatus();
        if (error == QNetworkReply::NoError || (m_status > 0 && isStatusError(error))) {
            checkLength();
            return;
        }
        const QString detail = Redaction::redact(m_reply->errorString());
        HttpErrorKind kind = HttpErrorKind::Unknown;
        if (!m_sslErrors.isEmpty()) {
            m_failure = HttpError(HttpErrorKind::BadCertificate,
                                  QStringLiteral("Certificate rejected for %1: %2")
                                      .arg(m_url, Redaction::redact(m_sslErrors.join(QStringLiteral("; ")))),
                                  m_url);
            return;
        }
        switch (error) {
        case QNetworkReply::OperationCanceledError:
            kind = HttpErrorKind::Cancelled;
            break;
        case QNetworkReply::TimeoutError:
            kind = HttpErrorKind::ConnectionTimeout;
            break;
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::SslHandshakeFailedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::BackgroundRequestNotAllowedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
        case QNetworkReply::ProxyAuthenticationRequiredError:
        case QNetworkReply::UnknownProxyError:
            kind = HttpErrorKind::ConnectionError;
            break;
        default:
            kind = HttpErrorKind::Unknown;
            break;
        }
        m_failure = HttpError(kind, QStringLiteral("%1: %2").arg(detail, m_url), m_url);
    }

    // Qt now and then reports a body cut short by a closed connection as complete; the
    // declared length decides.
    void checkLength()
    {
        // A HEAD reply declares the length of a body it does not send.
        if (m_status < 200 || m_status > 299 || m_reply->operation() == QNetworkAccessManager::HeadOperation)
            return;
        const QByteArray encoding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (!encoding.isEmpty() && encoding != "identity")
            return;
        bool ok = false;
        const qint64 declared = m_reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
        if (!ok)
            return;
        const qint64 received = m_sink ? m_written : m_body.size();
        // Only a shortfall is a cut body: after a followed redirect Qt may show the length header
        // of the redirect's own small page beside the full body of the final reply.
        if (received < declared) {
            m_failure = HttpError(HttpErrorKind::ConnectionError,
                                  QStringLiteral("The connection closed after %1 of %2 bytes: %3")
                                      .arg(received)
                                      .arg(declared)
                                      .arg(m_url),
                                  m_url);
        }
    }

    HttpClient *m_client;
    QPointer<QNetworkReply> m_reply;
    HttpTimeouts m_timeouts;
    QFileDevice *m_sink;
    std::function<void(qint64, qint64)> m_progress;
    QString m_url;
    QTimer m_timer;
    Phase m_phase = Phase::Connecting;
    std::optional<HttpError> m_failure;
    std::optional<HttpCancelToken> m_cancelToken;
    quint64 m_cancelId = 0;
    QStringList m_sslErrors;
    QByteArray m_errorBody;
    QByteArray m_body;
    bool m_reserved = false;
    bool m_drainScheduled = false;
    bool m_finishing = false;
    std::unique_ptr<SinkWriter> m_writer;
    bool m_writerFinishing = false;
    qint64 m_written = 0;
    int m_status = 0;
    bool m_hasBody = false;
    bool m_acceptAnyStatus = false;
    std::optional<qint64> m_maxBytes;
    qint64 m_replyLimit = 0;
    bool m_truncated = false;
    bool m_capped = false;
    bool m_done = false;
};

// ---------------------------------------------------------------------------------------------
// HttpClient

HttpClient::HttpClient(QObject *parent) : HttpClient(sharedTimeouts(), parent) {}

HttpClient::HttpClient(HttpTimeouts timeouts, QObject *parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this)), m_timeouts(timeouts)
{
    // Time-outs are ours; Qt's inactivity time-out stays off.
    m_manager->setTransferTimeout(0);
}

HttpClient::~HttpClient()
{
    const auto active = m_active;
    m_active.clear();
    for (HttpTransfer *transfer : active)
        transfer->abandon();
}

void HttpClient::addCaCertificates(const QList<QSslCertificate> &certificates)
{
    m_extraCas.append(certificates);
}

QUrl HttpClient::buildUrl(const QUrl &base, const HttpQuery &query)
{
    if (query.isEmpty())
        return base;
    QByteArray encoded = base.query(QUrl::FullyEncoded).toLatin1();
    for (const auto &[key, value] : query) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += QUrl::toPercentEncoding(key);
        encoded += '=';
        encoded += QUrl::toPercentEncoding(value);
    }
    QUrl url = base;
    url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    return url;
}

HttpTimeouts HttpClient::effectiveTimeouts(const HttpRequestOptions &options) const
{
    HttpTimeouts t = m_timeouts;
    if (options.connectTimeout)
        t.connect = *options.connectTimeout;
    if (options.sendTimeout)
        t.send = *options.sendTimeout;
    if (options.receiveTimeout)
        t.receive = *options.receiveTimeout;
    return t;
}

QNetworkRequest HttpClient::makeRequest(const QUrl &url, const HttpRequestOptions &options) const
{
    QNetworkRequest request(url);
    // HTTP/1.1 only: its request-sent signal marks the end of the send phase.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(0);
    if (!m_extraCas.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(m_extraCas);
        request.setSslConfiguration(ssl);
    }
    // (A URL's own user info is answered per host by the toolkit and never copied to another.)
    bool carriesCredentials = options.credentials.has_value();
    for (const auto &[name, value] : options.headers) {
        request.setRawHeader(name, value);
        if (name.compare("Authorization", Qt::CaseInsensitive) == 0 || name.compare("Proxy-Authorization", Qt::CaseInsensitive) == 0
            || name.compare("Cookie", Qt::CaseInsensitive) == 0)
            carriesCredentials = true;
    }
    // A redirect would carry the request's headers (and the answer to a login) to wherever it
    // points: a request with credentials follows one only within its origin (scheme, host, port).
    if (carriesCredentials)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // With a reply limit of its own, the request does without the toolkit's guess at
    // compression bombs (a ratio test that fails such a reply in ways hard to tell apart): the
    // limit counts the inflated bytes.
    if (options.replyLimit > 0)
        request.setDecompressedSafetyCheckThreshold(-1);
    return request;
}

int HttpClient::activeRequestCount() const
{
    return int(m_active.size());
}

void HttpClient::cancelAll()
{
    const auto active = m_active;
    for (HttpTransfer *transfer : active) {
        if (m_active.contains(transfer))
            transfer->cancel();
    }
}

void HttpClient::answerAuthentication(QNetworkReply *reply, const HttpRequestOptions &options)
{
    if (!options.credentials)
        return;
    auto answered = std::make_shared<bool>(false);
    connect(m_manager, &QNetworkAccessManager::authenticationRequired, reply,
            [reply, answered, credentials = *options.credentials](QNetworkReply *asking, QAuthenticator *authenticator) {
                if (asking != reply || *answered)
                    return;
                *answered = true;
                authenticator->setUser(credentials.user);
                authenticator->setPassword(credentials.password);
            });
}

QCoro::Task<HttpResponse> HttpClient::send(QByteArray method, QUrl url, QByteArray body, QByteArray contentType,
                                           HttpRequestOptions options)
{
    QNetworkRequest request = makeRequest(url, options);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply *reply = m_manager->sendCustomRequest(request, method, body);
    // As in get(): the network thread reads no more than a window ahead of the reader.
    if (options.maxBytes)
        reply->setReadBufferSize(kDownloadReadBuffer);
    answerAuthentication(reply, options);
    auto transfer = std::make_unique<HttpTransfer>(this, reply, effectiveTimeouts(options), options, nullptr,
                                                   !body.isEmpty());
    if (!transfer->isDone())
        co_await qCoro(transfer.get(), &HttpTransfer::done);
    co_return transfer->takeResponse();
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, HttpQuery query, HttpRequestOptions options)
{
    const QUrl full = buildUrl(url, query);
    QNetworkReply *reply = m_manager->get(makeRequest(full, options));
    // A capped read: the network thread must not fetch far beyond the cap while the abort is
    // on its way (a 200 MB body on loopback arrived whole into the reply's buffer). It reads no
    // more than a window ahead of this reader, which takes the body at its own pace: a buffer as
    // large as the cap let an endless reply send three times the cap before the abort.
    if (options.maxBytes)
        reply->setReadBufferSize(kDownloadReadBuffer);
    answerAuthentication(reply, options);
    auto transfer = std::make_unique<HttpTransfer>(this, reply, effectiveTimeouts(options), options, nullptr);
    if (!transfer->isDone())
        co_await qCoro(transfer.get(), &HttpTransfer::done);
    co_return transfer->takeResponse();
}

QCoro::Task<HttpResponse> HttpClient::head(QUrl url, HttpRequestOptions options)
{
    QNetworkReply *reply = m_manager->head(makeRequest(url, options));
    auto transfer = std::make_unique<HttpTransfer>(this, reply, effectiveTimeouts(options), options, nullptr);
    if (!transfer->isDone())
        co_await qCoro(transfer.get(), &HttpTransfer::done);
    co_return transfer->takeResponse();
}

QCoro::Task<HttpResponse> HttpClient::post(QUrl url, QByteArray body, QByteArray contentType,
                                           HttpRequestOptions options)
{
    QNetworkRequest request = makeRequest(url, options);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply *reply = m_manager->post(request, body);
    auto transfer = std::make_unique<HttpTransfer>(this, reply, effectiveTimeouts(options), options, nullptr,
                                                   !body.isEmpty());
    if (!transfer->isDone())
        co_await qCoro(transfer.get(), &HttpTransfer::done);
    co_return transfer->takeResponse();
}

QCoro::Task<qint64> HttpClient::download(QUrl url, QString filePath, HttpRequestOptions options)
{
    QCoro::Task<HttpDownload> transfer = downloadWithStatus(std::move(url), std::move(filePath), std::move(options));
    const HttpDownload done = co_await transfer;
    co_return done.bytes;
}

namespace {
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
} // namespace

QCoro::Task<HttpDownload> HttpClient::downloadWithStatus(QUrl url, QString filePath, HttpRequestOptions options)
{
    if (!options.syncToDisk) {
        // A plain file, written in place and removed again on any failure.
        QCoro::Task<HttpDownload> plain = downloadUnsynced(std::move(url), std::move(filePath), std::move(options));
        co_return co_await plain;
    }
    auto file = std::make_unique<QSaveFile>(filePath);
    if (!file->open(QIODevice::WriteOnly)) {
        throw HttpError(HttpErrorKind::Unknown,
                        QStringLiteral("Cannot open %1 for writing: %2").arg(filePath, file->errorString()),
                        redactedUrl(url));
    }
    // Downloads hold provider data: the owner's alone.
    file->setPermissions(kOwnerOnly);
    QNetworkReply *reply = m_manager->get(makeRequest(url, options));
    reply->setReadBufferSize(kDownloadReadBuffer);
    auto transfer = std::make_unique<HttpTransfer>(this, reply, effectiveTimeouts(options), options, file.get());
    if (!transfer->isDone())
        co_await qCoro(transfer.get(), &HttpTransfer::done);
    transfer->throwIfFailed();
    if (!file->commit()) {
        throw HttpError(HttpErrorKind::Unknown,
                        QStringLiteral("Cannot write %1: %2").arg(filePath, file->errorString()),
                        redactedUrl(url));
    }
    co_return HttpDownload{transfer->bytesWritten(), transfer->statusCode()};
}

QCoro::Task<HttpDownload> HttpClient::downloadUnsynced(QUrl url, QString filePath, HttpRequestOptions options)
{
    auto file = std::make_unique<QFile>(filePath);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw HttpError(HttpErrorKind::Unknown,
                        QStringLiteral("Cannot open %1 for writing: %2").arg(filePath, file->errorString()),
                        redactedUrl(url));
    }
    file->setPermissions(kOwnerOnly);
    struct RemoveUnlessKept {
        QFile *file;
        bool keep = false;
        ~RemoveUnlessKept()
        {
            if (!keep) {
                file->close();
                file->remove();
            }
        }
    } guard{file.get()};
    QNetworkReply *reply = m_manager->get(makeRequest(url, options));
    reply->setReadBufferSize(kDownloadReadBuffer);
    auto transfer = std::make_unique<HttpTransfer>(this, reply, effectiveTimeouts(options), options, file.get());
    if (!transfer->isDone())
        co_await qCoro(transfer.get(), &HttpTransfer::done);
    transfer->throwIfFailed();
    // The transfer's writer has flushed and closed the file already.
    if (file->isOpen()) {
        if (!file->flush()) {
            throw HttpError(HttpErrorKind::Unknown,
                            QStringLiteral("Cannot write %1: %2").arg(filePath, file->errorString()),
                            redactedUrl(url));
        }
        file->close();
    }
    guard.keep = true;
    co_return HttpDownload{transfer->bytesWritten(), transfer->statusCode()};
}

#include "http_client.moc"
