#pragma once

#include "core/models/network_file.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

class ThumbnailScheduler;
struct ThumbnailJob;

struct NetworkVideoMetadata {
    std::optional<QString> thumbnailPath;
    std::optional<qint64> durationMs;
    bool isLoading = false;
    std::optional<QString> error;
    bool operator==(const NetworkVideoMetadata &) const = default;
};

// Thumbnails and durations of the network videos the browser shows, by location and file
// version: from the thumbnail cache when there (the picture with the length kept beside it, read
// off the UI thread), otherwise a job for the thumbnail workers.
// A file is asked for once per run unless its job fell out of the full queue. UI thread.
class NetworkMetadataNotifier : public QObject {
    Q_OBJECT
public:
    // `scheduler` null: the process-wide one.
    explicit NetworkMetadataNotifier(ThumbnailScheduler *scheduler = nullptr, QObject *parent = nullptr);

    const QHash<QString, NetworkVideoMetadata> &state() const { return m_state; }
    std::optional<NetworkVideoMetadata> entry(const QString &cacheKey) const;

    // "<shareId>_<path>_<size>_<time ms or 0>".
    static QString getCacheKey(const QString &shareId, const NetworkFile &file);
    // "Authorization: Basic ..." from the URL's user info (an empty password when it has none).
    static std::optional<QMap<QString, QString>> extractAuthHeaders(const QString &streamUrl);

    // Starts work for a video file not asked for yet; never fails.
    void requestMetadata(const NetworkFile &file, const QString &shareId, const QString &streamUrl);

    // Cache look-ups and jobs waiting for their result.
    int pending() const { return m_pending; }

signals:
    // One entry changed (the browser rebuilds that card).
    void entryChanged(const QString &cacheKey);

private:
    QCoro::Task<void> scheduleJob(QString key, NetworkFile file, QString streamUrl,
                                  std::optional<QMap<QString, QString>> headers);
    void set(const QString &key, std::optional<NetworkVideoMetadata> value);

    ThumbnailScheduler *m_scheduler;
    QHash<QString, NetworkVideoMetadata> m_state;
    int m_pending = 0;
};
