#pragma once

#include "core/io/byte_source.h"
#include "core/models/network_file.h"
#include "core/models/network_share.h"
#include "core/services/network_media/share_sessions.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

// Who logs in where: the user name "anonymous" and an empty password when the location has none.
struct FtpLogin {
    QString host;
    qint64 port = 21;
    QString user;
    QString password;

    static FtpLogin of(const NetworkShare &share, const std::optional<QString> &password);
};

// Blocking FTP operations through libcurl, one easy handle (and control connection) each, on
// full paths: the server's current folder is never relied on. Plain FTP, passive data
// connections, 30 s to connect and for each reply, and a transfer that moves no byte for 30 s
// ends. Failures throw NetworkError with the server's reply where it gave one.
class FtpClient {
public:
    explicit FtpClient(FtpLogin login);

    // Logs in and out.
    void login() const;
    // The folder can be entered.
    void checkFolder(const QString &path) const;
    // The folder's entries by MLSD (unsorted), read as they arrive and held to the listing
    // bounds of ShareListings (bytes, entries, and the whole transfer's time). `leftOut` gets
    // the number of names left out because they could not be asked for again.
    QList<NetworkFile> list(const QString &path, int *leftOut = nullptr) const;
    // The file's size from the server, -1 when it gives none.
    qint64 size(const QString &path) const;
    // The whole file, in order, handed to `sink` piece by piece (false from it stops the transfer).
    void download(const QString &path, const std::function<bool(const char *, qint64)> &sink) const;
    // At most `length` bytes from `offset` (a ranged transfer: the rest is never sent).
    QByteArray fetchRange(const QString &path, qint64 offset, qint64 length) const;

    // "ftp://host:port/%2Fseg/seg" with every segment percent-encoded; a folder ends with "/".
    QByteArray url(const QString &path, bool folder) const;
    // The address the player may open when no copy could be made: the user but never the password.
    static QString directUrl(const NetworkShare &share, const QString &path);

    // The entries of an MLSD reply below `folder` (see ShareListings::MlsdReader).
    static QList<NetworkFile> parseMlsd(const QByteArray &reply, const QString &folder);

private:
    FtpLogin m_login;
};

// Reads a file of an FTP location for the thumbnail workers: ranged transfers of up to
// 10,485,760 bytes, so a reader that stops there never makes the server send more.
class FtpByteReader final : public ByteSource {
public:
    static constexpr qint64 kWindow = 10 * 1024 * 1024;

    // Throws ByteSourceError.
    static std::unique_ptr<ByteSource> open(const ShareSessions::Session &session, const QString &path);

    FtpByteReader(FtpClient client, QString path, qint64 size);

    qint64 size() override { return m_size; }
    qint64 read(char *buffer, qint64 max) override;
    void seek(qint64 offset) override;

    // Bytes received by every FTP reader of the process (diagnostics and tests).
    static qint64 totalBytesRead();

private:
    FtpClient m_client;
    QString m_path;
    qint64 m_size = -1;
    qint64 m_position = 0;
    qint64 m_windowStart = 0;
    QByteArray m_window;
    static std::atomic<qint64> s_totalRead;
};
