/*
 * Keeps one entry for each network video and file version, and fills it in the background.
 * requestMetadata marks an entry as loading and starts scheduleJob, a coroutine that looks in the
 * thumbnail cache on a pool thread and, on a miss, awaits a job from the scheduler. Results and
 * failures go through set, which changes the hash and then emits entryChanged. The notifier may be
 * destroyed during either wait, so scheduleJob checks a guarded pointer before it touches a member
 * again.
 */
#include "presentation/providers/media/network_metadata_notifier.h"

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/services/thumbnail/thumbnail_extractors.h"
#include "core/services/thumbnail/thumbnail_scheduler.h"

#include <QPointer>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace {

constexpr auto kTag = u"NetworkMetadata";

} // namespace

NetworkMetadataNotifier::NetworkMetadataNotifier(ThumbnailScheduler *scheduler, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler ? scheduler : &ThumbnailScheduler::instance())
{
}

std::optional<NetworkVideoMetadata> NetworkMetadataNotifier::entry(const QString &cacheKey) const
{
    const auto it = m_state.constFind(cacheKey);
    if (it == m_state.constEnd())
        return std::nullopt;
    return *it;
}

// Size and time are part of the key, so a file replaced under the same path gets a new entry.
// Share "a1", path "/v/x.mkv", size 700 and no time give "a1_/v/x.mkv_700_0".
QString NetworkMetadataNotifier::getCacheKey(const QString &shareId, const NetworkFile &file)
{
    return shareId + u'_' + file.path + u'_' + QString::number(file.size) + u'_'
         + QString::number(file.modified ? file.modified->toMSecsSinceEpoch() : 0);
}

std::optional<QMap<QString, QString>> NetworkMetadataNotifier::extractAuthHeaders(const QString &streamUrl)
{
    const QUrl url(streamUrl);
    if (!url.isValid() || url.userInfo().isEmpty())
        return std::nullopt;
    // Decoded first, because the header needs the real characters and not their percent escapes.
    // User "u" and password "p" make "u:p", sent as "Basic dTpw".
    const QString user = url.userName(QUrl::FullyDecoded);
    const QString password = url.password(QUrl::FullyDecoded);
    const QByteArray basic = (user + u':' + password).toUtf8().toBase64();
    return QMap<QString, QString>{{QStringLiteral("Authorization"), QStringLiteral("Basic ") + QString::fromLatin1(basic)}};
}

// No value removes the entry, which lets requestMetadata start over for that key. The signal comes
// after the change, so a slot that calls entry sees the new value.
void NetworkMetadataNotifier::set(const QString &key, std::optional<NetworkVideoMetadata> value)
{
    if (value)
        m_state.insert(key, *value);
    else
        m_state.remove(key);
    emit entryChanged(key);
}

void NetworkMetadataNotifier::requestMetadata(const NetworkFile &file, const QString &shareId, const QString &streamUrl)
{
    if (file.isDirectory || !file.isVideo())
        return;
    const QString key = getCacheKey(shareId, file);
    // A result, an error or a running job blocks a second request for the same key.
    if (const auto existing = entry(key)) {
        if (existing->thumbnailPath || existing->durationMs || existing->error || existing->isLoading)
            return;
    }
    NetworkVideoMetadata loading;
    // Set before the job starts, so a repeated request in the meantime stops at the check above.
    loading.isLoading = true;
    set(key, loading);
    scheduleJob(key, file, streamUrl, extractAuthHeaders(streamUrl));
}

// The parameters are taken by value because the coroutine goes on after requestMetadata has
// returned and its references may be gone.
QCoro::Task<void> NetworkMetadataNotifier::scheduleJob(QString key, NetworkFile file, QString streamUrl,
                                                       std::optional<QMap<QString, QString>> headers)
{
    QM_LOG(Debug, Network, "NetworkMetadata", QStringLiteral("_scheduleJob called for: ") + file.path);
    ThumbnailJob job;
    job.reqId = key;
    job.path = file.path;
    job.streamUrl = streamUrl;
    job.fileSize = file.size;
    // A missing time becomes the epoch, which matches the 0 that getCacheKey writes.
    job.modifiedTime = file.modified.value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    job.priority = 0.0;
    job.headers = headers;

    QPointer<NetworkMetadataNotifier> self(this);
    // Raised once here and lowered once on each way out while the notifier still exists.
    ++m_pending;
    // The picture and the length a run before made, looked up off the UI thread.
    struct Cached {
        std::optional<QString> thumbnailPath;
        std::optional<qint64> durationMs;
    };
    QFuture<Cached> lookup = QtConcurrent::run(QThreadPool::globalInstance(), [job]() -> Cached {
        const QString cache = ThumbnailFiles::cacheFile(job);
        // Without the picture the look-up counts as a miss, even if a length was stored.
        if (!ThumbnailFiles::present(cache))
            return {};
        return {cache, ThumbnailFiles::storedDuration(job)};
    });
    const Cached cached = co_await lookup;
    if (!self)
        co_return;
    if (cached.thumbnailPath) {
        QM_LOG(Debug, Network, "NetworkMetadata", QStringLiteral("Cache HIT: ") + *cached.thumbnailPath);
        --m_pending;
        NetworkVideoMetadata hit;
        hit.thumbnailPath = cached.thumbnailPath;
        hit.durationMs = cached.durationMs;
        set(key, hit);
        co_return;
    }
    QM_LOG(Debug, Network, "NetworkMetadata", QStringLiteral("Cache MISS, scheduling thumbnail job..."));
    try {
        QCoro::Task<ThumbnailResult> scheduling = m_scheduler->schedule(job);
        const ThumbnailResult result = co_await scheduling;
        if (!self)
            co_return;
        --m_pending;
        NetworkVideoMetadata done;
        // An error leaves picture and length unset, and the stored entry keeps the file from being
        // asked for again under this key.
        if (result.error) {
            done.error = result.error;
        } else {
            done.thumbnailPath = result.thumbnailPath;
            done.durationMs = result.durationMs;
        }
        set(key, done);
    } catch (const ThumbnailDropped &dropped) {
        // The exception comes out of the wait, so the notifier may be gone here as well.
        if (!self)
            co_return;
        --m_pending;
        // Out of the full queue: not a failure of the file, so it may be asked for again.
        AppLogger::info(QStringLiteral("Thumbnail job dropped: ") + QString::fromUtf8(dropped.what()), LogCategory::Network, kTag);
        set(key, std::nullopt);
    } catch (...) {
        if (!self)
            co_return;
        --m_pending;
        NetworkVideoMetadata failed;
        // Kept as the entry's error, unlike a dropped job, whose entry is removed.
        failed.error = exceptionText(std::current_exception());
        set(key, failed);
    }
}
