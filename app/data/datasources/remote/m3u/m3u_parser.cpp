/*
 * Streams playlist events to a reader from a local file or a URL, with the file read on a worker
 * thread. A URL is first downloaded to a temporary file, which then takes the same path as a local
 * one but is deleted at the end. When an index is given, the worker reads the file twice and fills
 * the index before any batch is sent. Failures travel through the channel as error events, and the
 * producer side closes the channel when its work ends.
 */
#include "data/datasources/remote/m3u/m3u_parser.h"

#include "core/logging/app_logger.h"
#include "core/logging/redaction.h"
#include "core/network/http_client.h"
#include "data/datasources/remote/common/worker_utils.h"
#include "data/datasources/remote/m3u/m3u_file_reader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

namespace {

using Producer = WorkerChannel<M3uParseEvent>::Producer;

// The first pass of an indexed read: every entry to the index. False when the read failed
// (its error event was sent) or the reader went away.
bool indexEntries(const QString &path, M3uEntryIndex &index, Producer &out)
{
    bool ok = true;
    // Header and done events are not forwarded, since the second read sends them again. Only an
    // error goes out, because no second read follows it.
    M3uFileReader::read(path, [&](M3uParseEvent &&event) {
        if (auto *batch = std::get_if<M3uBatchEvent>(&event)) {
            for (const M3uItem &item : std::as_const(batch->items))
                index.add(item);
            // Checked once per batch, so a reader that goes away stops the pass within 500
            // entries.
            return !out.cancelled();
        }
        if (auto *error = std::get_if<M3uErrorEvent>(&event)) {
            error->message = Redaction::redact(error->message);
            out.push(std::move(event));
            ok = false;
            return false;
        }
        return true;
    });
    // A cancelled pass has seen only part of the playlist, so the index must not be told it is
    // finished.
    if (!ok || out.cancelled())
        return false;
    index.finish();
    return true;
}

// Runs the file read in a new worker; deletes the file afterwards when `removeAfter`.
void startFileWorker(const QString &path, std::shared_ptr<Producer> out, bool removeAfter,
                     std::shared_ptr<M3uEntryIndex> index)
{
    try {
        // The lambda holds its own copies of the shared pointers and the path: it outlives this
        // call, and out is still usable in the handler below if the thread does not start.
        startWorkerThread([out, path, removeAfter, index] {
            if (index && !indexEntries(path, *index, *out)) {
                if (removeAfter)
                    WorkerUtils::removeFileGradually(path);
                out->close();
                return;
            }
            M3uFileReader::read(path, [&](M3uParseEvent &&event) {
                if (auto *error = std::get_if<M3uErrorEvent>(&event))
                    error->message = Redaction::redact(error->message);
                // The temporary file is gone before the reader sees the read end.
                if (removeAfter && isFinalEvent(event))
                    WorkerUtils::removeFileGradually(path);
                return out->push(std::move(event));
            });
            // Covers a read that ended without a final event, when push() returned false and the
            // reader stopped early.
            if (removeAfter)
                WorkerUtils::removeFileGradually(path);
            out->close();
        });
    } catch (const std::exception &e) {
        // No worker exists to report this, so the error, the close and the removal are done here
        // on the calling thread.
        out->pushNow(M3uErrorEvent{Redaction::redact(
            QStringLiteral("Cannot start the playlist reader: %1").arg(QString::fromUtf8(e.what())))});
        out->close();
        if (removeAfter)
            QFile::remove(path);
    }
}

// The parameters are taken by value because the coroutine goes on after its caller has returned;
// references could dangle once the download suspends it.
QCoro::Task<> readFromUrl(QPointer<HttpClient> client, QString url, std::shared_ptr<Producer> out,
                          HttpCancelToken cancel, std::chrono::milliseconds sendTimeout,
                          std::chrono::milliseconds receiveTimeout, std::shared_ptr<M3uEntryIndex> index,
                          qint64 maxBytes)
{
    QString path;
    std::exception_ptr failure;
    try {
        QTemporaryFile temp(M3uParser::temporaryFileTemplate());
        // The file must outlive this QTemporaryFile, so from here each way out has to remove it or
        // pass it on to the worker.
        temp.setAutoRemove(false);
        if (!temp.open())
            throw std::runtime_error(
                QStringLiteral("Cannot create a temporary file: %1").arg(temp.errorString()).toStdString());
        // The unique name exists only after open(). It is stored before anything else can throw,
        // so the failure branch knows which file to remove.
        path = temp.fileName();
        temp.close();
        // The pointer is guarded and reads as null if the client was destroyed before the download
        // starts.
        if (!client)
            throw std::runtime_error("No HTTP client");

        HttpRequestOptions options;
        options.sendTimeout = sendTimeout;
        options.receiveTimeout = receiveTimeout;
        options.cancelToken = cancel;
        options.syncToDisk = false; // a temporary file, read once and deleted
        options.replyLimit = maxBytes;
        QM_LOG(Debug, Sync, "M3uParser", QStringLiteral("[M3U] Downloading playlist from %1").arg(Redaction::siteOf(url)));
        co_await client->download(QUrl(url), path, options);
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        const QString message =
            Redaction::redact(QStringLiteral("Failed to download M3U: ") + M3uParser::downloadFailureText(failure));
        QM_LOG(Warning, Sync, "M3uParser", QStringLiteral("[M3U] ") + message);
        out->pushNow(M3uErrorEvent{message});
        out->close();
        // The path is empty when the temporary file could not be created.
        if (!path.isEmpty())
            QFile::remove(path);
        co_return;
    }
    // The reader may have gone away while the download still succeeded; no worker is started then,
    // so the file is removed here.
    if (out->cancelled()) {
        out->close();
        QFile::remove(path);
        co_return;
    }
    // From here the worker owns the file and deletes it, also when the thread cannot start.
    startFileWorker(path, std::move(out), true, std::move(index));
}

// The usual reason phrases of the statuses a playlist server answers with.
QString reasonPhrase(int status)
{
    switch (status) {
    case 400: return QStringLiteral("Bad Request");
    case 401: return QStringLiteral("Unauthorized");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 405: return QStringLiteral("Method Not Allowed");
    case 408: return QStringLiteral("Request Timeout");
    case 410: return QStringLiteral("Gone");
    case 429: return QStringLiteral("Too Many Requests");
    case 500: return QStringLiteral("Internal Server Error");
    case 502: return QStringLiteral("Bad Gateway");
    case 503: return QStringLiteral("Service Unavailable");
    case 504: return QStringLiteral("Gateway Timeout");
    default: return {};
    }
}

} // namespace

M3uParser::M3uParser(HttpClient *client) : m_client(client) {}

QString M3uParser::temporaryFileTemplate()
{
    return QDir::tempPath() + QStringLiteral("/m3u_temp_XXXXXX.m3u");
}

// Finds the kind of failure by rethrowing it and letting the handlers sort it, so the pointer must
// not be null. Other standard exceptions, such as the ones thrown in readFromUrl, keep their own
// text.
QString M3uParser::downloadFailureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const HttpError &e) {
        switch (e.kind()) {
        case HttpErrorKind::BadResponse: {
            const QString phrase = reasonPhrase(e.statusCode());
            // A 404 reads "the server answered 404 Not Found"; a 418, which has no phrase here,
            // ends after the number with no trailing space.
            return QStringLiteral("the server answered %1%2")
                .arg(e.statusCode())
                .arg(phrase.isEmpty() ? QString() : QStringLiteral(" ") + phrase);
        }
        case HttpErrorKind::ConnectionTimeout:
            return QStringLiteral("the server could not be reached in time");
        case HttpErrorKind::SendTimeout:
        case HttpErrorKind::ReceiveTimeout:
            return QStringLiteral("the server stopped answering");
        case HttpErrorKind::BadCertificate:
            return QStringLiteral("the server's certificate is not trusted");
        case HttpErrorKind::Cancelled:
            return QStringLiteral("the download was cancelled");
        case HttpErrorKind::ConnectionError:
            return QStringLiteral("the connection to the server failed");
        case HttpErrorKind::Unknown:
            break;
        }
        return QStringLiteral("the download failed");
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("the download failed");
    }
}

std::unique_ptr<M3uEventStream> M3uParser::parseFromFileStream(const QString &path,
                                                               std::shared_ptr<M3uEntryIndex> index) const
{
    auto [reader, producer] = WorkerChannel<M3uParseEvent>::create(kEventsAhead);
    // The file belongs to the caller, so the worker is told not to remove it.
    startFileWorker(path, std::make_shared<Producer>(std::move(producer)), false, std::move(index));
    // The explicit move is needed: a structured binding is not moved implicitly on return.
    return std::move(reader);
}

std::unique_ptr<M3uEventStream> M3uParser::parseFromUrlStream(const QString &url,
                                                              std::shared_ptr<M3uEntryIndex> index) const
{
    auto [reader, producer] = WorkerChannel<M3uParseEvent>::create(kEventsAhead);
    auto out = std::make_shared<Producer>(std::move(producer));
    HttpCancelToken cancel;
    // The download is only prepared here and begins when the starter runs. Client, timeouts and
    // size limit are copied now, so the starter does not refer to this parser. It moves out and
    // index away, hence mutable, and so works for one run only.
    reader->setStarter([client = m_client, url, out, cancel, send = m_sendTimeout, receive = m_receiveTimeout,
                        index = std::move(index), maxBytes = m_maxReplyBytes]() mutable {
        // The task is not awaited; its outcome reaches the reader through out alone.
        readFromUrl(client, url, std::move(out), cancel, send, receive, std::move(index), maxBytes);
    });
    // Uses the token that was also given to the download, so cancelling the reader reaches the
    // running request.
    reader->setCanceller([cancel] { cancel.cancel(); });
    return std::move(reader);
}
