#pragma once

#include "core/services/network_media/network_protocol_handler.h"

// DLNA locations: saved from the discovery; content browsing is not built, so a location always
// connects and lists an empty folder.
class DlnaProtocolHandler final : public NetworkProtocolHandler {
public:
    QCoro::Task<bool> connect(NetworkShare share, std::optional<QString> password) override;
    QCoro::Task<bool> testConnection(NetworkShare share, std::optional<QString> password) override;
    QCoro::Task<QList<NetworkFile>> listFiles(QString path) override;
    QCoro::Task<QString> getStreamUrl(NetworkFile file) override;
    QCoro::Task<void> disconnect() override;

    static const QString kNotConnected;

private:
    bool m_connected = false;
    std::optional<NetworkShare> m_share;
};

void registerDlnaProtocol();
