/*
 * Downloads a guide to a temporary file and parses it on a worker thread, passing the results back
 * through a bounded channel. The worker sends chunks, then one final item, either a summary or a
 * failure, and closes the channel; the awaiting coroutine gives chunks to the handler and turns a
 * failure into an EpgError. Each read has its own channel and thread, so reads share no state
 * here. The temporary file has two owners in turn: the worker removes it before the final item,
 * and a guard in the download coroutine catches the paths that never get that far.
 */
#include "data/datasources/remote/xmltv/epg_parser.h"

#include "core/files/private_files.h"
#include "core/logging/app_logger.h"
#include "core/logging/redaction.h"
#include "core/network/http_client.h"
#include "data/datasources/remote/common/guide_text.h"
#include "data/datasources/remote/common/worker_utils.h"
#include "data/datasources/remote/m3u/worker_channel.h"
#include "data/datasources/remote/xmltv/xmltv_date.h"
#include "data/datasources/remote/xmltv/xmltv_reader.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <variant>

namespace {

// Carries an error across the threads as text: the worker sends it as an ordinary item, and the
// reading side throws it as an EpgError.
struct WorkerFailure {
    QString message;
};

using WorkerItem = std::variant<EpgChunk, EpgParseSummary, WorkerFailure>;

// The worker holds at most this many chunks ahead of the handler.
constexpr size_t kChunksAhead = 2;

QString cacheFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    PrivateFiles::ensureFolder(folder);
    return folder;
}

} // namespace

EpgParser::EpgParser(HttpClient *client) : m_client(client) {}

std::optional<QDateTime> EpgParser::parseXmltvDate(QStringView text)
{
    return XmltvDate::parse(text);
}

QString EpgParser::decodeBase64IfNeeded(const QString &text)
{
    return GuideText::decodeIfBase64(text);
}

QCoro::Task<EpgParseSummary> EpgParser::parseFromUrl(QString url, EpgChunkHandler onChunk,
                                                     std::optional<HttpCancelToken> cancel, std::function<void()> pause)
{
    // The QPointer turns null once the client is destroyed; testing it first means no temporary
    // file is created for nothing.
    if (!m_client)
        throw EpgError(QStringLiteral("Failed to fetch EPG: no HTTP client"));

    QTemporaryFile temp(cacheFolder() + QStringLiteral("/epg_XXXXXX.xml"));
    // QTemporaryFile only picks the unique name and creates the file. Its own removal is off so
    // that deletion is left to the worker and to the guard below.
    temp.setAutoRemove(false);
    if (!temp.open())
        throw EpgError(QStringLiteral("Failed to fetch EPG: cannot create a temporary file: %1")
                           .arg(temp.errorString()));
    const QString path = temp.fileName();
    temp.close();

    struct RemoveFile {
        QString path;
        ~RemoveFile()
        {
            // Runs on a throw, on a status other than 200 and when the coroutine is destroyed
            // while suspended. After a normal read the worker has already removed the file, and
            // this call just finds nothing.
            if (!path.isEmpty())
                QFile::remove(path);
        }
    } removeFile{path};

    HttpRequestOptions options;
    options.receiveTimeout = m_receiveTimeout;
    options.cancelToken = std::move(cancel);
    options.syncToDisk = false; // a temporary file, read once and deleted
    options.replyLimit = m_maxReplyBytes;
    QPointer<HttpClient> client = m_client;
    QM_LOG(Debug, Epg, "EpgParser", QStringLiteral("[EPG] Downloading guide from %1").arg(Redaction::siteOf(url)));
    QCoro::Task<HttpDownload> downloading = client->downloadWithStatus(QUrl(url), path, options);
    const HttpDownload download = co_await downloading;
    QM_LOG(Debug, Epg, "EpgParser", QStringLiteral("[EPG] Downloaded %1 bytes").arg(download.bytes));
    // Another 2xx (204 No Content, 206 Partial Content, ...) is no guide.
    if (download.statusCode != 200)
        throw EpgError(QStringLiteral("Failed to fetch EPG: %1").arg(download.statusCode));

    // The worker deletes the file before its final item; the guard covers the other paths.
    co_return co_await parseFileInWorker(path, std::move(onChunk), true, std::move(pause));
}

QCoro::Task<EpgParseSummary> EpgParser::parseFileInWorker(QString path, EpgChunkHandler onChunk,
                                                          bool removeAfter, std::function<void()> pause)
{
    auto [reader, producer] = WorkerChannel<WorkerItem>::create(kChunksAhead);
    // A std::function must be copyable and a Producer can only be moved, so the worker's lambda
    // holds it through a shared pointer. This also leaves the catch below a producer to close when
    // the thread does not start.
    auto out = std::make_shared<WorkerChannel<WorkerItem>::Producer>(std::move(producer));
    try {
        startWorkerThread([out, path, removeAfter, pause] {
            // (At the process's own priority: on a machine kept busy by others a lowered reader
            // of a large guide would take many times as long.)
            // The file is gone before the reader sees the final item (removed here, off the
            // reader's thread: unlinking a large guide takes a while).
            bool removed = !removeAfter;
            // Does its work once: the flag makes the call after the try block harmless when a
            // branch has already removed the file, and makes every call a no-op when removeAfter
            // is false.
            const auto remove = [&] {
                if (!removed)
                    WorkerUtils::removeFileGradually(path);
                removed = true;
            };
            try {
                const qint64 expected = XmltvReader::countProgrammes(path);
                const EpgParseSummary summary = XmltvReader::parseFile(
                    path,
                    [&out, &pause](EpgChunk &&chunk) {
                        if (pause)
                            pause();
                        // Blocks while kChunksAhead chunks wait unread. The result goes back to
                        // XmltvReader: false means the reader is gone and nobody will take further
                        // chunks.
                        return out->push(WorkerItem(std::move(chunk)));
                    },
                    expected);
                remove();
                out->push(WorkerItem(summary));
            } catch (const EpgError &e) {
                remove();
                // An EpgError already holds its full message, so it must be caught before the
                // general std::exception branch, which would put "Invalid XML: " in front of it.
                out->push(WorkerItem(WorkerFailure{e.message()}));
            } catch (const std::exception &e) {
                remove();
                out->push(WorkerItem(WorkerFailure{QStringLiteral("Invalid XML: %1").arg(QString::fromUtf8(e.what()))}));
            }
            remove();
            out->close();
        });
    } catch (const std::exception &e) {
        // No worker exists to remove the file or end the channel, so both happen here.
        out->close();
        if (removeAfter)
            QFile::remove(path);
        throw EpgError(QStringLiteral("Cannot start the guide reader: %1").arg(QString::fromUtf8(e.what())));
    }
    // Leaves the worker as the only holder of the producer. Should its work end by an unexpected
    // exception, the producer's destructor closes the channel and the loop below still ends.
    out.reset();

    std::optional<EpgParseSummary> summary;
    // The handler is awaited before the next item is taken, which is what holds the worker back.
    // If the handler throws, leaving this coroutine destroys the reader, and that cancels the
    // channel and releases a worker blocked in push.
    while (auto item = co_await reader->next()) {
        if (auto *chunk = std::get_if<EpgChunk>(&*item)) {
            if (onChunk)
                co_await onChunk(std::move(*chunk));
        } else if (auto *done = std::get_if<EpgParseSummary>(&*item)) {
            // The loop goes on after the summary until next() yields none, which happens once the
            // worker closes the channel.
            summary = *done;
        } else {
            throw EpgError(Redaction::redact(std::get<WorkerFailure>(*item).message));
        }
    }
    // The channel closed with neither a summary nor a failure in it.
    if (!summary)
        throw EpgError(QStringLiteral("Invalid XML: the guide reader ended early"));
    if (summary->nestedSkipped > 0 || summary->textsCut > 0) {
        QM_LOG(Warning, Epg, "EpgParser",
               QStringLiteral("[EPG] Skipped %1 programmes nested in another; cut %2 texts longer than %3 bytes")
                   .arg(summary->nestedSkipped)
                   .arg(summary->textsCut)
                   .arg(XmltvReader::kMaxFieldBytes));
    }
    co_return *summary;
}

QCoro::Task<EpgData> EpgParser::parseInWorker(QByteArray xml)
{
    // Takes no channel: the guide is returned in one piece, so it has to fit in memory whole.
    co_return co_await WorkerUtils::computeWithLogging(
        [](QByteArray text) { return XmltvReader::parse(text); }, std::move(xml),
        QStringLiteral("EPG XML Parsing"));
}
