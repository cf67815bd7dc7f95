/*
 * Keeps the connection state of a DLNA location without contacting the server. connect() stores
 * the share and sets the flag that listFiles() and getStreamUrl() require, and disconnect() clears
 * both. The methods are coroutines to fit the common interface, but none of them waits for
 * anything.
 */
#include "core/services/network_media/dlna/dlna_protocol_handler.h"

#include "core/logging/app_logger.h"

namespace {
constexpr auto kTag = u"DlnaProtocolHandler";
}

const QString DlnaProtocolHandler::kNotConnected = QStringLiteral("Not connected to DLNA server");

// Sends no request, so true says nothing about whether the server can be reached.
QCoro::Task<bool> DlnaProtocolHandler::testConnection(NetworkShare share, std::optional<QString>)
{
    AppLogger::info(QStringLiteral("[DLNA] Testing connection to %1:%2").arg(share.host).arg(share.port), LogCategory::Network, kTag);
    co_return true;
}

QCoro::Task<bool> DlnaProtocolHandler::connect(NetworkShare share, std::optional<QString>)
{
    AppLogger::info(QStringLiteral("[DLNA] Connecting to ") + share.name, LogCategory::Network, kTag);
    m_share = share;
    m_connected = true;
    AppLogger::info(QStringLiteral("[DLNA] Connected to ") + share.name, LogCategory::Network, kTag);
    co_return true;
}

QCoro::Task<QList<NetworkFile>> DlnaProtocolHandler::listFiles(QString)
{
    // Thrown inside a coroutine, so the caller meets the exception when awaiting the task, not at
    // the call.
    if (!m_connected || !m_share)
        throw NetworkStateError(kNotConnected);
    AppLogger::info(QStringLiteral("[DLNA] Full content browsing not yet implemented - requires SOAP actions"), LogCategory::Network, kTag);
    co_return QList<NetworkFile>{};
}

QCoro::Task<QString> DlnaProtocolHandler::getStreamUrl(NetworkFile file)
{
    if (!m_connected || !m_share)
        throw NetworkStateError(kNotConnected);
    AppLogger::info(QStringLiteral("[DLNA] Getting stream URL for ") + file.name, LogCategory::Player, kTag);
    // The path is handed on unchanged as the address to play.
    co_return file.path;
}

QCoro::Task<void> DlnaProtocolHandler::disconnect()
{
    AppLogger::info(QStringLiteral("[DLNA] Disconnecting"), LogCategory::Network, kTag);
    m_connected = false;
    m_share.reset();
    co_return;
}

void registerDlnaProtocol()
{
    // Each call of the creator makes a new handler, so no two connections share state.
    NetworkProtocolFactory::registerCreator(NetworkProtocol::Dlna, [] { return std::make_unique<DlnaProtocolHandler>(); });
    AppLogger::info(QStringLiteral("[DLNA] Protocol handler registered"), LogCategory::General, kTag);
}
