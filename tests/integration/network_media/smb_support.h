#pragma once

// Locations on the test smbd, and the SMB sessions this process holds there: its own TCP
// connections to the server port (socket inodes of /proc/self/fd matched in /proc/net/tcp*),
// and the sessions smbstatus lists from those client ports.
#include "core/models/network_share.h"
#include "share_servers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace testsupport {

// A location on the test smbd; `path` is "/<share>/<folder>...".
inline NetworkShare smbShare(const ShareServers &servers, const QString &path, bool withUser = true)
{
    NetworkShare share;
    share.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    share.name = QStringLiteral("Test SMB");
    share.host = QStringLiteral("127.0.0.1");
    share.port = servers.smbPort;
    share.path = path;
    if (withUser)
        share.username = servers.user;
    return share;
}

// Local ports of this process's established connections to `serverPort`.
inline QSet<int> ownConnectionsTo(int serverPort)
{
    QSet<QString> inodes;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.contains(QStringLiteral("socket:[")))
            inodes.insert(target.section(u'[', 1).chopped(1));
    }
    QSet<int> ports;
    for (const QString &table : {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine();
        while (!file.atEnd()) {
            const QStringList columns = QString::fromLatin1(file.readLine()).simplified().split(u' ');
            if (columns.size() < 10 || columns.at(3) != u"01") // ESTABLISHED
                continue;
            const int local = columns.at(1).section(u':', -1).toInt(nullptr, 16);
            const int remote = columns.at(2).section(u':', -1).toInt(nullptr, 16);
            if (remote == serverPort && inodes.contains(columns.at(9)))
                ports.insert(local);
        }
    }
    return ports;
}

// smbstatus's sessions whose client port is one of `ports`.
inline int smbstatusSessionsFrom(const QString &conf, const QSet<int> &ports)
{
    const auto out = runTool(QStringLiteral("smbstatus"), {QStringLiteral("-s"), conf, QStringLiteral("-b")});
    if (!out)
        return -1;
    // "Machine" reads like "127.0.0.1 (ipv4:127.0.0.1:54321)".
    static const QRegularExpression clientPort(QStringLiteral(":(\\d+)\\)"));
    int sessions = 0;
    for (const QString &line : QString::fromUtf8(*out).split(u'\n')) {
        const auto match = clientPort.match(line);
        if (match.hasMatch() && ports.contains(match.captured(1).toInt()))
            ++sessions;
    }
    return sessions;
}

} // namespace testsupport
