// quillmere-bench smb-wait [--entries N] [--lists N] [--previews N] [--same-library]
// How long a playback read of an SMB video waits while the location lists a folder of N entries
// (default 50,000) and N preview readers (default 4, the thumbnail workers) read the start of
// the same video. Run it through scripts/with-test-servers.sh (the test smbd). The player's
// stream thread is played by a thread reading 64 KiB every 5 ms through the app address; each
// read is timed. --same-library puts the playback reader on the listings' library copy (as
// when every client shared one copy and its lock). Prints one JSON line: the longest and the
// 99th-percentile read, the reads done, the listing seconds, and the core count.
#include "bench_command.h"
#include "bench_util.h"

#include "core/io/byte_source.h"
#include "core/services/network_media/share_sessions.h"
#include "core/services/network_media/smb/smb_byte_reader.h"
#include "core/services/network_media/smb/smb_client.h"
#include "core/services/network_media/smb/smb_protocol_handler.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

// Measures how long reads of a video are held up while other clients of the same server are busy.
// One thread reads the video at a steady pace and times each read, several others keep reopening
// it and reading its start, and the calling thread lists a large folder. The threads share an
// atomic stop flag and a start counter: listings begin once the counter shows them started, and
// the flag is set before the joins. The read times belong to the playback thread until it is
// joined, then they are sorted for the figures.
void makeFolder(const QString &folder, int entries)
{
    QDir().mkpath(folder);
    for (int i = 0; i < entries; ++i) {
        QFile file(folder + QStringLiteral("/Episode %1 - Ünïcode.mkv").arg(i, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the bench folder");
    }
}

// Writes whole chunks of 1 MiB, so a size that is not a multiple is rounded up; 64 MiB takes 64
// writes. fillRange counts 32-bit words, hence the division by 4, and fills the whole
// uninitialised buffer.
void makeVideo(const QString &file, qint64 size)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the bench video");
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (qint64 written = 0; written < size; written += chunk.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        out.write(chunk);
    }
}

int run(const QStringList &args)
{
    const int entries = Bench::option(args, QStringLiteral("--entries")).value_or(QStringLiteral("50000")).toInt();
    const int lists = Bench::option(args, QStringLiteral("--lists")).value_or(QStringLiteral("3")).toInt();
    const int previews = Bench::option(args, QStringLiteral("--previews")).value_or(QStringLiteral("4")).toInt();
    const bool sameLibrary = args.contains(QStringLiteral("--same-library"));
    const int port = qEnvironmentVariableIntValue("QM_SMB_PORT");
    const QString movies = qEnvironmentVariable("QM_SMB_MOVIES");
    if (port <= 0 || movies.isEmpty())
        throw std::runtime_error("no test smbd: run through scripts/with-test-servers.sh");
    registerSmbProtocol();

    const QString name = QStringLiteral("wait-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString local = movies + u'/' + name;
    // Comes before the video, because its mkpath also creates the parent folder that makeVideo
    // writes into.
    makeFolder(local + QStringLiteral("/big"), entries);
    makeVideo(local + QStringLiteral("/video.mkv"), 64LL * 1024 * 1024);
    // Lets other users list and enter the folder, for a server process that acts under another
    // account.
    QFile::setPermissions(local, QFile::permissions(local) | QFileDevice::ReadOther | QFileDevice::ExeOther);

    NetworkShare share;
    share.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    share.protocol = NetworkProtocol::Smb;
    share.host = QStringLiteral("127.0.0.1");
    share.port = port;
    share.path = QStringLiteral("/Movies/") + name;
    share.username = qEnvironmentVariable("QM_SHARE_USER");
    const QString password = qEnvironmentVariable("QM_SHARE_PASSWORD");
    // The address built below is given the share's id and a path but no login, so the login is
    // registered under that id before a reader opens it.
    ShareSessions::remember(share, password);
    if (sameLibrary)
        SmbByteReader::setClientFactory([](const SmbLogin &login) { return Smb::createClient(login, Smb::Purpose::Browse); });
    const QString video = ShareUrl::build(share.id, share.path + QStringLiteral("/video.mkv"));

    SmbProtocolHandler handler;
    // Checked before a thread exists: leaving the function by an exception with a std::thread
    // still unjoined would terminate the program.
    if (!QCoro::waitFor(handler.connect(share, password)))
        throw std::runtime_error("the test smbd refused the location");

    std::atomic<bool> done{false};
    std::atomic<int> started{0};
    QList<qint64> waits; // ns, of the playback reads
    std::string failure;
    std::thread player([&] {
        try {
            std::unique_ptr<ByteSource> reader = ByteSources::open(video);
            QByteArray buffer(64 * 1024, Qt::Uninitialized);
            ++started;
            while (!done) {
                QElapsedTimer clock;
                clock.start();
                // At the end of the file the reader goes back to the start, and that seek counts
                // in the same measurement. The 5 ms pause lies outside it.
                if (reader->read(buffer.data(), buffer.size()) <= 0)
                    reader->seek(0);
                waits.append(clock.nsecsElapsed());
                QThread::msleep(5);
            }
        } catch (const std::exception &e) {
            failure = e.what();
            // The counter still goes up when opening fails; otherwise the main thread would wait
            // for a start that never comes.
            ++started;
        }
    });
    std::vector<std::thread> previewers;
    for (int i = 0; i < previews; ++i) {
        previewers.emplace_back([&] {
            // Lives as long as the thread's work, so each open in the loop happens while it
            // exists.
            const ByteSources::PreviewReads preview;
            ++started;
            QByteArray buffer(256 * 1024, Qt::Uninitialized);
            while (!done) {
                try {
                    std::unique_ptr<ByteSource> reader = ByteSources::open(video);
                    // Reads 10 MiB, which is 40 full buffers, then opens the video again. That
                    // stays well short of the end of the 64 MiB file. An exception just leads to
                    // another try.
                    for (qint64 read = 0; read < 10 * 1024 * 1024 && !done;)
                        read += reader->read(buffer.data(), buffer.size());
                } catch (const std::exception &) {
                }
            }
        });
    }
    while (started < previews + 1)
        QThread::msleep(1);

    QList<double> listSeconds;
    for (int i = 0; i < lists && failure.empty(); ++i) {
        QElapsedTimer clock;
        clock.start();
        const QList<NetworkFile> files = QCoro::waitFor(handler.listFiles(share.path + QStringLiteral("/big")));
        listSeconds.append(double(clock.nsecsElapsed()) / 1e9);
        if (files.size() != entries)
            failure = "the listing came back short";
    }
    done = true;
    player.join();
    for (std::thread &t : previewers)
        t.join();
    QCoro::waitFor(handler.disconnect());
    ShareSessions::forget(share.id);
    QDir(local).removeRecursively();
    // Thrown after the threads are joined and the login and folder removed, so a recorded failure
    // goes through the same clean-up as a good run.
    if (!failure.empty())
        throw std::runtime_error(failure);

    // Sorted so that the last element is the longest wait. The 99th percentile sits at 99
    // hundredths of the size, rounded down: with 1000 reads that is index 990.
    std::sort(waits.begin(), waits.end());
    std::sort(listSeconds.begin(), listSeconds.end());
    Bench::printJsonLine(QJsonObject{
        {"bench", "smb-wait"},
        {"entries", entries},
        {"previews", previews},
        {"playback_library", sameLibrary ? "shared with listings" : (Smb::playbackHasOwnLibrary() ? "own copy" : "shared (no copy)")},
        {"playback_reads", int(waits.size())},
        {"longest_read_ms", waits.isEmpty() ? 0.0 : double(waits.last()) / 1e6},
        {"p99_read_ms", waits.isEmpty() ? 0.0 : double(waits.at(qMin(waits.size() - 1, waits.size() * 99 / 100))) / 1e6},
        {"median_listing_seconds", listSeconds.isEmpty() ? 0.0 : listSeconds.at(listSeconds.size() / 2)},
        {"cores", QThread::idealThreadCount()},
    });
    return 0;
}

} // namespace

QM_BENCH_COMMAND(smbwait, QStringLiteral("smb-wait"), QStringLiteral("[--entries N] [--lists N] [--previews N] [--same-library]"),
                 QStringLiteral("the longest wait of a playback read while an SMB location lists a large folder"), run)
