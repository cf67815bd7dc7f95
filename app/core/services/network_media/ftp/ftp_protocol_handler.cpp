/*
 * Serves FTP locations by building a fresh FtpClient for each request and running its blocking
 * calls on the handler's worker while the coroutine waits. connect must succeed first: it stores
 * the share and password with which listFiles and getStreamUrl log in again, because no connection
 * stays open between requests. testConnection makes the same login but stores nothing.
 * getStreamUrl copies the whole file to disk and yields that local path, with the direct address
 * as the fallback. registerFtpProtocol has to run before the factory can create this handler.
 */
#include "core/services/network_media/ftp/ftp_protocol_handler.h"

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/services/network_media/ftp/ftp_client.h"
#include "core/services/network_media/share_cache.h"
#include "core/services/network_media/share_listings.h"
#include "core/services/network_media/share_readers.h"
#include "core/utils/concurrency/serial_worker.h"

namespace {

constexpr auto kTag = u"FtpProtocolHandler";

QString where(const NetworkShare &share) { return share.host + u':' + QString::number(share.port); }

} // namespace

const QString FtpProtocolHandler::kNotConnected = QStringLiteral("Not connected to FTP server");

FtpProtocolHandler::FtpProtocolHandler()
    : m_worker(std::make_unique<SerialWorker>(QStringLiteral("ftp-handler")))
{
}

// Defaulted here because the header only declares SerialWorker, and unique_ptr needs the complete
// type to destroy it.
FtpProtocolHandler::~FtpProtocolHandler() = default;

QCoro::Task<bool> FtpProtocolHandler::testConnection(NetworkShare share, std::optional<QString> password)
{
    AppLogger::info(QStringLiteral("[FTP] Testing connection to ") + where(share), LogCategory::Network, kTag);
    try {
        const FtpClient client(FtpLogin::of(share, password));
        // The lambda takes the client by value, so the job on the worker reads no member of the
        // handler.
        QCoro::Task<void> login = m_worker->run([client] { client.login(); });
        co_await login;
        AppLogger::info(QStringLiteral("[FTP] Connection test successful"), LogCategory::Network, kTag);
        co_return true;
    } catch (...) {
        AppLogger::error(QStringLiteral("FTP connection test failed: ") + exceptionText(std::current_exception()),
                         LogCategory::General, kTag);
    }
    co_return false;
}

QCoro::Task<bool> FtpProtocolHandler::connect(NetworkShare share, std::optional<QString> password)
{
    AppLogger::info(QStringLiteral("[FTP] Connecting to ") + where(share), LogCategory::Network, kTag);
    try {
        const FtpClient client(FtpLogin::of(share, password));
        QCoro::Task<void> login = m_worker->run([client] { client.login(); });
        co_await login;
        // State changes only after the login went through. The password is kept because each later
        // operation logs in anew.
        m_share = share;
        m_password = password;
        m_connected = true;
        m_currentFolder = QStringLiteral("/");
        if (!share.path.isEmpty() && share.path != u"/") {
            const QString path = share.path;
            // A start folder that cannot be entered does not fail the connection: the NetworkError
            // becomes false on the worker and the current folder stays "/". Another kind of
            // exception reaches the outer catch and makes connect yield false.
            QCoro::Task<bool> entering = m_worker->run([client, path] {
                try {
                    client.checkFolder(path);
                    return true;
                } catch (const NetworkError &) {
                    return false;
                }
            });
            if (co_await entering)
                m_currentFolder = path;
            else
                AppLogger::info(QStringLiteral("[FTP] Could not change to initial directory: ") + path, LogCategory::Network, kTag);
        }
        AppLogger::info(QStringLiteral("[FTP] Connected successfully, current path: ") + m_currentFolder, LogCategory::Network, kTag);
        co_return true;
    } catch (...) {
        AppLogger::error(QStringLiteral("FTP connect failed: ") + exceptionText(std::current_exception()), LogCategory::General, kTag);
    }
    m_connected = false;
    co_return false;
}

QCoro::Task<QList<NetworkFile>> FtpProtocolHandler::listFiles(QString path)
{
    if (!m_connected || !m_share)
        throw NetworkStateError(kNotConnected);
    const FtpClient client(FtpLogin::of(*m_share, m_password));
    try {
        QCoro::Task<std::pair<QList<NetworkFile>, int>> listing = m_worker->run([client, path] {
            int leftOut = 0;
            QList<NetworkFile> files = client.list(path, &leftOut);
            NetworkFile::sortListing(files);
            return std::make_pair(std::move(files), leftOut);
        });
        auto [files, leftOut] = co_await listing;
        // Set only after a successful listing, so a failed one leaves the earlier folder in place.
        m_currentFolder = path;
        if (leftOut > 0)
            AppLogger::warning(QStringLiteral("[FTP] Left out %1 names with line breaks in %2: they cannot be asked for").arg(leftOut).arg(path),
                               LogCategory::Network, kTag);
        AppLogger::info(QStringLiteral("[FTP] Listed %1 files in %2").arg(files.size()).arg(path), LogCategory::Network, kTag);
        co_return files;
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to list FTP files at ") + path + QStringLiteral(": ") +
                             exceptionText(std::current_exception()),
                         LogCategory::General, kTag);
        throw;
    }
}

QCoro::Task<QString> FtpProtocolHandler::getStreamUrl(NetworkFile file)
{
    if (!m_connected || !m_share)
        throw NetworkStateError(kNotConnected);
    AppLogger::info(QStringLiteral("[FTP] Getting stream URL for %1 (will download to temp)").arg(file.name), LogCategory::Player, kTag);
    // A name that could leave the cache folder, or whose line breaks would cut the command that
    // asks for it, is refused before anything is asked of the server.
    if (!ShareListings::isFtpRequestable(file.path))
        throw NetworkError(QStringLiteral("Refused file name: ") + file.name);
    const QString target = ShareCache::copyPath(QStringLiteral("ftp"), m_share->id, file.path, file.name);
    // A copy, because disconnect may reset m_share while the download is awaited and the fallback
    // address below still needs it.
    const NetworkShare share = *m_share;
    const FtpClient client(FtpLogin::of(share, m_password));
    try {
        const QString path = file.path;
        QCoro::Task<void> copying = m_worker->run([client, path, target] {
            // Up to the declared size (or the copy's budget when the server tells none).
            ShareCache::writeCopy(target, client.size(path), [&](const ShareCache::CopyWriter &write) {
                // The writer's exception is kept here and the transfer stopped with false, rather
                // than thrown through the transfer that calls the sink. It is rethrown once
                // download has returned.
                std::exception_ptr refused;
                bool complete = false;
                try {
                    client.download(path, [&](const char *data, qint64 n) {
                        try {
                            // The writer answers false when it wants no more bytes; that counts as
                            // a complete copy and also ends the transfer.
                            complete = !write(data, n);
                            return !complete;
                        } catch (...) {
                            refused = std::current_exception();
                            return false;
                        }
                    });
                } catch (const NetworkError &) {
                    // Stopping from the sink can make download throw as well. That error is
                    // dropped when the stop was ours (complete or refused); a real transfer error
                    // goes on to the outer catch.
                    if (!refused && !complete)
                        throw;
                }
                if (refused)
                    std::rethrow_exception(refused);
            });
        });
        co_await copying;
        AppLogger::info(QStringLiteral("[FTP] Downloaded file to ") + target, LogCategory::Player, kTag);
        co_return target;
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to download FTP file for streaming: ") + exceptionText(std::current_exception()),
                         LogCategory::General, kTag);
    }
    // Reached after a failed copy only. The refused name above is thrown outside the try block and
    // so gets no fallback address.
    co_return FtpClient::directUrl(share, file.path);
}

QCoro::Task<void> FtpProtocolHandler::disconnect()
{
    // Nothing is sent to the server, as no connection is held; forgetting the login is enough for
    // listFiles and getStreamUrl to refuse.
    AppLogger::info(QStringLiteral("[FTP] Disconnecting"), LogCategory::Network, kTag);
    m_connected = false;
    m_share.reset();
    m_password.reset();
    m_currentFolder = QStringLiteral("/");
    co_return;
}

void registerFtpProtocol()
{
    NetworkProtocolFactory::registerCreator(NetworkProtocol::Ftp, [] { return std::make_unique<FtpProtocolHandler>(); });
    ShareReaders::registerProtocol(NetworkProtocol::Ftp, &FtpByteReader::open);
    AppLogger::info(QStringLiteral("[FTP] Protocol handler registered"), LogCategory::General, kTag);
}
