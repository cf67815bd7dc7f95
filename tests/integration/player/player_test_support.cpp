/*
 * Makes test clips with ffmpeg, streams a file over HTTP like a live channel, captures log lines
 * and shuts player sessions down. The clips are made on first use in one temporary folder, and
 * later callers get the same result or the same failure. Captured lines sit in file-level
 * variables behind a mutex, because Qt's message handler is a plain function, so captures must not
 * overlap. The stream server works from a timer and socket signals and needs a running event loop.
 * It keeps its port between drop() and restore(), so a player can reconnect to the same address.
 */
#include "player_test_support.h"

#include "core/logging/app_logger.h"
#include "core/services/player/mpv_config_service.h"
#include "core/services/player/player_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;

namespace playertest {

namespace {

// Runs every ffmpeg command at once and waits for all of them.
bool runFfmpeg(const QString &folder, const QList<QStringList> &commands, QString *error)
{
    // Held by pointer because a QProcess can be neither copied nor moved. Starting all of them
    // before waiting for the first makes the total about as long as the slowest command.
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList &args : commands) {
        auto process = std::make_unique<QProcess>();
        process->setWorkingDirectory(folder);
        process->setProcessChannelMode(QProcess::MergedChannels);
        // With -y an existing file is overwritten without a question, and -nostdin keeps ffmpeg
        // from reading the test's input.
        process->start(QStringLiteral("ffmpeg"),
                       QStringList{"-hide_banner", "-loglevel", "error", "-y", "-nostdin"} + args);
        processes.push_back(std::move(process));
    }
    bool ok = true;
    for (auto &process : processes) {
        // A time-out, a crash and a non-zero exit code all count as failure. The loop goes on
        // after one, so the error text collects the output of each failed command. A process that
        // is still running is killed when the list is destroyed.
        if (!process->waitForFinished(60000) || process->exitStatus() != QProcess::NormalExit
            || process->exitCode() != 0) {
            if (error)
                *error += QStringLiteral("ffmpeg failed: ") + QString::fromUtf8(process->readAll());
            ok = false;
        }
    }
    return ok;
}

// Guards the two variables below, as Qt calls the handler on whichever thread logs.
QMutex g_logMutex;
QStringList g_lines;
bool g_capturing = false;

// Takes the place of Qt's own output while installed: a message that is neither echoed nor
// captured is dropped. Lines are stored as category, blank, message, which is the form tests have
// to search for.
void captureHandler(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    static const bool echo = qEnvironmentVariableIsSet("QUILLMERE_TEST_ECHO");
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    QMutexLocker lock(&g_logMutex);
    const QString line = QString::fromLatin1(context.category ? context.category : "") + u' ' + message;
    if (echo)
        fprintf(stderr, "%7lld %s\n", clock.elapsed(), qPrintable(line));
    if (g_capturing)
        g_lines << line;
}

} // namespace

// Returns a value only if the subtitle file could be written and every ffmpeg command succeeded,
// so a caller never gets paths to a half-made set.
std::optional<TestMedia> TestMedia::generate(const QString &folder, QString *error)
{
    QDir().mkpath(folder);
    QFile srt(folder + QStringLiteral("/subs.srt"));
    if (!srt.open(QIODevice::WriteOnly))
        return std::nullopt;
    srt.write("1\n00:00:00,000 --> 00:00:02,000\nHello one\n\n2\n00:00:02,000 --> 00:00:04,000\nHello two\n");
    srt.close();

    // At 25 frames a second, -g 25 puts a key frame at least every second. The HLS command needs
    // that, since a one-second segment can only begin at a key frame.
    const QStringList video{"-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p"};
    const QStringList pattern{"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4", "-f", "lavfi",
                              "-i", "sine=frequency=440:duration=4"};
    // ffmpeg does not create the folder for the segments, so it has to exist before the commands
    // run.
    QDir().mkpath(folder + QStringLiteral("/hls"));
    TestMedia media;
    media.mp4 = folder + QStringLiteral("/clip.mp4");
    media.ts = folder + QStringLiteral("/clip.ts");
    media.hlsFolder = folder + QStringLiteral("/hls");
    media.live = folder + QStringLiteral("/live.ts");
    // File names are relative to the working folder set in runFfmpeg(). The MP4 maps four inputs
    // in order: picture, a 440 Hz tone tagged eng, an 880 Hz tone tagged fre, and the subtitles.
    // The different tones and tags keep the audio tracks apart.
    const QList<QStringList> commands{
        QStringList{"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=4", "-f", "lavfi", "-i", "sine=frequency=880:duration=4", "-i",
                    "subs.srt", "-map", "0", "-map", "1", "-map", "2", "-map", "3"}
            + video
            + QStringList{"-c:a", "aac", "-c:s", "mov_text", "-metadata:s:a:0", "language=eng", "-metadata:s:a:1",
                          "language=fre", "-metadata:s:s:0", "language=eng", "-movflags", "+faststart", "clip.mp4"},
        pattern + video + QStringList{"-c:a", "aac", "-f", "mpegts", "clip.ts"},
        pattern + video
            + QStringList{"-c:a", "aac", "-f", "hls", "-hls_time", "1", "-hls_list_size", "0",
                          "-hls_segment_filename", "hls/seg%03d.ts", "hls/index.m3u8"},
        QStringList{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=20", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=20"}
            + video + QStringList{"-c:a", "aac", "-b:a", "32k", "-f", "mpegts", "live.ts"},
    };
    if (!runFfmpeg(folder, commands, error))
        return std::nullopt;
    return media;
}

std::optional<MovieMedia> MovieMedia::generate(const QString &folder, QString *error)
{
    QDir().mkpath(folder);
    QFile srt(folder + QStringLiteral("/movie.srt"));
    if (!srt.open(QIODevice::WriteOnly))
        return std::nullopt;
    for (int i = 0; i < kSeconds / 2; ++i) {
        // The hour is fixed at 00, so this works for movies under an hour. The cue for i = 31
        // starts at second 62, which gives 62 / 60 = 1 and 62 % 60 = 2, so "00:01:02,000", and
        // ends at "00:01:04,000".
        const auto stamp = [](int s) { return QStringLiteral("00:%1:%2,000").arg(s / 60, 2, 10, QChar(u'0')).arg(s % 60, 2, 10, QChar(u'0')); };
        srt.write(QStringLiteral("%1\n%2 --> %3\nLine %1\n\n").arg(i + 1).arg(stamp(i * 2), stamp(i * 2 + 2)).toUtf8());
    }
    srt.close();
    const QString seconds = QString::number(kSeconds);
    const QStringList video{"-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-pix_fmt", "yuv420p"};
    MovieMedia media;
    media.mp4 = folder + QStringLiteral("/movie.mp4");
    media.ts = folder + QStringLiteral("/movie.ts");
    const QStringList sources{"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=" + seconds,
                              "-f", "lavfi", "-i", "sine=frequency=440:duration=" + seconds,
                              "-f", "lavfi", "-i", "sine=frequency=660:duration=" + seconds};
    // Both files get the two audio tracks, but only the MP4 gets the subtitles.
    const QList<QStringList> commands{
        sources + QStringList{"-i", "movie.srt", "-map", "0", "-map", "1", "-map", "2", "-map", "3"} + video
            + QStringList{"-c:a", "aac", "-b:a", "48k", "-c:s", "mov_text", "-metadata:s:a:0", "language=eng",
                          "-metadata:s:a:1", "language=fre", "-metadata:s:s:0", "language=eng", "-movflags",
                          "+faststart", "movie.mp4"},
        sources + QStringList{"-map", "0", "-map", "1", "-map", "2"} + video
            + QStringList{"-c:a", "aac", "-b:a", "48k", "-metadata:s:a:0", "language=eng", "-metadata:s:a:1",
                          "language=fre", "-f", "mpegts", "movie.ts"},
    };
    if (!runFfmpeg(folder, commands, error))
        return std::nullopt;
    return media;
}

MpvEngineOptions headlessOptions()
{
    // Without picture, sound and hardware decoding, playback needs no display, sound device or
    // graphics driver. The small buffers and short limits make a player run dry within seconds
    // once a stream stops, which keeps tests of broken streams short.
    MpvEngineOptions options;
    options.videoOutput = MpvEngineOptions::VideoOutput::None;
    options.audioOutput = false;
    options.hardwareDecoding = false;
    options.stallLimit = 2500ms;
    options.extraProperties = {
        {"cache-secs", QStringLiteral("2")},
        {"demuxer-readahead-secs", QStringLiteral("1")},
        {"demuxer-max-bytes", QStringLiteral("2MiB")},
        {"network-timeout", QStringLiteral("3")},
    };
    return options;
}

void disposeSessions()
{
    // Handles events for at least the given time, and once even for 0 ms, because the check comes
    // after the first pass.
    const auto pump = [](int ms) {
        QElapsedTimer timer;
        timer.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        } while (timer.elapsed() < ms);
    };
    // The shared pointer keeps the session alive while its state is polled below, even if the
    // holder lets go of it meanwhile.
    if (const std::shared_ptr<PlayerSession> current = PlayerSessionHolder::current()) {
        if (!current->isDisposed())
            QCoro::waitFor(PlayerSessionHolder::disposeCurrent());
        QElapsedTimer timer;
        timer.start();
        // A session may already be closing by itself, so its final state is awaited while events
        // keep running. After 10 s the wait is given up, so a stuck session cannot hang the whole
        // run.
        while (current->state().kind != PlayerScreenState::Kind::Disposed && timer.elapsed() < 10000)
            pump(20);
        // Compared with the session from above, so that one started in the meantime is not closed
        // by mistake.
        if (PlayerSessionHolder::current() == current)
            QCoro::waitFor(PlayerSessionHolder::disposeCurrent());
    }
    QCoro::waitFor(PlayerSessionHolder::awaitPreviousDisposal());
    pump(20);
}

void writeConfig(const QString &root)
{
    MpvConfigService &service = MpvConfigService::instance();
    // The service is one per process, so the first root wins and a later call with another folder
    // changes nothing.
    if (service.isInitialized())
        return;
    service.setConfigRoot(root);
    QCoro::waitFor(service.initialize());
}

LogCapture::LogCapture()
{
    {
        // Old lines are cleared and capturing is switched on before the handler is installed, so
        // nothing logged afterwards is missed. The lock ends with this block, since the handler
        // takes the same non-recursive mutex and logging under it would block forever.
        QMutexLocker lock(&g_logMutex);
        g_lines.clear();
        g_capturing = true;
    }
    AppLogger::setOutputEnabled(true);
    for (LogCategory category : {LogCategory::Player, LogCategory::PlayerAdapter, LogCategory::PlayerSession,
                                 LogCategory::Mpv})
        AppLogger::setCategoryOverride(category, true);
    m_previous = qInstallMessageHandler(&captureHandler);
}

LogCapture::~LogCapture()
{
    // The earlier handler goes back first, so no new messages are sent here while capturing is
    // being ended.
    qInstallMessageHandler(m_previous);
    AppLogger::setOutputEnabled(false);
    QMutexLocker lock(&g_logMutex);
    g_capturing = false;
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&g_logMutex);
    return g_lines;
}

LiveStreamServer::LiveStreamServer(const QString &file, double seconds, QObject *parent) : QObject(parent)
{
    QFile f(file);
    if (f.open(QIODevice::ReadOnly))
        m_data = f.readAll();
    // The play speed in bytes: a 400000-byte file of 20 s gives 20000 a second. A length of zero
    // or less gives 0, which also avoids the division.
    m_bytesPerSecond = seconds > 0 ? m_data.size() / seconds : 0;
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, &LiveStreamServer::pump);
}

LiveStreamServer::~LiveStreamServer() { drop(); }

bool LiveStreamServer::start()
{
    // The listener is made once and used again by restore(). After the first start m_port holds
    // the port the system chose, so later starts ask for the same one and url() stays valid.
    if (!m_server) {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &LiveStreamServer::onConnection);
    }
    if (!m_server->listen(QHostAddress::LocalHost, m_port))
        return false;
    m_port = m_server->serverPort();
    m_down = false;
    m_timer.start();
    return true;
}

QString LiveStreamServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/live/channel.ts").arg(m_port);
}

void LiveStreamServer::drop()
{
    m_down = true;
    if (m_server)
        m_server->close(); // new connections are refused
    // The list is emptied first and each socket is cut off from this object before abort().
    // Otherwise the disconnected handler would run in the middle of the loop and look for a client
    // that drop() is already removing.
    const QList<Client> clients = std::exchange(m_clients, {});
    for (const Client &client : clients) {
        client.socket->disconnect(this);
        client.socket->abort();
        client.socket->deleteLater();
    }
}

// Connections stay open and new ones are still accepted, but no bytes are sent. A player sees a
// stalled stream, where drop() gives it a broken one.
void LiveStreamServer::freeze(bool frozen) { m_frozen = frozen; }

bool LiveStreamServer::restore() { return start(); }

void LiveStreamServer::onConnection()
{
    // One signal can stand for several waiting connections, hence the loop. The offset of -1 marks
    // a client whose request has not been read in full.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        ++m_connections;
        m_clients.append(Client{socket, {}, -1});
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Looked up by socket each time, because positions shift when other clients leave.
            for (int i = 0; i < m_clients.size(); ++i) {
                if (m_clients.at(i).socket == socket) {
                    m_clients.removeAt(i);
                    socket->deleteLater();
                    break;
                }
            }
        });
    }
}

void LiveStreamServer::pump()
{
    if (m_frozen)
        return;
    // The share of one 50 ms tick: 20000 bytes a second give 1000 + 1. The extra byte keeps the
    // amount above zero for very low rates.
    const qint64 chunk = qint64(m_bytesPerSecond * 0.05) + 1;
    for (Client &client : m_clients) {
        QTcpSocket *socket = client.socket;
        if (client.offset < 0) {
            // A request can arrive in pieces, so it is collected over several ticks until the
            // blank line that ends the headers. Its method and path are not looked at; whatever is
            // asked for gets the stream.
            client.request += socket->readAll();
            if (!client.request.contains("\r\n\r\n"))
                continue;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n"
                          "Cache-Control: no-cache\r\n\r\n");
            // A second and a half at once, so playback can start; then play speed.
            const qint64 burst = std::min<qint64>(m_data.size(), qint64(m_bytesPerSecond * 1.5));
            socket->write(m_data.constData(), burst);
            client.offset = burst;
            continue;
        }
        // A client that reads too slowly is passed over while more than 256 KiB wait to be sent,
        // so its buffer does not keep growing.
        if (socket->bytesToWrite() > 256 * 1024)
            continue;
        // The last piece of the file may be shorter than a full share. Once nothing is left, this
        // tick sends nothing and the next one starts again at the front.
        const qint64 n = std::min<qint64>(chunk, m_data.size() - client.offset);
        if (n <= 0) {
            client.offset = 0; // loop: a channel never ends
            continue;
        }
        socket->write(m_data.constData() + client.offset, n);
        client.offset += n;
    }
}

} // namespace playertest

namespace playertest {

QString sharedFolder()
{
    // Created on first use and removed when the process ends, so the clips last for all test
    // classes that run in it.
    static QTemporaryDir dir;
    return dir.path();
}

const MovieMedia *sharedMovie(QString *error)
{
    // A failed attempt is remembered too: later calls return null with the same text at once and
    // do not run ffmpeg again. The returned pointer refers to this static value, so callers must
    // not delete it.
    static std::optional<MovieMedia> media;
    static QString failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        media = MovieMedia::generate(sharedFolder() + QStringLiteral("/movie"), &failure);
    }
    if (error)
        *error = failure;
    return media ? &*media : nullptr;
}

const TestMedia *sharedMedia(QString *error)
{
    static std::optional<TestMedia> media;
    static QString failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        // Uses its own subfolder, so these clips and the movie files stay apart within the shared
        // folder.
        media = TestMedia::generate(sharedFolder() + QStringLiteral("/media"), &failure);
    }
    if (error)
        *error = failure;
    return media ? &*media : nullptr;
}

} // namespace playertest
