#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

class HttpClient;
class NetworkMediaNotifier;

// Reads a subtitle file that lies on a saved network location, named by its network file
// identifier ("network_<shareId>_<path>"): connects to the location when another one is
// current, asks it for the file's address and reads that by its kind (http(s) through the
// shared HTTP client, a local path from disk, any other scheme through the location's own
// byte reader). Bounded in time and size; never throws.
class NetworkSubtitleReader {
public:
    static constexpr qint64 kMaxBytes = 10 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kTimeLimit{15000};

    struct Content {
        QByteArray bytes;
        // The character set an HTTP reply names (lower case), or empty: the file's own rule.
        QByteArray charset;
    };

    NetworkSubtitleReader(NetworkMediaNotifier *network, HttpClient *http);

    QCoro::Task<std::optional<Content>> fetch(QString identifier);

    // The bytes as text in the character set the reply named, when that is a legacy code page
    // other than a Western default and the bytes are valid in it; else none (the caller then
    // applies the file rule, which finds the code page itself).
    static std::optional<QString> decodeWithCharset(const QByteArray &bytes, const QByteArray &charset);

    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

private:
    QCoro::Task<std::optional<Content>> readHttp(QString url);
    QCoro::Task<std::optional<Content>> readBytes(QString location);

    NetworkMediaNotifier *m_network;
    HttpClient *m_http;
    std::chrono::milliseconds m_timeLimit = kTimeLimit;
};
