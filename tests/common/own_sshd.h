#pragma once

// An sshd of a test's own (the test servers' settings with another port and host key), and the
// host keys it is given.
#include "share_servers.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTest>

namespace testsupport {

// An sshd on `port` with the host key `key` (the script's settings otherwise).
class OwnSshd {
public:
    OwnSshd(const ShareServers &servers, const QString &folder, int port, const QString &key)
    {
        QFile conf(servers.sshConfig);
        conf.open(QIODevice::ReadOnly);
        QStringList lines;
        for (const QString &line : QString::fromUtf8(conf.readAll()).split(u'\n')) {
            if (line.startsWith(u"Match"))
                break;
            if (!line.startsWith(u"Port ") && !line.startsWith(u"HostKey "))
                lines << line;
        }
        lines << QStringLiteral("Port %1").arg(port) << QStringLiteral("HostKey ") + key;
        m_config = folder + QStringLiteral("/sshd_config_%1").arg(port);
        writeFile(m_config, lines.join(u'\n').toUtf8() + '\n');
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("/usr/sbin/sshd"), {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), m_config});
        m_process.waitForStarted();
        for (int i = 0; i < 100; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(port));
            if (socket.waitForConnected(100))
                break;
            QTest::qWait(50);
        }
    }
    ~OwnSshd()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    QByteArray log()
    {
        m_process.waitForReadyRead(200);
        m_log += m_process.readAll();
        return m_log;
    }

private:
    QString m_config;
    QProcess m_process;
    QByteArray m_log;
};

// A new ed25519 host key in `folder`; its path.
inline QString makeHostKey(const QString &folder, const QString &name)
{
    const QString path = folder + u'/' + name;
    runTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                           QStringLiteral("-N"), QString(), QStringLiteral("-f"), path});
    return path;
}

// "SHA256:..." of a key, as ssh-keygen -l shows it.
inline QString hostKeyFingerprint(const QString &key)
{
    const auto listed = runTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"),
                                                               QStringLiteral("-f"), key + QStringLiteral(".pub")});
    return listed ? QString::fromUtf8(*listed).section(u' ', 1, 1) : QString();
}

} // namespace testsupport
