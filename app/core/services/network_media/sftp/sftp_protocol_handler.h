#pragma once

#include "core/services/network_media/network_protocol_handler.h"

#include <memory>

class SerialWorker;
class SftpClient;

// SFTP locations through libssh (see SftpClient): listings through the SFTP channel, and a file
// is played from a whole copy in the private temporary folder (ShareCache). Blocking calls run
// on the handler's own worker, one at a time; the connection is closed there too.
class SftpProtocolHandler final : public NetworkProtocolHandler {
public:
    SftpProtocolHandler();
    ~SftpProtocolHandler() override;

    QCoro::Task<bool> connect(NetworkShare share, std::optional<QString> password) override;
    QCoro::Task<bool> testConnection(NetworkShare share, std::optional<QString> password) override;
    QCoro::Task<QList<NetworkFile>> listFiles(QString path) override;
    QCoro::Task<QString> getStreamUrl(NetworkFile file) override;
    QCoro::Task<void> disconnect() override;

    QString currentFolder() const { return m_currentFolder; }

    static const QString kNotConnected;

private:
    void releaseClient();

    std::unique_ptr<SerialWorker> m_worker;
    bool m_connected = false;
    std::optional<NetworkShare> m_share;
    std::shared_ptr<SftpClient> m_client;
    QString m_currentFolder = QStringLiteral("/");
};

// Adds the SFTP creator to the protocol registry and the SFTP reader of app-private addresses.
void registerSftpProtocol();
