// SFTP locations against the test sshd: logins, host keys, listings, playback copies, thumbnail
// reads and where the password may go.
#include "core/io/byte_source.h"
#include "core/preferences/preferences_store.h"
#include "core/services/network_media/network_credential_service.h"
#include "core/services/network_media/sftp/sftp_client.h"
#include "core/services/network_media/sftp/sftp_protocol_handler.h"
#include "core/services/network_media/share_readers.h"
#include "core/services/network_media/share_sessions.h"
#include "log_capture.h"
#include "multi_test.h"
#include "own_sshd.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "share_servers.h"
#include "task_support.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::awaited;

namespace {

// Writes whole 4-byte words, so a size that is not a multiple of four keeps its last one to three
// bytes as the allocation left them. For 700 * 1024 + 13 = 716813 that is the last byte. The tests
// compare against this same array, so the content need not be known in advance.
QByteArray randomBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The bound i + 4 <= size keeps the word write inside the array when fewer than four bytes are
    // left.
    for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4)
        *reinterpret_cast<quint32 *>(bytes.data() + i) = QRandomGenerator::global()->generate();
    return bytes;
}

// A port of 0 picks the shared test sshd; the tests that start a server of their own pass its
// port. Without a user the name stays unset, which is how the anonymous login is tried. The id is
// new on each call, so what is remembered for one location cannot be found through another.
NetworkShare sftpShare(const testsupport::ShareServers &servers, const QString &path, int port = 0, bool withUser = true)
{
    NetworkShare share;
    share.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    share.name = QStringLiteral("Test SFTP");
    share.protocol = NetworkProtocol::Sftp;
    share.host = QStringLiteral("127.0.0.1");
    share.port = port ? port : servers.sshPort;
    share.path = path;
    if (withUser)
        share.username = servers.user;
    return share;
}

// Listening without a port number lets the system choose one. The probe closes when the function
// returns, which frees the port for the server the test starts next.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

using testsupport::OwnSshd;

QString makeKey(const QString &folder, const QString &name) { return testsupport::makeHostKey(folder, name); }

// A log that cannot be opened reads as empty, so a check that polls it simply tries again.
QByteArray readServerLog(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The tests write files straight into m_run on disk and read them back through SFTP, so the local
// file is the reference for bytes, size and time. Those that change a host key start their own
// sshd on their own port, because known keys are kept by host and port and the shared server's
// entry must stay as it is.
class TestSftpShares : public QObject {
    Q_OBJECT

    testsupport::ShareServers m_servers = testsupport::ShareServers::fromEnvironment();
    QString m_run; // this run's folder on the server (an absolute path there too)

private slots:
    // A failure here makes QtTest skip the test functions, so a machine without the sshd gives one
    // clear message. The protocol is registered up front because the notifier and
    // ByteSources::open get only a protocol value or an address, not a handler.
    void initTestCase()
    {
        if (!m_servers.hasSsh())
            QFAIL(testsupport::ShareServers::missing("sshd"));
        registerSftpProtocol();
        m_run = testsupport::freshFolder(m_servers.sshFiles, QStringLiteral("sftp"));
    }

    // An empty password column stands for the server's real password, which logins() fills in from
    // the environment.
    void logins_data()
    {
        QTest::addColumn<bool>("withUser");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("right password") << true << QString() << true;
        QTest::newRow("wrong password") << true << QStringLiteral("wrong") << false;
        QTest::newRow("anonymous") << false << QString() << false;
    }
    // testConnection and connect must agree on each row, so both are held against the same
    // expected value.
    void logins()
    {
        QFETCH(bool, withUser);
        QFETCH(QString, password);
        QFETCH(bool, reachable);
        const NetworkShare share = sftpShare(m_servers, m_run, 0, withUser);
        // "right password" passes the server's password, "wrong password" passes the text "wrong",
        // and the anonymous row passes no password at all rather than an empty one.
        const std::optional<QString> pw = withUser ? std::optional<QString>(password.isEmpty() ? m_servers.password : password)
                                                   : std::nullopt;
        SftpProtocolHandler handler;
        QCOMPARE(awaited(handler.testConnection(share, pw)), reachable);
        QCOMPARE(awaited(handler.connect(share, pw)), reachable);
        if (reachable)
            QCOMPARE(handler.currentFolder(), m_run);
        awaited(handler.disconnect());
        // The location has no user name, yet the server must have seen one: "anonymous". sshd
        // writes its log in another process, so the line may come after the client has already
        // failed, and the check polls for it.
        if (!withUser)
            QTRY_VERIFY(readServerLog(m_servers.sshLog).contains("Invalid user anonymous"));
    }

    // Locked into a folder it cannot list: the login works, the test fails; connecting still
    // works and starts at "/".
    void unlistableRootFailsTheTest()
    {
        // This port belongs to the sshd that locks the user into a folder, so paths are seen from
        // inside it.
        const NetworkShare share = sftpShare(m_servers, QStringLiteral("/inside"), m_servers.sshChrootPort);
        SftpProtocolHandler handler;
        QVERIFY(!awaited(handler.testConnection(share, m_servers.password)));
        QVERIFY(awaited(handler.connect(share, m_servers.password)));
        // The current folder is the location's own path, even though the root above it cannot be
        // listed.
        QCOMPARE(handler.currentFolder(), QStringLiteral("/inside"));
        // The location's own folder gives an empty list while "/" gives a NetworkError. An empty
        // folder and an unreadable one must stay distinguishable, or the connection test above
        // could not fail.
        QCOMPARE(awaited(handler.listFiles(QStringLiteral("/inside"))).size(), 0);
        QVERIFY(fake::awaitResult(handler.listFiles(QStringLiteral("/"))).errorAs<NetworkError>());
    }

    // Links to folders are files; a path without "/" in front is read from the root; sizes and
    // times; the copy has the file's bytes and name; a missing folder fails.
    void listingsAndCopies()
    {
        // The odd 13 bytes make the size no multiple of a usual block, so the copy has to get a
        // short last piece right.
        const QByteArray movie = randomBytes(700 * 1024 + 13);
        QVERIFY(testsupport::writeFile(m_run + QStringLiteral("/list/My Movie #1.mkv"), movie));
        // The same file name in a second folder, with other content, to show further down that the
        // two playback copies do not collide.
        QVERIFY(testsupport::writeFile(m_run + QStringLiteral("/list/other/My Movie #1.mkv"), "other"));
        QDir().mkpath(m_run + QStringLiteral("/list/Folder"));
        QVERIFY(QFile::link(m_run + QStringLiteral("/list/Folder"), m_run + QStringLiteral("/list/link")));
        // mid(1) cuts off the leading "/". After connecting, currentFolder() must have it back,
        // and the listing below leaves it out again.
        const NetworkShare share = sftpShare(m_servers, m_run.mid(1)); // no "/" in front
        SftpProtocolHandler handler;
        QVERIFY(awaited(handler.connect(share, m_servers.password)));
        QCOMPARE(handler.currentFolder(), m_run);
        const QList<NetworkFile> files = awaited(handler.listFiles(m_run.mid(1) + QStringLiteral("/list")));
        QStringList names;
        for (const NetworkFile &f : files)
            names << f.name + (f.isDirectory ? QStringLiteral("/") : QString());
        // Folders come first, then files, each group by name without regard to case: by plain
        // character code "My Movie" would stand before "link", as M is 77 and l is 108. The link
        // to a folder carries no "/" and is sorted among the files.
        QCOMPARE(names, (QStringList{QStringLiteral("Folder/"), QStringLiteral("other/"), QStringLiteral("link"),
                                     QStringLiteral("My Movie #1.mkv")}));
        // Index 3 relies on the order just checked; a mismatch there has already ended the test.
        const NetworkFile video = files.at(3);
        QCOMPARE(video.path, m_run + QStringLiteral("/list/My Movie #1.mkv"));
        QCOMPARE(video.size, qint64(movie.size()));
        QVERIFY(video.modified);
        // Compared in whole seconds, because the local file system may keep finer times than the
        // listing carries.
        QCOMPARE(video.modified->toSecsSinceEpoch(), QFileInfo(m_run + QStringLiteral("/list/My Movie #1.mkv")).lastModified().toSecsSinceEpoch());

        // For SFTP the stream address is the path of a local copy that keeps the remote file's
        // name, so its bytes can be hashed like any other file.
        const QString copy = awaited(handler.getStreamUrl(video));
        QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("My Movie #1.mkv"));
        QVERIFY(copy.contains(QStringLiteral("/sftp_cache/")));
        QCOMPARE(testsupport::sha256Of(copy), QCryptographicHash::hash(movie, QCryptographicHash::Sha256).toHex());
        const QList<NetworkFile> inner = awaited(handler.listFiles(m_run + QStringLiteral("/list/other")));
        const QString otherCopy = awaited(handler.getStreamUrl(inner.at(0)));
        // Both files are called "My Movie #1.mkv", so the copies need separate places. Hashing the
        // first one again shows that the second download did not write over it.
        QVERIFY(otherCopy != copy);
        QCOMPARE(testsupport::sha256Of(copy), QCryptographicHash::hash(movie, QCryptographicHash::Sha256).toHex());
        // Only the name is changed; the remote path still points to a real file. The refusal must
        // therefore come from the name, which would lead out of the cache folder if it were joined
        // to it.
        NetworkFile hostile = video;
        hostile.name = QStringLiteral("../../x.mkv");
        QVERIFY(fake::awaitResult(handler.getStreamUrl(hostile)).errorAs<NetworkError>());

        QVERIFY(fake::awaitResult(handler.listFiles(m_run + QStringLiteral("/gone"))).errorAs<NetworkError>());
        awaited(handler.disconnect());
        // After disconnecting, the error is of another type, NetworkStateError, so a caller can
        // tell a missing connection from a folder that failed to list.
        QCOMPARE(fake::awaitResult(handler.listFiles(QStringLiteral("/"))).errorAs<NetworkStateError>()->what(),
                 std::string("Not connected to SFTP server"));
    }

    // The thumbnail reader reads the first 10,485,760 bytes and asks for no more (libssh's
    // reads are one request each, without read-ahead; internal-sftp logs only to syslog, which
    // this machine does not run, so the count is the reader's).
    void thumbnailRead()
    {
        // 30 MiB is three times the 10,485,760 bytes read below, so reading ahead or fetching the
        // whole file would show in the count.
        const QByteArray big = randomBytes(30 * 1024 * 1024);
        QVERIFY(testsupport::writeFile(m_run + QStringLiteral("/big/huge.mkv"), big));
        const NetworkShare share = sftpShare(m_servers, m_run);
        // The address built below holds the location's id and a path but no login, so the session
        // has to know the share and its password before the address is opened.
        ShareSessions::remember(share, m_servers.password);
        // The counter is a running total shared by all readers, so only the difference from here
        // on means anything.
        const qint64 before = SftpByteReader::totalBytesRead();
        {
            std::unique_ptr<ByteSource> reader = ByteSources::open(ShareUrl::build(share.id, m_run + QStringLiteral("/big/huge.mkv")));
            QCOMPARE(reader->size(), qint64(big.size()));
            QByteArray read;
            QByteArray buffer(256 * 1024, Qt::Uninitialized);
            // With a 256 KiB buffer, full reads would take 40 rounds (40 * 262144 = 10485760). A
            // read may return less, so each round asks for no more than what is still missing and
            // the total cannot pass the limit.
            while (read.size() < 10485760) {
                const qint64 n = reader->read(buffer.data(), qMin<qint64>(buffer.size(), 10485760 - read.size()));
                QVERIFY(n > 0);
                read.append(buffer.constData(), n);
            }
            QVERIFY(read == big.left(10485760));
        }
        // Taken after the block has destroyed the reader, so anything it fetched up to its end is
        // counted too.
        QCOMPARE(SftpByteReader::totalBytesRead() - before, qint64(10485760));
        ShareSessions::forget(share.id);
    }

    // A server whose key changed is refused before any password is sent; forgetting the key
    // (its last location removed) lets the new key in.
    void changedHostKeyIsRefused()
    {
        QTemporaryDir folder;
        // Both servers use this one port. The key is remembered for host and port together, so on
        // another port the second server would count as unknown, not as changed.
        const int port = freePort();
        const NetworkShare share = sftpShare(m_servers, m_run, port);
        {
            // The first connection to an unknown server succeeds and records its key, which the
            // known-hosts check below confirms. The server stops at the end of the block, which
            // frees the port for the next one.
            OwnSshd server(m_servers, folder.path(), port, makeKey(folder.path(), QStringLiteral("first")));
            SftpProtocolHandler handler;
            QVERIFY(awaited(handler.connect(share, m_servers.password)));
            awaited(handler.disconnect());
        }
        QFile known(SftpHostKeys::knownHostsFile());
        QVERIFY(known.open(QIODevice::ReadOnly));
        // Ports other than 22 are written as "[host]:port". The space at the end closes the
        // number, so an entry for port 40220 is not taken for one of port 4022.
        QVERIFY(known.readAll().contains(QStringLiteral("[127.0.0.1]:%1 ").arg(port).toUtf8()));
        known.close();
        {
            OwnSshd server(m_servers, folder.path(), port, makeKey(folder.path(), QStringLiteral("second")));
            SftpProtocolHandler handler;
            QVERIFY(!awaited(handler.testConnection(share, m_servers.password)));
            QVERIFY(!awaited(handler.connect(share, m_servers.password)));
            const QByteArray log = server.log();
            // One of these lines must be there first: it proves that the log is being read and
            // that the client did reach the server. Without it, the two checks for missing text
            // would also pass on an empty log.
            QVERIFY2(log.contains("Connection closed by") || log.contains("Connection reset") || log.contains("disconnect"), log.constData());
            QVERIFY2(!log.contains("password"), log.constData());
            QVERIFY(!log.contains("userauth-request"));

            // The state removes its last location on that host and port: the key goes.
            PreferencesStore preferences(PreferencesStore::defaultFilePath());
            // The second location stays on the same host but on the next port. It must not keep
            // the key alive, since only a location with the same host and port counts.
            NetworkShare other = share;
            other.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            other.port = port + 1;
            // The list is stored before the notifier is built because the notifier takes its
            // locations from the preferences; the size check after it confirms that both were
            // read.
            preferences.setString(NetworkMediaNotifier::kSharesKey, QString::fromUtf8(NetworkShare::listToJsonText({share, other})));
            NetworkMediaNotifier state({&preferences, nullptr, {}, std::chrono::seconds(15)});
            QCOMPARE(state.state().shares.size(), 2);
            awaited(state.removeShare(share.id));
            QVERIFY(known.open(QIODevice::ReadOnly));
            QVERIFY(!known.readAll().contains(QStringLiteral("[127.0.0.1]:%1 ").arg(port).toUtf8()));
            known.close();
            // Same handler, same server, same password as in the refused attempt. Only the
            // known-hosts entry has gone, so that alone decides.
            QVERIFY(awaited(handler.connect(share, m_servers.password)));
            awaited(handler.disconnect());
        }
    }

    // A changed key is refused before the password goes, and the user is told so: the new
    // key's fingerprint (as ssh-keygen shows it) in the message, for adding, editing and opening
    // alike. Accepting needs that very fingerprint; then the location opens, and a third key is
    // refused again.
    void changedHostKeyIsToldAndCanBeAccepted()
    {
        QTemporaryDir folder;
        const int port = freePort();
        const QString first = makeKey(folder.path(), QStringLiteral("first"));
        const QString second = makeKey(folder.path(), QStringLiteral("second"));
        const QString third = makeKey(folder.path(), QStringLiteral("third"));
        // Worked out from the key itself and not from anything the client reports, so it can serve
        // as the reference for the message.
        const QString fingerprint = testsupport::hostKeyFingerprint(second);
        QVERIFY(fingerprint.startsWith(QStringLiteral("SHA256:")));
        // A preferences file of its own in the temporary folder starts without locations, so the
        // one added below is at index 0.
        PreferencesStore preferences(QDir(folder.path()).filePath(QStringLiteral("prefs.json")));
        // There is no credential service here, and connectToShare takes no password, so the one
        // given to addShare has to be kept for the session.
        NetworkMediaNotifier state({&preferences, nullptr, {}, std::chrono::seconds(15)});
        {
            OwnSshd server(m_servers, folder.path(), port, first);
            QVERIFY(awaited(state.addShare(QStringLiteral("Keys"), NetworkProtocol::Sftp, QStringLiteral("127.0.0.1"), port, m_run,
                                           m_servers.user, std::nullopt, m_servers.password, false)));
        }
        const NetworkShare share = state.state().shares.at(0);
        // A first contact records the key without reporting a change.
        QVERIFY(!state.changedServerKey(share.id));
        {
            OwnSshd server(m_servers, folder.path(), port, second);
            QVERIFY(!awaited(state.connectToShare(share)));
            QCOMPARE(state.errorText(), NetworkMediaNotifier::identityChangedText(fingerprint));
            QVERIFY(state.errorText().contains(QStringLiteral("Accept New Server Key")));
            QCOMPARE(state.changedServerKey(share.id), std::optional<QString>(fingerprint));
            // Only the name is new; host and port stay the same. The edit still has to contact the
            // server, and so fails with the same message.
            QVERIFY(!awaited(state.updateShare(share.id, QStringLiteral("Renamed"), share.host, port, share.path, std::nullopt,
                                               std::nullopt, std::nullopt, false)));
            QCOMPARE(state.errorText(), NetworkMediaNotifier::identityChangedText(fingerprint));
            // A location that was never saved has no id to look a changed key up by, so only the
            // message is checked.
            QVERIFY(!awaited(state.addShare(QStringLiteral("Again"), NetworkProtocol::Sftp, QStringLiteral("127.0.0.1"), port,
                                            QStringLiteral("/other"), m_servers.user, std::nullopt, m_servers.password, false)));
            QCOMPARE(state.errorText(), NetworkMediaNotifier::identityChangedText(fingerprint));
            const QByteArray log = server.log();
            // The log covers all three attempts, so none of them got as far as authentication.
            QVERIFY2(!log.contains("userauth-request") && !log.contains("password"), log.constData());

            // The wrong fingerprint goes first: it must be turned down and must not use up the
            // pending change, which the right one then settles. The change is cleared at once,
            // before any new connection.
            QVERIFY(!state.acceptServerKey(share.id, testsupport::hostKeyFingerprint(third)));
            QVERIFY(state.acceptServerKey(share.id, fingerprint));
            QVERIFY(!state.changedServerKey(share.id));
            QVERIFY2(awaited(state.connectToShare(share)), qPrintable(state.errorText()));
            awaited(state.disconnect());
        }
        {
            // Accepting the second key replaces the stored one and does not switch the check off,
            // so the third key counts as changed again.
            OwnSshd server(m_servers, folder.path(), port, third);
            QVERIFY(!awaited(state.connectToShare(share)));
            QCOMPARE(state.changedServerKey(share.id), std::optional<QString>(testsupport::hostKeyFingerprint(third)));
        }
    }

    // A server that accepts the connection and never sends its greeting: connecting and the
    // connection test both fail with the time-out after 30 s (run side by side).
    void silentServerLimit()
    {
        // QTcpServer sends nothing by itself, so the TCP connection is made and the client waits
        // for an SSH greeting that does not come.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        testsupport::LogCapture log({LogCategory::General, LogCategory::Network});
        const NetworkShare share = sftpShare(m_servers, QStringLiteral("/"), silent.serverPort());
        const std::optional<QString> password = m_servers.password;
        SftpProtocolHandler connecting;
        SftpProtocolHandler testing;
        QElapsedTimer timer;
        timer.start();
        // Both tasks are started before either is awaited. One after the other they would need
        // about 60 s and miss the window below.
        QCoro::Task<bool> connected = connecting.connect(share, password);
        QCoro::Task<bool> tested = testing.testConnection(share, password);
        QVERIFY(!awaited(std::move(connected)));
        QVERIFY(!awaited(std::move(tested)));
        const qint64 elapsed = timer.elapsed();
        // The lower bound matters as much as the upper one: a quick failure, such as a refused
        // connection, would also return false but would not be the time-out.
        QVERIFY2(elapsed >= 29000 && elapsed <= 31500, qPrintable(QString::number(elapsed)));
        const QString expected = QStringLiteral("Timeout connecting to 127.0.0.1");
        // The prefix tells the two operations apart, so each must have logged the time-out itself.
        QVERIFY2(log.contains(QStringLiteral("SFTP connect failed: ") + expected), qPrintable(log.captured().join(u'\n')));
        QVERIFY2(log.contains(QStringLiteral("SFTP connection test failed: ") + expected), qPrintable(log.captured().join(u'\n')));
    }

    // Adds a location with its password remembered, uses it the way a later run would, then
    // searches the application's folders and the captured log for the password. Listing, playback
    // copy and thumbnail read are all gone through first, so that whatever they write falls under
    // the search.
    void passwordStaysInTheKeyring()
    {
        // The capture starts before the location is added, so lines written while saving are
        // included.
        testsupport::LogCapture log({LogCategory::General, LogCategory::Network, LogCategory::Player,
                                     LogCategory::Database, LogCategory::Download, LogCategory::Utility});
        QVERIFY(testsupport::writeFile(m_run + QStringLiteral("/keyring/clip.mkv"), randomBytes(64 * 1024)));
        PreferencesStore preferences(PreferencesStore::defaultFilePath());
        NetworkCredentialService credentials;
        {
            NetworkMediaNotifier state({&preferences, &credentials, {}, std::chrono::seconds(15)});
            QVERIFY(awaited(state.addShare(QStringLiteral("SFTP"), NetworkProtocol::Sftp, QStringLiteral("127.0.0.1"),
                                           m_servers.sshPort, m_run + QStringLiteral("/keyring"), m_servers.user,
                                           std::nullopt, m_servers.password, true)));
        }
        preferences.flush();
        // Drops the passwords held in memory. The notifier made next can then get this one only
        // from the keyring, so a successful connection proves that it was stored there.
        ShareSessions::clear();
        NetworkMediaNotifier state({&preferences, &credentials, {}, std::chrono::seconds(15)});
        // The last entry is taken, not the first, because another test here also writes locations
        // to the default preferences file.
        const NetworkShare saved = state.state().shares.at(state.state().shares.size() - 1);
        QVERIFY2(awaited(state.connectToShare(saved)), qPrintable(state.errorText()));
        QCOMPARE(state.state().currentFiles.size(), 1);
        const NetworkFile clip = state.state().currentFiles.at(0);
        const std::optional<QString> copy = awaited(state.getStreamUrl(clip));
        QVERIFY(copy && QFileInfo::exists(*copy));
        const std::optional<QString> source = awaited(state.getThumbnailSource(clip));
        QVERIFY(source);
        std::unique_ptr<ByteSource> reader = ByteSources::open(*source);
        char buffer[4096];
        // The file holds 64 KiB, so a read of 4096 bytes at its start must come back full.
        QCOMPARE(reader->read(buffer, sizeof buffer), qint64(sizeof buffer));
        reader.reset();
        awaited(state.disconnect());
        preferences.flush();

        const QList<QByteArray> forms = testsupport::secretForms(m_servers.user, m_servers.password);
        for (const QString &root : {qEnvironmentVariable("XDG_CONFIG_HOME"), qEnvironmentVariable("XDG_DATA_HOME"),
                                    qEnvironmentVariable("XDG_CACHE_HOME"), QDir::homePath()}) {
            // An unset variable would give an empty root, and the search would then find nothing
            // without having looked in the right place.
            QVERIFY(!root.isEmpty());
            const QStringList holding = testsupport::filesHolding(root, forms);
            QVERIFY2(holding.isEmpty(), qPrintable(holding.join(u' ')));
        }
        const QByteArray logged = log.captured().join(u'\n').toUtf8();
        // A line that must be there shows that the capture worked; otherwise the missing password
        // would prove nothing.
        QVERIFY(logged.contains("[SFTP] Downloaded file to"));
        for (const QByteArray &form : forms)
            QVERIFY2(!logged.contains(form), form.constData());
        // The keyring outlives the test, so the entry is taken out again.
        awaited(credentials.deleteCredentials(saved.id));
    }
};

QM_TEST_CLASS(TestSftpShares)
#include "tst_sftp_shares.moc"
