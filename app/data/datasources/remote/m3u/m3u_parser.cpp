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

// Runs the file read in a new worker; deletes the file afterwards when `removeAfter`.
void startFileWorker(const QString &path, std::shared_ptr<Producer> out, bool removeAfter)
{
    try {
        startWorkerThread([out, path, removeAfter] {
            M3uFileReader::read(path, [&](M3uParseEvent &&event) {
                if (auto *error = std::get_if<M3uErrorEvent>(&event))
                    error->message = Redaction::redact(error->message);
                // The temporary file is gone before the reader sees the read end.
                if (removeAfter && isFinalEvent(event))
                    WorkerUtils::removeFileGradually(path);
                return out->push(std::move(event));
            });
            if (removeAfter)
                WorkerUtils::removeFileGradually(path);
            out->close();
        });
    } catch (const std::exception &e) {
        out->pushNow(M3uErrorEvent{Redaction::redact(
            QStringLiteral("Cannot start the playlist reader: %1").arg(QString::fromUtf8(e.what())))});
        out->close();
        if (removeAfter)
            QFile::remove(path);
    }
}

QCoro::Task<> readFromUrl(QPointer<HttpClient> client, QString url, std::shared_ptr<Producer> out,
                          HttpCancelToken cancel, std::chrono::milliseconds sendTimeout,
                          std::chrono::milliseconds receiveTimeout)
{
    QString path;
    QString failure;
    try {
        QTemporaryFile temp(M3uParser::temporaryFileTemplate());
        temp.setAutoRemove(false);
        if (!temp.open())
            throw std::runtime_error(
                QStringLiteral("Cannot create a temporary file: %1").arg(temp.errorString()).toStdString());
        path = temp.fileName();
        temp.close();
        if (!client)
            throw std::runtime_error("No HTTP client");

        HttpRequestOptions options;
        options.sendTimeout = sendTimeout;
        options.receiveTimeout = receiveTimeout;
        options.cancelToken = cancel;
        options.syncToDisk = false; // a temporary file, read once and deleted
        QM_LOG(Debug, Sync, "M3uParser", QStringLiteral("[M3U] Downloading playlist from %1").arg(Redaction::siteOf(url)));
        co_await client->download(QUrl(url), path, options);
    } catch (const HttpError &e) {
        failure = e.toString();
    } catch (const std::exception &e) {
        failure = QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("Exception: download failed");
    }

    if (!failure.isEmpty()) {
        const QString message = Redaction::redact(QStringLiteral("Failed to download M3U: ") + failure);
        QM_LOG(Warning, Sync, "M3uParser", QStringLiteral("[M3U] ") + message);
        out->pushNow(M3uErrorEvent{message});
        out->close();
        if (!path.isEmpty())
            QFile::remove(path);
        co_return;
    }
    if (out->cancelled()) {
        out->close();
        QFile::remove(path);
        co_return;
    }
    startFileWorker(path, std::move(out), true);
}

} // namespace

M3uParser::M3uParser(HttpClient *client) : m_client(client) {}

QString M3uParser::temporaryFileTemplate()
{
    return QDir::tempPath() + QStringLiteral("/m3u_temp_XXXXXX.m3u");
}

std::unique_ptr<M3uEventStream> M3uParser::parseFromFileStream(const QString &path) const
{
    auto [reader, producer] = WorkerChannel<M3uParseEvent>::create(kEventsAhead);
    startFileWorker(path, std::make_shared<Producer>(std::move(producer)), false);
    return std::move(reader);
}

std::unique_ptr<M3uEventStream> M3uParser::parseFromUrlStream(const QString &url) const
{
    auto [reader, producer] = WorkerChannel<M3uParseEvent>::create(kEventsAhead);
    auto out = std::make_shared<Producer>(std::move(producer));
    HttpCancelToken cancel;
    reader->setStarter([client = m_client, url, out, cancel, send = m_sendTimeout,
                        receive = m_receiveTimeout]() mutable {
        readFromUrl(client, url, std::move(out), cancel, send, receive);
    });
    reader->setCanceller([cancel] { cancel.cancel(); });
    return std::move(reader);
}
