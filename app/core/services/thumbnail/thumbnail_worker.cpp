/*
 * Runs thumbnail jobs on a worker thread and exchanges variant maps with the scheduler. After
 * start has announced the worker, each job map passes from receive through handle to processJob,
 * and the result map goes back through send. The extractors made in start are shared by the jobs,
 * so start has to run before the first job arrives. A failed tier becomes text in the result's
 * error instead of an exception.
 */
#include "core/services/thumbnail/thumbnail_worker.h"

#include "core/utils/concurrency/background_thread.h"

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/network/http_client.h"
#include "core/services/thumbnail/thumbnail_extractors.h"
#include "core/services/thumbnail/thumbnail_scheduler.h"

ThumbnailWorker::ThumbnailWorker(int index, QPointer<QObject> scheduler)
    : m_index(index)
    , m_scheduler(std::move(scheduler))
{
}

ThumbnailWorker::~ThumbnailWorker() = default;

void ThumbnailWorker::start()
{
    // Acts on the calling thread, which is why start must be invoked on the worker's own thread
    // and not directly by its creator.
    lowerThisThreadsShare();
    m_http = std::make_unique<HttpClient>();
    m_extractors = std::make_unique<ThumbnailExtractors>(*m_http);
    // Sent last: a job may arrive as soon as the scheduler knows this address, and handle
    // dereferences m_extractors without a check.
    send({{QStringLiteral("type"), QStringLiteral("ready")},
          {QStringLiteral("workerId"), m_index},
          {QStringLiteral("workerSendPort"), QVariant::fromValue(WorkerPort{this})}});
    AppLogger::debug(QStringLiteral("Ready and listening for jobs"), LogCategory::Utility,
                     QStringLiteral("ThumbnailWorker %1").arg(m_index));
}

void ThumbnailWorker::send(const QVariantMap &message)
{
    // Queued, so the scheduler's receive runs from its own thread's event loop; a scheduler
    // already destroyed makes this a no-op.
    if (QObject *scheduler = m_scheduler.data())
        QMetaObject::invokeMethod(scheduler, "receive", Qt::QueuedConnection, Q_ARG(QVariant, QVariant(message)));
}

void ThumbnailWorker::receive(const QVariant &message)
{
    if (message.metaType() != QMetaType::fromType<QVariantMap>())
        return;
    try {
        // The returned task is not awaited. The catch below therefore covers reading the message,
        // while an exception inside the coroutine would stay in its task.
        handle(ThumbnailJob::fromMessage(message.toMap()));
    } catch (...) {
        AppLogger::warning(QStringLiteral("A job message cannot be read: ") + exceptionText(std::current_exception()),
                           LogCategory::Utility, u"ThumbnailWorker");
    }
}

QCoro::Task<void> ThumbnailWorker::handle(ThumbnailJob job)
{
    AppLogger::debug(QStringLiteral("Processing: ") + job.path, LogCategory::Utility, u"ThumbnailWorker");
    QPointer<ThumbnailWorker> self(this);
    QCoro::Task<ThumbnailResult> processing = processJob(*m_extractors, job);
    const ThumbnailResult result = co_await processing;
    // The worker can be destroyed while the job is suspended, and send uses its members.
    if (self)
        send(result.toMessage());
}

QCoro::Task<ThumbnailResult> ThumbnailWorker::processJob(ThumbnailExtractors &extractors, ThumbnailJob job)
{
    ThumbnailResult result;
    result.reqId = job.reqId;
    QStringList notes;
    AppLogger::debug(QStringLiteral("Trying Tier 1 for: ") + job.path, LogCategory::Utility, u"ThumbnailWorker");
    try {
        QCoro::Task<std::optional<ThumbnailExtractors::Picture>> first = extractors.tier1(job);
        if (const auto picture = co_await first) {
            AppLogger::debug(QStringLiteral("Tier 1 SUCCESS: ") + job.path, LogCategory::Utility, u"ThumbnailWorker");
            extractors.finish(job);
            result.thumbnailPath = picture->thumbnailPath;
            result.durationMs = picture->durationMs;
            co_return result;
        }
        notes << QStringLiteral("Tier1: returned null");
    } catch (...) {
        // A throwing Tier 1 is treated like an empty one: its reason is noted and Tier 2 still
        // runs.
        notes << QStringLiteral("Tier1: ") + exceptionText(std::current_exception());
    }
    AppLogger::debug(QStringLiteral("Trying Tier 2 (libmpv) for: ") + job.path, LogCategory::Utility, u"ThumbnailWorker");
    try {
        QCoro::Task<std::optional<ThumbnailExtractors::Picture>> second = extractors.tier2(job);
        if (const auto picture = co_await second) {
            extractors.finish(job);
            result.thumbnailPath = picture->thumbnailPath;
            result.durationMs = picture->durationMs;
            co_return result;
        }
        notes << QStringLiteral("Tier2: returned null");
    } catch (...) {
        notes << QStringLiteral("Tier2: ") + exceptionText(std::current_exception());
    }
    extractors.finish(job);
    // If Tier 1 gives nothing and Tier 2 throws "x", this reads "All tiers failed: Tier1: returned
    // null; Tier2: x".
    result.error = QStringLiteral("All tiers failed: ") + notes.join(QStringLiteral("; "));
    co_return result;
}
