#pragma once

#include "core/io/byte_source.h"
#include "core/models/network_file.h"
#include "core/models/network_share.h"
#include "core/services/network_media/share_sessions.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// The host keys of SFTP servers, in the app's own known_hosts file in the data folder: a key is
// remembered at the first successful login to a host and port, and a server that later shows
// another key is refused before any password is sent.
namespace SftpHostKeys {
QString knownHostsFile();
// Forgets the key of a host and port (its last location was removed).
void forget(const QString &host, qint64 port);

// A key a server showed instead of the remembered one; the connection was refused.
struct ChangedKey {
    QString fingerprint; // "SHA256:<base64>", as ssh-keygen -l shows it
    QByteArray type;     // "ssh-ed25519", ...
    QByteArray base64;
    bool operator==(const ChangedKey &) const = default;
};
// The key the last refused connection to a host and port was shown; none once a connection
// found the remembered key again, or after it was accepted. For this run only.
std::optional<ChangedKey> changedKey(const QString &host, qint64 port);
// Remembers the changed key of a host and port in place of the old one, only when its
// fingerprint is `fingerprint` (the one the user was shown). True when done.
bool acceptChangedKey(const QString &host, qint64 port, const QString &fingerprint);
} // namespace SftpHostKeys

// One SSH connection with its SFTP channel (libssh, opened on first use). Blocking; use from one
// thread at a time. 30 s to connect and for each reply; password authentication (a
// keyboard-interactive password prompt is answered with the same password); the user
// "anonymous" and an empty password when the location has none. Failures throw NetworkError.
class SftpClient {
public:
    static constexpr qint64 kChunk = 64 * 1024;

    // Connects, checks the host key, authenticates and opens the SFTP channel.
    static std::unique_ptr<SftpClient> open(const NetworkShare &share, const std::optional<QString> &password);
    ~SftpClient();
    SftpClient(const SftpClient &) = delete;
    SftpClient &operator=(const SftpClient &) = delete;

    // The folder's entries (unsorted, without "." and ".."): folders by the mode's type bits,
    // links as files, times as local ones. `path` begins with "/".
    QList<NetworkFile> list(const QString &path);

    // One remote file open for reading.
    class File {
    public:
        virtual ~File() = default;
        virtual qint64 size() const = 0;
        // 0 at the end; throws NetworkError.
        virtual qint64 read(char *buffer, qint64 max) = 0;
        virtual void seek(qint64 offset) = 0;
    };
    std::unique_ptr<File> openFile(const QString &path);

    // "/" in front where missing.
    static QString absolute(const QString &path);

private:
    struct Impl;
    explicit SftpClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

// Reads a file of an SFTP location for the thumbnail workers with a connection of its own.
class SftpByteReader final : public ByteSource {
public:
    // Throws ByteSourceError.
    static std::unique_ptr<ByteSource> open(const ShareSessions::Session &session, const QString &path);

    SftpByteReader(std::unique_ptr<SftpClient> client, std::unique_ptr<SftpClient::File> file);
    ~SftpByteReader() override;

    qint64 size() override;
    qint64 read(char *buffer, qint64 max) override;
    void seek(qint64 offset) override;

    static qint64 totalBytesRead();

private:
    std::unique_ptr<SftpClient> m_client;
    std::unique_ptr<SftpClient::File> m_file;
    static std::atomic<qint64> s_totalRead;
};
