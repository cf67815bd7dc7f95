/*
 * Builds a set of sample videos on first request by running ffmpeg, then hands the same set to
 * later callers in the process. The clips are encoded side by side from ffmpeg's generated test
 * pictures and tones; the turned clip is copied from one of them, and the damaged files are cut
 * from the plain MP4 or written directly. An encoding or copying failure ends the build and its
 * text is kept for callers. A separate helper asks ffprobe for a file's length.
 */
#include "media_fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include <sys/stat.h>

namespace testsupport {

namespace {

// Starts one ffmpeg per entry at once and only then waits, so the commands must not depend on each
// other's output. A failure doesn't stop the loop: the rest are still waited for, and each failing
// one appends its arguments and output to `error`.
bool run(const QString &folder, const QList<QStringList> &commands, QString *error)
{
    // QProcess can't be copied or moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList &args : commands) {
        auto process = std::make_unique<QProcess>();
        process->setWorkingDirectory(folder);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y", "-nostdin"} + args);
        processes.push_back(std::move(process));
    }
    bool ok = true;
    for (auto &process : processes) {
        // Also false when ffmpeg could not be started; the message then holds the arguments with
        // no output after them.
        if (!process->waitForFinished(120000) || process->exitCode() != 0) {
            if (error)
                *error += process->arguments().join(u' ') + QStringLiteral(": ") + QString::fromUtf8(process->readAll());
            ok = false;
        }
    }
    return ok;
}

// Empty `bytes` still creates the file, and 0 written equals size 0, so that counts as success.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

std::optional<MediaFixtures> make(const QString &folder, QString *error)
{
    QDir().mkpath(folder);
    MediaFixtures f;
    f.folder = folder;
    const auto at = [&](const char *name) { return folder + u'/' + QLatin1String(name); };
    f.mp4Faststart = at("faststart.mp4");
    f.mp4Plain = at("plain.mp4");
    f.webm = at("clip.webm");
    f.avi = at("clip.avi");
    f.mkvLong = at("long.mkv");
    f.rotated = at("rotated.mp4");
    f.anamorphic = at("anamorphic.mp4");
    f.audioOnly = at("audio.mp4");
    const QStringList h264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    // At 25 frames a second, "-g 25" puts keyframes at most 1 s apart; the long clip's "-g 50"
    // makes that 2 s.
    const QList<QStringList> commands = {
        QStringList{"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=12"} + h264 + QStringList{"-g", "25", "-movflags", "+faststart", f.mp4Faststart},
        QStringList{"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=8"} + h264 + QStringList{"-g", "25", f.mp4Plain},
        QStringList{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=6", "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "300k", "-g", "25", f.webm},
        QStringList{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=6", "-c:v", "mpeg4", "-q:v", "5", "-g", "25", f.avi},
        QStringList{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=60", "-f", "lavfi", "-i", "sine=frequency=440:duration=60"} + h264 + QStringList{"-g", "50", "-c:a", "aac", "-b:a", "32k", f.mkvLong},
        QStringList{"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=6"} + h264 + QStringList{"-g", "25", at("upright.mp4")},
        QStringList{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=6", "-vf", "setsar=2"} + h264 + QStringList{"-g", "25", f.anamorphic},
        QStringList{"-f", "lavfi", "-i", "sine=frequency=440:duration=5", "-c:a", "aac", f.audioOnly},
    };
    // Has to finish before the next call, which reads upright.mp4.
    if (!run(folder, commands, error))
        return std::nullopt;
    // The display matrix is written when the stream is copied (not when encoding).
    if (!run(folder, {QStringList{"-i", at("upright.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90", f.rotated}}, error))
        return std::nullopt;
    QFile::remove(at("upright.mp4"));

    f.empty = at("empty.mp4");
    f.cut2k = at("cut2k.mp4");
    f.cut20k = at("cut20k.mp4");
    f.cutHalf = at("half.mp4");
    f.randomMkv = at("random.mkv");
    f.textMp4 = at("text.mp4");
    f.fifo = at("x.mkv");
    QFile plain(f.mp4Plain);
    if (!plain.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray whole = plain.readAll();
    // 100 * 1024 = 102400 bytes, left uninitialized because the loop below sets each one.
    QByteArray noise(100 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char(QRandomGenerator::global()->bounded(256));
    // The cuts come from the MP4 made without faststart, whose index ffmpeg writes at the end, so
    // each cut loses it.
    if (!writeBytes(f.empty, {}) || !writeBytes(f.cut2k, whole.left(2048)) || !writeBytes(f.cut20k, whole.left(20480))
        || !writeBytes(f.cutHalf, whole.left(whole.size() / 2)) || !writeBytes(f.randomMkv, noise)
        || !writeBytes(f.textMp4, "This is not a video.\nJust a text file named like one.\n"))
        return std::nullopt;
    // mkfifo fails if the path exists, so the folder must be fresh. Opening a FIFO for reading
    // normally blocks until a writer comes, and broken() leaves it out.
    if (mkfifo(QFile::encodeName(f.fifo).constData(), 0644) != 0)
        return std::nullopt;
    return f;
}

} // namespace

const MediaFixtures *MediaFixtures::shared(QString *error)
{
    static QTemporaryDir dir;
    static std::optional<MediaFixtures> fixtures;
    static QString failure;
    static bool made = false;
    // Set before the build, so a failed one is not repeated: later calls get null and the stored
    // text again.
    if (!made) {
        made = true;
        fixtures = make(dir.path() + QStringLiteral("/media"), &failure);
    }
    if (!fixtures && error)
        *error = failure;
    return fixtures ? &*fixtures : nullptr;
}

std::optional<double> probeDuration(const QString &file)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                              QStringLiteral("format=duration"), QStringLiteral("-of"),
                                              QStringLiteral("default=noprint_wrappers=1:nokey=1"), file});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return std::nullopt;
    bool ok = false;
    const double seconds = process.readAllStandardOutput().trimmed().toDouble(&ok);
    // Output that isn't a number, such as "N/A", gives no value instead of 0.
    return ok ? std::optional<double>(seconds) : std::nullopt;
}

} // namespace testsupport
