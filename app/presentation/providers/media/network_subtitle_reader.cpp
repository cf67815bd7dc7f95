/*
 * Turns a network file identifier into the bytes of a subtitle file. fetch finds the saved
 * location, connects to it if another one is current, asks the notifier for an address and passes
 * that to readHttp or readBytes. Both accept at most kMaxBytes, apply m_timeLimit to the read and
 * yield no content on failure. Only the HTTP way can name a character set, which decodeWithCharset
 * later weighs against the file's own bytes.
 */
#include "presentation/providers/media/network_subtitle_reader.h"

#include "core/io/byte_source.h"
#include "core/logging/app_logger.h"
#include "core/logging/redaction.h"
#include "core/models/srt_association.h"
#include "core/network/http_client.h"
#include "core/utils/text/legacy_encoding.h"
#include "presentation/providers/media/network_media_notifier.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QThreadPool>
#include <QFutureWatcher>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroSignal>

#include <exception>

namespace {

constexpr QStringView kTag = u"VodPlayerScreen";

// The value of "charset=" in a content type, lower case, or empty.
QByteArray charsetOf(const QByteArray &contentType)
{
    for (const QByteArray &part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        // Compared in lower case, and the value starts after the 8 characters of "charset=". From
        // "text/plain; Charset="Windows-1251"" the result is windows-1251, without the quotes.
        if (p.toLower().startsWith("charset="))
            return p.mid(8).trimmed().replace('"', "").toLower();
    }
    return {};
}

// Bytes that are present mean success, even when they are empty; the error text counts only when
// they are absent.
struct ReadOutcome {
    std::optional<QByteArray> bytes;
    QString error;
};

// Reads at most `max` + 1 bytes; more than `max` is a failure.
ReadOutcome readAllBounded(const QString &location, qint64 max)
{
    // Runs on a pool thread. Failures come back as text, so readBytes can redact and log them.
    try {
        QByteArray bytes;
        if (ByteSources::handles(location)) {
            std::unique_ptr<ByteSource> source = ByteSources::open(location);
            const qint64 size = source->size();
            // Refuses a large file before anything is read. The loop below counts for itself, so
            // the limit does not rest on the reported size.
            if (size > max)
                return {std::nullopt, QStringLiteral("file too large")};
            QByteArray chunk(64 * 1024, Qt::Uninitialized);
            for (;;) {
                const qint64 n = source->read(chunk.data(), chunk.size());
                if (n <= 0)
                    break;
                bytes.append(chunk.constData(), n);
                // Checked after each chunk: 160 full chunks of 64 KiB make exactly 10 MiB and
                // still pass, one byte more is refused.
                if (bytes.size() > max)
                    return {std::nullopt, QStringLiteral("file too large")};
            }
            return {bytes, {}};
        }
        QString path = location;
        // QFile needs a plain path, and toLocalFile also resolves percent escapes such as %20.
        if (path.startsWith(QStringLiteral("file://")))
            path = QUrl(path).toLocalFile();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {std::nullopt, file.errorString()};
        if (file.size() > max)
            return {std::nullopt, QStringLiteral("file too large")};
        // The extra byte tells a file of exactly the limit from a larger one, also when the file
        // has grown since its size was asked.
        bytes = file.read(max + 1);
        if (bytes.size() > max)
            return {std::nullopt, QStringLiteral("file too large")};
        return {bytes, {}};
    } catch (const std::exception &e) {
        return {std::nullopt, QString::fromUtf8(e.what())};
    }
}

} // namespace

NetworkSubtitleReader::NetworkSubtitleReader(NetworkMediaNotifier *network, HttpClient *http)
    : m_network(network), m_http(http)
{
}

std::optional<QString> NetworkSubtitleReader::decodeWithCharset(const QByteArray &bytes, const QByteArray &charset)
{
    // A reply's character set is often the server's default, not the file's: a Unicode or a
    // Western one says nothing the file rule (marks, UTF-8, the charset detector) does not find
    // for itself. Another named code page is taken when the bytes are valid in it.
    const QByteArray name = charset.trimmed().toLower();
    // The prefix "utf-" covers the whole family, so "utf-16le" yields none, while " Windows-1251 "
    // is trimmed, lowered and tried below.
    if (name.isEmpty() || name.startsWith("utf-") || name == "utf8" || name == "us-ascii" || name == "ascii"
        || name == "iso-8859-1" || name == "latin1" || name == "iso-8859-15" || name == "windows-1252")
        return std::nullopt;
    return LegacyEncoding::decodeStrict(bytes, name);
}

// The reader is not guarded the way the notifier is: it must outlive the returned task, because
// its members are read again after the waits.
QCoro::Task<std::optional<NetworkSubtitleReader::Content>> NetworkSubtitleReader::fetch(QString identifier)
{
    try {
        const std::optional<NetworkFileId> id = NetworkFileId::parse(identifier);
        if (!id || !m_network)
            co_return std::nullopt;
        std::optional<NetworkShare> share;
        // The location is copied out of the list, since the notifier's state may be replaced while
        // this coroutine waits.
        for (const NetworkShare &s : m_network->state().shares) {
            if (s.id == id->shareId)
                share = s;
        }
        if (!share) {
            AppLogger::error(QStringLiteral("[VOD] Error fetching network SRT: Share not found: %1").arg(id->shareId),
                             LogCategory::General, kTag);
            co_return std::nullopt;
        }
        // The notifier can be destroyed during a wait, so this pointer is checked after each one
        // before m_network is used again.
        QPointer<NetworkMediaNotifier> network(m_network);
        // The notifier holds one open connection, so reading from another location makes it
        // connect there. The outcome of connecting is not looked at here; what decides is whether
        // an address comes back below.
        if (!m_network->state().currentShare || m_network->state().currentShare->id != share->id) {
            QM_LOG(Info, Network, "VodPlayerScreen", QStringLiteral("[VOD] Connecting to share for SRT: %1").arg(share->name));
            co_await m_network->connectToShare(*share);
            if (!network)
                co_return std::nullopt;
        }
        // The identifier carries just the location and the path, so size and time are fillers and
        // say nothing about the real file.
        NetworkFile file;
        file.name = NetworkFileId::fileName(id->path);
        file.path = id->path;
        file.isDirectory = false;
        file.size = 0;
        file.modified = QDateTime::currentDateTime();
        // Read where the thumbnails read: never a whole playback copy, only up to the limit.
        const std::optional<QString> location = co_await m_network->getThumbnailSource(file);
        if (!network || !location)
            co_return std::nullopt;
        // The address can contain the location's login, so it is removed before logging.
        QM_LOG(Info, Network, "VodPlayerScreen",
               QStringLiteral("[VOD] Fetching SRT content from: %1").arg(Redaction::withoutCredentials(*location)));
        // Awaited here and not handed on, so an exception from the read still reaches the catch
        // below. Local paths and other schemes take the second way.
        if (location->startsWith(QStringLiteral("http://")) || location->startsWith(QStringLiteral("https://")))
            co_return co_await readHttp(*location);
        co_return co_await readBytes(*location);
    } catch (const std::exception &) {
        AppLogger::error(QStringLiteral("[VOD] Error fetching network SRT"), LogCategory::General, kTag);
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<NetworkSubtitleReader::Content>> NetworkSubtitleReader::readHttp(QString url)
{
    if (!m_http)
        co_return std::nullopt;
    // The timer, the progress callback and the request hold copies of this one token, so either of
    // the first two can end the request.
    HttpCancelToken cancel;
    // Tells a cancel for size from one for time when the error is logged. The callback refers to
    // it directly, which works because it lives in the coroutine until the request has ended.
    bool tooLarge = false;
    // Limits the request as a whole, while the two timeouts below are the client's own. As a local
    // it is destroyed on return and cannot fire afterwards.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [cancel] { cancel.cancel(); });
    limit.start(m_timeLimit);
    HttpRequestOptions options;
    options.cancelToken = cancel;
    options.connectTimeout = m_timeLimit;
    options.receiveTimeout = m_timeLimit;
    // One byte more than a subtitle may have, no more: the client reads no further ahead (the
    // body comes at this reader's pace), and a larger file is told by its length at once.
    options.maxBytes = kMaxBytes + 1;
    options.onReceiveProgress = [cancel, &tooLarge](qint64 received, qint64 total) {
        // The announced total is enough: a reply that declares 20 MiB is cancelled at the first
        // report. The received count covers replies that declare no length.
        if (received > kMaxBytes || total > kMaxBytes) {
            tooLarge = true;
            cancel.cancel();
        }
    };
    // The location's login from the address, answered when the server asks for it (never to
    // another host: the client follows a request with credentials only within its origin).
    QUrl address(url);
    if (!address.userName().isEmpty()) {
        options.credentials = HttpCredentials{address.userName(QUrl::FullyDecoded), address.password(QUrl::FullyDecoded)};
        // Removed after the login has been copied into the options, so the requested address no
        // longer carries it.
        address.setUserInfo(QString());
    }
    QM_LOG(Debug, Network, "VodPlayerScreen", QStringLiteral("[VOD] Starting HTTP GET for SRT..."));
    try {
        QCoro::Task<HttpResponse> getting = m_http->get(address, {}, options);
        HttpResponse response = co_await getting;
        QM_LOG(Debug, Network, "VodPlayerScreen", QStringLiteral("[VOD] HTTP GET finished. Status: %1").arg(response.statusCode));
        // Any other status is refused, other successes included, because only a 200 stands for the
        // whole file.
        if (response.statusCode != 200) {
            QM_LOG(Warning, Network, "VodPlayerScreen",
                   QStringLiteral("[VOD] Failed to download SRT. Status: %1").arg(response.statusCode));
            co_return std::nullopt;
        }
        // A file of exactly 10 MiB passes. A longer one shows either as cut off or as a body of
        // kMaxBytes + 1.
        if (response.truncated || response.body.size() > kMaxBytes) {
            AppLogger::warning(QStringLiteral("[VOD] Error fetching network SRT: file too large"), LogCategory::General, kTag);
            co_return std::nullopt;
        }
        co_return Content{response.body, charsetOf(response.header("Content-Type"))};
    } catch (const HttpError &error) {
        // Asked first, so a cancel made by the size check is not logged as a network failure. A
        // status of 0 means there is none to show, so the message is logged instead.
        if (tooLarge)
            AppLogger::warning(QStringLiteral("[VOD] Error fetching network SRT: file too large"), LogCategory::General, kTag);
        else if (error.statusCode() != 0)
            QM_LOG(Warning, Network, "VodPlayerScreen",
                   QStringLiteral("[VOD] Failed to download SRT. Status: %1").arg(error.statusCode()));
        else
            AppLogger::error(QStringLiteral("[VOD] Error fetching network SRT: ") + error.message(), LogCategory::General, kTag);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<NetworkSubtitleReader::Content>> NetworkSubtitleReader::readBytes(QString location)
{
    // The worker gets its own copy of the address and uses no member, so it can run on after this
    // coroutine has given up.
    auto future = QtConcurrent::run(QThreadPool::globalInstance(),
                                    [location] { return readAllBounded(location, kMaxBytes); });
    // Whichever comes first: the reader's outcome or the time limit (a blocking read that
    // outlives it finishes on its worker and is dropped).
    QFutureWatcher<ReadOutcome> watcher;
    watcher.setFuture(future);
    // A read that is already done needs no wait. The watcher reports through the event loop, so
    // its signal cannot slip by between setFuture and the wait.
    if (!future.isFinished())
        co_await qCoro(&watcher, &QFutureWatcher<ReadOutcome>::finished, m_timeLimit);
    if (!future.isFinished()) {
        AppLogger::error(QStringLiteral("[VOD] Error fetching network SRT: time-out"), LogCategory::General, kTag);
        co_return std::nullopt;
    }
    // Does not block, because the future is known to be finished here.
    ReadOutcome outcome = future.result();
    if (!outcome.bytes) {
        // The text of a failure may quote the address, so it is redacted first.
        AppLogger::error(QStringLiteral("[VOD] Error fetching network SRT: ") + Redaction::redact(outcome.error),
                         LogCategory::General, kTag);
        co_return std::nullopt;
    }
    co_return Content{std::move(*outcome.bytes), {}};
}
