// FTP locations against the test pyftpdlib (and vsftpd, which has no MLSD): logins, listings,
// refused folders, playback copies, thumbnail reads and where the password may go.
#include "core/io/byte_source.h"
#include "core/io/private_temp.h"
#include "core/preferences/preferences_store.h"
#include "core/services/network_media/ftp/ftp_client.h"
#include "core/services/network_media/ftp/ftp_protocol_handler.h"
#include "core/services/network_media/network_credential_service.h"
#include "core/services/network_media/share_cache.h"
#include "core/services/network_media/share_readers.h"
#include "core/services/network_media/share_sessions.h"
#include "core/services/player/mpv/mpv_core.h"
#include "log_capture.h"
#include "multi_test.h"
#include "player_test_support.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "scripted_ftp_server.h"
#include "share_servers.h"
#include "task_support.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/time.h>

using testsupport::awaited;

namespace {

// Writes whole 32-bit words, so the size must be a multiple of four for every byte to be set;
// callers pass multiples of 1024, for example 64 * 1024 bytes filled by 16384 words.
QByteArray randomBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4)
        *reinterpret_cast<quint32 *>(bytes.data() + i) = QRandomGenerator::global()->generate();
    return bytes;
}

// Builds a location on 127.0.0.1. Port 0 stands for the pyftpdlib port, and `withUser` false
// leaves the username unset, which is how the tests log in anonymously. The password is not part
// of the share and is handed to the handler separately.
NetworkShare ftpShare(const testsupport::ShareServers &servers, const QString &path, bool withUser = true, int port = 0)
{
    NetworkShare share;
    share.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    share.name = QStringLiteral("Test FTP");
    share.protocol = NetworkProtocol::Ftp;
    share.host = QStringLiteral("127.0.0.1");
    share.port = port ? port : servers.ftpPort;
    share.path = path;
    if (withUser)
        share.username = servers.user;
    return share;
}

// The transfer lines pyftpdlib logged for files whose path ends with `suffix`.
QStringList transfersOf(const QString &log, const QString &suffix)
{
    // A log that cannot be opened gives an empty list, the same result as a transfer not logged
    // yet, so a caller can simply poll until a line turns up.
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        // The suffix must be followed directly by " completed=", so "/big/huge.mkv" matches
        // neither a longer file name nor a folder of that name.
        if (text.contains(u"RETR ") && text.contains(suffix + QStringLiteral(" completed=")))
            lines << text;
    }
    return lines;
}

} // namespace

// The slots share the server settings, this run's folder and the process-wide copy cache. Tests
// that write below `m_run` use subfolders of their own, so their exact entry counts hold. Qt Test
// runs the slots in the order they are declared, and playbackCopiesStayBounded() counts on copies
// left by the tests before it.
class TestFtpShares : public QObject {
    Q_OBJECT

    testsupport::ShareServers m_servers = testsupport::ShareServers::fromEnvironment();
    QString m_run;     // this run's folder on the server's disk
    QString m_runPath; // its path on the location: "/<run>"

private slots:
    void initTestCase()
    {
        // Fails instead of skipping when a server is not configured; after a failure in
        // initTestCase() Qt Test runs none of the test functions.
        if (!m_servers.hasFtp())
            QFAIL(testsupport::ShareServers::missing("pyftpdlib or vsftpd"));
        // Done once before the tests, since some of them reach FTP through NetworkMediaNotifier or
        // ByteSources and not through a handler they create themselves.
        registerFtpProtocol();
        m_run = testsupport::freshFolder(m_servers.ftpRoot, QStringLiteral("ftp"));
        // The run's folder lies directly below the server's root, so its bare name after a slash
        // is its path on the server.
        m_runPath = u'/' + QFileInfo(m_run).fileName();
    }

    void logins_data()
    {
        // An empty password in a row with a user stands for the account's real one. `startFolder`
        // is compared only in rows that are reachable.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("withUser");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("startFolder");
        QTest::newRow("user, right password") << m_runPath << true << QString() << true << m_runPath;
        QTest::newRow("user, wrong password") << m_runPath << true << QStringLiteral("wrong") << false << QString();
        QTest::newRow("anonymous") << QStringLiteral("/") << false << QString() << true << QStringLiteral("/");
        QTest::newRow("empty path") << QString() << true << QString() << true << QStringLiteral("/");
        // A start folder that is refused or missing does not make the login fail: the handler
        // reports success and stands at "/" instead. The next row checks the same for a folder
        // that does not exist.
        QTest::newRow("refused start folder") << QStringLiteral("/refused") << true << QString() << true << QStringLiteral("/");
        QTest::newRow("missing start folder") << QStringLiteral("/no-such") << true << QString() << true << QStringLiteral("/");
    }
    void logins()
    {
        QFETCH(QString, path);
        QFETCH(bool, withUser);
        QFETCH(QString, password);
        QFETCH(bool, reachable);
        QFETCH(QString, startFolder);
        const NetworkShare share = ftpShare(m_servers, path, withUser);
        // Three cases: no user gives no password at all, a user with an empty column gives the
        // real password, and a user with "wrong" passes that text on.
        const std::optional<QString> pw = withUser ? std::optional<QString>(password.isEmpty() ? m_servers.password : password)
                                                   : std::nullopt;
        FtpProtocolHandler handler;
        // The same handler first tests and then connects, so a test must not leave it in a state
        // that changes the result of the real connection.
        QCOMPARE(awaited(handler.testConnection(share, pw)), reachable);
        QCOMPARE(awaited(handler.connect(share, pw)), reachable);
        if (reachable)
            QCOMPARE(handler.currentFolder(), startFolder);
        // Runs for failed logins too: disconnecting a handler that is not connected must work, and
        // the current folder is "/" afterwards whatever the row was.
        awaited(handler.disconnect());
        QCOMPARE(handler.currentFolder(), QStringLiteral("/"));
    }

    // MLSD: folders first, names by code unit, sizes and local times, names as they are; a folder
    // the server refuses fails with its reply instead of showing another folder's entries.
    void listings()
    {
        const QString root = m_run + QStringLiteral("/listing");
        // The names separate plain code unit order from other orders. "100% ü" sorts before "10a"
        // because '0' comes before 'a', and "10a" before "9a", unlike a numeric sort. "_x" comes
        // before "My Movie" because case is folded to lower: '_' is 0x5F and 'm' is 0x6D, while
        // 'M' would be 0x4D.
        const QStringList names = {QStringLiteral("10a.mkv"), QStringLiteral("9a.mkv"), QStringLiteral("_x.mkv"),
                                   QStringLiteral("My Movie #1.mkv"), QStringLiteral("100% ü.mkv"), QStringLiteral("Кіно.mkv")};
        // Every file gets a different size, 100 plus its index, so a size attached to the wrong
        // entry shows up. "9a.mkv" has index 1 and therefore 101 bytes.
        for (int i = 0; i < names.size(); ++i)
            QVERIFY(testsupport::writeFile(root + u'/' + names.at(i), QByteArray(100 + i, 'x')));
        QDir().mkpath(root + QStringLiteral("/zdir"));
        // Given in UTC and in whole seconds, so it can be compared exactly with a time that went
        // through the server's listing.
        const QDateTime stamp(QDate(2024, 7, 1), QTime(12, 30, 15), Qt::UTC);
        {
            QFile file(root + QStringLiteral("/9a.mkv"));
            // ReadWrite opens the file without truncating it, so it keeps its 101 bytes;
            // setFileTime() needs an open file.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        }
        const NetworkShare share = ftpShare(m_servers, m_runPath);
        FtpProtocolHandler handler;
        QVERIFY(awaited(handler.connect(share, m_servers.password)));
        const QList<NetworkFile> files = awaited(handler.listFiles(m_runPath + QStringLiteral("/listing")));
        QStringList listed;
        for (const NetworkFile &f : files)
            listed << f.name;
        QCOMPARE(listed, (QStringList{QStringLiteral("zdir"), QStringLiteral("100% ü.mkv"), QStringLiteral("10a.mkv"),
                                      QStringLiteral("9a.mkv"), QStringLiteral("_x.mkv"), QStringLiteral("My Movie #1.mkv"),
                                      QStringLiteral("Кіно.mkv")}));
        QVERIFY(files.at(0).isDirectory);
        // Index 3 follows from the order checked above: "zdir", "100% ü.mkv", "10a.mkv", then
        // "9a.mkv".
        const NetworkFile nine = files.at(3);
        QCOMPARE(nine.path, m_runPath + QStringLiteral("/listing/9a.mkv"));
        QCOMPARE(nine.size, qint64(101));
        QVERIFY(nine.modified);
        // The time spec and the instant are checked separately: a UTC time merely relabelled as
        // local would pass this line but fail the next one wherever the local zone differs from
        // UTC.
        QCOMPARE(nine.modified->timeSpec(), Qt::LocalTime);
        QCOMPARE(nine.modified->toUTC(), stamp);

        // A folder the account may not enter.
        QVERIFY(testsupport::writeFile(m_servers.ftpRoot + QStringLiteral("/refused/secret.mkv"), "no"));
        // fake::awaitResult() hands the failure back as a value, so its type and text can be
        // examined here.
        const auto refused = fake::awaitResult(handler.listFiles(QStringLiteral("/refused")));
        QVERIFY(refused.errorAs<NetworkError>());
        // The error text is the server's reply with its code, unchanged.
        QCOMPARE(QString::fromUtf8(refused.errorAs<NetworkError>()->what()), QStringLiteral("550 Not enough privileges."));
        // Listing after the refusal still shows the requested folder.
        QCOMPARE(awaited(handler.listFiles(m_runPath + QStringLiteral("/listing"))).size(), files.size());
        // A missing folder on a live connection is a NetworkError, whereas listing after
        // disconnect() is a NetworkStateError; the two types must stay distinct.
        QVERIFY(fake::awaitResult(handler.listFiles(m_runPath + QStringLiteral("/gone"))).errorAs<NetworkError>());
        awaited(handler.disconnect());
        QVERIFY(fake::awaitResult(handler.listFiles(QStringLiteral("/"))).errorAs<NetworkStateError>());

        // vsftpd speaks no MLSD: its listing fails, there is no other listing command.
        QDir().mkpath(m_servers.vsftpdRoot + QStringLiteral("/movies"));
        QVERIFY(testsupport::writeFile(m_servers.vsftpdRoot + QStringLiteral("/movies/a.mkv"), "a"));
        FtpProtocolHandler old;
        // The anonymous login and the change to the start folder both succeed here, so the failure
        // below belongs to the listing alone.
        QVERIFY(awaited(old.connect(ftpShare(m_servers, QStringLiteral("/movies"), false, m_servers.vsftpdPort), std::nullopt)));
        QCOMPARE(old.currentFolder(), QStringLiteral("/movies"));
        QVERIFY(fake::awaitResult(old.listFiles(QStringLiteral("/movies"))).errorAs<NetworkError>());
    }

    // Copies: one per remote file, named like it, with its bytes; names that could leave the
    // cache are refused; a copy that cannot be made gives the direct address without password.
    void playbackCopies()
    {
        // The two files differ in size and content but share the name "a.mkv", so copies keyed by
        // name alone would overwrite one another.
        const QByteArray first = randomBytes(300 * 1024);
        const QByteArray second = randomBytes(200 * 1024);
        QVERIFY(testsupport::writeFile(m_run + QStringLiteral("/one/a.mkv"), first));
        QVERIFY(testsupport::writeFile(m_run + QStringLiteral("/two/a.mkv"), second));
        const NetworkShare share = ftpShare(m_servers, m_runPath);
        FtpProtocolHandler handler;
        QVERIFY(awaited(handler.connect(share, m_servers.password)));
        const QList<NetworkFile> one = awaited(handler.listFiles(m_runPath + QStringLiteral("/one")));
        const QList<NetworkFile> two = awaited(handler.listFiles(m_runPath + QStringLiteral("/two")));
        QCOMPARE(one.size(), 1);
        QCOMPARE(two.size(), 1);
        const QString copyOne = awaited(handler.getStreamUrl(one.at(0)));
        const QString copyTwo = awaited(handler.getStreamUrl(two.at(0)));
        // Both copies keep the remote name, so it is their folders that tell them apart.
        QVERIFY(copyOne != copyTwo);
        QCOMPARE(QFileInfo(copyOne).fileName(), QStringLiteral("a.mkv"));
        QCOMPARE(QFileInfo(copyTwo).fileName(), QStringLiteral("a.mkv"));
        QVERIFY(copyOne.contains(QStringLiteral("/ftp_cache/")));
        QCOMPARE(testsupport::sha256Of(copyOne), QCryptographicHash::hash(first, QCryptographicHash::Sha256).toHex());
        QCOMPARE(testsupport::sha256Of(copyTwo), QCryptographicHash::hash(second, QCryptographicHash::Sha256).toHex());
        // Played again while the first copy is open: the open file keeps its bytes.
        QFile playing(copyOne);
        // The handle stays open across the second getStreamUrl(). The same path must come back,
        // and reading through the old handle must still give the complete first content.
        QVERIFY(playing.open(QIODevice::ReadOnly));
        QCOMPARE(awaited(handler.getStreamUrl(one.at(0))), copyOne);
        QCOMPARE(QCryptographicHash::hash(playing.readAll(), QCryptographicHash::Sha256), QCryptographicHash::hash(first, QCryptographicHash::Sha256));
        QVERIFY(!QFile::exists(copyOne + QStringLiteral(".part")));

        for (const QString &name : {QStringLiteral("../x.mkv"), QStringLiteral(".."), QStringLiteral("."),
                                    QStringLiteral("a/b.mkv"), QString(), QStringLiteral("a") + QChar(0) + QStringLiteral("b")}) {
            // Only the name is changed; the path still points at a file that exists. The refusal
            // therefore comes from the name and not from a failed download.
            NetworkFile hostile = one.at(0);
            hostile.name = name;
            QVERIFY(fake::awaitResult(handler.getStreamUrl(hostile)).errorAs<NetworkError>());
        }
        // "\\" is a plain character on the server: the copy names it "_".
        NetworkFile backslash = one.at(0);
        // The path is still that of "a.mkv", so there is something to download and only the naming
        // of the copy is under test.
        backslash.name = QStringLiteral("a\\b.mkv");
        QCOMPARE(QFileInfo(awaited(handler.getStreamUrl(backslash))).fileName(), QStringLiteral("a_b.mkv"));
        // This is where "../x.mkv" would have landed if it had been joined to the copy's folder.
        QVERIFY(!QFile::exists(QFileInfo(copyOne).absolutePath() + QStringLiteral("/../x.mkv")));

        // The folder "none" does not exist on the server, so the download fails and the direct
        // address has to be returned.
        NetworkFile missing{QStringLiteral("My Movie #1.mkv"), m_runPath + QStringLiteral("/none/My Movie #1.mkv"), false, 10, std::nullopt};
        const QString direct = awaited(handler.getStreamUrl(missing));
        // A raw '#' would start a fragment, so it must appear as %23, and spaces as %20.
        // QString::arg() fills the lowest numbered marker first: the three calls take %1, %2 and
        // %3 and leave %20 and %23 as they are. A fourth call would replace %20.
        QCOMPARE(direct, QStringLiteral("ftp://%1@127.0.0.1:%2%3/none/My%20Movie%20%231.mkv")
                             .arg(m_servers.user).arg(m_servers.ftpPort).arg(m_runPath));
        for (const QByteArray &form : testsupport::secretForms(m_servers.user, m_servers.password))
            QVERIFY(!direct.toUtf8().contains(form));
    }

    // The thumbnail reader asks for the first 10,485,760 bytes only: the server logs the
    // transfer as incomplete, far short of the file.
    void thumbnailReadIsRanged()
    {
        // At 50 MB the file is far larger than the 10 MB window, so a ranged read and a full
        // download cannot be confused in the server's log.
        const QByteArray big = randomBytes(50 * 1024 * 1024);
        QVERIFY(testsupport::writeFile(m_run + QStringLiteral("/big/huge.mkv"), big));
        const NetworkShare share = ftpShare(m_servers, m_runPath);
        // The address built below is given just the share's id and the path, so the share and its
        // password have to be remembered before the reader is opened.
        ShareSessions::remember(share, m_servers.password);
        std::unique_ptr<ByteSource> reader = ByteSources::open(ShareUrl::build(share.id, m_runPath + QStringLiteral("/big/huge.mkv")));
        QCOMPARE(reader->size(), qint64(big.size()));
        // The counter is static and runs on across readers, so the test compares the difference
        // and not the value itself.
        const qint64 before = FtpByteReader::totalBytesRead();
        QByteArray read;
        QByteArray buffer(256 * 1024, Qt::Uninitialized);
        // A read may return fewer bytes than asked for, so the loop goes by what has arrived and
        // trims the last request to the window. With full reads it takes 40 rounds of 262144
        // bytes. Checking n > 0 ends the test on an end of file or an error, which would otherwise
        // loop forever.
        while (read.size() < FtpByteReader::kWindow) {
            const qint64 n = reader->read(buffer.data(), qMin<qint64>(buffer.size(), FtpByteReader::kWindow - read.size()));
            QVERIFY(n > 0);
            read.append(buffer.constData(), n);
        }
        // Destroying the reader ends its transfer; this comes before the log is searched, because
        // the line wanted there is written when a transfer is over.
        reader.reset();
        QCOMPARE(read.size(), qsizetype(10485760));
        QVERIFY(read == big.left(10485760));
        QCOMPARE(FtpByteReader::totalBytesRead() - before, qint64(10485760));
        QStringList lines;
        // The macro evaluates the whole expression again on each try, so the assignment rereads
        // the log, and `lines` holds the last result once the wait succeeds.
        QTRY_VERIFY_WITH_TIMEOUT(!(lines = transfersOf(m_servers.ftpLog, QStringLiteral("/big/huge.mkv"))).isEmpty(), 5000);
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("completed=(\\d) bytes=(\\d+)")).match(lines.last());
        QVERIFY2(m.hasMatch(), qPrintable(lines.last()));
        QCOMPARE(m.captured(1), QStringLiteral("0"));
        // The server counts what it sent, which can exceed the 10485760 bytes read because data
        // was still on its way in socket buffers. The bound of 20971520 leaves room for that and
        // is still well below the 52428800 of the file.
        QVERIFY2(m.captured(2).toLongLong() < 20LL * 1024 * 1024, qPrintable(lines.last()));
        // A read from the middle starts a new ranged transfer there.
        std::unique_ptr<ByteSource> again = ByteSources::open(ShareUrl::build(share.id, m_runPath + QStringLiteral("/big/huge.mkv")));
        // The position 31457280 lies beyond the first window, so the data cannot come from a
        // transfer that began at zero and stopped at its limit.
        again->seek(30 * 1024 * 1024);
        QCOMPARE(again->read(buffer.data(), 1000), qint64(1000));
        QVERIFY(QByteArray(buffer.constData(), 1000) == big.mid(30 * 1024 * 1024, 1000));
        ShareSessions::forget(share.id);
    }

    // A server that accepts the connection and never greets: false after the 30 s limit.
    void silentServerLimit()
    {
        // Listening is enough for a client's TCP connection to succeed; nothing here ever writes a
        // greeting.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        FtpProtocolHandler handler;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!awaited(handler.connect(ftpShare(m_servers, QStringLiteral("/"), true, silent.serverPort()), m_servers.password)));
        const qint64 elapsed = timer.elapsed();
        // The lower bound shows that the time limit ended the attempt and not an early refusal;
        // the upper one leaves a second and a half for overhead.
        QVERIFY2(elapsed >= 29000 && elapsed <= 31500, qPrintable(QString::number(elapsed)));
    }

    // A server that lists names no disk could hold, control characters, very long names and
    // other scripts: names that could leave a folder are not listed, the rest are listed as
    // sent. Each copy lands in a folder of its own below the cache with the file's bytes (a "\\"
    // in the name becomes "_" in the copy's); names libcurl cannot ask for (control characters)
    // or no local disk can hold (over 255 bytes) fall back to the direct address.
    void hostileNames()
    {
        testsupport::ScriptedFtpServer server;
        QVERIFY(server.listen());
        // 251 letters plus the four of ".mkv" make exactly 255 bytes, the last length that must
        // still be copied.
        const QByteArray longest = QByteArray(255 - 4, 'L') + ".mkv"; // the longest local file name
        const QByteArray tooLong = QByteArray(300, 'T') + ".mkv";
        // "Ж" takes two bytes in UTF-8, so this name has 4000 + 2000 + 4 = 6004 bytes and also
        // checks that a very long listing line arrives whole.
        const QByteArray huge = QByteArray(4000, 'H') + QByteArray("Ж").repeated(1000) + ".mkv";
        const QList<QByteArray> hidden = {".", "..", "../escape.mkv", "a/b.mkv", "sub/../../x.mkv", "/abs.mkv"};
        // "..." is an ordinary name despite its likeness to "..". The last entry mixes a
        // decomposed and a composed "é", so any Unicode normalisation on the way would change its
        // bytes.
        const QList<QByteArray> copied = {"...", longest, "Кино.mkv", "映画.mkv", "فيلم.mkv", "סרט.mkv", "🎬 film.mkv",
                                          "e\xcc\x81t\xc3\xa9.mkv"};
        const QList<QByteArray> direct = {"tab\there.mkv", "esc\x1b[31mred.mkv", "bell\x07\x7f.mkv", tooLong, huge};
        const QByteArray backslash = "back\\slash.mkv";
        // A line break would cut the command that asks for the name: never listed, not even cut.
        const QList<QByteArray> unaskable = {"cr\rinside.mkv", "lf\ninside.mkv"};
        // The listing opens with the entry for the folder itself, which must not turn up among the
        // files; the count below leaves no room for it.
        QByteArray listing = "type=cdir;modify=20240701123015; /\r\n";
        int n = 0;
        // Every name gets its own content, so copies that are mixed up are noticed: the six hidden
        // names get "file 0" to "file 5", and "..." gets "file 6" with a listed size of 6.
        for (const QByteArray &name : hidden + copied + direct + QList<QByteArray>{backslash} + unaskable) {
            const QByteArray bytes = "file " + QByteArray::number(n++);
            listing += "type=file;size=" + QByteArray::number(bytes.size()) + ";modify=20240701123015; " + name + "\r\n";
            // Hidden and unaskable names are served too, so asking for one by mistake would
            // succeed and not be masked by a missing file.
            server.files.insert('/' + name, bytes);
        }
        server.listings.insert("/", listing);

        NetworkShare share;
        share.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        share.protocol = NetworkProtocol::Ftp;
        share.host = QStringLiteral("127.0.0.1");
        share.port = server.port();
        share.path = QStringLiteral("/");
        FtpProtocolHandler handler;
        QVERIFY(awaited(handler.connect(share, std::nullopt)));
        const QList<NetworkFile> files = awaited(handler.listFiles(QStringLiteral("/")));
        QHash<QString, NetworkFile> listed;
        for (const NetworkFile &f : files) {
            QCOMPARE(f.path, u'/' + f.name);
            listed.insert(f.name, f);
        }
        // Eight copied names, five direct ones and the backslash name make 14; the folder entry,
        // the six hidden names and the two with line breaks must be absent.
        QCOMPARE(listed.size(), copied.size() + direct.size() + 1);
        // These are the pieces that would remain if a line break inside a name had split or
        // shortened the entry.
        for (const QString &cut : {QStringLiteral("cr"), QStringLiteral("lf"), QStringLiteral("inside.mkv")})
            QVERIFY2(!listed.contains(cut), qPrintable(cut));
        for (const QString &name : listed.keys())
            QVERIFY2(!name.contains(u'\r') && !name.contains(u'\n'), qPrintable(name));

        // Canonical, so that a symbolic link in the temporary path cannot make equal folders
        // compare as different.
        const QString cacheRoot = QFileInfo(PrivateTemp::subfolder(QStringLiteral("ftp_cache"))).canonicalFilePath();
        QSet<QString> folders;
        for (const QByteArray &name : copied) {
            const QString text = QString::fromUtf8(name);
            QVERIFY2(listed.contains(text), name.left(40).constData());
            const QString copy = awaited(handler.getStreamUrl(listed.value(text)));
            const QFileInfo info(copy);
            QCOMPARE(info.fileName(), text);
            // The parent of the copy's folder must be the cache root itself: exactly one level
            // down, neither deeper nor outside.
            QCOMPARE(QFileInfo(info.canonicalPath()).canonicalPath(), cacheRoot);
            folders.insert(info.canonicalPath());
            // The copy is read right after it is made, because later copies remove older ones.
            // `folders` keeps just the paths, so it can still be counted after the folders are
            // gone.
            QFile file(copy);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), server.files.value('/' + name));
        }
        QCOMPARE(folders.size(), copied.size());
        for (const QByteArray &name : direct) {
            const QString text = QString::fromUtf8(name);
            QVERIFY2(listed.contains(text), name.left(40).constData());
            // The fallback must equal the address FtpClient builds for the same path, so control
            // characters and overlong names are checked without spelling out their encoding here.
            QCOMPARE(awaited(handler.getStreamUrl(listed.value(text))), FtpClient::directUrl(share, u'/' + text));
        }
        const QString backslashCopy = awaited(handler.getStreamUrl(listed.value(QString::fromUtf8(backslash))));
        QCOMPARE(QFileInfo(backslashCopy).fileName(), QStringLiteral("back_slash.mkv"));
        QFile backslashFile(backslashCopy);
        QVERIFY(backslashFile.open(QIODevice::ReadOnly));
        QCOMPARE(backslashFile.readAll(), server.files.value('/' + backslash));
        // Not listing "../escape.mkv" is not enough: no command sent to the server may mention it
        // either.
        for (const QByteArray &command : std::as_const(server.commands))
            QVERIFY2(!command.contains("escape"), command.left(80).constData());
        // Nothing half-written stays, and nothing was written beside the cache.
        QDirIterator parts(cacheRoot, {QStringLiteral("*.part")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QVERIFY2(!parts.hasNext(), qPrintable(parts.hasNext() ? parts.next() : QString()));
        // The search starts one level above the cache root, where a name with a single ".." too
        // many would have put its file.
        QDirIterator all(QFileInfo(cacheRoot).path(), {QStringLiteral("*escape*"), QStringLiteral("x.mkv"), QStringLiteral("abs.mkv")},
                         QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QVERIFY(!all.hasNext());
        awaited(handler.disconnect());
    }

    // Copies of the last few files stay: each new copy removes the oldest beyond three, never
    // the one libmpv is playing; the size budget removes older copies too.
    void playbackCopiesStayBounded()
    {
        // The leading "0" sorts the video ahead of "1.mkv" to "5.mkv", so files.at(0) is the video
        // and files.at(i) is "i.mkv" in the loop below.
        const QString video = m_run + QStringLiteral("/bounded/0 playing.mp4");
        QVERIFY(testsupport::makeTestVideo(video));
        for (int i = 1; i <= 5; ++i)
            QVERIFY(testsupport::writeFile(m_run + QStringLiteral("/bounded/%1.mkv").arg(i), randomBytes(64 * 1024)));
        const NetworkShare share = ftpShare(m_servers, m_runPath);
        FtpProtocolHandler handler;
        QVERIFY(awaited(handler.connect(share, m_servers.password)));
        const QList<NetworkFile> files = awaited(handler.listFiles(m_runPath + QStringLiteral("/bounded")));
        QCOMPARE(files.size(), 6);
        const QString root = QFileInfo(PrivateTemp::subfolder(QStringLiteral("ftp_cache"))).canonicalFilePath();
        // Reads the cache from disk at each call. One folder stands for one copy, so the size of
        // the list is the number of copies kept.
        const auto folders = [&] {
            QStringList list;
            for (const QFileInfo &info : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
                list << info.canonicalFilePath();
            list.sort();
            return list;
        };
        const auto folderOf = [](const QString &copy) { return QFileInfo(QFileInfo(copy).path()).canonicalFilePath(); };

        const QString playing = awaited(handler.getStreamUrl(files.at(0)));
        QCOMPARE(QFileInfo(playing).fileName(), QStringLiteral("0 playing.mp4"));
        playertest::writeConfig(playertest::sharedFolder() + QStringLiteral("/config"));
        MpvCore core(playertest::headlessOptions());
        QSignalSpy loaded(&core, &MpvCore::fileLoaded);
        // Paused before loading, so the video cannot run to its end and stop being the file in use
        // while the other copies are made.
        QCOMPARE(core.setProperty("pause", QStringLiteral("yes")), 0);
        QCOMPARE(QCoro::waitFor(core.command({QStringLiteral("loadfile"), playing})), 0);
        // Waits until libmpv has really opened the copy; before that there would be no playing
        // file for the cleanup to spare.
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 10000);

        QString previous;
        for (int i = 1; i <= 5; ++i) {
            QTest::qWait(20); // copies told apart by their times
            const QString copy = awaited(handler.getStreamUrl(files.at(i)));
            QVERIFY(QFile::exists(copy));
            QVERIFY2(QFile::exists(playing), qPrintable(QString::number(i)));
            // The new copy, the one played, and the newest other (an earlier test's at first).
            const QStringList now = folders();
            // The played copy counts towards the three. In round 1 the third is a leftover of an
            // earlier test; in round 3 it is "2.mkv", and "1.mkv" has been removed; after round 5
            // the played copy, "4.mkv" and "5.mkv" remain.
            QVERIFY2(now.size() == 3, qPrintable(QStringLiteral("%1: %2").arg(i).arg(now.join(u' '))));
            QVERIFY(now.contains(folderOf(playing)) && now.contains(folderOf(copy)));
            if (!previous.isEmpty())
                QVERIFY(now.contains(folderOf(previous)));
            previous = copy;
        }
        // Has to come before the next copy, because the video is spared only while it is being
        // played. Its copy is then the oldest of the three, so the new copy of "1.mkv" pushes it
        // out and leaves "4.mkv", "5.mkv" and "1.mkv".
        QCoro::waitFor(core.terminate());
        // No longer played: the next copy takes its place.
        QTest::qWait(20);
        const QString again = awaited(handler.getStreamUrl(files.at(1)));
        QVERIFY(!QFile::exists(playing));
        QCOMPARE(folders().size(), 3);
        QVERIFY(QFile::exists(again) && QFile::exists(previous));
        awaited(handler.disconnect());

        // The budget: a new copy of 60 KB beside 40 KB copies in a 150 KB budget keeps two.
        QTemporaryDir scratch;
        QStringList made;
        for (int i = 0; i < 4; ++i) {
            made << scratch.filePath(QStringLiteral("copy%1/file.mkv").arg(i));
            QVERIFY(testsupport::writeFile(made.last(), QByteArray(40 * 1024, 'c')));
            // Gives the folders ages of 10, 9, 8 and 7 seconds, so made.at(0) is the oldest. The
            // time is set on the folder and after the file is written, since creating a file in a
            // folder updates the folder's own time.
            const timeval stamp{time(nullptr) - 10 + i, 0};
            const timeval times[2] = {stamp, stamp};
            QCOMPARE(::utimes(QFile::encodeName(QFileInfo(made.last()).path()).constData(), times), 0);
        }
        const QString fresh = scratch.filePath(QStringLiteral("fresh/file.mkv"));
        QVERIFY(QDir().mkpath(QFileInfo(fresh).path()));
        // The new file does not exist yet, so its 60 KB are passed in. The total would be 4 * 40 +
        // 60 = 220 KB; removing the oldest gives 180, removing the next gives 140, which fits into
        // 150, so the two newest copies stay.
        QCOMPARE(ShareCache::makeRoom(fresh, 60 * 1024, 10, 150 * 1024), 2);
        QVERIFY(!QFile::exists(made.at(0)) && !QFile::exists(made.at(1)));
        QVERIFY(QFile::exists(made.at(2)) && QFile::exists(made.at(3)));
    }

    // Two servers on one host, same path, other ports: two locations, each reaching its own
    // server; the same port again is a duplicate.
    void twoServersOnOneHost()
    {
        // Carries the name of this run's folder, so a file left by another run cannot satisfy the
        // check below.
        const QString marker = QFileInfo(m_run).fileName() + QStringLiteral(".mkv");
        QVERIFY(testsupport::writeFile(m_servers.ftpRoot + QStringLiteral("/public/") + marker, "p"));
        QVERIFY(testsupport::writeFile(m_servers.vsftpdRoot + u'/' + marker, "v"));
        PreferencesStore preferences(PreferencesStore::defaultFilePath());
        NetworkMediaNotifier state({&preferences, nullptr, {}, std::chrono::seconds(15)});
        // Host, path and protocol are the same for every call, so the port is what decides whether
        // a location counts as a duplicate.
        const auto add = [&](int port) {
            return awaited(state.addShare(QStringLiteral("Anonymous %1").arg(port), NetworkProtocol::Ftp,
                                          QStringLiteral("127.0.0.1"), port, QStringLiteral("/"), std::nullopt,
                                          std::nullopt, std::nullopt, false));
        };
        // The preferences file may already hold locations, so counts and positions are taken
        // relative to this number; new locations are appended at the end.
        const qsizetype before = state.state().shares.size();
        QVERIFY2(add(m_servers.ftpPort), qPrintable(state.errorText()));
        QVERIFY2(add(m_servers.vsftpdPort), qPrintable(state.errorText()));
        QVERIFY(!add(m_servers.vsftpdPort));
        QCOMPARE(state.errorText(), QStringLiteral("Share already exists"));
        QCOMPARE(state.state().shares.size(), before + 2);
        // Held as copies, so they stay valid while removeShare() changes the list further down.
        const NetworkShare pyftpd = state.state().shares.at(before);
        const NetworkShare vsftpd = state.state().shares.at(before + 1);
        QCOMPARE(pyftpd.port, qint64(m_servers.ftpPort));
        QCOMPARE(vsftpd.port, qint64(m_servers.vsftpdPort));
        // pyftpdlib lists its folder; vsftpd, which has no MLSD, fails to: each is its own server.
        QVERIFY2(awaited(state.connectToShare(pyftpd)), qPrintable(state.errorText()));
        QVERIFY(std::any_of(state.state().currentFiles.cbegin(), state.state().currentFiles.cend(),
                            [&](const NetworkFile &f) { return f.name == marker; }));
        QVERIFY(!awaited(state.connectToShare(vsftpd)));
        // Leaves the stored list as it was found; the next test works with the same preferences
        // file.
        for (const NetworkShare &share : {pyftpd, vsftpd})
            awaited(state.removeShare(share.id));
        QCOMPARE(state.state().shares.size(), before);
    }

    // Added with "remember", connected, listed, played and read for a thumbnail in a later run:
    // the password is in no file of the app's folders and in no log line.
    void passwordStaysInTheKeyring()
    {
        // Created first, so that adding the share, where the password is handed over, is captured
        // as well.
        testsupport::LogCapture log({LogCategory::General, LogCategory::Network, LogCategory::Player,
                                     LogCategory::Database, LogCategory::Download, LogCategory::Utility});
        QVERIFY(testsupport::writeFile(m_run + QStringLiteral("/keyring/clip.mkv"), randomBytes(64 * 1024)));
        PreferencesStore preferences(PreferencesStore::defaultFilePath());
        NetworkCredentialService credentials;
        {
            // The inner scope ends this notifier before the second one is created, so the second
            // has to start from what was stored, as a later run would.
            NetworkMediaNotifier state({&preferences, &credentials, {}, std::chrono::seconds(15)});
            QVERIFY(awaited(state.addShare(QStringLiteral("FTP"), NetworkProtocol::Ftp, QStringLiteral("127.0.0.1"),
                                           m_servers.ftpPort, m_runPath + QStringLiteral("/keyring"), m_servers.user,
                                           std::nullopt, m_servers.password, true)));
        }
        preferences.flush();
        // Drops what is remembered in memory; otherwise the reconnect could succeed without the
        // password ever being read back from the credential service.
        ShareSessions::clear();
        NetworkMediaNotifier state({&preferences, &credentials, {}, std::chrono::seconds(15)});
        // The location added above is the last one in the list, whatever was stored before it.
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
        QCOMPARE(reader->read(buffer, sizeof buffer), qint64(sizeof buffer));
        // Releases the thumbnail reader before the location is disconnected.
        reader.reset();
        awaited(state.disconnect());
        // Pending preference changes must be on disk before the folders are searched, or a
        // password among them would be missed.
        preferences.flush();

        const QList<QByteArray> forms = testsupport::secretForms(m_servers.user, m_servers.password);
        for (const QString &root : {qEnvironmentVariable("XDG_CONFIG_HOME"), qEnvironmentVariable("XDG_DATA_HOME"),
                                    qEnvironmentVariable("XDG_CACHE_HOME"), QDir::homePath()}) {
            // An unset variable fails the test here, so a folder cannot go unsearched without
            // anyone noticing.
            QVERIFY(!root.isEmpty());
            const QStringList holding = testsupport::filesHolding(root, forms);
            QVERIFY2(holding.isEmpty(), qPrintable(holding.join(u' ')));
        }
        const QByteArray logged = log.captured().join(u'\n').toUtf8();
        // Proves that the capture was working and that the download was logged; without it, an
        // empty log would pass the check for the password.
        QVERIFY(logged.contains("[FTP] Downloaded file to"));
        for (const QByteArray &form : forms)
            QVERIFY2(!logged.contains(form), form.constData());
        // Takes the test's password out of the credential store again, where it would otherwise
        // outlast the run.
        awaited(credentials.deleteCredentials(saved.id));
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file,
// and it has to come after the class.
QM_TEST_CLASS(TestFtpShares)
#include "tst_ftp_shares.moc"
