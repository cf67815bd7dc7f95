/*
 * Tests, connects to and lists SMB locations, with the blocking open and listing calls run on one
 * worker while the coroutines wait for them. testConnection() and connect() both log in through
 * open(), but only connect() keeps the client and share, which listFiles() then uses until
 * disconnect() drops them. Streaming does not use that client: getStreamUrl() only builds an
 * address from the share's id and the file's path, and SmbByteReader opens files with a client of
 * its own.
 */
#include "core/services/network_media/smb/smb_protocol_handler.h"

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/services/network_media/share_listings.h"
#include "core/services/network_media/share_readers.h"
#include "core/services/network_media/share_sessions.h"
#include "core/services/network_media/smb/smb_byte_reader.h"
#include "core/utils/concurrency/serial_worker.h"

#include <QElapsedTimer>

namespace {

constexpr auto kTag = u"SmbProtocolHandler";

QString where(const NetworkShare &share) { return share.host + u'/' + share.path; }

// The root already ends in a slash, so "/" and "a.mkv" give "/a.mkv", while "/films" and "a.mkv"
// give "/films/a.mkv".
QString joinPath(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

} // namespace

const QString SmbProtocolHandler::kNotConnected = QStringLiteral("Not connected to SMB share");

SmbProtocolHandler::SmbProtocolHandler(SmbClientFactory factory)
    : m_factory(std::move(factory))
    , m_worker(std::make_unique<SerialWorker>(QStringLiteral("smb-handler")))
{
}

SmbProtocolHandler::~SmbProtocolHandler()
{
    // Members are destroyed after this body, so m_worker still exists to take the client.
    releaseClient();
}

// m_client is empty as soon as this returns, and a second call does nothing. A listing under way
// holds its own reference, so the context is freed only when the last holder lets go.
void SmbProtocolHandler::releaseClient()
{
    // The context's goodbye to the server may wait for the network: it goes on the worker.
    if (auto client = std::exchange(m_client, nullptr))
        m_worker->post([client = std::move(client)]() mutable { client.reset(); });
}

// Gives null when no login reaches the share's folder. The parameters are taken by value because
// the coroutine outlives the call that started it, and references could dangle across the
// co_await.
QCoro::Task<std::shared_ptr<SmbClient>> SmbProtocolHandler::open(NetworkShare share, std::optional<QString> password)
{
    const SmbClientFactory factory = m_factory;
    // Tasks are made before co_await: GCC 12 may destroy temporaries of a co_await expression
    // twice.
    QCoro::Task<std::unique_ptr<SmbClient>> opening = m_worker->run([share, password, factory] {
        // A user name without a password is tried as a guest login, so the warning about both
        // logins being refused would not fit and is left out.
        const bool withLogin = share.username && !share.username->isEmpty() && password;
        std::unique_ptr<SmbClient> opened = Smb::openShare(share, password, factory);
        if (withLogin && !opened)
            AppLogger::warning(QStringLiteral("[SMB] Net use failed: the server refused both logins or could not be reached"),
                               LogCategory::Network, kTag);
        return opened;
    });
    std::unique_ptr<SmbClient> client = co_await opening;
    // Shared ownership lets m_client and a running listing hold the same client.
    co_return std::shared_ptr<SmbClient>(std::move(client));
}

// Leaves the handler's own connection alone: the client opened here is dropped after the test, and
// exceptions are logged and turned into false.
QCoro::Task<bool> SmbProtocolHandler::testConnection(NetworkShare share, std::optional<QString> password)
{
    AppLogger::info(QStringLiteral("[SMB] Testing connection to ") + where(share), LogCategory::Network, kTag);
    try {
        QCoro::Task<std::shared_ptr<SmbClient>> opening = open(share, password);
        std::shared_ptr<SmbClient> client = co_await opening;
        // Taken before the client is moved to the worker below, after which the pointer is null.
        const bool exists = client != nullptr;
        AppLogger::info(QStringLiteral("[SMB] UNC path test: %1 exists=%2")
                            .arg(QString::fromUtf8(Smb::url(share, share.path)), exists ? u"true" : u"false"),
                        LogCategory::Network, kTag);
        if (client)
            m_worker->post([client = std::move(client)]() mutable { client.reset(); });
        co_return exists;
    } catch (...) {
        AppLogger::error(QStringLiteral("SMB connection test failed: ") + exceptionText(std::current_exception()),
                         LogCategory::General, kTag);
    }
    co_return false;
}

// The new client is opened before the old one is given up, so a share that cannot be reached
// returns false with the earlier client still in place.
QCoro::Task<bool> SmbProtocolHandler::connect(NetworkShare share, std::optional<QString> password)
{
    AppLogger::info(QStringLiteral("[SMB] Connecting to ") + where(share), LogCategory::Network, kTag);
    try {
        QCoro::Task<std::shared_ptr<SmbClient>> opening = open(share, password);
        std::shared_ptr<SmbClient> client = co_await opening;
        if (!client) {
            AppLogger::info(QStringLiteral("[SMB] UNC path test: %1 exists=false")
                                .arg(QString::fromUtf8(Smb::url(share, share.path))),
                            LogCategory::Network, kTag);
            co_return false;
        }
        // Must come before the assignment, which would otherwise drop the old client on this
        // thread and could wait for the network.
        releaseClient();
        m_client = std::move(client);
        m_share = share;
        m_connected = true;
        AppLogger::info(QStringLiteral("[SMB] Connected successfully"), LogCategory::Network, kTag);
        co_return true;
    } catch (...) {
        AppLogger::error(QStringLiteral("SMB connect failed: ") + exceptionText(std::current_exception()),
                         LogCategory::General, kTag);
    }
    m_connected = false;
    co_return false;
}

// Needs a successful connect() first. Failures are logged and rethrown, so the caller can tell an
// unreadable folder from an empty one.
QCoro::Task<QList<NetworkFile>> SmbProtocolHandler::listFiles(QString path)
{
    if (!m_connected || !m_share || !m_client)
        throw NetworkStateError(kNotConnected);
    const NetworkShare share = *m_share;
    // The listing works on copies of the share and client, so a disconnect() or a new connect()
    // while it waits cannot take them away.
    std::shared_ptr<SmbClient> client = m_client;
    try {
        QCoro::Task<QList<NetworkFile>> listing = m_worker->run([share, client, path] {
            // Held to the bounds of every listing: entries, bytes (as the server sends them: a
            // directory record of about 104 bytes and the name in UTF-16) and the whole time.
            const ShareListings::Limits limits = ShareListings::limits();
            QElapsedTimer clock;
            clock.start();
            QList<NetworkFile> list;
            qint64 bytes = 0;
            std::optional<QString> refused;
            const int error = client->readFolder(Smb::url(share, path), [&](SmbEntry &&entry) {
                // A five-character name such as "a.mkv" counts 104 + 10 = 114 bytes.
                bytes += 104 + 2 * qint64(entry.name.size());
                if (bytes > limits.maxBytes)
                    refused = ShareListings::tooLargeText(limits.maxBytes);
                else if (clock.elapsed() > limits.maxTime.count())
                    refused = ShareListings::tooSlowText(limits.maxTime);
                else if (list.size() >= limits.maxEntries)
                    refused = ShareListings::tooManyText(limits.maxEntries);
                // Checked before the append, so the list never exceeds maxEntries: with a limit of
                // 3, the fourth entry is refused.
                if (refused)
                    return false;
                list.append(NetworkFile{entry.name, joinPath(path, entry.name), entry.isDirectory, entry.size, entry.modified});
                return true;
            });
            // Has to be tested apart from the error: a listing stopped by the callback returns 0
            // and would otherwise pass as a complete one.
            if (refused)
                throw ShareListings::ListingBoundError(*refused);
            if (error)
                throw NetworkError(Smb::errorText(error) + QStringLiteral(": ") + path);
            // The callback looks at the clock only when an entry arrives, so a slow empty folder,
            // or a long wait after the last entry, is caught here.
            if (clock.elapsed() > limits.maxTime.count())
                throw ShareListings::ListingBoundError(ShareListings::tooSlowText(limits.maxTime));
            NetworkFile::sortListing(list);
            return list;
        });
        QList<NetworkFile> files = co_await listing;
        QM_LOG(Debug, Network, "SmbProtocolHandler",
               QStringLiteral("[SMB] Listed %1 files in %2").arg(files.size()).arg(path));
        co_return files;
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to list SMB files at ") + path + QStringLiteral(": ") +
                             exceptionText(std::current_exception()),
                         LogCategory::General, kTag);
        throw;
    }
}

// Makes no network call and does not check that the file exists. The address carries the share's
// id instead of credentials, so a reader can open it only while ShareSessions knows that id.
QCoro::Task<QString> SmbProtocolHandler::getStreamUrl(NetworkFile file)
{
    if (!m_connected || !m_share)
        throw NetworkStateError(kNotConnected);
    const QString url = ShareUrl::build(m_share->id, file.path);
    AppLogger::info(QStringLiteral("[SMB] Stream URL: ") + url, LogCategory::Player, kTag);
    co_return url;
}

// Returns without waiting for the server, since the client's release is only queued on the worker.
// Safe to repeat: a second call finds nothing left to release.
QCoro::Task<void> SmbProtocolHandler::disconnect()
{
    AppLogger::info(QStringLiteral("[SMB] Disconnecting"), LogCategory::Network, kTag);
    releaseClient();
    m_connected = false;
    m_share.reset();
    co_return;
}

void registerSmbProtocol()
{
    NetworkProtocolFactory::registerCreator(NetworkProtocol::Smb, [] { return std::make_unique<SmbProtocolHandler>(); });
    // The reader is registered apart from the handler because open() is static and needs only a
    // session and a path, not a connected handler.
    ShareReaders::registerProtocol(NetworkProtocol::Smb, &SmbByteReader::open);
    AppLogger::info(QStringLiteral("[SMB] Protocol handler registered"), LogCategory::General, kTag);
}
