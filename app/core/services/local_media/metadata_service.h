#pragma once

#include "core/models/local_media.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SerialWorker;

// Durations and thumbnails of local videos, two videos at a time on threads of its own; each
// result goes back (on the UI thread) to the sink, which is the local media state. Thumbnails
// stay in "video_thumbnails" of the data folder across runs, named after the file's path, size
// and time; durations are read again after every scan.
class MetadataService : public QObject {
    Q_OBJECT
public:
    using Sink = std::function<void(const QString &videoId, std::optional<qint64> durationMs,
                                    std::optional<QString> thumbnailPath)>;

    struct Options {
        // Default: "video_thumbnails" in the application's data folder.
        QString cacheFolder;
        // The duration read's limit.
        std::chrono::milliseconds durationLimit{2000};
    };

    explicit MetadataService(Sink sink, QObject *parent = nullptr);
    MetadataService(Sink sink, Options options, QObject *parent = nullptr);
    ~MetadataService() override;

    // Queues each video that lacks a duration or a thumbnail and is not queued yet (by id).
    void process(const QList<LocalVideo> &videos);

    // "thumb_<md5(path|size|mtimeMs)>.jpg".
    static QString thumbnailName(const LocalVideo &video);
    // Made on first use, when unfinished pictures of an earlier run (older than 10 minutes)
    // are removed.
    QString cacheFolder();

    int queued() const { return int(m_queue.size()); }
    int inHand() const { return m_inHand; }
    // The most videos that were in hand at once (instrumentation).
    int mostInHand() const { return m_mostInHand; }

signals:
    // The queue is empty and nothing is in hand.
    void idle();

private:
    struct Outcome {
        QString videoId;
        std::optional<qint64> durationMs;
        std::optional<QString> thumbnailPath;
        bool report = false;
    };
    void pump();
    static Outcome handle(LocalVideo video, QString cacheFile, std::chrono::milliseconds durationLimit);
    void finished(int worker, const Outcome &outcome);

    Sink m_sink;
    Options m_options;
    QList<LocalVideo> m_queue;
    QSet<QString> m_queuedIds;
    int m_inHand = 0;
    int m_mostInHand = 0;
    bool m_leftoversChecked = false;
    // Two threads of its own, never waited for (a decode in hand ends by its time limit).
    std::unique_ptr<SerialWorker> m_workers[2];
    bool m_busy[2] = {false, false};
};
