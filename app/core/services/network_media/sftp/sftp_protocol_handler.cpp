/*
 * Drives one SFTP connection for browsing and playback: each blocking step runs as a job on the
 * handler's single worker while the coroutine awaits it. connect stores a client with its share;
 * listFiles and getStreamUrl put a copy of that shared pointer into their jobs, so a disconnect in
 * between cannot destroy the client under them. releaseClient passes an old client to the same
 * worker for closing. connect and listFiles write members after their co_await, so the handler
 * must outlive its running tasks. Failures are logged; connect and testConnection then give false,
 * while listFiles and getStreamUrl rethrow.
 */
#include "core/services/network_media/sftp/sftp_protocol_handler.h"

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/services/network_media/sftp/sftp_client.h"
#include "core/services/network_media/share_cache.h"
#include "core/services/network_media/share_listings.h"
#include "core/services/network_media/share_readers.h"
#include "core/utils/concurrency/serial_worker.h"

namespace {

constexpr auto kTag = u"SftpProtocolHandler";

// Host and port for the log, "nas:22" for host nas and port 22; user and password stay out of it.
QString where(const NetworkShare &share) { return share.host + u':' + QString::number(share.port); }

} // namespace

const QString SftpProtocolHandler::kNotConnected = QStringLiteral("Not connected to SFTP server");

SftpProtocolHandler::SftpProtocolHandler()
    : m_worker(std::make_unique<SerialWorker>(QStringLiteral("sftp-handler")))
{
}

// Defined here because the header only forward-declares SerialWorker, and deleting it through the
// unique_ptr needs the complete type.
SftpProtocolHandler::~SftpProtocolHandler() { releaseClient(); }

// The exchange empties m_client first, so a second call (disconnect, then the destructor) posts
// nothing. It does not wait for the closing to finish.
void SftpProtocolHandler::releaseClient()
{
    // Closing says goodbye to the server: on the worker, after the calls before it.
    if (auto client = std::exchange(m_client, nullptr))
        m_worker->post([client = std::move(client)]() mutable { client.reset(); });
}

// Works on a client of its own, made and destroyed inside the job, so a connection already held in
// m_client, its share and the current folder stay as they are.
QCoro::Task<bool> SftpProtocolHandler::testConnection(NetworkShare share, std::optional<QString> password)
{
    AppLogger::info(QStringLiteral("[SFTP] Testing connection to ") + where(share), LogCategory::Network, kTag);
    // Cleared first, so that the text of an earlier test cannot be taken for the result of this
    // one.
    m_testFailure.reset();
    try {
        QCoro::Task<void> testing = m_worker->run([share, password] {
            std::unique_ptr<SftpClient> client = SftpClient::open(share, password);
            // A login alone does not show that folders can be read, so the test also lists the
            // root.
            client->list(QStringLiteral("/"));
        });
        co_await testing;
        AppLogger::info(QStringLiteral("[SFTP] Connection test successful"), LogCategory::Network, kTag);
        co_return true;
    } catch (const ShareListings::ListingBoundError &e) {
        // Only a listing that broke its bound leaves its text in m_testFailure; the other failures
        // are logged and give a plain false.
        m_testFailure = QString::fromUtf8(e.what());
        AppLogger::error(QStringLiteral("SFTP connection test failed: ") + *m_testFailure, LogCategory::General, kTag);
    } catch (...) {
        AppLogger::error(QStringLiteral("SFTP connection test failed: ") + exceptionText(std::current_exception()),
                         LogCategory::General, kTag);
    }
    co_return false;
}

QCoro::Task<bool> SftpProtocolHandler::connect(NetworkShare share, std::optional<QString> password)
{
    AppLogger::info(QStringLiteral("[SFTP] Connecting to ") + where(share), LogCategory::Network, kTag);
    try {
        // Carries both results out of the job, so that members are written only after the co_await
        // and not on the worker.
        struct Opened {
            std::shared_ptr<SftpClient> client;
            bool startFolderListed = false;
        };
        QCoro::Task<Opened> opening = m_worker->run([share, password] {
            Opened opened{std::shared_ptr<SftpClient>(SftpClient::open(share, password))};
            if (!share.path.isEmpty() && share.path != u"/") {
                // An unreadable start folder does not fail the connection: the flag stays false
                // and browsing begins at "/" instead.
                try {
                    opened.client->list(share.path);
                    opened.startFolderListed = true;
                } catch (const NetworkError &) {
                }
            }
            return opened;
        });
        Opened opened = co_await opening;
        // The former client is let go only now that the new one is open; it must happen before the
        // assignment, which would otherwise drop the old pointer here instead of on the worker.
        releaseClient();
        m_client = std::move(opened.client);
        m_share = share;
        m_connected = true;
        m_currentFolder = QStringLiteral("/");
        if (opened.startFolderListed)
            m_currentFolder = SftpClient::absolute(share.path);
        else if (!share.path.isEmpty() && share.path != u"/")
            AppLogger::info(QStringLiteral("[SFTP] Could not access initial directory: ") + share.path, LogCategory::Network, kTag);
        AppLogger::info(QStringLiteral("[SFTP] Connected successfully, current path: ") + m_currentFolder, LogCategory::Network, kTag);
        co_return true;
    } catch (...) {
        AppLogger::error(QStringLiteral("SFTP connect failed: ") + exceptionText(std::current_exception()), LogCategory::General, kTag);
    }
    // Reached only after a failure: listFiles and getStreamUrl then throw kNotConnected until a
    // later connect succeeds.
    m_connected = false;
    co_return false;
}

QCoro::Task<QList<NetworkFile>> SftpProtocolHandler::listFiles(QString path)
{
    if (!m_connected || !m_client)
        throw NetworkStateError(kNotConnected);
    const QString folder = SftpClient::absolute(path);
    // The job gets this local copy and not the member, which disconnect or another connect may
    // empty or replace while the listing waits in the queue.
    std::shared_ptr<SftpClient> client = m_client;
    try {
        QCoro::Task<QList<NetworkFile>> listing = m_worker->run([client, folder] {
            QList<NetworkFile> files = client->list(folder);
            // Sorted on the worker as well, so a large folder does not hold up the caller.
            NetworkFile::sortListing(files);
            return files;
        });
        QList<NetworkFile> files = co_await listing;
        // Set only after a successful listing; a folder that fails leaves the current one
        // unchanged.
        m_currentFolder = folder;
        AppLogger::info(QStringLiteral("[SFTP] Listed %1 files in %2").arg(files.size()).arg(folder), LogCategory::Network, kTag);
        co_return files;
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to list SFTP files at ") + path + QStringLiteral(": ") +
                             exceptionText(std::current_exception()),
                         LogCategory::General, kTag);
        throw;
    }
}

// Gives the path of a local copy, not a network address. Each call downloads the file again and
// replaces the copy at that path, and listings asked for meanwhile wait on the same worker until
// it is done.
QCoro::Task<QString> SftpProtocolHandler::getStreamUrl(NetworkFile file)
{
    if (!m_connected || !m_client || !m_share)
        throw NetworkStateError(kNotConnected);
    AppLogger::info(QStringLiteral("[SFTP] Getting stream URL for %1 (will download to temp)").arg(file.name), LogCategory::Player, kTag);
    try {
        const QString target = ShareCache::copyPath(QStringLiteral("sftp"), m_share->id, file.path, file.name);
        std::shared_ptr<SftpClient> client = m_client;
        const QString path = file.path;
        QCoro::Task<void> copying = m_worker->run([client, path, target] {
            std::unique_ptr<SftpClient::File> remote = client->openFile(path);
            // Up to the declared size (or the copy's budget when the server tells none).
            ShareCache::writeCopy(target, remote->size(), [&](const ShareCache::CopyWriter &write) {
                QByteArray buffer(SftpClient::kChunk, Qt::Uninitialized);
                for (;;) {
                    // The loop ends at the end of the file (0) or once the writer wants no more; a
                    // read error is thrown through writeCopy, which removes the partial file
                    // before passing it on.
                    const qint64 n = remote->read(buffer.data(), buffer.size());
                    if (n == 0 || !write(buffer.constData(), n))
                        break;
                }
            });
        });
        co_await copying;
        AppLogger::info(QStringLiteral("[SFTP] Downloaded file to ") + target, LogCategory::Player, kTag);
        co_return target;
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to download SFTP file for streaming: ") + exceptionText(std::current_exception()),
                         LogCategory::General, kTag);
        throw;
    }
}

// Jobs already queued still finish with their own pointer to the client; new listings and
// downloads are refused as soon as m_connected is false.
QCoro::Task<void> SftpProtocolHandler::disconnect()
{
    AppLogger::info(QStringLiteral("[SFTP] Disconnecting"), LogCategory::Network, kTag);
    releaseClient();
    m_connected = false;
    m_share.reset();
    m_currentFolder = QStringLiteral("/");
    co_return;
}

void registerSftpProtocol()
{
    // Browsing and thumbnails are registered apart: the factory makes a new handler, with its own
    // worker, at each call, while SftpByteReader opens its own connection and never passes through
    // a handler.
    NetworkProtocolFactory::registerCreator(NetworkProtocol::Sftp, [] { return std::make_unique<SftpProtocolHandler>(); });
    ShareReaders::registerProtocol(NetworkProtocol::Sftp, &SftpByteReader::open);
    AppLogger::info(QStringLiteral("[SFTP] Protocol handler registered"), LogCategory::General, kTag);
}
