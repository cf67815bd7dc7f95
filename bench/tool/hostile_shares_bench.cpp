// quillmere-bench hostile-shares [--case NAME] [--slow-seconds N] [--copy-budget-mb N]
// Runs each case against the hostile servers that scripts/test-servers.sh started (run it
// through scripts/with-test-servers.sh), one case per process so that its peak resident size is
// its own: the listing, description, subtitle read, playback copy or thumbnail the way the
// application does it, through the network media state. Prints one JSON line per case: the
// sentence the user reads (or how it ended), seconds, the resident size before the case (the
// state and handlers made), its peak and the difference, the longest stall of the calling (UI)
// thread, and how many requests went to an address other than the location's. The slow cases
// use a time bound of --slow-seconds (default 5) instead of the two minutes; the endless SFTP
// copy a budget of --copy-budget-mb (default 1024) instead of 8 GB.
#include "bench_command.h"
#include "bench_util.h"

#include "core/io/private_temp.h"
#include "core/models/srt_association.h"
#include "core/network/http_client.h"
#include "core/preferences/preferences_store.h"
#include "core/services/network_media/dlna/dlna_discovery_service.h"
#include "core/services/network_media/ftp/ftp_protocol_handler.h"
#include "core/services/network_media/sftp/sftp_protocol_handler.h"
#include "core/services/network_media/share_cache.h"
#include "core/services/network_media/share_listings.h"
#include "core/services/network_media/smb/smb_protocol_handler.h"
#include "core/services/network_media/webdav/webdav_protocol_handler.h"
#include "core/services/thumbnail/thumbnail_extractors.h"
#include "core/services/thumbnail/thumbnail_worker.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "presentation/providers/media/network_metadata_notifier.h"
#include "presentation/providers/media/network_subtitle_reader.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <QUuid>

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {

// Without --case, run() starts this same program once for each entry of cases(), hands on the two
// bounds and copies each child's output to its own. With --case, it finds that entry and calls
// runCase, which sets process-wide limits, builds a fresh network state, takes the starting
// measurements and then carries out the one operation that Kind selects. Discovery and thumbnails
// have their own helpers; the other kinds add a location first and, except for Add, connect to it.
// The order in runCase matters, because whatever happens after the first measurement counts
// towards the case.
enum class Kind {
    Folder,    // connect, then open `target` as a folder
    Connect,   // connecting is the case
    Add,       // adding the location is the case
    Subtitle,  // read `target` as the player reads a subtitle beside a video
    Copy,      // the playback address of `target` (a copy for FTP and SFTP)
    Thumbnail, // the thumbnail workers' job for `target`
    Dlna,      // one discovery scan whose only answer names `target`
};

// One row of the table. sharePath is the path of the location that is added, and target is what is
// opened once connected. The SMB row leaves both empty, because runCase supplies them.
struct Case {
    QString name;
    NetworkProtocol protocol;
    QString sharePath;
    // For Thumbnail this is a folder prefix, to which thumbnailFor adds a random file name. For
    // Connect and Add it is empty and not used.
    QString target;
    Kind kind = Kind::Folder;
    // Puts --slow-seconds in place of the usual time bound for listings.
    bool slow = false;
};

// A row that stops after target is a Folder case that is not slow. Names must stay unique: --case
// takes the first match, and run() starts each child by name. The list is built on the first call
// and then shared by reference.
const QList<Case> &cases()
{
    static const QList<Case> list = {
        {QStringLiteral("ftp-endless"), NetworkProtocol::Ftp, QStringLiteral("/"), QStringLiteral("/endless")},
        {QStringLiteral("ftp-one-endless-line"), NetworkProtocol::Ftp, QStringLiteral("/"), QStringLiteral("/wide")},
        {QStringLiteral("ftp-2m-entries"), NetworkProtocol::Ftp, QStringLiteral("/"), QStringLiteral("/huge")},
        {QStringLiteral("ftp-trickle"), NetworkProtocol::Ftp, QStringLiteral("/"), QStringLiteral("/slow"), Kind::Folder, true},
        {QStringLiteral("sftp-endless"), NetworkProtocol::Sftp, QStringLiteral("/"), QStringLiteral("/endless")},
        {QStringLiteral("sftp-trickle"), NetworkProtocol::Sftp, QStringLiteral("/"), QStringLiteral("/slow"), Kind::Folder, true},
        {QStringLiteral("webdav-endless"), NetworkProtocol::Webdav, QStringLiteral("/"), QStringLiteral("/dav-endless/")},
        {QStringLiteral("webdav-500mb"), NetworkProtocol::Webdav, QStringLiteral("/"), QStringLiteral("/dav-huge/")},
        {QStringLiteral("webdav-500mb-chunked"), NetworkProtocol::Webdav, QStringLiteral("/"), QStringLiteral("/dav-huge-chunked/")},
        {QStringLiteral("webdav-150k-entries"), NetworkProtocol::Webdav, QStringLiteral("/"), QStringLiteral("/dav-many/")},
        {QStringLiteral("webdav-nested-2m"), NetworkProtocol::Webdav, QStringLiteral("/"), QStringLiteral("/dav-nested/")},
        {QStringLiteral("webdav-trickle"), NetworkProtocol::Webdav, QStringLiteral("/"), QStringLiteral("/dav-slow/"), Kind::Folder, true},
        {QStringLiteral("webdav-entity-expansion"), NetworkProtocol::Webdav, QStringLiteral("/dav-laughs/"), QString(), Kind::Connect},
        {QStringLiteral("webdav-100k-attributes"), NetworkProtocol::Webdav, QStringLiteral("/"), QStringLiteral("/dav-attrs/")},
        {QStringLiteral("webdav-30mb-attributes"), NetworkProtocol::Webdav, QStringLiteral("/"), QStringLiteral("/dav-attrs-30mb/")},
        {QStringLiteral("webdav-add-150k-entries"), NetworkProtocol::Webdav, QStringLiteral("/dav-many/"), QString(), Kind::Add},
        {QStringLiteral("html-unclosed-links"), NetworkProtocol::Webdav, QStringLiteral("/html-quadratic/"), QStringLiteral("/html-quadratic/")},
        {QStringLiteral("html-150k-links"), NetworkProtocol::Webdav, QStringLiteral("/html-many/"), QStringLiteral("/html-many/")},
        {QStringLiteral("html-endless"), NetworkProtocol::Webdav, QStringLiteral("/html-endless/"), QStringLiteral("/html-endless/")},
        {QStringLiteral("ftp-subtitle-200mb"), NetworkProtocol::Ftp, QStringLiteral("/subs"), QStringLiteral("/subs/huge.srt"), Kind::Subtitle},
        {QStringLiteral("ftp-subtitle-endless"), NetworkProtocol::Ftp, QStringLiteral("/subs"), QStringLiteral("/subs/nosize.srt"), Kind::Subtitle},
        {QStringLiteral("webdav-subtitle-endless"), NetworkProtocol::Webdav, QStringLiteral("/dav-subs/"), QStringLiteral("/endless.srt"), Kind::Subtitle},
        {QStringLiteral("webdav-subtitle-200mb"), NetworkProtocol::Webdav, QStringLiteral("/dav-subs/"), QStringLiteral("/huge.srt"), Kind::Subtitle},
        {QStringLiteral("sftp-copy-endless"), NetworkProtocol::Sftp, QStringLiteral("/files"), QStringLiteral("/files/zero.mkv"), Kind::Copy},
        {QStringLiteral("sftp-copy-growing"), NetworkProtocol::Sftp, QStringLiteral("/files"), QStringLiteral("/files/growing.mkv"), Kind::Copy},
        {QStringLiteral("smb-150k-entries"), NetworkProtocol::Smb, QString(), QString(), Kind::Folder},
        {QStringLiteral("thumbnail-redirected-download"), NetworkProtocol::Webdav, QStringLiteral("/"), QStringLiteral("/dav-redirect/port/"), Kind::Thumbnail},
        {QStringLiteral("thumbnail-failing-download"), NetworkProtocol::Webdav, QStringLiteral("/"), QStringLiteral("/dav-manifest/hls/"), Kind::Thumbnail},
        {QStringLiteral("dlna-1.5gb-description"), NetworkProtocol::Dlna, QString(), QStringLiteral("/desc-huge.xml"), Kind::Dlna},
        {QStringLiteral("dlna-145k-attributes"), NetworkProtocol::Dlna, QString(), QStringLiteral("/desc-attrs.xml"), Kind::Dlna},
    };
    return list;
}

// A variable that is unset or no number gives 0. run() refuses that for the FTP, SFTP and HTTP
// ports before any case starts.
int portOf(NetworkProtocol protocol)
{
    switch (protocol) {
    case NetworkProtocol::Ftp:
        return qEnvironmentVariableIntValue("QM_HOSTILE_FTP_PORT");
    case NetworkProtocol::Sftp:
        return qEnvironmentVariableIntValue("QM_HOSTILE_SFTP_PORT");
    case NetworkProtocol::Smb:
        return qEnvironmentVariableIntValue("QM_SMB_PORT");
    // WebDAV and DLNA share the hostile HTTP server, so both end here.
    default:
        return qEnvironmentVariableIntValue("QM_HOSTILE_HTTP_PORT");
    }
}

// One scan whose only answer names `path` on the hostile HTTP server: what the discovery
// dialog shows after it.
QString scanFor(const QString &path)
{
    QUdpSocket responder;
    // Port 0 lets the system pick a free port, which is passed on below as the search target.
    if (!responder.bind(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no responder socket");
    // An SSDP search response. Its LOCATION sends the scan to the hostile description, so the scan
    // needs no real device on the network.
    const QByteArray answer = "HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\nLOCATION: http://127.0.0.1:"
                            + QByteArray::number(portOf(NetworkProtocol::Dlna)) + path.toUtf8() + "\r\n\r\n";
    // The handler runs on this thread while waitFor below turns the event loop. The locals it
    // captures by reference live until the scan is over.
    QObject::connect(&responder, &QUdpSocket::readyRead, &responder, [&] {
        while (responder.hasPendingDatagrams()) {
            const QNetworkDatagram search = responder.receiveDatagram();
            responder.writeDatagram(answer, search.senderAddress(), quint16(search.senderPort()));
        }
    });
    DlnaDiscoveryService &service = DlnaDiscoveryService::instance();
    // Both settings belong to the shared service instance and must be in place before the scan
    // starts.
    service.setScanTimeForTests(8000);
    service.setSearchTargetForTests(std::make_pair(QHostAddress(QHostAddress::LocalHost), responder.localPort()));
    const QList<DlnaDevice> devices = QCoro::waitFor(service.scanForDevices());
    return devices.isEmpty() ? QStringLiteral("No Devices Found") : QStringLiteral("%1 devices").arg(devices.size());
}

// A folder of `count` empty files in the SMB server's guest share, made once; its share path.
QString smbFolderOf(int count)
{
    // A local directory that the SMB server shares. The files are made directly on disk, which
    // spares 150,000 creations over SMB.
    const QString root = qEnvironmentVariable("QM_SMB_PUBLIC");
    if (root.isEmpty())
        throw std::runtime_error("no SMB server: run through scripts/with-test-servers.sh");
    const QString folder = root + QStringLiteral("/many-%1").arg(count);
    // The marker is written after the loop, so a folder whose filling was interrupted has none and
    // is filled again by the next run.
    if (!QFileInfo::exists(folder + QStringLiteral("/.complete"))) {
        QDir().mkpath(folder);
        for (int i = 0; i < count; ++i) {
            // The number is padded to eight digits: 42 gives "file-00000042.mkv".
            const QByteArray name = QFile::encodeName(folder + QStringLiteral("/file-%1.mkv").arg(i, 8, 10, QLatin1Char('0')));
            // Opens without O_EXCL or O_TRUNC, so files left by an interrupted run are simply
            // opened again.
            const int fd = ::open(name.constData(), O_CREAT | O_WRONLY, 0644);
            if (fd >= 0)
                ::close(fd);
        }
        QFile(folder + QStringLiteral("/.complete")).open(QIODevice::WriteOnly);
    }
    return QStringLiteral("/Public/") + QFileInfo(folder).fileName();
}

// The HTTP requests of the hostile log from `from` on that went to an address other than
// 127.0.0.1 on the hostile HTTP port.
int foreignRequests(qint64 from)
{
    QFile log(qEnvironmentVariable("QM_HOSTILE_LOG"));
    // Skips what was logged before the case began. With no readable log the count is 0.
    if (!log.open(QIODevice::ReadOnly) || !log.seek(from))
        return 0;
    // One arg() call fills both places of %1. The space at the end makes the port match whole:
    // "Port=808 " is not found in "Port=8081 ".
    const QString here = QStringLiteral("Host=127.0.0.1:%1 Port=%1 ").arg(portOf(NetworkProtocol::Webdav));
    int foreign = 0;
    for (const QString &line : QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        // Lines that begin with "HTTP SENT " share the prefix but are not counted as requests.
        if (line.startsWith(QStringLiteral("HTTP ")) && !line.startsWith(QStringLiteral("HTTP SENT ")) && !line.contains(here))
            ++foreign;
    }
    return foreign;
}

// Works without the network state: it fills in a location by hand, builds the stream address from
// it and runs the worker's job directly. The protocol is WebDAV whatever the case says.
QString thumbnailFor(const Case &c)
{
    NetworkShare place;
    place.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    place.protocol = NetworkProtocol::Webdav;
    place.host = QStringLiteral("127.0.0.1");
    place.port = portOf(NetworkProtocol::Webdav);
    place.path = c.sharePath;
    place.username = QStringLiteral("anna");
    // A new random name for each run, so no earlier run has asked for the same path.
    const QString path = c.target + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".mp4");
    const QString url = WebDav::streamAddress(place, QStringLiteral("secret"), path);
    ThumbnailJob job;
    job.reqId = QUuid::createUuid().toString();
    job.path = path;
    job.streamUrl = url;
    // Size and time are made up here and not asked of the server.
    job.fileSize = 4096;
    job.modifiedTime = QDateTime::currentDateTime();
    // The headers are taken from the same address that the job downloads, so the two cannot
    // disagree about the login.
    job.headers = NetworkMetadataNotifier::extractAuthHeaders(url);
    // Declared before the extractors that are built on it, so it is destroyed after them.
    HttpClient http;
    ThumbnailExtractors extractors(http);
    const ThumbnailResult result = QCoro::waitFor(ThumbnailWorker::processJob(extractors, job));
    return result.thumbnailPath ? QStringLiteral("a thumbnail") : QStringLiteral("no thumbnail (%1)").arg(result.error.value_or(QString()));
}

// Changes limits that hold for the whole process and reads the peak memory of the whole process,
// so it is meant to run once per process, as run() arranges.
QJsonObject runCase(const Case &c, int slowSeconds, qint64 copyBudget)
{
    registerFtpProtocol();
    registerSftpProtocol();
    registerWebDavProtocol();
    if (c.slow) {
        // Starts from the default limits and changes only the time, so the other bounds still
        // apply in a slow case.
        ShareListings::Limits limits;
        limits.maxTime = std::chrono::seconds(slowSeconds);
        ShareListings::setLimitsForTests(limits);
    }
    ShareCache::setCopyBudgetForTests(copyBudget);
    // Done before the clock starts, because making the 150,000 files for the first time would
    // otherwise count as listing time.
    const QString smbPath = c.protocol == NetworkProtocol::Smb ? smbFolderOf(150000) : QString();
    // The preferences live in a directory that is removed at the end, so a run neither reads nor
    // changes the user's own. Each object here is declared before the one that uses it and so
    // outlives it.
    QTemporaryDir dir;
    PreferencesStore preferences(dir.filePath(QStringLiteral("p.json")));
    NetworkMediaNotifier network({&preferences, nullptr, {}, std::chrono::seconds(150)});
    // Taken once the handlers and the state exist, so their memory is not charged to the case.
    const qint64 idle = Bench::rssKb();
    // The log's size now marks where this case's lines begin; foreignRequests reads from there.
    const qint64 logFrom = QFileInfo(qEnvironmentVariable("QM_HOSTILE_LOG")).size();
    Bench::StallMeter stalls;
    stalls.start();
    QElapsedTimer timer;
    timer.start();
    QString outcome;
    if (c.kind == Kind::Dlna) {
        outcome = scanFor(c.target);
    } else if (c.kind == Kind::Thumbnail) {
        outcome = thumbnailFor(c);
    } else {
        const bool sftp = c.protocol == NetworkProtocol::Sftp;
        // Only the SFTP cases log in with a name and password, both taken from the environment.
        const std::optional<QString> user = sftp ? std::optional<QString>(qEnvironmentVariable("QM_HOSTILE_SFTP_USER")) : std::nullopt;
        const std::optional<QString> password = sftp ? std::optional<QString>(qEnvironmentVariable("QM_SHARE_PASSWORD")) : std::nullopt;
        const QString sharePath = c.protocol == NetworkProtocol::Smb ? QStringLiteral("/Public") : c.sharePath;
        // waitFor turns this thread's event loop until the task is done, so the calling thread
        // plays the part of the UI thread whose stalls are measured.
        const bool added = QCoro::waitFor(network.addShare(c.name, c.protocol, QStringLiteral("127.0.0.1"), portOf(c.protocol), sharePath,
                                                           user, std::nullopt, password, false));
        // The && chain keeps an Add case from connecting. The preferences began empty, so the
        // first share is the one just added.
        const bool connected = added && c.kind != Kind::Add && QCoro::waitFor(network.connectToShare(network.state().shares.constFirst()));
        if (!added && c.kind == Kind::Add) {
            outcome = network.errorText();
        } else if (!connected) {
            outcome = network.errorText();
        } else if (c.kind == Kind::Subtitle) {
            HttpClient http;
            NetworkSubtitleReader reader(&network, &http);
            // The reader gets the share's id and the path joined into one string, which leads it
            // back to the location in the network state.
            const NetworkFileId id{network.state().shares.constFirst().id, c.target};
            const auto content = QCoro::waitFor(reader.fetch(id.toString()));
            outcome = content ? QStringLiteral("read %1 bytes").arg(content->bytes.size())
                              : QStringLiteral("not loaded: larger than %1 bytes").arg(NetworkSubtitleReader::kMaxBytes);
        } else if (c.kind == Kind::Copy) {
            NetworkFile file;
            // The part after the last slash: "/files/zero.mkv" gives "zero.mkv".
            file.name = c.target.section(u'/', -1);
            file.path = c.target;
            const NetworkMediaNotifier::StreamAddress resolved = QCoro::waitFor(network.resolveStream(file));
            outcome = resolved.address ? QStringLiteral("played from a copy of %1 bytes").arg(QFileInfo(*resolved.address).size())
                                       : NetworkMediaNotifier::notPlayedText(file.name, resolved.failure);
            // The copy can be as large as the budget, so it is deleted once its size has been
            // read; otherwise repeated runs would fill the disk.
            if (resolved.address)
                QFile::remove(*resolved.address);
        } else if (c.kind == Kind::Folder) {
            NetworkFile folder;
            // For SMB this is the generated folder, such as "/Public/many-150000", since the row
            // has no target.
            folder.path = c.protocol == NetworkProtocol::Smb ? smbPath : c.target;
            folder.name = folder.path;
            folder.isDirectory = true;
            QCoro::waitFor(network.navigateToFolder(folder));
            // An empty error text is the sign of success. Otherwise the outcome is the sentence
            // that the user would read.
            outcome = network.errorText().isEmpty() ? QStringLiteral("listed %1 entries").arg(network.state().currentFiles.size())
                                                    : network.errorText();
        } else {
            // Only Connect gets here: Add never connects, and the other kinds have branches of
            // their own.
            outcome = QStringLiteral("connected");
        }
    }
    // The time is read first, so stopping the stall meter and collecting the results do not
    // lengthen it.
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double stall = stalls.stop();
    // Read before foreignRequests loads the log into memory, so a long log cannot raise the
    // reported peak.
    const qint64 peak = Bench::peakRssKb();
    return QJsonObject{
        {"bench", "hostile-shares"},
        {"case", c.name},
        {"outcome", outcome},
        {"seconds", seconds},
        {"idle_rss_mb", double(idle) / 1024},
        {"peak_rss_mb", double(peak) / 1024},
        {"above_idle_mb", double(peak - idle) / 1024},
        {"longest_ui_stall_ms", stall},
        {"foreign_requests", foreignRequests(logFrom)},
        {"cores", QThread::idealThreadCount()},
    };
}

// Runs a single case in this process when --case is given, otherwise all of them in child
// processes.
int run(const QStringList &args)
{
    // Checked before either mode, so a missing server setup ends in one clear message and not in a
    // failure for each case. The SMB setup is checked only when smbFolderOf needs it.
    if (portOf(NetworkProtocol::Ftp) <= 0 || portOf(NetworkProtocol::Webdav) <= 0 || portOf(NetworkProtocol::Sftp) <= 0)
        throw std::runtime_error("no hostile servers: run through scripts/with-test-servers.sh");
    const int slowSeconds = Bench::intOption(args, QStringLiteral("--slow-seconds"), 5);
    const int budgetMb = Bench::intOption(args, QStringLiteral("--copy-budget-mb"), 1024);
    if (const std::optional<QString> name = Bench::option(args, QStringLiteral("--case"))) {
        for (const Case &c : cases()) {
            if (c.name == *name) {
                // Widened to 64 bits before multiplying: a budget of 2048 MB is 2,147,483,648
                // bytes, one more than an int can hold.
                Bench::printJsonLine(runCase(c, slowSeconds, qint64(budgetMb) * 1024 * 1024));
                return 0;
            }
        }
        throw std::runtime_error(("no such case: " + *name).toStdString());
    }
    // One process per case: each peak is its own.
    int failed = 0;
    for (const Case &c : cases()) {
        QProcess child;
        // Error output goes straight to the terminal, while standard output is kept to be read
        // below.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The bounds are passed on explicitly, so a child measures with the same ones as this
        // process.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("hostile-shares"), QStringLiteral("--case"), c.name, QStringLiteral("--slow-seconds"),
                     QString::number(slowSeconds), QStringLiteral("--copy-budget-mb"), QString::number(budgetMb)});
        // Waits up to 900,000 ms, which is 15 minutes. A child that could not start also fails
        // here, and one still running is killed when child is destroyed at the end of this loop
        // step.
        if (!child.waitForFinished(900000) || child.exitCode() != 0) {
            ++failed;
            // A failed case still gets its line, and the remaining cases still run.
            Bench::printJsonLine(QJsonObject{{"bench", "hostile-shares"}, {"case", c.name}, {"outcome", QStringLiteral("the case failed")}});
            continue;
        }
        const QByteArray out = child.readAllStandardOutput();
        fwrite(out.constData(), 1, size_t(out.size()), stdout);
        // Flushed after each case, so finished results show at once even when the output goes to a
        // pipe.
        fflush(stdout);
    }
    // Counts only children that did not finish properly. A case that ends in an error sentence is
    // a result and leaves the exit code at 0.
    return failed == 0 ? 0 : 1;
}

} // namespace

// The command name must stay equal to the first argument that run() gives its children, or they
// would not reach this command.
QM_BENCH_COMMAND(hostile_shares, QStringLiteral("hostile-shares"), QStringLiteral("[--case NAME] [--slow-seconds N] [--copy-budget-mb N]"),
                 QStringLiteral("hostile share servers: how each case ends, its time, peak memory, UI stall and foreign requests"), run)
