#pragma once

// Where the loopback share servers that scripts/test-servers.sh started are (its QM_*
// variables), and small helpers for the tests that use them.
#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace testsupport {

struct ShareServers {
    QString user;
    QString password;
    // smbd: its port, configuration and the folders of [Public] (guest) and [Movies] (user).
    int smbPort = 0;
    QString smbConf;
    QString smbPublic;
    QString smbMovies;
    // pyftpdlib: the password user's root (its "refused" folder may not be entered; "public" is
    // the anonymous root) and its log; vsftpd (no MLSD): the anonymous root.
    int ftpPort = 0;
    QString ftpRoot;
    QString ftpLog;
    int vsftpdPort = 0;
    QString vsftpdRoot;
    // sshd: the port of the account's internal-sftp, the port where it is locked into a folder
    // it cannot list, a folder it can read, the server's log and its configuration.
    int sshPort = 0;
    int sshChrootPort = 0;
    QString sshFiles;
    QString sshLog;
    QString sshConfig;
    // apache2: plain HTTP on 127.0.0.1 (/dav WebDAV with the account's login, /index HTML pages,
    // /locked pages behind a password), TLS on port 443 of two other loopback addresses (one with
    // a certificate of the test CA, one untrusted); nginx serves the same pages.
    int davPort = 0;
    QString davRoot;
    QString davTlsHost;
    QString davUntrustedHost;
    QString davCa;
    int nginxPort = 0;
    // scripts/test-hostile-server.py (FTP and HTTP replies that are endless, huge, slow, nested)
    // with the log of every request it got, and the hostile SFTP server behind a second sshd.
    int hostileFtpPort = 0;
    int hostileHttpPort = 0;
    QString hostileLog;
    int hostileSftpPort = 0;
    QString hostileSftpUser;

    static ShareServers fromEnvironment()
    {
        ShareServers s;
        s.user = qEnvironmentVariable("QM_SHARE_USER");
        s.password = qEnvironmentVariable("QM_SHARE_PASSWORD");
        s.smbPort = qEnvironmentVariableIntValue("QM_SMB_PORT");
        s.smbConf = qEnvironmentVariable("QM_SMB_CONF");
        s.smbPublic = qEnvironmentVariable("QM_SMB_PUBLIC");
        s.smbMovies = qEnvironmentVariable("QM_SMB_MOVIES");
        s.ftpPort = qEnvironmentVariableIntValue("QM_FTP_PORT");
        s.ftpRoot = qEnvironmentVariable("QM_FTP_ROOT");
        s.ftpLog = qEnvironmentVariable("QM_FTP_LOG");
        s.vsftpdPort = qEnvironmentVariableIntValue("QM_VSFTPD_PORT");
        s.vsftpdRoot = qEnvironmentVariable("QM_VSFTPD_ROOT");
        s.sshPort = qEnvironmentVariableIntValue("QM_SSH_PORT");
        s.sshChrootPort = qEnvironmentVariableIntValue("QM_SSH_CHROOT_PORT");
        s.sshFiles = qEnvironmentVariable("QM_SSH_FILES");
        s.sshLog = qEnvironmentVariable("QM_SSH_LOG");
        s.sshConfig = qEnvironmentVariable("QM_SSH_CONFIG");
        s.davPort = qEnvironmentVariableIntValue("QM_DAV_PORT");
        s.davRoot = qEnvironmentVariable("QM_DAV_ROOT");
        s.davTlsHost = qEnvironmentVariable("QM_DAV_TLS_HOST");
        s.davUntrustedHost = qEnvironmentVariable("QM_DAV_UNTRUSTED_HOST");
        s.davCa = qEnvironmentVariable("QM_DAV_CA");
        s.nginxPort = qEnvironmentVariableIntValue("QM_NGINX_PORT");
        s.hostileFtpPort = qEnvironmentVariableIntValue("QM_HOSTILE_FTP_PORT");
        s.hostileHttpPort = qEnvironmentVariableIntValue("QM_HOSTILE_HTTP_PORT");
        s.hostileLog = qEnvironmentVariable("QM_HOSTILE_LOG");
        s.hostileSftpPort = qEnvironmentVariableIntValue("QM_HOSTILE_SFTP_PORT");
        s.hostileSftpUser = qEnvironmentVariable("QM_HOSTILE_SFTP_USER");
        return s;
    }
    bool hasHostile() const { return hostileFtpPort > 0 && hostileHttpPort > 0 && !hostileLog.isEmpty() && hostileSftpPort > 0; }
    // The request lines the hostile servers logged from `from` (a byte offset of the log) on.
    QStringList hostileRequests(qint64 from = 0) const
    {
        QFile file(hostileLog);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    qint64 hostileLogSize() const { return QFileInfo(hostileLog).size(); }
    bool hasSmb() const { return smbPort > 0 && !smbMovies.isEmpty(); }
    bool hasWebDav() const { return davPort > 0 && !davRoot.isEmpty() && nginxPort > 0; }
    bool hasSsh() const { return sshPort > 0 && !sshFiles.isEmpty(); }
    bool hasFtp() const { return ftpPort > 0 && !ftpRoot.isEmpty() && vsftpdPort > 0; }
    // Why a test cannot run.
    static QByteArray missing(const char *server)
    {
        return QByteArray(server) + " is not running: run the tests through ./test.sh or scripts/test-only.sh";
    }
};

// A fresh folder below `root`, readable by the servers' account.
inline QString freshFolder(const QString &root, const QString &prefix = QStringLiteral("t"))
{
    const QString path = root + u'/' + prefix + u'-' + QUuid::createUuid().toString(QUuid::Id128).left(12);
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                    | QFileDevice::ExeOther);
    return path;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(bytes) == bytes.size();
}

inline QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// A real video made by the ffmpeg tool (test pattern, H.264, index first); `bitrate` (like
// "32M") makes a large file.
inline bool makeTestVideo(const QString &file, const QString &size = QStringLiteral("320x180"), int seconds = 2,
                          const QString &bitrate = {})
{
    QDir().mkpath(file.section(u'/', 0, -2));
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                     QStringLiteral("-i"), QStringLiteral("testsrc2=size=%1:rate=25").arg(size), QStringLiteral("-t"),
                     QString::number(seconds), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
    // Noise keeps the encoder from going below the bitrate.
    if (!bitrate.isEmpty())
        args << QStringLiteral("-vf") << QStringLiteral("noise=alls=80:allf=t+u") << QStringLiteral("-b:v") << bitrate << QStringLiteral("-maxrate") << bitrate << QStringLiteral("-bufsize") << bitrate;
    args << QStringLiteral("-movflags") << QStringLiteral("+faststart") << file;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    // A large noisy encode on two busy cores can take well over a minute.
    return ffmpeg.waitForFinished(240000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0
        && QFile::exists(file);
}

// The forms a password may leak in: raw, percent-encoded, and inside Basic credentials.
inline QList<QByteArray> secretForms(const QString &user, const QString &password)
{
    return {password.toUtf8(), QUrl::toPercentEncoding(password),
            (user + u':' + password).toUtf8().toBase64(), QUrl::toPercentEncoding(password).toBase64()};
}

// The files under `root` that hold any of `needles`; empty when none does.
inline QStringList filesHolding(const QString &root, const QList<QByteArray> &needles)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = file.readAll();
        for (const QByteArray &needle : needles) {
            if (!needle.isEmpty() && content.contains(needle)) {
                found << path;
                break;
            }
        }
    }
    return found;
}

// Runs a tool to its end (at most 30 s); its standard output, or none when it failed.
inline std::optional<QByteArray> runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// Runs the test class `className` of this executable as the unprivileged account "nobody"
// (setpriv; the caller is root). `base` (created and removed here) holds a home with XDG
// folders; `prepare` makes and locks the tree below `base` first, which is then handed to
// "nobody" and named to the child in QM_UNPRIVILEGED_TREE. Returns the child's output, or
// none when it failed or did not pass `passLine`.
inline std::optional<QByteArray> runTestClassAsNobody(const QString &base, const QString &tree, const QString &className,
                                                      const QString &passLine, const std::function<void()> &prepare)
{
    const QString home = base + QStringLiteral("/home");
    for (const QString &sub : {QStringLiteral("config"), QStringLiteral("data"), QStringLiteral("cache"), QStringLiteral("tmp"), QStringLiteral("runtime")})
        QDir().mkpath(home + u'/' + sub);
    std::optional<QByteArray> result;
    if (runTool(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), base})
        && runTool(QStringLiteral("chmod"), {QStringLiteral("0755"), base})
        && runTool(QStringLiteral("chmod"), {QStringLiteral("0700"), home + QStringLiteral("/runtime")})) {
        prepare();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QM_UNPRIVILEGED_TREE"), tree);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                QStringLiteral("--clear-groups"), QStringLiteral("--"),
                                                QCoreApplication::applicationFilePath(), QStringLiteral("-class"), className});
        const bool finished = child.waitForFinished(60000);
        const QByteArray output = child.readAll();
        if (finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && output.contains(passLine.toUtf8()))
            result = output;
        else
            qWarning("%s", output.constData());
    }
    runTool(QStringLiteral("rm"), {QStringLiteral("-rf"), base});
    return result;
}

} // namespace testsupport
