#pragma once

#include "core/services/network_media/network_protocol_handler.h"

#include <memory>

class SerialWorker;

// FTP locations through libcurl (see FtpClient): listings by MLSD on full paths, and a file is
// played from a whole copy in the private temporary folder (ShareCache), or, when no copy can
// be made, from its "ftp://" address without the password. Blocking calls run on the handler's
// own worker, one at a time.
class FtpProtocolHandler final : public NetworkProtocolHandler {
public:
    FtpProtocolHandler();
    ~FtpProtocolHandler() override;

    QCoro::Task<bool> connect(NetworkShare share, std::optional<QString> password) override;
    QCoro::Task<bool> testConnection(NetworkShare share, std::optional<QString> password) override;
    QCoro::Task<QList<NetworkFile>> listFiles(QString path) override;
    QCoro::Task<QString> getStreamUrl(NetworkFile file) override;
    QCoro::Task<void> disconnect() override;

    // The folder the handler last entered ("/" when none).
    QString currentFolder() const { return m_currentFolder; }

    static const QString kNotConnected;

private:
    std::unique_ptr<SerialWorker> m_worker;
    bool m_connected = false;
    std::optional<NetworkShare> m_share;
    std::optional<QString> m_password;
    QString m_currentFolder = QStringLiteral("/");
};

// Adds the FTP creator to the protocol registry and the FTP reader of app-private addresses.
void registerFtpProtocol();
