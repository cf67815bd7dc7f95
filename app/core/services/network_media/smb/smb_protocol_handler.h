#pragma once

#include "core/services/network_media/network_protocol_handler.h"
#include "core/services/network_media/smb/smb_client.h"

#include <memory>

class SerialWorker;

// SMB locations through libsmbclient: the test stats the share path as a folder (two logins
// with a user name and password, else guest), listings read the folder with sizes and times in
// one pass, and the stream address is the app-private one (ShareUrl), which the player and the
// thumbnail workers read through the SMB byte reader. Blocking calls run on the handler's own
// worker, one at a time.
class SmbProtocolHandler final : public NetworkProtocolHandler {
public:
    explicit SmbProtocolHandler(SmbClientFactory factory = Smb::defaultFactory());
    ~SmbProtocolHandler() override;

    QCoro::Task<bool> connect(NetworkShare share, std::optional<QString> password) override;
    QCoro::Task<bool> testConnection(NetworkShare share, std::optional<QString> password) override;
    QCoro::Task<QList<NetworkFile>> listFiles(QString path) override;
    QCoro::Task<QString> getStreamUrl(NetworkFile file) override;
    QCoro::Task<void> disconnect() override;

    static const QString kNotConnected;

private:
    QCoro::Task<std::shared_ptr<SmbClient>> open(NetworkShare share, std::optional<QString> password);
    void releaseClient();

    SmbClientFactory m_factory;
    std::unique_ptr<SerialWorker> m_worker;
    bool m_connected = false;
    std::optional<NetworkShare> m_share;
    std::shared_ptr<SmbClient> m_client;
};

// Adds the SMB creator to the protocol registry and the SMB reader of app-private addresses.
void registerSmbProtocol();
