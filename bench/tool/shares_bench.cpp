// quillmere-bench shares [--entries N] [--repeat N]  (SMB, FTP, SFTP and WebDAV)
// Lists a folder of N entries (default 5,000) on each share server that scripts/test-servers.sh
// started (run it through scripts/with-test-servers.sh), the way the browser does: from
// connectToShare to the state's listing. Prints one JSON line per protocol: seconds (best and
// median of the repeats), the longest gap between ticks of a 10 ms timer on this (the UI)
// thread, and the core count.
#include "bench_command.h"
#include "bench_util.h"

#include "core/preferences/preferences_store.h"
#include "core/services/network_media/ftp/ftp_protocol_handler.h"
#include "core/services/network_media/sftp/sftp_protocol_handler.h"
#include "core/services/network_media/share_sessions.h"
#include "core/services/network_media/webdav/webdav_protocol_handler.h"
#include "core/services/network_media/smb/smb_protocol_handler.h"
#include "presentation/providers/media/network_media_notifier.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <stdexcept>

namespace {

// Measures how long connecting to a share and listing one large folder takes, per protocol. The
// environment decides which servers are tried; each becomes a record that pairs a folder's path on
// this disk with its path on the server. For each one the run fills a new folder through the disk
// path, adds it as a location through the server path, then connects, lists and disconnects
// repeatedly on the one notifier. A wrong entry count or a failed listing throws, which ends the
// whole run, though lines for earlier protocols are already printed.
struct Target {
    QString name;
    NetworkProtocol protocol;
    QString host;
    int port = 0;
    QString localRoot;  // where the server's files are on this machine
    QString remoteRoot; // the same folder's path on the location
    bool withUser = true;
};

// A server counts as present when its port variable is a number above 0;
// qEnvironmentVariableIntValue gives 0 for one that is unset or not a number.
QList<Target> targets()
{
    QList<Target> list;
    if (qEnvironmentVariableIntValue("QM_SMB_PORT") > 0)
        list.append({QStringLiteral("smb"), NetworkProtocol::Smb, QStringLiteral("127.0.0.1"),
                     qEnvironmentVariableIntValue("QM_SMB_PORT"), qEnvironmentVariable("QM_SMB_MOVIES"),
                     QStringLiteral("/Movies")});
    // The remote root is empty because the server's root is itself the folder used, so the
    // location's path becomes a slash and the bench folder's name.
    if (qEnvironmentVariableIntValue("QM_FTP_PORT") > 0)
        list.append({QStringLiteral("ftp"), NetworkProtocol::Ftp, QStringLiteral("127.0.0.1"),
                     qEnvironmentVariableIntValue("QM_FTP_PORT"), qEnvironmentVariable("QM_FTP_ROOT"), QString()});
    if (qEnvironmentVariableIntValue("QM_DAV_PORT") > 0)
        list.append({QStringLiteral("webdav"), NetworkProtocol::Webdav, QStringLiteral("127.0.0.1"),
                     qEnvironmentVariableIntValue("QM_DAV_PORT"), qEnvironmentVariable("QM_DAV_ROOT") + QStringLiteral("/dav"),
                     QStringLiteral("/dav")});
    // The same path serves both sides, so the server must show this machine's file system under
    // unchanged paths.
    if (qEnvironmentVariableIntValue("QM_SSH_PORT") > 0)
        list.append({QStringLiteral("sftp"), NetworkProtocol::Sftp, QStringLiteral("127.0.0.1"),
                     qEnvironmentVariableIntValue("QM_SSH_PORT"), qEnvironmentVariable("QM_SSH_FILES"),
                     qEnvironmentVariable("QM_SSH_FILES")});
    return list;
}

// Pads the number to five digits, so entry 42 is Episode 00042, and gives the files 0 to 6 bytes
// in turn. The accented name puts non-ASCII text through each protocol's listing.
void makeFolder(const QString &folder, int entries)
{
    QDir().mkpath(folder);
    for (int i = 0; i < entries; ++i) {
        QFile file(folder + QStringLiteral("/Episode %1 - Ünïcode.mkv").arg(i, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the bench folder");
        file.write(QByteArray(i % 7, 'x'));
    }
}

int run(const QStringList &args)
{
    const int entries = Bench::option(args, QStringLiteral("--entries")).value_or(QStringLiteral("5000")).toInt();
    // Must be at least 1, since the best and median figures need an element in the list.
    const int repeats = Bench::option(args, QStringLiteral("--repeat")).value_or(QStringLiteral("5")).toInt();
    const QList<Target> list = targets();
    if (list.isEmpty())
        throw std::runtime_error("no share server: run through scripts/with-test-servers.sh");
    registerSmbProtocol();
    registerFtpProtocol();
    registerSftpProtocol();
    registerWebDavProtocol();

    for (const Target &target : list) {
        // New preferences for each target keep the share list down to the one location added
        // below, which is what constFirst picks.
        QTemporaryDir prefsDir;
        PreferencesStore preferences(prefsDir.filePath(QStringLiteral("p.json")));
        const QString folderName = QStringLiteral("bench-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        const QString local = target.localRoot + u'/' + folderName;
        makeFolder(local, entries);
        NetworkMediaNotifier state({&preferences, nullptr, {}, std::chrono::seconds(15)});
        const QString user = qEnvironmentVariable("QM_SHARE_USER");
        const QString password = qEnvironmentVariable("QM_SHARE_PASSWORD");
        if (!QCoro::waitFor(state.addShare(target.name, target.protocol, target.host, target.port,
                                           target.remoteRoot + u'/' + folderName, user, std::nullopt, password, false)))
            throw std::runtime_error(("adding the location failed: " + state.errorText()).toStdString());

        QList<double> seconds;
        double worstStall = 0;
        for (int i = 0; i < repeats; ++i) {
            Bench::StallMeter meter;
            meter.start();
            QElapsedTimer timer;
            timer.start();
            // waitFor runs an event loop on this thread, so the meter's timer can tick while the
            // listing is under way.
            const bool ok = QCoro::waitFor(state.connectToShare(state.state().shares.constFirst()));
            seconds.append(double(timer.nsecsElapsed()) / 1e9);
            worstStall = std::max(worstStall, meter.stop());
            if (!ok || state.state().currentFiles.size() != entries)
                throw std::runtime_error(("the listing failed: " + state.errorText()).toStdString());
            // Outside the timed part; it makes the next round connect anew.
            QCoro::waitFor(state.disconnect());
        }
        // Sorting puts the best time first and the median in the middle: index 2 of 5 repeats, and
        // also index 2 of 4, the upper of the two middle ones.
        std::sort(seconds.begin(), seconds.end());
        Bench::printJsonLine(QJsonObject{
            {"bench", "shares"},
            {"protocol", target.name},
            {"entries", entries},
            {"repeats", repeats},
            {"best_seconds", seconds.first()},
            {"median_seconds", seconds.at(seconds.size() / 2)},
            {"max_ui_stall_ms", worstStall},
            {"cores", QThread::idealThreadCount()},
        });
        QDir(local).removeRecursively();
    }
    return 0;
}

} // namespace

QM_BENCH_COMMAND(shares, QStringLiteral("shares"), QStringLiteral("[--entries N] [--repeat N]"),
                 QStringLiteral("list a folder of N entries on each test share server, as the browser does"), run)
