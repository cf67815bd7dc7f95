// quillmere-bench hostile-shares [--case NAME] [--slow-seconds N]
// Runs each case against the hostile servers that scripts/test-servers.sh started (run it
// through scripts/with-test-servers.sh), one case per process so that its peak resident size is
// its own: the listing, description or subtitle read the way the application does it, through
// the network media state. Prints one JSON line per case: how it ended, seconds, the resident
// size before the case (the state and handlers made), its peak, and the difference. The slow
// cases use a time bound of --slow-seconds (default 5) instead of the two minutes.
#include "bench_command.h"
#include "bench_util.h"

#include "core/models/srt_association.h"
#include "core/preferences/preferences_store.h"
#include "core/services/network_media/dlna/dlna_discovery_service.h"
#include "core/services/network_media/ftp/ftp_protocol_handler.h"
#include "core/services/network_media/sftp/sftp_protocol_handler.h"
#include "core/services/network_media/share_listings.h"
#include "core/services/network_media/webdav/webdav_protocol_handler.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "presentation/providers/media/network_subtitle_reader.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <stdexcept>

namespace {

struct Case {
    QString name;
    NetworkProtocol protocol;
    QString sharePath;
    QString folder; // listed after connecting; empty: connecting is the case
    bool slow = false;
};

const QList<Case> &cases()
{
    static const QList<Case> list = {
        {QStringLiteral("ftp-endless"), NetworkProtocol::Ftp, QStringLiteral("/"), QStringLiteral("/endless")},
        {QStringLiteral("ftp-one-endless-line"), NetworkProtocol::Ftp, QStringLiteral("/"), QStringLiteral("/wide")},
        {QStringLiteral("ftp-2m-entries"), NetworkProtocol::Ftp, QStringLiteral("/"), QStringLiteral("/huge")},
        {QStringLiteral("ftp-trickle"), NetworkProtocol::Ftp, QStringLiteral("/"), QStringLiteral("/slow"), true},
        {QStringLiteral("sftp-endless"), NetworkProtocol::Sftp, QStringLiteral("/"), QStringLiteral("/endless")},
        {QStringLiteral("sftp-trickle"), NetworkProtocol::Sftp, QStringLiteral("/"), QStringLiteral("/slow"), true},
        {QStringLiteral("webdav-endless"), NetworkProtocol::Webdav, QStringLiteral("/"), QStringLiteral("/dav-endless/")},
        {QStringLiteral("webdav-500mb"), NetworkProtocol::Webdav, QStringLiteral("/"), QStringLiteral("/dav-huge/")},
        {QStringLiteral("webdav-500mb-chunked"), NetworkProtocol::Webdav, QStringLiteral("/"), QStringLiteral("/dav-huge-chunked/")},
        {QStringLiteral("webdav-150k-entries"), NetworkProtocol::Webdav, QStringLiteral("/"), QStringLiteral("/dav-many/")},
        {QStringLiteral("webdav-nested-2m"), NetworkProtocol::Webdav, QStringLiteral("/"), QStringLiteral("/dav-nested/")},
        {QStringLiteral("webdav-trickle"), NetworkProtocol::Webdav, QStringLiteral("/"), QStringLiteral("/dav-slow/"), true},
        {QStringLiteral("webdav-entity-expansion"), NetworkProtocol::Webdav, QStringLiteral("/dav-laughs/"), QString()},
        {QStringLiteral("html-unclosed-links"), NetworkProtocol::Webdav, QStringLiteral("/html-quadratic/"), QStringLiteral("/html-quadratic/")},
        {QStringLiteral("html-150k-links"), NetworkProtocol::Webdav, QStringLiteral("/html-many/"), QStringLiteral("/html-many/")},
        {QStringLiteral("html-endless"), NetworkProtocol::Webdav, QStringLiteral("/html-endless/"), QStringLiteral("/html-endless/")},
        {QStringLiteral("ftp-subtitle-200mb"), NetworkProtocol::Ftp, QStringLiteral("/subs"), QStringLiteral("huge.srt")},
        {QStringLiteral("ftp-subtitle-endless"), NetworkProtocol::Ftp, QStringLiteral("/subs"), QStringLiteral("nosize.srt")},
        {QStringLiteral("dlna-1.5gb-description"), NetworkProtocol::Dlna, QString(), QStringLiteral("/desc-huge.xml")},
    };
    return list;
}

int portOf(NetworkProtocol protocol)
{
    switch (protocol) {
    case NetworkProtocol::Ftp:
        return qEnvironmentVariableIntValue("QM_HOSTILE_FTP_PORT");
    case NetworkProtocol::Sftp:
        return qEnvironmentVariableIntValue("QM_HOSTILE_SFTP_PORT");
    default:
        return qEnvironmentVariableIntValue("QM_HOSTILE_HTTP_PORT");
    }
}

// One scan whose only answer names `path` on the hostile HTTP server.
QString scanFor(const QString &path)
{
    QUdpSocket responder;
    if (!responder.bind(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no responder socket");
    const QByteArray answer = "HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\nLOCATION: http://127.0.0.1:"
                            + QByteArray::number(portOf(NetworkProtocol::Dlna)) + path.toUtf8() + "\r\n\r\n";
    QObject::connect(&responder, &QUdpSocket::readyRead, &responder, [&] {
        while (responder.hasPendingDatagrams()) {
            const QNetworkDatagram search = responder.receiveDatagram();
            responder.writeDatagram(answer, search.senderAddress(), quint16(search.senderPort()));
        }
    });
    DlnaDiscoveryService &service = DlnaDiscoveryService::instance();
    service.setScanTimeForTests(8000);
    service.setSearchTargetForTests(std::make_pair(QHostAddress(QHostAddress::LocalHost), responder.localPort()));
    const QList<DlnaDevice> devices = QCoro::waitFor(service.scanForDevices());
    return QStringLiteral("%1 devices").arg(devices.size());
}

QJsonObject runCase(const Case &c, int slowSeconds)
{
    registerFtpProtocol();
    registerSftpProtocol();
    registerWebDavProtocol();
    if (c.slow) {
        ShareListings::Limits limits;
        limits.maxTime = std::chrono::seconds(slowSeconds);
        ShareListings::setLimitsForTests(limits);
    }
    QTemporaryDir dir;
    PreferencesStore preferences(dir.filePath(QStringLiteral("p.json")));
    NetworkMediaNotifier network({&preferences, nullptr, {}, std::chrono::seconds(150)});
    const qint64 idle = Bench::rssKb();
    QElapsedTimer timer;
    timer.start();
    QString outcome;
    if (c.protocol == NetworkProtocol::Dlna) {
        outcome = scanFor(c.folder);
    } else {
        const bool sftp = c.protocol == NetworkProtocol::Sftp;
        const std::optional<QString> user = sftp ? std::optional<QString>(qEnvironmentVariable("QM_HOSTILE_SFTP_USER")) : std::nullopt;
        const std::optional<QString> password = sftp ? std::optional<QString>(qEnvironmentVariable("QM_SHARE_PASSWORD")) : std::nullopt;
        const bool added = QCoro::waitFor(network.addShare(c.name, c.protocol, QStringLiteral("127.0.0.1"), portOf(c.protocol), c.sharePath,
                                                           user, std::nullopt, password, false));
        const bool connected = added && QCoro::waitFor(network.connectToShare(network.state().shares.constFirst()));
        if (!connected) {
            outcome = network.errorText();
        } else if (c.folder.endsWith(QStringLiteral(".srt"))) {
            NetworkSubtitleReader reader(&network, nullptr);
            const NetworkFileId id{network.state().shares.constFirst().id, c.sharePath + u'/' + c.folder};
            const auto content = QCoro::waitFor(reader.fetch(id.toString()));
            outcome = content ? QStringLiteral("read %1 bytes").arg(content->bytes.size()) : QStringLiteral("refused");
        } else if (!c.folder.isEmpty()) {
            NetworkFile folder;
            folder.name = c.folder;
            folder.path = c.folder;
            folder.isDirectory = true;
            QCoro::waitFor(network.navigateToFolder(folder));
            outcome = network.errorText().isEmpty() ? QStringLiteral("listed %1 entries").arg(network.state().currentFiles.size())
                                                    : network.errorText();
        } else {
            outcome = QStringLiteral("connected");
        }
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const qint64 peak = Bench::peakRssKb();
    return QJsonObject{
        {"bench", "hostile-shares"},
        {"case", c.name},
        {"outcome", outcome},
        {"seconds", seconds},
        {"idle_rss_mb", double(idle) / 1024},
        {"peak_rss_mb", double(peak) / 1024},
        {"above_idle_mb", double(peak - idle) / 1024},
        {"cores", QThread::idealThreadCount()},
    };
}

int run(const QStringList &args)
{
    if (portOf(NetworkProtocol::Ftp) <= 0 || portOf(NetworkProtocol::Webdav) <= 0 || portOf(NetworkProtocol::Sftp) <= 0)
        throw std::runtime_error("no hostile servers: run through scripts/with-test-servers.sh");
    const int slowSeconds = Bench::intOption(args, QStringLiteral("--slow-seconds"), 5);
    if (const std::optional<QString> name = Bench::option(args, QStringLiteral("--case"))) {
        for (const Case &c : cases()) {
            if (c.name == *name) {
                Bench::printJsonLine(runCase(c, slowSeconds));
                return 0;
            }
        }
        throw std::runtime_error(("no such case: " + *name).toStdString());
    }
    // One process per case: each peak is its own.
    int failed = 0;
    for (const Case &c : cases()) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("hostile-shares"), QStringLiteral("--case"), c.name, QStringLiteral("--slow-seconds"), QString::number(slowSeconds)});
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            ++failed;
            Bench::printJsonLine(QJsonObject{{"bench", "hostile-shares"}, {"case", c.name}, {"outcome", QStringLiteral("the case failed")}});
            continue;
        }
        const QByteArray out = child.readAllStandardOutput();
        fwrite(out.constData(), 1, size_t(out.size()), stdout);
        fflush(stdout);
    }
    return failed == 0 ? 0 : 1;
}

} // namespace

QM_BENCH_COMMAND(hostile_shares, QStringLiteral("hostile-shares"), QStringLiteral("[--case NAME] [--slow-seconds N]"),
                 QStringLiteral("hostile share servers: how each case ends, its time and peak memory"), run)
