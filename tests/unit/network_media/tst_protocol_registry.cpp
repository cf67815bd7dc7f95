// The handler registry, the "not connected" rule, and the SMB handler's logins and addresses
// over a scripted client.
#include "core/io/lazy_library.h"
#include "core/native_plugins/network_protocols.h"
#include "core/services/network_media/ftp/ftp_client.h"
#include "core/services/network_media/ftp/ftp_protocol_handler.h"
#include "core/services/network_media/network_protocol_handler.h"
#include "core/services/network_media/sftp/sftp_protocol_handler.h"
#include "core/services/network_media/share_cache.h"
#include "core/services/network_media/share_listings.h"
#include "core/services/network_media/webdav/webdav_protocol_handler.h"
#include "core/services/network_media/share_sessions.h"
#include "core/services/network_media/smb/smb_client.h"
#include "core/services/network_media/smb/smb_protocol_handler.h"
#include "log_capture.h"
#include "multi_test.h"
#include "task_support.h"

#include <QtTest>

#include <cerrno>

using testsupport::awaited;

Q_DECLARE_METATYPE(NetworkShare)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(QList<SmbLogin>)

namespace {

// Records the logins it was made with; refuses the first `refusals` of them.
struct SmbScript {
    QList<SmbLogin> logins;
    QList<QByteArray> urls;
    int refusals = 0;
    int error = EACCES;
};

class ScriptedSmbClient : public SmbClient {
public:
    ScriptedSmbClient(std::shared_ptr<SmbScript> script, SmbLogin login) : m_script(std::move(script))
    {
        m_script->logins.append(login);
        m_refused = m_script->logins.size() <= m_script->refusals;
    }
    int statFolder(const QByteArray &url, bool *isFolder) override
    {
        m_script->urls.append(url);
        *isFolder = true;
        return m_refused ? m_script->error : 0;
    }
    int readFolder(const QByteArray &, const std::function<bool(SmbEntry &&)> &) override { return 0; }
    int openFile(const QByteArray &, qint64 *) override { return ENOENT; }
    qint64 read(char *, qint64) override { return 0; }
    int seek(qint64) override { return 0; }
    void closeFile() override {}

private:
    std::shared_ptr<SmbScript> m_script;
    bool m_refused = false;
};

NetworkShare smbShare(const QString &host, const QString &path, std::optional<QString> user = std::nullopt,
                      std::optional<QString> domain = std::nullopt, qint64 port = 445)
{
    NetworkShare share;
    share.id = QStringLiteral("4c1f3f0e-8f3a-4a55-9d2b-3a1e5f6c7d8e");
    share.name = QStringLiteral("s");
    share.host = host;
    share.port = port;
    share.path = path;
    share.username = user;
    share.domain = domain;
    return share;
}

class NamedHandler : public NetworkProtocolHandler {
public:
    explicit NamedHandler(QString name) : name(std::move(name)) {}
    QCoro::Task<bool> connect(NetworkShare, std::optional<QString>) override { co_return true; }
    QCoro::Task<bool> testConnection(NetworkShare, std::optional<QString>) override { co_return true; }
    QCoro::Task<QList<NetworkFile>> listFiles(QString) override { co_return {}; }
    QCoro::Task<QString> getStreamUrl(NetworkFile) override { co_return name; }
    QCoro::Task<void> disconnect() override { co_return; }
    QString name;
};

} // namespace

class TestProtocolRegistry : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { NetworkProtocolFactory::resetForTests(); }

    void registryCreatesFreshHandlers()
    {
        NetworkProtocolFactory::resetForTests();
        for (const NetworkProtocolInfo &info : NetworkProtocols::all())
            QVERIFY(!NetworkProtocolFactory::create(info.protocol));

        registerSmbProtocol();
        auto a = NetworkProtocolFactory::create(NetworkProtocol::Smb);
        auto b = NetworkProtocolFactory::create(NetworkProtocol::Smb);
        QVERIFY(a && b);
        QVERIFY(a.get() != b.get());
        QVERIFY(dynamic_cast<SmbProtocolHandler *>(a.get()));
        QVERIFY(!NetworkProtocolFactory::create(NetworkProtocol::Ftp));

        NetworkProtocolFactory::registerCreator(NetworkProtocol::Ftp, [] { return std::make_unique<NamedHandler>(QStringLiteral("first")); });
        NetworkProtocolFactory::registerCreator(NetworkProtocol::Ftp, [] { return std::make_unique<NamedHandler>(QStringLiteral("second")); });
        auto ftp = NetworkProtocolFactory::create(NetworkProtocol::Ftp);
        QCOMPARE(awaited(ftp->getStreamUrl({})), QStringLiteral("second"));
    }

    // The "not connected" failure comes before anything else and is not logged.
    void notConnectedComesFirst()
    {
        testsupport::LogCapture log({LogCategory::General, LogCategory::Network, LogCategory::Player});
        SmbProtocolHandler handler;
        const auto listed = fake::awaitResult(handler.listFiles(QStringLiteral("/Movies")));
        QCOMPARE(QString::fromUtf8(listed.errorAs<NetworkStateError>()->what()), QStringLiteral("Not connected to SMB share"));
        const auto url = fake::awaitResult(handler.getStreamUrl(NetworkFile{QStringLiteral("a.mkv"), QStringLiteral("/a.mkv"), false, 0, std::nullopt}));
        QCOMPARE(QString::fromUtf8(url.errorAs<NetworkStateError>()->what()), QStringLiteral("Not connected to SMB share"));
        QVERIFY2(log.captured().isEmpty(), qPrintable(log.captured().join(u'\n')));
        awaited(handler.disconnect());
        awaited(handler.disconnect());
    }

    // libsmbclient (and its hundred libraries) comes into the process with the first client.
    void smbLibraryLoadsOnFirstUse()
    {
        QVERIFY(!LazyLibrary::isInProcess(QStringLiteral("libsmbclient.so")));
        registerSmbProtocol();
        SmbProtocolHandler handler;
        QVERIFY(!LazyLibrary::isInProcess(QStringLiteral("libsmbclient.so")));
        std::unique_ptr<SmbClient> client = Smb::createClient(SmbLogin{});
        QVERIFY(LazyLibrary::isInProcess(QStringLiteral("libsmbclient.so")));
        // Nothing listens on port 9: a refused connection, not an unusable library.
        bool folder = false;
        NetworkShare share = smbShare(QStringLiteral("127.0.0.1"), QStringLiteral("/x"), std::nullopt, std::nullopt, 9);
        const int error = client->statFolder(Smb::url(share, share.path), &folder);
        QVERIFY2(error != 0 && error != ENOSYS, qPrintable(Smb::errorText(error)));
    }

    void registrationIsLogged()
    {
        testsupport::LogCapture log({LogCategory::General});
        registerSmbProtocol();
        registerFtpProtocol();
        registerSftpProtocol();
        registerWebDavProtocol();
        QVERIFY(log.contains(QStringLiteral("[WEBDAV] Protocol handler registered")));
        QVERIFY(log.contains(QStringLiteral("[SMB] Protocol handler registered")));
        QVERIFY(log.contains(QStringLiteral("[FTP] Protocol handler registered")));
        QVERIFY(log.contains(QStringLiteral("[SFTP] Protocol handler registered")));
        QVERIFY(NetworkProtocolFactory::create(NetworkProtocol::Ftp) != nullptr);
        QVERIFY(NetworkProtocolFactory::create(NetworkProtocol::Sftp) != nullptr);
    }

    // MLSD replies as servers send them: facts in any case and order, no facts, "cdir"/"pdir",
    // links as files, UTC times, names with blanks; names no path can hold are dropped.
    void ftpListingReplies()
    {
        const QByteArray reply = "Type=cdir;Modify=20240101000000; .\r\n"
                                 "type=pdir; ..\r\n"
                                 "type=dir;modify=20240701123015.123;perm=el; Sub Folder\r\n"
                                 "size=1024;TYPE=file;modify=20240701123015; My Movie #1.mkv\r\n"
                                 "type=OS.unix=symlink;size=7; link.mkv\n"
                                 " no-facts.mkv\r\n"
                                 "type=file;size=5; a/b.mkv\r\n"
                                 "type=file;size=x; odd size.mkv\r\n"
                                 "garbage-without-space\r\n";
        const QList<NetworkFile> files = FtpClient::parseMlsd(reply, QStringLiteral("/Movies"));
        QStringList names;
        for (const NetworkFile &f : files)
            names << f.name;
        QCOMPARE(names, (QStringList{QStringLiteral("Sub Folder"), QStringLiteral("My Movie #1.mkv"), QStringLiteral("link.mkv"),
                                     QStringLiteral("no-facts.mkv"), QStringLiteral("odd size.mkv")}));
        QVERIFY(files.at(0).isDirectory);
        QCOMPARE(files.at(0).path, QStringLiteral("/Movies/Sub Folder"));
        QVERIFY(!files.at(1).isDirectory);
        QCOMPARE(files.at(1).size, qint64(1024));
        QCOMPARE(files.at(1).modified->toUTC(), QDateTime(QDate(2024, 7, 1), QTime(12, 30, 15), Qt::UTC));
        QCOMPARE(files.at(1).modified->timeSpec(), Qt::LocalTime);
        QVERIFY(!files.at(2).isDirectory);
        QVERIFY(!files.at(3).modified);
        QCOMPARE(files.at(4).size, qint64(0));
        QCOMPARE(FtpClient::parseMlsd("type=file; x\r\n", QStringLiteral("/")).at(0).path, QStringLiteral("/x"));
    }

    // Names with line breaks cannot be asked for again (the break would end the command): they
    // are left out whole, never listed cut at the break; other control characters stay.
    void ftpNamesWithLineBreaks_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("leftOut");
        QTest::newRow("CR inside") << QByteArray("type=file; cr\rinside.mp4\r\ntype=file; b.mkv\r\n") << QStringList{QStringLiteral("b.mkv")} << 1;
        QTest::newRow("LF inside") << QByteArray("type=file; lf\ninside.mp4\r\ntype=file; b.mkv\r\n") << QStringList{QStringLiteral("b.mkv")} << 1;
        QTest::newRow("LF inside a name with blanks") << QByteArray("type=file; a\nb c.mkv\r\n") << QStringList{} << 1;
        QTest::newRow("LF then an entry") << QByteArray("type=file; a.mkv\r\ntype=file; b.mkv\ntype=file; c.mkv\r\n")
                                          << QStringList{QStringLiteral("a.mkv"), QStringLiteral("b.mkv"), QStringLiteral("c.mkv")} << 0;
        QTest::newRow("LF lines, CR inside") << QByteArray("type=file; a.mkv\ntype=file; x\ry.mkv\ntype=file; c.mkv")
                                             << QStringList{QStringLiteral("a.mkv"), QStringLiteral("c.mkv")} << 1;
        QTest::newRow("CR at the very end") << QByteArray("type=file; a.mkv\r\ntype=file; b\r\r\n") << QStringList{QStringLiteral("a.mkv")} << 1;
        QTest::newRow("tab and escape stay") << QByteArray("type=file; t\tx.mkv\r\ntype=file; e\x1b.mkv\r\n")
                                             << QStringList{QStringLiteral("t\tx.mkv"), QStringLiteral("e\x1b.mkv")} << 0;
    }
    void ftpNamesWithLineBreaks()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, names);
        QFETCH(int, leftOut);
        // Whole, and in pieces of every size (a line end may fall between two pieces).
        for (qsizetype piece : {reply.size(), qsizetype(1), qsizetype(2), qsizetype(5)}) {
            ShareListings::MlsdReader reader(QStringLiteral("/"), ShareListings::limits());
            for (qsizetype at = 0; at < reply.size(); at += piece)
                reader.feed(reply.constData() + at, qMin(piece, reply.size() - at));
            QStringList listed;
            for (const NetworkFile &f : reader.finish())
                listed << f.name;
            QCOMPARE(listed, names);
            QCOMPARE(reader.leftOut(), leftOut);
        }
    }

    // Every reader stops at the bound it meets first, with the sentence for it.
    void listingBounds()
    {
        ShareListings::Limits limits;
        limits.maxEntries = 3;
        limits.maxBytes = 400;
        limits.maxDepth = 8;
        const auto failure = [](const std::function<void()> &read) -> QString {
            try {
                read();
            } catch (const NetworkError &e) {
                return QString::fromUtf8(e.what());
            }
            return QStringLiteral("no failure");
        };
        const QByteArray four = "type=file; a\r\ntype=file; b\r\ntype=file; c\r\ntype=file; d\r\n";
        QCOMPARE(ShareListings::parseMlsd(four.left(four.size() - 15), QStringLiteral("/"), limits).size(), 3);
        QCOMPARE(failure([&] { ShareListings::parseMlsd(four, QStringLiteral("/"), limits); }), ShareListings::tooManyText(3));
        QCOMPARE(failure([&] { ShareListings::parseMlsd(QByteArray(401, 'x'), QStringLiteral("/"), limits); }),
                 ShareListings::tooLargeText(400));
        QCOMPARE(ShareListings::tooManyText(100000), QStringLiteral("The folder holds more than 100,000 entries and was not read."));
        QCOMPARE(ShareListings::tooLargeText(qint64(32) << 20), QStringLiteral("The folder listing is larger than 32 MB and was not read."));
        QCOMPARE(ShareListings::tooSlowText(std::chrono::seconds(120)),
                 QStringLiteral("The server took longer than 120 seconds to list the folder."));

        const QUrl requested(QStringLiteral("http://nas/dav/"));
        QByteArray members = "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/dav/</D:href></D:response>";
        for (const char *name : {"a", "b", "c"})
            members += QByteArray("<D:response><D:href>/dav/") + name + "</D:href></D:response>";
        QCOMPARE(ShareListings::parseMultiStatus(members + "</D:multistatus>", requested, QStringLiteral("/"), limits).size(), 3);
        QCOMPARE(failure([&] {
                     ShareListings::parseMultiStatus(members + "<D:response><D:href>/dav/d</D:href></D:response></D:multistatus>", requested,
                                                     QStringLiteral("/"), limits);
                 }),
                 ShareListings::tooManyText(3));
        const QByteArray nested = "<D:multistatus xmlns:D=\"DAV:\">" + QByteArray("<x>").repeated(7) + QByteArray("</x>").repeated(7)
                                + "</D:multistatus>";
        QCOMPARE(ShareListings::parseMultiStatus(nested, requested, QStringLiteral("/"), limits).size(), 0);
        QCOMPARE(failure([&] {
                     ShareListings::parseMultiStatus("<D:multistatus xmlns:D=\"DAV:\">" + QByteArray("<x>").repeated(100000), requested,
                                                     QStringLiteral("/"), limits);
                 }),
                 ShareListings::tooDeepText(8));
        // Elements read whole count their end too: many of them never add up to a depth.
        QByteArray flat = "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/dav/</D:href>";
        for (int i = 0; i < 50; ++i)
            flat += "<D:propstat><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>";
        QCOMPARE(ShareListings::parseMultiStatus(flat + "</D:response></D:multistatus>", requested, QStringLiteral("/"), limits).size(), 0);
        const QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
                                  "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>&b;</D:href></D:response></D:multistatus>";
        QVERIFY(failure([&] { ShareListings::parseMultiStatus(laughs, requested, QStringLiteral("/"), limits); })
                    .contains(QStringLiteral("document type")));

        QString links;
        for (const char *name : {"a", "b", "c", "d"})
            links += QStringLiteral("<a href=\"%1\">%1</a>\n").arg(QLatin1StringView(name));
        QCOMPARE(failure([&] { ShareListings::parseHtmlListing(links, QStringLiteral("/"), limits); }), ShareListings::tooManyText(3));
    }

    // The link reader takes the links the folder pages of servers write, in one pass: a page of
    // unclosed anchors is read at once and gives nothing.
    void htmlLinks_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("apache") << QStringLiteral("<tr><td><a href=\"Movies%20HD/\">Movies HD/</a></td></tr>\n<a href=\"x.mkv\">x.mkv</a>")
                                << QStringList{QStringLiteral("Movies HD"), QStringLiteral("x.mkv")};
        QTest::newRow("attributes around") << QStringLiteral("<a class=\"f\" href=\"x.mkv\" title=\"t\">x</a>") << QStringList{QStringLiteral("x.mkv")};
        QTest::newRow("line break in the tag") << QStringLiteral("<a\nhref=\"x.mkv\">x</a>") << QStringList{QStringLiteral("x.mkv")};
        QTest::newRow("the last href of the tag") << QStringLiteral("<a data-href=\"no.mkv\" href=\"yes.mkv\">y</a>") << QStringList{QStringLiteral("yes.mkv")};
        QTest::newRow("no blank after a") << QStringLiteral("<ahref=\"x.mkv\">x</a><abbr href=\"y\">y</abbr>") << QStringList{};
        QTest::newRow("empty text") << QStringLiteral("<a href=\"x.mkv\"></a><a href=\"y.mkv\">y</a>") << QStringList{QStringLiteral("y.mkv")};
        QTest::newRow("markup in the text") << QStringLiteral("<a href=\"x.mkv\"><b>x</b></a><a href=\"y.mkv\">y</A>") << QStringList{QStringLiteral("y.mkv")};
        QTest::newRow("empty target") << QStringLiteral("<a href=\"\">x</a><a href=\"y.mkv\">y</a>") << QStringList{QStringLiteral("y.mkv")};
        QTest::newRow("unclosed anchors") << QStringLiteral("<a href=\"").repeated(200000) << QStringList{};
        QTest::newRow("unclosed tags") << QStringLiteral("<a <a <a ").repeated(100000) + QStringLiteral("href=\"x\">x</a>") << QStringList{QStringLiteral("x")};
        QTest::newRow("unclosed texts") << QStringLiteral("<a href=\"x\">x").repeated(100000) << QStringList{};
    }
    void htmlLinks()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, names);
        QStringList listed;
        for (const NetworkFile &f : WebDav::parseHtmlListing(page, QStringLiteral("/")))
            listed << f.name;
        QCOMPARE(listed, names);
    }

    void ftpAddresses()
    {
        NetworkShare share;
        share.protocol = NetworkProtocol::Ftp;
        share.host = QStringLiteral("nas");
        share.port = 2121;
        QCOMPARE(FtpClient::directUrl(share, QStringLiteral("/Movies/My Movie #1.mkv")),
                 QStringLiteral("ftp://anonymous@nas:2121/Movies/My%20Movie%20%231.mkv"));
        share.username = QStringLiteral("a@b");
        share.host = QStringLiteral("::1");
        QCOMPARE(FtpClient::directUrl(share, QStringLiteral("100%.mkv")), QStringLiteral("ftp://a%40b@[::1]:2121/100%25.mkv"));
        const FtpClient client(FtpLogin::of(share, QStringLiteral("pw")));
        QCOMPARE(client.url(QStringLiteral("/"), true), QByteArray("ftp://[::1]:2121/%2F/"));
        QCOMPARE(client.url(QStringLiteral("/a b/#"), true), QByteArray("ftp://[::1]:2121/%2Fa%20b/%23/"));
        QCOMPARE(client.url(QStringLiteral("a//b.mkv"), false), QByteArray("ftp://[::1]:2121/%2Fa/b.mkv"));
        QCOMPARE(FtpLogin::of(NetworkShare{}, std::nullopt).user, QStringLiteral("anonymous"));
        QCOMPARE(FtpLogin::of(NetworkShare{}, std::nullopt).password, QString());
    }

    void cacheNames()
    {
        for (const QString &bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../x"), QStringLiteral("a/b"),
                                   QStringLiteral("a\\b"), QStringLiteral("a") + QChar(0)})
            QVERIFY2(!ShareCache::isSafeName(bad), qPrintable(bad));
        for (const QString &good : {QStringLiteral("a.mkv"), QStringLiteral("..a"), QStringLiteral("My Movie #1.mkv"), QStringLiteral("Кіно")})
            QVERIFY2(ShareCache::isSafeName(good), qPrintable(good));
        const QString one = ShareCache::copyPath(QStringLiteral("ftp"), QStringLiteral("id"), QStringLiteral("/a/x.mkv"), QStringLiteral("x.mkv"));
        const QString two = ShareCache::copyPath(QStringLiteral("ftp"), QStringLiteral("id"), QStringLiteral("/b/x.mkv"), QStringLiteral("x.mkv"));
        const QString other = ShareCache::copyPath(QStringLiteral("ftp"), QStringLiteral("id2"), QStringLiteral("/a/x.mkv"), QStringLiteral("x.mkv"));
        QVERIFY(one != two && one != other);
        QVERIFY(one.endsWith(QStringLiteral("/x.mkv")) && one.contains(QStringLiteral("/ftp_cache/")));
    }

    // A handler that never connected refuses with its own text first.
    void ftpNotConnected()
    {
        FtpProtocolHandler handler;
        const auto listed = fake::awaitResult(handler.listFiles(QStringLiteral("/")));
        QVERIFY(listed.errorAs<NetworkStateError>());
        QCOMPARE(QString::fromUtf8(listed.errorAs<NetworkStateError>()->what()), QStringLiteral("Not connected to FTP server"));
        QVERIFY(fake::awaitResult(handler.getStreamUrl(NetworkFile{})).errorAs<NetworkStateError>());
        SftpProtocolHandler sftp;
        const auto sftpListed = fake::awaitResult(sftp.listFiles(QStringLiteral("/")));
        QCOMPARE(QString::fromUtf8(sftpListed.errorAs<NetworkStateError>()->what()), QStringLiteral("Not connected to SFTP server"));
    }

    void webDavAddresses()
    {
        NetworkShare share;
        share.protocol = NetworkProtocol::Webdav;
        share.host = QStringLiteral("nas");
        share.port = 443;
        share.path = QStringLiteral("/dav/");
        QCOMPARE(WebDav::scheme(443), QStringLiteral("https"));
        QCOMPARE(WebDav::scheme(8443), QStringLiteral("http"));
        QCOMPARE(WebDav::streamAddress(share, std::nullopt, QStringLiteral("/Movies/a.mkv")), QStringLiteral("https://nas:443/dav/Movies/a.mkv"));
        share.path = QStringLiteral("dav");
        share.port = 8443;
        QCOMPARE(WebDav::streamAddress(share, std::nullopt, QStringLiteral("Movies/a.mkv")), QStringLiteral("http://nas:8443/dav/Movies/a.mkv"));
        share.username = QStringLiteral("a:b@c");
        QCOMPARE(WebDav::streamAddress(share, QStringLiteral("p/w d"), QStringLiteral("/Movies/My Movie #1.mkv")),
                 QStringLiteral("http://a%3Ab%40c:p%2Fw%20d@nas:8443/dav/Movies/My%20Movie%20%231.mkv"));
        share.path = QStringLiteral("/");
        QCOMPARE(WebDav::streamAddress(share, std::nullopt, QStringLiteral("/a.mkv")), QStringLiteral("http://a%3Ab%40c:@nas:8443/a.mkv"));
        share.path = QStringLiteral("/My Dav");
        QCOMPARE(WebDav::baseAddress(share).toString(QUrl::FullyEncoded), QStringLiteral("http://nas:8443/My%20Dav"));
        QCOMPARE(WebDav::folderAddress(share, QStringLiteral("/Movies HD")).toString(QUrl::FullyEncoded),
                 QStringLiteral("http://nas:8443/My%20Dav/Movies%20HD/"));

        // Listing paths: the location's own path lists the base; listed paths pass through.
        share.path = QStringLiteral("/dav");
        const QList<std::pair<QString, QString>> paths = {{QStringLiteral("/dav"), QStringLiteral("/")},
                                                          {QStringLiteral("/dav/"), QStringLiteral("/")},
                                                          {QStringLiteral("/Movies"), QStringLiteral("/Movies")},
                                                          {QStringLiteral("/dav/Movies"), QStringLiteral("/Movies")},
                                                          {QStringLiteral("/dav/Movies/"), QStringLiteral("/Movies/")},
                                                          {QStringLiteral("Movies"), QStringLiteral("/Movies")}};
        for (const auto &[path, mapped] : paths)
            QCOMPARE(WebDav::mapPath(share, path), mapped);
        QCOMPARE(WebDav::mapPath(std::nullopt, QStringLiteral("x")), QStringLiteral("/x"));
    }

    void webDavReplies()
    {
        const QByteArray xml = R"(<?xml version="1.0" encoding="utf-8"?>
<D:multistatus xmlns:D="DAV:">
 <D:response><D:href>/dav/Movies/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
 <D:response><D:href>/dav/Movies/Sub%20Folder/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
 <D:response><D:href>http://nas:8080/dav/Movies/My%20Movie%20%231.mkv</D:href>
  <D:propstat><D:prop><D:resourcetype/><D:getcontentlength>4096</D:getcontentlength><D:getlastmodified>Mon, 01 Jul 2024 12:30:15 GMT</D:getlastmodified></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>
  <D:propstat><D:prop><D:displayname/></D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat></D:response>
 <x:response xmlns:x="urn:other"><x:href>/dav/Movies/alien.mkv</x:href></x:response>
</D:multistatus>)";
        const QList<NetworkFile> files = WebDav::parseMultiStatus(xml, QUrl(QStringLiteral("http://nas:8080/dav/Movies/")), QStringLiteral("/Movies"));
        QCOMPARE(files.size(), 2);
        QCOMPARE(files.at(0).name, QStringLiteral("Sub Folder"));
        QVERIFY(files.at(0).isDirectory);
        QCOMPARE(files.at(0).path, QStringLiteral("/Movies/Sub Folder"));
        QCOMPARE(files.at(1).name, QStringLiteral("My Movie #1.mkv"));
        QCOMPARE(files.at(1).size, qint64(4096));
        QVERIFY(files.at(1).modified);
        QCOMPARE(files.at(1).modified->toUTC(), QDateTime(QDate(2024, 7, 1), QTime(12, 30, 15), Qt::UTC));
        bool threw = false;
        try {
            WebDav::parseMultiStatus("<html><body>Not DAV</body></html>", QUrl(QStringLiteral("http://nas/")), QStringLiteral("/"));
        } catch (const NetworkError &) {
            threw = true;
        }
        QVERIFY(threw);

        const QString page = QStringLiteral(R"(<a href="?C=N;O=D">Name</a> <a href="/">Parent Directory</a> <a href="../">Up</a>
<A HREF="Movies%20HD/">Movies HD/</A> <a class="x" href="/media/x/">x</a> <a href="a+b%23.mkv">a+b#.mkv</a>)");
        const QList<NetworkFile> links = WebDav::parseHtmlListing(page, QStringLiteral("/Movies"));
        QCOMPARE(links.size(), 3);
        QCOMPARE(links.at(0).name, QStringLiteral("Movies HD"));
        QVERIFY(links.at(0).isDirectory);
        QCOMPARE(links.at(0).path, QStringLiteral("/Movies/Movies HD"));
        QCOMPARE(links.at(1).name, QStringLiteral("mediax"));
        QCOMPARE(links.at(2).name, QStringLiteral("a+b#.mkv"));
        QVERIFY(!links.at(2).isDirectory);
    }

    // At start-up: one line per protocol, in a fixed order.
    void registrationOrder()
    {
        testsupport::LogCapture log({LogCategory::General});
        initNetworkProtocols();
        QStringList order;
        for (const QString &line : log.captured()) {
            const qsizetype end = line.indexOf(QStringLiteral("] Protocol handler registered"));
            if (end > 0)
                order << line.mid(line.lastIndexOf(u'[', end) + 1, end - line.lastIndexOf(u'[', end) - 1);
        }
        QCOMPARE(order, (QStringList{QStringLiteral("SMB"), QStringLiteral("FTP"), QStringLiteral("WEBDAV"), QStringLiteral("SFTP"),
                                     QStringLiteral("DLNA")}));
        for (const NetworkProtocolInfo &info : NetworkProtocols::all())
            QVERIFY(NetworkProtocolFactory::create(info.protocol) != nullptr);
        for (NetworkProtocol protocol : {NetworkProtocol::Smb, NetworkProtocol::Ftp, NetworkProtocol::Webdav, NetworkProtocol::Sftp})
            QVERIFY(NetworkProtocolFactory::create(protocol) != nullptr);
    }

    void smbAddresses()
    {
        const QList<std::tuple<NetworkShare, QString, QByteArray>> cases = {
            {smbShare(QStringLiteral("nas"), {}), QStringLiteral("/Movies/Kids"), "smb://nas/Movies/Kids"},
            {smbShare(QStringLiteral("\\\\nas\\"), {}), QStringLiteral("\\Movies\\Kids\\"), "smb://nas/Movies/Kids"},
            {smbShare(QStringLiteral("//nas"), {}, std::nullopt, std::nullopt, 4450), QStringLiteral("//Movies//a b.mkv"),
             "smb://nas:4450/Movies/a%20b.mkv"},
            {smbShare(QStringLiteral("nas"), {}), QStringLiteral("/M/#1 100%?.mkv"), "smb://nas/M/%231%20100%25%3F.mkv"},
            {smbShare(QStringLiteral("nas"), {}), QStringLiteral("/Кіно/é.mkv"), "smb://nas/%D0%9A%D1%96%D0%BD%D0%BE/%C3%A9.mkv"},
            {smbShare(QStringLiteral("nas"), {}), QString(), "smb://nas/"},
        };
        for (const auto &[share, path, url] : cases)
            QCOMPARE(Smb::url(share, path), url);
        QCOMPARE(ShareUrl::build(QStringLiteral("id"), QStringLiteral("/a/My Movie #1.mkv")),
                 QStringLiteral("qmshare://id/a/My Movie #1.mkv"));
        const auto parts = ShareUrl::parse(u"qmshare://id/a/My Movie #1.mkv");
        QCOMPARE(parts->shareId, QStringLiteral("id"));
        QCOMPARE(parts->path, QStringLiteral("/a/My Movie #1.mkv"));
        QVERIFY(!ShareUrl::parse(u"smb://id/a"));
        QVERIFY(!ShareUrl::parse(u"qmshare://id"));
    }

    // With a user name and a password: the domain (or the host) as workgroup first, then no
    // workgroup, the second only after the first was refused; otherwise one guest login.
    void smbLoginOrder_data()
    {
        QTest::addColumn<NetworkShare>("share");
        QTest::addColumn<std::optional<QString>>("password");
        QTest::addColumn<int>("refusals");
        QTest::addColumn<QList<SmbLogin>>("expected");
        QTest::addColumn<bool>("result");
        const QString pw = QStringLiteral("pw");
        const SmbLogin domainLogin{QStringLiteral("HOME"), QStringLiteral("anna"), pw};
        const SmbLogin hostLogin{QStringLiteral("nas"), QStringLiteral("anna"), pw};
        const SmbLogin bareLogin{QString(), QStringLiteral("anna"), pw};
        const SmbLogin guest{};
        QTest::newRow("domain accepted") << smbShare(QStringLiteral("nas"), QStringLiteral("/M"), QStringLiteral("anna"), QStringLiteral("HOME"))
                                         << std::optional<QString>(pw) << 0 << QList<SmbLogin>{domainLogin} << true;
        QTest::newRow("domain refused, bare accepted") << smbShare(QStringLiteral("nas"), QStringLiteral("/M"), QStringLiteral("anna"), QStringLiteral("HOME"))
                                                       << std::optional<QString>(pw) << 1 << QList<SmbLogin>{domainLogin, bareLogin} << true;
        QTest::newRow("host as workgroup, both refused") << smbShare(QStringLiteral("\\\\nas"), QStringLiteral("/M"), QStringLiteral("anna"))
                                                         << std::optional<QString>(pw) << 2 << QList<SmbLogin>{hostLogin, bareLogin} << false;
        QTest::newRow("empty password counts") << smbShare(QStringLiteral("nas"), QStringLiteral("/M"), QStringLiteral("anna"), QStringLiteral(""))
                                               << std::optional<QString>(QString()) << 0
                                               << QList<SmbLogin>{SmbLogin{QStringLiteral("nas"), QStringLiteral("anna"), QString()}} << true;
        QTest::newRow("user without password: guest") << smbShare(QStringLiteral("nas"), QStringLiteral("/M"), QStringLiteral("anna"))
                                                      << std::optional<QString>() << 0 << QList<SmbLogin>{guest} << true;
        QTest::newRow("no user: guest") << smbShare(QStringLiteral("nas"), QStringLiteral("/M"))
                                        << std::optional<QString>(pw) << 0 << QList<SmbLogin>{guest} << true;
        QTest::newRow("empty share path: never") << smbShare(QStringLiteral("nas"), QStringLiteral("/"), QStringLiteral("anna"))
                                                 << std::optional<QString>(pw) << 0 << QList<SmbLogin>{} << false;
    }
    void smbLoginOrder()
    {
        QFETCH(NetworkShare, share);
        QFETCH(std::optional<QString>, password);
        QFETCH(int, refusals);
        QFETCH(QList<SmbLogin>, expected);
        QFETCH(bool, result);
        auto script = std::make_shared<SmbScript>();
        script->refusals = refusals;
        SmbProtocolHandler handler([script](const SmbLogin &login) { return std::make_unique<ScriptedSmbClient>(script, login); });
        QCOMPARE(awaited(handler.testConnection(share, password)), result);
        QCOMPARE(script->logins, expected);
        for (const QByteArray &url : script->urls)
            QCOMPARE(url, Smb::url(share, share.path));
    }

    // A server that is not reached is not asked a second time.
    void smbUnreachableTriesOnce()
    {
        auto script = std::make_shared<SmbScript>();
        script->refusals = 5;
        script->error = ETIMEDOUT;
        SmbProtocolHandler handler([script](const SmbLogin &login) { return std::make_unique<ScriptedSmbClient>(script, login); });
        QVERIFY(!awaited(handler.connect(smbShare(QStringLiteral("nas"), QStringLiteral("/M"), QStringLiteral("anna")), QStringLiteral("pw"))));
        QCOMPARE(script->logins.size(), 1);
        const auto listed = fake::awaitResult(handler.listFiles(QStringLiteral("/M")));
        QVERIFY(listed.errorAs<NetworkStateError>());
    }
};

QM_TEST_CLASS(TestProtocolRegistry)
#include "tst_protocol_registry.moc"
