#pragma once

#include "core/io/byte_source.h"
#include "core/services/network_media/share_sessions.h"
#include "core/services/network_media/smb/smb_client.h"

#include <atomic>

// Reads one file of an SMB location with a client context of its own (a stream, a thumbnail).
class SmbByteReader final : public ByteSource {
public:
    // Logs in as the location's test does; throws ByteSourceError.
    static std::unique_ptr<ByteSource> open(const ShareSessions::Session &session, const QString &path);

    SmbByteReader(std::unique_ptr<SmbClient> client, qint64 size);
    ~SmbByteReader() override;

    qint64 size() override { return m_size; }
    qint64 read(char *buffer, qint64 max) override;
    void seek(qint64 offset) override;

    // Bytes read by every SMB reader of the process (diagnostics and tests).
    static qint64 totalBytesRead();

    // The client factory of every reader opened from now on (tests; null restores libsmbclient).
    static void setClientFactory(SmbClientFactory factory);

private:
    std::unique_ptr<SmbClient> m_client;
    qint64 m_size = -1;
    static std::atomic<qint64> s_totalRead;
};
