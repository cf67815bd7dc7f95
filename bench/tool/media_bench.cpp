// quillmere-bench media [--files N] [--videos N] [--broken N] [--tree DIR] [--keep]
// Generates a tree of N files (default 10,000) three levels deep, of which --videos (1,000) are
// copies of ffmpeg-made clips (--broken of them, 10, are not videos at all), and measures:
// the scan of the tree; durations and thumbnails of the local videos (two in hand); the four
// thumbnail workers on the same videos served over loopback HTTP (at most 50 queued). One JSON
// line with seconds, rates, the longest gap of the UI thread and the core count.
#include "bench_command.h"
#include "bench_util.h"

#include "core/services/local_media/folder_scanner.h"
#include "core/services/local_media/metadata_service.h"
#include "core/services/thumbnail/thumbnail_scheduler.h"
#include "fake_provider/fake_provider.h"
#include "presentation/providers/media/network_metadata_notifier.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <stdexcept>

namespace {

// Builds a folder tree of real, broken and non-video files, then times three passes over it in
// turn: the scan, the local metadata service and the network workers. The scan's video list feeds
// both later passes, so its count is checked before either starts. Results arrive while this
// thread pumps events in slices of up to 10 ms, and a stall meter runs around the two metadata
// passes. The figures gather in one JSON object that is printed at the end, so a failure throws
// before any of them appear.
void waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            throw std::runtime_error("timed out");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

// Encodes one 8-second test clip per container, 200 frames at 25 a second, with a key frame at
// least every 25 frames through -g 25. waitForFinished is false when ffmpeg cannot be started as
// well as after two minutes, so a machine without ffmpeg ends in the same error as a failed
// encode.
QStringList makeClips(const QString &folder)
{
    const QList<QPair<QString, QStringList>> clips = {
        {QStringLiteral("a.mp4"), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart"}},
        {QStringLiteral("b.mkv"), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}},
        {QStringLiteral("c.webm"), {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "300k"}},
        {QStringLiteral("d.avi"), {"-c:v", "mpeg4", "-q:v", "6"}},
    };
    QStringList made;
    for (const auto &[name, codec] : clips) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                                           "testsrc2=size=640x360:rate=25:duration=8"}
                                                   + codec + QStringList{"-g", "25", folder + u'/' + name});
        if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
            throw std::runtime_error("ffmpeg failed");
        made << folder + u'/' + name;
    }
    return made;
}

int run(const QStringList &args)
{
    // toInt gives 0 for text that is not a number. --videos must not exceed --files: with 500
    // files and 1000 videos the loop makes 500 videos and the count check after the scan throws.
    const int files = Bench::option(args, QStringLiteral("--files")).value_or(QStringLiteral("10000")).toInt();
    const int videos = Bench::option(args, QStringLiteral("--videos")).value_or(QStringLiteral("1000")).toInt();
    const int broken = Bench::option(args, QStringLiteral("--broken")).value_or(QStringLiteral("10")).toInt();
    QTemporaryDir temporary;
    // The default tree disappears with the temporary folder, while one given by --tree stays on
    // disk. Such a folder should hold no tree from an earlier run, because QFile::copy does not
    // overwrite and the first copied clip would then throw.
    const QString root = Bench::option(args, QStringLiteral("--tree")).value_or(temporary.path() + QStringLiteral("/tree"));
    const QString clipsFolder = temporary.path() + QStringLiteral("/clips");
    QDir().mkpath(clipsFolder);
    const QStringList clips = makeClips(clipsFolder);

    // 10 x 10 x 10 folders; the files spread over the leaves.
    QStringList leaves;
    for (int a = 0; a < 10; ++a)
        for (int b = 0; b < 10; ++b)
            for (int c = 0; c < 10; ++c)
                leaves << root + QStringLiteral("/s%1/e%2/d%3").arg(a).arg(b).arg(c);
    for (const QString &leaf : std::as_const(leaves))
        QDir().mkpath(leaf);
    QStringList videoPaths;
    for (int i = 0; i < files; ++i) {
        // Leaves repeat every 1000 files: file 1234 goes to leaf 234, which is s2/e3/d4.
        const QString leaf = leaves.at(i % leaves.size());
        if (i < videos) {
            const QString clip = clips.at(i % clips.size());
            const QString path = leaf + QStringLiteral("/video %1.").arg(i) + QFileInfo(clip).suffix();
            // The first videos become text files under a clip's extension. They still count as
            // videos in the check after the scan, so they reach both metadata passes.
            if (i < broken) {
                QFile text(path);
                text.open(QIODevice::WriteOnly);
                text.write("not a video");
            } else if (!QFile::copy(clip, path)) {
                throw std::runtime_error("cannot copy a clip");
            }
            videoPaths << path;
        } else {
            QFile other(leaf + QStringLiteral("/other %1.%2").arg(i).arg(i % 3 == 0 ? u"txt" : i % 3 == 1 ? u"nfo" : u"jpg"));
            other.open(QIODevice::WriteOnly);
            other.write("x");
        }
    }

    Bench::StallMeter meter;
    QJsonObject result{{"bench", "media"}, {"files", files}, {"videos", videos}, {"broken", broken},
                       {"cores", QThread::idealThreadCount()}};

    // The scan.
    QElapsedTimer clock;
    clock.start();
    const FolderScanner::Result scanned = FolderScanner::scan(root);
    result.insert("scan_seconds", double(clock.nsecsElapsed()) / 1e9);
    if (scanned.videos.size() != videos)
        throw std::runtime_error("the scan found another number of videos");

    // Local durations and thumbnails.
    QTemporaryDir thumbs;
    int delivered = 0;
    int withThumbnail = 0;
    MetadataService service(
        [&](const QString &, std::optional<qint64>, std::optional<QString> thumbnail) {
            ++delivered;
            withThumbnail += thumbnail ? 1 : 0;
        },
        MetadataService::Options{thumbs.path(), std::chrono::milliseconds(2000)});
    bool idle = false;
    // Connected before process is called, so that an idle signal raised early is not missed.
    QObject::connect(&service, &MetadataService::idle, [&] { idle = true; });
    meter.start();
    clock.restart();
    service.process(scanned.videos);
    waitUntil([&] { return idle; }, 600000);
    const double localSeconds = double(clock.nsecsElapsed()) / 1e9;
    result.insert("local_seconds", localSeconds);
    result.insert("local_per_second", videos / localSeconds);
    result.insert("local_most_in_hand", service.mostInHand());
    result.insert("local_thumbnails", withThumbnail);
    result.insert("local_delivered", delivered);
    result.insert("local_max_ui_stall_ms", meter.stop());

    // The four workers over loopback HTTP.
    fake::FakeProviderThread server;
    if (!server.start())
        throw std::runtime_error("the HTTP server did not start");
    server.provider()->addStaticFolder(QStringLiteral("/tree"), root);
    NetworkMetadataNotifier metadata;
    QStringList keys;
    meter.start();
    clock.restart();
    int next = 0;
    while (next < scanned.videos.size() || metadata.pending() > 0) {
        // Tops the queue up to 50 requests, then lets events run so that finished ones can leave
        // it. The outer loop goes on after the last request until pending falls to 0.
        while (next < scanned.videos.size() && metadata.pending() < 50) {
            const LocalVideo &video = scanned.videos.at(next++);
            // Cuts the root off and keeps the leading slash, as in /s0/e0/d0/video 0.mp4. This
            // needs each scanned path to start with root exactly as it is written.
            const QString relative = video.path.mid(root.size());
            const NetworkFile file{video.name, relative, false, video.size, video.lastModified};
            // The slash is exempt from encoding so the folders stay path segments, while the space
            // in a name becomes %20.
            metadata.requestMetadata(file, QStringLiteral("bench"),
                                     server.provider()->baseUrl().toString() + QStringLiteral("/tree")
                                         + QString::fromLatin1(QUrl::toPercentEncoding(relative, "/")));
            keys << NetworkMetadataNotifier::getCacheKey(QStringLiteral("bench"), file);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    const double networkSeconds = double(clock.nsecsElapsed()) / 1e9;
    int pictures = 0;
    int errors = 0;
    // A key without an entry adds to neither count, so pictures and errors can total less than the
    // number of videos.
    for (const QString &key : std::as_const(keys)) {
        const auto entry = metadata.entry(key);
        pictures += entry && entry->thumbnailPath ? 1 : 0;
        errors += entry && entry->error ? 1 : 0;
    }
    result.insert("network_seconds", networkSeconds);
    result.insert("network_per_second", videos / networkSeconds);
    result.insert("network_thumbnails", pictures);
    result.insert("network_errors", errors);
    result.insert("network_max_ui_stall_ms", meter.stop());
    Bench::printJsonLine(result);
    return 0;
}

} // namespace

QM_BENCH_COMMAND(media, QStringLiteral("media"), QStringLiteral("[--files N] [--videos N] [--broken N] [--tree DIR]"),
                 QStringLiteral("scan a generated tree, make local and network thumbnails of its videos"), run)
