/*
 * Finds missing durations and thumbnails for videos on two background workers. process() queues
 * videos, pump() hands them to free workers, handle() does the slow work there, and finished()
 * returns on the application's thread to pass the outcome to the sink and pump again. The queue,
 * busy flags and counters have no lock, so process() has to be called on the application's thread
 * as well. When the queue is empty and no job is in hand, idle is emitted.
 */
#include "core/services/local_media/metadata_service.h"

#include "core/logging/app_logger.h"
#include "core/services/thumbnail/video_frames.h"
#include "core/utils/concurrency/serial_worker.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace {

constexpr auto kTag = u"MetadataService";

bool present(const QString &file)
{
    // An empty file counts as absent, so its picture is generated again.
    const QFileInfo info(file);
    return info.isFile() && info.size() > 0;
}

// Pictures cut short by a crash stay under their temporary names; one older than any write
// can last is removed.
void removeLeftovers(const QString &folder)
{
    // Ten minutes back, compared in UTC: at 12:00 a file last written at 11:49 goes, one from
    // 11:51 stays.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-600);
    int removed = 0;
    QDirIterator it(folder, {QStringLiteral("thumb_*.jpg.tmp-*")}, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        if (file.lastModified().toUTC() < before && QFile::remove(file.filePath()))
            ++removed;
    }
    if (removed > 0)
        AppLogger::info(QStringLiteral("Removed %1 unfinished thumbnails").arg(removed), LogCategory::General, kTag);
}

} // namespace

MetadataService::MetadataService(Sink sink, QObject *parent)
    : MetadataService(std::move(sink), Options{}, parent)
{
}

MetadataService::MetadataService(Sink sink, Options options, QObject *parent)
    : QObject(parent)
    , m_sink(std::move(sink))
    , m_options(std::move(options))
{
    for (auto &worker : m_workers)
        worker = std::make_unique<SerialWorker>(QStringLiteral("local-metadata"));
}

MetadataService::~MetadataService() = default;

QString MetadataService::thumbnailName(const LocalVideo &video)
{
    // Size and modification time are part of the key, so a changed video gets a new name and the
    // picture of its former content isn't reused.
    const QString key = video.path + u'|' + QString::number(video.size) + u'|'
                      + QString::number(video.lastModified.toMSecsSinceEpoch());
    return QStringLiteral("thumb_") + QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Md5).toHex())
         + QStringLiteral(".jpg");
}

QString MetadataService::cacheFolder()
{
    // The default location is worked out on first use and kept in the options, so later calls
    // return the same folder.
    if (m_options.cacheFolder.isEmpty())
        m_options.cacheFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                              + QStringLiteral("/video_thumbnails");
    QDir().mkpath(m_options.cacheFolder);
    // exchange() returns the old flag while setting it, so the leftovers are looked for once per
    // service.
    if (!std::exchange(m_leftoversChecked, true))
        removeLeftovers(m_options.cacheFolder);
    return m_options.cacheFolder;
}

void MetadataService::process(const QList<LocalVideo> &videos)
{
    for (const LocalVideo &video : videos) {
        // Skips videos that lack nothing or are already waiting. The id leaves m_queuedIds when
        // its job starts, so this doesn't hold back a video that is being worked on.
        if ((video.durationMs && video.thumbnailPath) || m_queuedIds.contains(video.id))
            continue;
        m_queue.append(video);
        m_queuedIds.insert(video.id);
    }
    // Called even if nothing was added: with no work waiting or in hand, idle is still emitted.
    pump();
}

void MetadataService::pump()
{
    // Nothing to start or no worker free. Idle needs both an empty queue and no running job, so
    // the first of two last jobs to end doesn't trigger it.
    if (m_queue.isEmpty() || m_inHand >= 2) {
        if (m_queue.isEmpty() && m_inHand == 0)
            emit idle();
        return;
    }
    const QString folder = cacheFolder();
    for (int worker = 0; worker < 2 && !m_queue.isEmpty(); ++worker) {
        if (m_busy[worker])
            continue;
        LocalVideo video = m_queue.takeFirst();
        m_queuedIds.remove(video.id);
        m_busy[worker] = true;
        ++m_inHand;
        m_mostInHand = std::max(m_mostInHand, m_inHand);
        const QString cacheFile = folder + u'/' + thumbnailName(video);
        const auto limit = m_options.durationLimit;
        QPointer<MetadataService> self(this);
        // The job carries its own copies and doesn't touch the service, which may be destroyed
        // while the job runs. That is also why the reply is posted to the application object, with
        // `self` merely carried along until then.
        m_workers[worker]->post([self, worker, video = std::move(video), cacheFile, limit] {
            const Outcome outcome = handle(video, cacheFile, limit);
            // Back on the UI thread, where `self` is checked.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, worker, outcome] {
                    if (self)
                        self->finished(worker, outcome);
                },
                Qt::QueuedConnection);
        });
    }
}

MetadataService::Outcome MetadataService::handle(LocalVideo video, QString cacheFile, std::chrono::milliseconds durationLimit)
{
    Outcome outcome;
    outcome.videoId = video.id;
    try {
        const bool cached = present(cacheFile);
        const bool needsDuration = !video.durationMs;
        const bool needsThumbnail = !cached;
        if (!needsDuration && !needsThumbnail)
            return outcome;
        FrameRequest request;
        request.source = video.path;
        request.openLimit = durationLimit;
        // With a picture already in the cache, box and output stay unset and the request serves
        // the duration alone.
        if (needsThumbnail) {
            request.box = QSize(300, 300);
            request.output = cacheFile;
        }
        const FrameResult result = VideoFrames::inspect(request);
        // A failed picture is only logged; a duration found in the same pass is still reported
        // below.
        if (needsThumbnail && !result.pictureWritten)
            AppLogger::warning(QStringLiteral("Failed to generate thumbnail for %1: %2").arg(video.name, result.error),
                               LogCategory::General, kTag);
        const bool gotDuration = needsDuration && result.durationMs.has_value();
        const bool madeThumbnail = needsThumbnail && result.pictureWritten;
        // Reports only what this run newly found. If just the duration is new, a cached picture's
        // path goes along with it; if just the picture is new, the duration stays empty.
        if (gotDuration || madeThumbnail) {
            outcome.report = true;
            outcome.durationMs = gotDuration ? result.durationMs : std::nullopt;
            if (cached || madeThumbnail)
                outcome.thumbnailPath = cacheFile;
        }
    } catch (...) {
        // The exception ends here so that an outcome is still returned and finished() can free the
        // worker; otherwise its busy flag would stay set.
        AppLogger::error(QStringLiteral("Metadata generation error"), LogCategory::General, kTag);
    }
    return outcome;
}

void MetadataService::finished(int worker, const Outcome &outcome)
{
    // The slot is released before the sink runs, so a sink that calls process() can already start
    // the next job on this worker.
    m_busy[worker] = false;
    --m_inHand;
    if (outcome.report && m_sink)
        m_sink(outcome.videoId, outcome.durationMs, outcome.thumbnailPath);
    pump();
}
