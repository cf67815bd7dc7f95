/*
 * Spreads thumbnail jobs over a fixed pool of worker threads and lets each caller await its own
 * result. schedule() files the job in a priority queue, or attaches it to an equal one already
 * under way; pumpQueue() hands the first job to a free worker, and the worker's answer comes back
 * through receive() to complete(), which wakes the callers. The queue, the busy flags and the id
 * maps have no lock, so the methods must be called on the scheduler's own thread; workers are
 * reached by queued calls.
 */
#include "core/services/thumbnail/thumbnail_scheduler.h"

#include "core/logging/app_logger.h"
#include "core/services/thumbnail/thumbnail_worker.h"

#include <QCoroSignal>
#include <QThread>

namespace {

constexpr auto kTag = u"ThumbnailScheduler";

} // namespace

// A caller's wait for its result.
struct ThumbnailScheduler::Pending : QObject {
    Q_OBJECT
public:
    // A signal emitted before anybody waits is lost, so schedule() reads this flag before it waits
    // for done().
    bool settled = false;
    ThumbnailResult result;
    // Set when the job left without a result; schedule() then throws ThumbnailDropped with this
    // text.
    std::optional<QString> dropped;
    // Fill in the result or the drop reason first: the waiter reads them once done() wakes it.
    void settle()
    {
        settled = true;
        emit done();
    }
signals:
    void done();
};

ThumbnailScheduler &ThumbnailScheduler::instance()
{
    // Never destroyed: its workers may still run while the process exits.
    static auto *scheduler = new ThumbnailScheduler(true);
    return *scheduler;
}

ThumbnailScheduler::ThumbnailScheduler(bool startWorkers, QObject *parent)
    : QObject(parent)
    , m_startWorkers(startWorkers)
{
    qRegisterMetaType<WorkerPort>();
}

// Asks each thread to quit and waits up to 2 s for it, one after the other. Callers still waiting
// are then settled as dropped, so that they do not wait for an answer that can no longer come.
ThumbnailScheduler::~ThumbnailScheduler()
{
    for (QThread *thread : std::as_const(m_threads)) {
        thread->quit();
        thread->wait(2000);
    }
    for (const auto &pending : std::as_const(m_pending)) {
        pending->dropped = QStringLiteral("The scheduler stopped");
        pending->settle();
    }
}

// Includes workers that have not reported ready, since their flag starts as busy.
int ThumbnailScheduler::busyWorkers() const { return int(std::count(m_busy.cbegin(), m_busy.cend(), true)); }

// In the order of dispatch. Jobs in a worker's hand and callers attached to another job are not
// listed.
QList<QString> ThumbnailScheduler::queuedIds() const
{
    QList<QString> ids;
    for (const ThumbnailJob &job : m_queue)
        ids << job.reqId;
    return ids;
}

// Runs once; later calls return at the flag. It is called before the lists are indexed, which
// gives them exactly kPoolSize entries.
void ThumbnailScheduler::initWorkerPool()
{
    if (m_started)
        return;
    m_started = true;
    AppLogger::info(QStringLiteral("[THUMB_SCHEDULER] Initializing worker pool with %1 workers").arg(kPoolSize),
                    LogCategory::Utility, kTag);
    for (int i = 0; i < kPoolSize; ++i) {
        m_ports.append(nullptr);
        m_busy.append(true); // until it reports ready
        // The slots exist even without threads, so a ready message passed to receive() can still
        // register a port.
        if (!m_startWorkers)
            continue;
        auto *thread = new QThread(this);
        thread->setObjectName(QStringLiteral("thumb-worker-%1").arg(i));
        auto *worker = new ThumbnailWorker(i, this);
        worker->moveToThread(thread);
        // The worker lives in that thread, so it is deleted as the thread finishes, not from here.
        connect(thread, &QThread::finished, worker, &QObject::deleteLater);
        // A lower share than the UI thread, not the idle class: idle threads get next to
        // nothing while other work keeps the cores busy (a build, a video decoding).
        thread->start();
        // Queued, so that start() runs in the worker's thread and not in this one.
        QMetaObject::invokeMethod(worker, "start", Qt::QueuedConnection);
        m_threads.append(thread);
    }
    AppLogger::info(QStringLiteral("[THUMB_SCHEDULER] Worker pool spawned, waiting for ready messages"),
                    LogCategory::Utility, kTag);
}

// Returns the worker's result or throws ThumbnailDropped. The coroutine shares ownership of the
// wait, which therefore outlives its removal from the map.
QCoro::Task<ThumbnailResult> ThumbnailScheduler::schedule(ThumbnailJob job)
{
    initWorkerPool();
    auto pending = std::make_shared<Pending>();
    m_pending.insert(job.reqId, pending);

    const QString key = job.cacheKey();
    if (const QString leader = m_leaders.value(key); !leader.isEmpty() && leader != job.reqId) {
        // The same file is queued or in hand already: this caller takes that result.
        m_followers[leader].append(job.reqId);
    } else {
        // Room is made before the new job goes in, so the new one is not the victim, even with the
        // lowest priority. With 5, 3, 1, 1 in a full queue, the first 1 is dropped.
        if (m_queue.size() >= kQueueLimit) {
            // The oldest of the lowest priority goes.
            qsizetype victim = 0;
            for (qsizetype i = 1; i < m_queue.size(); ++i) {
                if (m_queue.at(i).priority < m_queue.at(victim).priority)
                    victim = i;
            }
            const ThumbnailJob dropped = m_queue.takeAt(victim);
            drop(dropped.reqId);
        }
        m_leaders.insert(key, job.reqId);
        // Most urgent first; equal priorities keep their order.
        qsizetype at = m_queue.size();
        // A new 3 among 5, 3, 3, 1 passes the 1 and stops at the equal 3, so it lands at index 3.
        while (at > 0 && m_queue.at(at - 1).priority < job.priority)
            --at;
        m_queue.insert(at, job);
        pumpQueue();
    }

    if (!pending->settled) {
        auto waiting = qCoro(pending.get(), &Pending::done);
        co_await waiting;
    }
    if (pending->dropped)
        throw ThumbnailDropped(pending->dropped->toStdString());
    co_return pending->result;
}

// Settles the job's caller and those attached to it, since no worker will make their result. The
// key is freed too, so the next request for that file starts a new job.
void ThumbnailScheduler::drop(const QString &reqId)
{
    QStringList callers = m_followers.take(reqId);
    callers.prepend(reqId);
    for (auto it = m_leaders.begin(); it != m_leaders.end();) {
        if (it.value() == reqId)
            it = m_leaders.erase(it);
        else
            ++it;
    }
    for (const QString &id : std::as_const(callers)) {
        // Taken out of the map before it is settled, so a caller is woken once.
        if (const auto pending = m_pending.take(id)) {
            pending->dropped = kDropped;
            pending->settle();
        }
    }
}

// Sends one job at most. That is enough, because each call follows a single change: one job queued
// or one worker freed.
void ThumbnailScheduler::pumpQueue()
{
    if (m_queue.isEmpty())
        return;
    int free = -1;
    for (int i = 0; i < m_ports.size(); ++i) {
        // A port is null until its worker has reported, so both conditions must hold.
        if (!m_busy.at(i) && m_ports.at(i)) {
            free = i;
            break;
        }
    }
    if (free < 0)
        return;
    const ThumbnailJob job = m_queue.takeFirst();
    // Marked busy and noted as in hand before the message leaves; complete() needs that note to
    // find the worker to free.
    m_busy[free] = true;
    m_inHand.insert(job.reqId, free);
    m_dispatched.append({free, job.reqId});
    AppLogger::debug(QStringLiteral("Dispatching job to worker %1: %2").arg(free).arg(job.path), LogCategory::Utility, kTag);
    QMetaObject::invokeMethod(m_ports.at(free), "receive", Qt::QueuedConnection, Q_ARG(QVariant, QVariant(job.toMessage())));
}

// Sorts messages into a worker's ready report and a job's result; a map that is neither is
// ignored.
void ThumbnailScheduler::receive(const QVariant &message)
{
    if (message.metaType() != QMetaType::fromType<QVariantMap>()) {
        AppLogger::warning(QStringLiteral("ERROR in _handleWorkerMessage: not a map"), LogCategory::Utility, kTag);
        return;
    }
    const QVariantMap map = message.toMap();
    if (map.value(QStringLiteral("type")).toString() == u"ready") {
        bool ok = false;
        const int id = map.value(QStringLiteral("workerId")).toInt(&ok);
        const QVariant port = map.value(QStringLiteral("workerSendPort"));
        // Checked before the id is used as an index below.
        if (!ok || id < 0 || id >= kPoolSize) {
            AppLogger::warning(QStringLiteral("ERROR in _handleWorkerMessage: worker id %1 out of range")
                                   .arg(map.value(QStringLiteral("workerId")).toString()),
                               LogCategory::Utility, kTag);
            return;
        }
        if (port.metaType() != QMetaType::fromType<WorkerPort>() || !port.value<WorkerPort>().receiver) {
            AppLogger::warning(QStringLiteral("Worker %1 sent no receiving address").arg(id), LogCategory::Utility, kTag);
            return;
        }
        initWorkerPool();
        m_ports[id] = port.value<WorkerPort>().receiver;
        // The flag set at the start is cleared here, and a job that was queued during start-up can
        // go out at once.
        m_busy[id] = false;
        AppLogger::debug(QStringLiteral("Worker %1 registered. Queue size: %2").arg(id).arg(m_queue.size()),
                         LogCategory::Utility, kTag);
        pumpQueue();
        return;
    }
    if (!map.contains(QStringLiteral("reqId")))
        return;
    try {
        complete(ThumbnailResult::fromMessage(map));
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("ERROR in _handleWorkerMessage: ") + QString::fromUtf8(e.what()),
                           LogCategory::Utility, kTag);
    }
}

void ThumbnailScheduler::complete(const ThumbnailResult &result)
{
    // A result for a job not in hand frees and completes nothing.
    if (!m_inHand.contains(result.reqId)) {
        pumpQueue();
        return;
    }
    m_busy[m_inHand.take(result.reqId)] = false;
    // The key is released before the callers are woken, so a new request for the file becomes a
    // job of its own instead of joining a finished one.
    for (auto it = m_leaders.begin(); it != m_leaders.end();) {
        if (it.value() == result.reqId)
            it = m_leaders.erase(it);
        else
            ++it;
    }
    QStringList callers = m_followers.take(result.reqId);
    callers.prepend(result.reqId);
    for (const QString &id : std::as_const(callers)) {
        if (const auto pending = m_pending.take(id)) {
            pending->result = result;
            // Attached callers get the same picture, but each under the id it asked with.
            pending->result.reqId = id;
            pending->settle();
        }
    }
    pumpQueue();
}

#include "thumbnail_scheduler.moc"
