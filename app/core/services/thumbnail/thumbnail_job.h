#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

// One network video whose thumbnail (and duration) a worker is to make.
struct ThumbnailJob {
    QString reqId;                        // unique among the jobs queued or in hand
    QString path;                         // the file's path on its location
    std::optional<QString> streamUrl;     // where to read it; none: `path`
    qint64 fileSize = 0;
    QDateTime modifiedTime;
    double priority = 0.0;                // larger is more urgent
    std::optional<QMap<QString, QString>> headers; // extra request headers

    // path + "_" + size + "_" + time in whole milliseconds; names the cache files.
    QString cacheKey() const;
    // The message to a worker: exactly the keys reqId, path, streamUrl, fileSize, modifiedTime
    // (milliseconds), priority, headers (none as an invalid value).
    QVariantMap toMessage() const;
    // Throws std::invalid_argument for a value of the wrong kind.
    static ThumbnailJob fromMessage(const QVariantMap &message);
};

struct ThumbnailResult {
    QString reqId;
    std::optional<QString> thumbnailPath;
    std::optional<qint64> durationMs;
    std::optional<QString> error;

    QVariantMap toMessage() const;
    static ThumbnailResult fromMessage(const QVariantMap &message);
};

// A job that left the queue without a result.
class ThumbnailDropped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
