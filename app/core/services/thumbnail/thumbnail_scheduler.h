#pragma once

#include "core/services/thumbnail/thumbnail_job.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <memory>

class ThumbnailWorker;
class QThread;

// The receiving address of a worker, carried in its ready message.
struct WorkerPort {
    QPointer<QObject> receiver;
};
Q_DECLARE_METATYPE(WorkerPort)

// Thumbnails of network videos on four idle-priority worker threads. Jobs queue here (at most
// 50; equal priorities first in, first out; a full queue drops the oldest of the lowest
// priority) and go to the lowest free worker; jobs and results cross as message maps. Two jobs
// of one file (one cacheKey) run once: the later one takes the earlier one's result. UI thread.
class ThumbnailScheduler : public QObject {
    Q_OBJECT
public:
    static constexpr int kPoolSize = 4;
    static constexpr int kQueueLimit = 50;
    static inline const QString kDropped = QStringLiteral("Queue full - dropped low priority");

    // The process-wide scheduler; its workers start at the first use.
    static ThumbnailScheduler &instance();

    // `startWorkers` false: no worker threads (tests play the workers with messages).
    explicit ThumbnailScheduler(bool startWorkers = true, QObject *parent = nullptr);
    ~ThumbnailScheduler() override;

    // The worker's result; throws ThumbnailDropped when the job falls out of the full queue.
    QCoro::Task<ThumbnailResult> schedule(ThumbnailJob job);

    // A message from a worker (ready, or a result); anything else is logged and ignored.
    Q_INVOKABLE void receive(const QVariant &message);

    // For tests and benchmarks.
    int queued() const { return int(m_queue.size()); }
    int busyWorkers() const;
    QList<QString> queuedIds() const;
    // Messages sent to workers so far: (worker index, job reqId).
    const QList<QPair<int, QString>> &dispatched() const { return m_dispatched; }

private:
    struct Pending;
    void initWorkerPool();
    void pumpQueue();
    void complete(const ThumbnailResult &result);
    void drop(const QString &reqId);

    bool m_startWorkers;
    bool m_started = false;
    QList<QPointer<QObject>> m_ports;
    QList<bool> m_busy;
    QList<ThumbnailJob> m_queue;
    QHash<QString, int> m_inHand;                           // reqId -> worker
    QHash<QString, std::shared_ptr<Pending>> m_pending;     // reqId -> waiting caller
    QHash<QString, QString> m_leaders;                      // cacheKey -> reqId that runs it
    QHash<QString, QStringList> m_followers;                // leader reqId -> reqIds sharing it
    QList<QThread *> m_threads;
    QList<QPair<int, QString>> m_dispatched;
};
