// Network locations against the hostile servers of scripts/test-servers.sh (FTP and HTTP of
// test-hostile-server.py, SFTP of test-hostile-sftp.py behind its own sshd, and smbd): listings
// that never end, are huge, trickle, nest without end or carry an element of countless
// attributes, DLNA descriptions that are huge or send the application elsewhere, subtitle files
// far larger than any subtitle, files without an end, and videos that are really manifests or
// redirects naming other addresses. Each bound holds and says why in a sentence, nothing is
// asked of any address but the location's, and the location is still usable after it.
#include "core/io/private_temp.h"
#include "core/models/srt_association.h"
#include "core/preferences/preferences_store.h"
#include "core/services/network_media/dlna/dlna_discovery_service.h"
#include "core/services/network_media/ftp/ftp_client.h"
#include "core/services/network_media/ftp/ftp_protocol_handler.h"
#include "core/services/network_media/network_credential_service.h"
#include "core/services/network_media/sftp/sftp_protocol_handler.h"
#include "core/network/http_client.h"
#include "core/services/network_media/share_cache.h"
#include "core/services/network_media/share_listings.h"
#include "core/services/network_media/smb/smb_protocol_handler.h"
#include "core/services/network_media/webdav/webdav_protocol_handler.h"
#include "core/services/thumbnail/thumbnail_extractors.h"
#include "core/services/thumbnail/thumbnail_worker.h"
#include "dlna_responder.h"
#include "log_capture.h"
#include "multi_test.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "presentation/providers/media/network_metadata_notifier.h"
#include "presentation/providers/media/network_subtitle_reader.h"
#include "share_servers.h"
#include "task_support.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::awaited;

namespace {

using Limits = ShareListings::Limits;

Limits limitsWith(qint64 maxBytes, qsizetype maxEntries, int maxSeconds)
{
    Limits limits;
    if (maxBytes > 0)
        limits.maxBytes = maxBytes;
    if (maxEntries > 0)
        limits.maxEntries = maxEntries;
    if (maxSeconds > 0)
        limits.maxTime = std::chrono::seconds(maxSeconds);
    return limits;
}

// The sentence a listing past a bound fails with, by the bound's name.
QString boundText(const QString &bound, const Limits &limits)
{
    if (bound == u"bytes")
        return ShareListings::tooLargeText(limits.maxBytes);
    if (bound == u"entries")
        return ShareListings::tooManyText(limits.maxEntries);
    if (bound == u"time")
        return ShareListings::tooSlowText(limits.maxTime);
    if (bound == u"attributes")
        return ShareListings::tooManyAttributesText(limits.maxAttributes);
    return ShareListings::tooDeepText(limits.maxDepth);
}

// The HTTP requests of the hostile log lines.
QStringList httpRequests(const QStringList &lines)
{
    QStringList requests;
    for (const QString &line : lines) {
        if (line.startsWith(QStringLiteral("HTTP ")) && !line.startsWith(QStringLiteral("HTTP SENT ")))
            requests << line;
    }
    return requests;
}

// The bytes a streamed body of `path` had sent when it ended, from the hostile log; none yet.
std::optional<qint64> sentOf(const QStringList &lines, const QString &path)
{
    const QString prefix = QStringLiteral("HTTP SENT ") + path + u' ';
    for (const QString &line : lines) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).toLongLong();
    }
    return std::nullopt;
}

QStringList namesOf(const QList<NetworkFile> &files)
{
    QStringList names;
    for (const NetworkFile &f : files)
        names << f.name;
    return names;
}

} // namespace

Q_DECLARE_METATYPE(ShareListings::Limits)

class TestHostileShares : public QObject {
    Q_OBJECT

    testsupport::ShareServers m_servers = testsupport::ShareServers::fromEnvironment();

    NetworkShare share(NetworkProtocol protocol, int port, const QString &path) const
    {
        NetworkShare s;
        s.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        s.name = QStringLiteral("Hostile");
        s.protocol = protocol;
        s.host = QStringLiteral("127.0.0.1");
        s.port = port;
        s.path = path;
        if (protocol == NetworkProtocol::Sftp)
            s.username = m_servers.hostileSftpUser;
        return s;
    }

    static void boundsTable()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<Limits>("limits");
        QTest::addColumn<QString>("bound");
    }

private slots:
    void initTestCase()
    {
        if (!m_servers.hasHostile())
            QFAIL(testsupport::ShareServers::missing("the hostile servers"));
        registerFtpProtocol();
        registerSftpProtocol();
        registerWebDavProtocol();
    }
    void cleanup() { ShareListings::setLimitsForTests(Limits{}); }

    // MLSD replies past each bound fail with its sentence; the next listing works.
    void ftpListings_data()
    {
        boundsTable();
        QTest::newRow("entries without end") << QStringLiteral("/endless") << Limits{} << QStringLiteral("entries");
        QTest::newRow("entries without end, bytes first") << QStringLiteral("/endless") << limitsWith(1 << 20, 0, 0) << QStringLiteral("bytes");
        QTest::newRow("one line without end") << QStringLiteral("/wide") << Limits{} << QStringLiteral("bytes");
        QTest::newRow("2,000,000 entries") << QStringLiteral("/huge") << Limits{} << QStringLiteral("entries");
        QTest::newRow("7 bytes a second") << QStringLiteral("/slow") << limitsWith(0, 0, 3) << QStringLiteral("time");
    }
    void ftpListings()
    {
        QFETCH(QString, folder);
        QFETCH(Limits, limits);
        QFETCH(QString, bound);
        ShareListings::setLimitsForTests(limits);
        FtpProtocolHandler handler;
        QVERIFY(awaited(handler.connect(share(NetworkProtocol::Ftp, m_servers.hostileFtpPort, QStringLiteral("/")), std::nullopt)));
        const auto listing = fake::awaitResult(handler.listFiles(folder));
        QVERIFY2(listing.errorAs<NetworkError>(), listing.ok() ? "listed" : listing.what());
        QCOMPARE(QString::fromUtf8(listing.what()), boundText(bound, limits));
        QCOMPARE(namesOf(awaited(handler.listFiles(QStringLiteral("/ok")))), (QStringList{QStringLiteral("sub"), QStringLiteral("a.mkv")}));
    }

    void sftpListings_data()
    {
        boundsTable();
        QTest::newRow("entries without end") << QStringLiteral("/endless") << Limits{} << QStringLiteral("entries");
        QTest::newRow("entries without end, bytes first") << QStringLiteral("/endless") << limitsWith(256 * 1024, 0, 0) << QStringLiteral("bytes");
        QTest::newRow("an entry a second") << QStringLiteral("/slow") << limitsWith(0, 0, 3) << QStringLiteral("time");
    }
    void sftpListings()
    {
        QFETCH(QString, folder);
        QFETCH(Limits, limits);
        QFETCH(QString, bound);
        ShareListings::setLimitsForTests(limits);
        SftpProtocolHandler handler;
        QVERIFY(awaited(handler.connect(share(NetworkProtocol::Sftp, m_servers.hostileSftpPort, QStringLiteral("/")), m_servers.password)));
        const auto listing = fake::awaitResult(handler.listFiles(folder));
        QVERIFY2(listing.errorAs<NetworkError>(), listing.ok() ? "listed" : listing.what());
        QCOMPARE(QString::fromUtf8(listing.what()), boundText(bound, limits));
        QCOMPARE(namesOf(awaited(handler.listFiles(QStringLiteral("/ok")))), (QStringList{QStringLiteral("sub"), QStringLiteral("a.mkv")}));
    }

    // PROPFIND replies past each bound; the reply is read up to the byte bound and no further.
    void webDavListings_data()
    {
        boundsTable();
        QTest::newRow("endless, chunked") << QStringLiteral("/dav-endless/") << Limits{} << QStringLiteral("bytes");
        QTest::newRow("500 MB, length told") << QStringLiteral("/dav-huge/") << Limits{} << QStringLiteral("bytes");
        QTest::newRow("500 MB, chunked") << QStringLiteral("/dav-huge-chunked/") << Limits{} << QStringLiteral("bytes");
        QTest::newRow("150,000 short entries") << QStringLiteral("/dav-many/") << Limits{} << QStringLiteral("entries");
        QTest::newRow("nested 2,000,000 deep") << QStringLiteral("/dav-nested/") << Limits{} << QStringLiteral("depth");
        QTest::newRow("7 bytes a second") << QStringLiteral("/dav-slow/") << limitsWith(0, 0, 3) << QStringLiteral("time");
        QTest::newRow("100,000 attributes in one element") << QStringLiteral("/dav-attrs/") << Limits{} << QStringLiteral("attributes");
        QTest::newRow("30 MB of attributes in one element") << QStringLiteral("/dav-attrs-30mb/") << Limits{} << QStringLiteral("attributes");
    }
    void webDavListings()
    {
        QFETCH(QString, folder);
        QFETCH(Limits, limits);
        QFETCH(QString, bound);
        ShareListings::setLimitsForTests(limits);
        WebDavProtocolHandler handler;
        QVERIFY(awaited(handler.connect(share(NetworkProtocol::Webdav, m_servers.hostileHttpPort, QStringLiteral("/")), std::nullopt)));
        QVERIFY(!handler.isFallback());
        const auto listing = fake::awaitResult(handler.listFiles(folder));
        QVERIFY2(listing.errorAs<NetworkError>(), listing.ok() ? "listed" : listing.what());
        QCOMPARE(QString::fromUtf8(listing.what()), boundText(bound, limits));
        QCOMPARE(namesOf(awaited(handler.listFiles(QStringLiteral("/dav-ok/")))), QStringList{QStringLiteral("a.mkv")});
    }

    // A server that answers PROPFIND as WebDAV but whose listing cannot be read, or goes past a
    // bound, is not taken for one without WebDAV: no plain-page fallback, the reason is logged.
    void webDavNoSilentFallback_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("entity expansion") << QStringLiteral("/dav-laughs/") << QStringLiteral("Not a WebDAV folder listing: it declares a document type");
        QTest::newRow("500 MB") << QStringLiteral("/dav-huge/") << ShareListings::tooLargeText(Limits{}.maxBytes);
    }
    void webDavNoSilentFallback()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        testsupport::LogCapture log({LogCategory::General, LogCategory::Network});
        const NetworkShare place = share(NetworkProtocol::Webdav, m_servers.hostileHttpPort, path);
        WebDavProtocolHandler handler;
        QVERIFY(!awaited(handler.testConnection(place, std::nullopt)));
        QVERIFY(!awaited(handler.connect(place, std::nullopt)));
        QVERIFY2(!log.contains(QStringLiteral("fallback")), qPrintable(log.captured().join(u'\n')));
        QVERIFY2(log.contains(QStringLiteral("WebDAV connect failed: ") + reason), qPrintable(log.captured().join(u'\n')));

    }

    // HTML folder pages: one pass over a page of unclosed links, bounds on the others.
    void htmlFallback_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("bound");
        QTest::newRow("2 MB of unclosed links") << QStringLiteral("/html-quadratic/") << QString();
        QTest::newRow("150,000 links") << QStringLiteral("/html-many/") << QStringLiteral("entries");
        QTest::newRow("links without end") << QStringLiteral("/html-endless/") << QStringLiteral("bytes");
    }
    void htmlFallback()
    {
        QFETCH(QString, path);
        QFETCH(QString, bound);
        WebDavProtocolHandler handler;
        QVERIFY(awaited(handler.connect(share(NetworkProtocol::Webdav, m_servers.hostileHttpPort, path), std::nullopt)));
        QVERIFY(handler.isFallback());
        const auto listing = fake::awaitResult(handler.listFiles(path));
        if (bound.isEmpty()) {
            QVERIFY2(listing.ok(), listing.what());
            QVERIFY(listing.value->isEmpty());
        } else {
            QVERIFY2(listing.errorAs<NetworkError>(), listing.ok() ? "listed" : listing.what());
            QCOMPARE(QString::fromUtf8(listing.what()), boundText(bound, Limits{}));
        }
    }

    // What the user reads when a folder is past a bound: the sentence, after the usual prefix.
    void theUserReadsWhy()
    {
        QTemporaryDir dir;
        PreferencesStore preferences(dir.filePath("preferences.json"));
        NetworkCredentialService credentials;
        NetworkMediaNotifier network({&preferences, &credentials, {}, std::chrono::seconds(15)});
        QVERIFY(awaited(network.addShare(QStringLiteral("Hostile FTP"), NetworkProtocol::Ftp, QStringLiteral("127.0.0.1"),
                                         m_servers.hostileFtpPort, QStringLiteral("/"), std::nullopt, std::nullopt, std::nullopt, false)));
        QVERIFY2(awaited(network.connectToShare(network.state().shares.at(0))), qPrintable(network.errorText()));
        NetworkFile folder;
        folder.name = QStringLiteral("endless");
        folder.path = QStringLiteral("/endless");
        folder.isDirectory = true;
        awaited(network.navigateToFolder(folder));
        QCOMPARE(network.errorText(), QStringLiteral("Failed to open folder: ") + ShareListings::tooManyText(Limits{}.maxEntries));
        QVERIFY(!network.state().isLoading);
        awaited(network.disconnect());
    }

    // DLNA descriptions: read up to 1 MiB and no further, never from another host than the one
    // that answered, nested ones refused; only the sound server is listed.
    void dlnaDescriptions()
    {
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(m_servers.hostileHttpPort);
        testsupport::Responder responder;
        for (const QString &path : {QStringLiteral("/desc-huge.xml"), QStringLiteral("/desc-redirect.xml"), QStringLiteral("/desc-nested.xml"),
                                    QStringLiteral("/desc-ok.xml")})
            responder.responses << testsupport::Responder::answer(base + path);
        DlnaDiscoveryService &service = DlnaDiscoveryService::instance();
        service.setScanTimeForTests(6000);
        service.setSearchTargetForTests(std::make_pair(QHostAddress(QHostAddress::LocalHost), responder.port()));
        const qint64 from = m_servers.hostileLogSize();
        testsupport::LogCapture log({LogCategory::Network});
        const QList<DlnaDevice> devices = awaited(service.scanForDevices());
        service.setSearchTargetForTests(std::nullopt);
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices.at(0).location, base + QStringLiteral("/desc-ok.xml"));
        const QString requests = m_servers.hostileRequests(from).join(u'\n');
        QVERIFY2(requests.contains(QStringLiteral("GET /desc-redirect.xml")), qPrintable(requests));
        QVERIFY2(!requests.contains(QStringLiteral("Host=localhost")), qPrintable(requests));
        const QString lines = log.captured().join(u'\n');
        QVERIFY2(lines.contains(QStringLiteral("the description is larger than 1 MiB")), qPrintable(lines));
        QVERIFY2(lines.contains(QStringLiteral("nested too deep")), qPrintable(lines));
    }

    // A flood of answers, each naming another address: a few fetched at a time, and no more
    // than the cap in one scan.
    void dlnaFetchesPerScan()
    {
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(m_servers.hostileHttpPort);
        testsupport::Responder responder;
        for (int i = 0; i < 200; ++i)
            responder.responses << testsupport::Responder::answer(base + QStringLiteral("/desc-ok.xml?n=%1").arg(i));
        DlnaDiscoveryService &service = DlnaDiscoveryService::instance();
        service.setScanTimeForTests(5000);
        service.setSearchTargetForTests(std::make_pair(QHostAddress(QHostAddress::LocalHost), responder.port()));
        const qint64 from = m_servers.hostileLogSize();
        testsupport::LogCapture log({LogCategory::Network});
        const QList<DlnaDevice> devices = awaited(service.scanForDevices());
        service.setSearchTargetForTests(std::nullopt);
        QCOMPARE(devices.size(), 1);
        const qsizetype fetched = m_servers.hostileRequests(from).filter(QStringLiteral("GET /desc-ok.xml?n=")).size();
        QVERIFY2(fetched >= 1 && fetched <= DlnaDiscoveryService::kMaxFetchesPerScan, qPrintable(QString::number(fetched)));
        QVERIFY2(log.contains(QStringLiteral("the others are not fetched")), qPrintable(log.captured().join(u'\n')));
    }

    // A subtitle file on FTP far larger than the reader takes: no copy is made, and no more is
    // read than the reader's limit (nothing at all when the server tells the size).
    void ftpSubtitleStopsAtTheLimit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("mostRead");
        QTest::newRow("200 MB, size told") << QStringLiteral("huge.srt") << qint64(0);
        QTest::newRow("without end, no size") << QStringLiteral("nosize.srt") << 2 * NetworkSubtitleReader::kMaxBytes + 1;
    }
    void ftpSubtitleStopsAtTheLimit()
    {
        QFETCH(QString, name);
        QFETCH(qint64, mostRead);
        QTemporaryDir dir;
        PreferencesStore preferences(dir.filePath("preferences.json"));
        NetworkCredentialService credentials;
        NetworkMediaNotifier network({&preferences, &credentials, {}, std::chrono::seconds(15)});
        QVERIFY(awaited(network.addShare(QStringLiteral("Hostile FTP"), NetworkProtocol::Ftp, QStringLiteral("127.0.0.1"),
                                         m_servers.hostileFtpPort, QStringLiteral("/subs"), std::nullopt, std::nullopt, std::nullopt, false)));
        const NetworkShare place = network.state().shares.at(0);
        QVERIFY2(awaited(network.connectToShare(place)), qPrintable(network.errorText()));
        const qint64 before = FtpByteReader::totalBytesRead();
        NetworkSubtitleReader reader(&network, nullptr);
        QCOMPARE(awaited(reader.fetch(NetworkFileId{place.id, QStringLiteral("/subs/") + name}.toString())), std::nullopt);
        const qint64 read = FtpByteReader::totalBytesRead() - before;
        QVERIFY2(read <= mostRead, qPrintable(QString::number(read)));
        const QString cache = PrivateTemp::subfolder(QStringLiteral("ftp_cache"));
        QDirIterator copies(cache, {name + u'*'}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QVERIFY2(!copies.hasNext(), qPrintable(copies.hasNext() ? copies.next() : QString()));
        // The location still lists at once: nothing holds its worker.
        QCOMPARE(awaited(network.listFilesInFolder(QStringLiteral("/subs"))).size(), 2);
        awaited(network.disconnect());
    }

    // A subtitle on WebDAV without an end, and one of 200 MB: nothing is kept, and the server
    // gets to send no more than the reader's limit and what the sockets hold (the body is read
    // at the reader's pace, not buffered ahead of it).
    void webDavSubtitleStopsAtTheLimit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("without end") << QStringLiteral("endless.srt");
        QTest::newRow("200 MB, length told") << QStringLiteral("huge.srt");
    }
    void webDavSubtitleStopsAtTheLimit()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        PreferencesStore preferences(dir.filePath("preferences.json"));
        NetworkCredentialService credentials;
        NetworkMediaNotifier network({&preferences, &credentials, {}, std::chrono::seconds(15)});
        QVERIFY2(awaited(network.addShare(QStringLiteral("Hostile WebDAV"), NetworkProtocol::Webdav, QStringLiteral("127.0.0.1"),
                                          m_servers.hostileHttpPort, QStringLiteral("/dav-subs/"), QStringLiteral("anna"),
                                          std::nullopt, QStringLiteral("p/w:rd"), false)),
                 qPrintable(network.errorText()));
        const NetworkShare place = network.state().shares.at(0);
        QVERIFY2(awaited(network.connectToShare(place)), qPrintable(network.errorText()));
        const qint64 from = m_servers.hostileLogSize();
        HttpClient http;
        NetworkSubtitleReader reader(&network, &http);
        testsupport::LogCapture log({LogCategory::General});
        QCOMPARE(awaited(reader.fetch(NetworkFileId{place.id, u'/' + name}.toString())), std::nullopt);
        QVERIFY2(log.contains(QStringLiteral("file too large")), qPrintable(log.captured().join(u'\n')));
        std::optional<qint64> sent;
        QTRY_VERIFY_WITH_TIMEOUT((sent = sentOf(m_servers.hostileRequests(from), QStringLiteral("/dav-subs/") + name)).has_value(), 20000);
        QVERIFY2(*sent <= 3 * NetworkSubtitleReader::kMaxBytes, qPrintable(QString::number(*sent)));
        awaited(network.disconnect());
    }

    // A video on WebDAV whose first download fails and that is then (or always) a manifest, or
    // whose download is sent elsewhere: the thumbnail workers ask nothing of any address but the
    // location's, and the location's password goes nowhere else. A redirect within the location
    // is followed, with the password.
    void webDavThumbnailsStayOnTheLocation_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("followedTo"); // the request a redirect within the location makes
        QTest::newRow("first GET fails, then an HLS manifest") << QStringLiteral("/dav-manifest/hls/") << QString();
        QTest::newRow("first GET fails, then a DASH manifest") << QStringLiteral("/dav-manifest/dash/") << QString();
        QTest::newRow("an HLS manifest") << QStringLiteral("/dav-manifest-ok/hls/") << QString();
        QTest::newRow("redirected to another port") << QStringLiteral("/dav-redirect/port/") << QString();
        QTest::newRow("redirected to another host name") << QStringLiteral("/dav-redirect/host/") << QString();
        QTest::newRow("redirected within the location") << QStringLiteral("/dav-redirect/same/") << QStringLiteral("/files/");
    }
    void webDavThumbnailsStayOnTheLocation()
    {
        QFETCH(QString, folder);
        QFETCH(QString, followedTo);
        const int port = m_servers.hostileHttpPort;
        NetworkShare place = share(NetworkProtocol::Webdav, port, QStringLiteral("/"));
        place.username = QStringLiteral("anna");
        const QString name = QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".mp4");
        const QString url = WebDav::streamAddress(place, QStringLiteral("p/w:rd"), folder + name);
        ThumbnailJob job;
        job.reqId = QUuid::createUuid().toString();
        job.path = folder + name;
        job.streamUrl = url;
        job.fileSize = 4096;
        job.modifiedTime = QDateTime::currentDateTime();
        job.headers = NetworkMetadataNotifier::extractAuthHeaders(url);
        const qint64 from = m_servers.hostileLogSize();
        HttpClient http;
        ThumbnailExtractors extractors(http);
        const ThumbnailResult result = awaited(ThumbnailWorker::processJob(extractors, job));
        QVERIFY(result.error && !result.thumbnailPath);
        const QStringList requests = httpRequests(m_servers.hostileRequests(from));
        QVERIFY(!requests.isEmpty());
        const QString here = QStringLiteral("Host=127.0.0.1:%1 Port=%1 ").arg(port);
        for (const QString &request : requests)
            QVERIFY2(request.contains(here), qPrintable(requests.join(u'\n')));
        if (!followedTo.isEmpty()) {
            const QStringList followed = requests.filter(QStringLiteral("GET ") + followedTo + name + u' ');
            QVERIFY2(!followed.isEmpty() && followed.constFirst().endsWith(QStringLiteral("Auth=yes")), qPrintable(requests.join(u'\n')));
        }
    }

    // An HTML folder page linking ".", ".." and the like: only the real entries are listed,
    // nothing that opens the folder itself or one above the location.
    void htmlListingSkipsDotNames()
    {
        WebDavProtocolHandler handler;
        QVERIFY(awaited(handler.connect(share(NetworkProtocol::Webdav, m_servers.hostileHttpPort, QStringLiteral("/html-dots/")), std::nullopt)));
        QVERIFY(handler.isFallback());
        QCOMPARE(namesOf(awaited(handler.listFiles(QStringLiteral("/html-dots/")))), (QStringList{QStringLiteral("sub"), QStringLiteral("a.mkv")}));
    }

    // A description whose one element has countless attributes is refused with the reason
    // (read on a worker); the sound server of the same scan is listed.
    void dlnaDescriptionWithManyAttributes()
    {
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(m_servers.hostileHttpPort);
        testsupport::Responder responder;
        responder.responses << testsupport::Responder::answer(base + QStringLiteral("/desc-attrs.xml?count=20000"))
                            << testsupport::Responder::answer(base + QStringLiteral("/desc-ok.xml"));
        DlnaDiscoveryService &service = DlnaDiscoveryService::instance();
        service.setScanTimeForTests(6000);
        service.setSearchTargetForTests(std::make_pair(QHostAddress(QHostAddress::LocalHost), responder.port()));
        testsupport::LogCapture log({LogCategory::Network});
        const QList<DlnaDevice> devices = awaited(service.scanForDevices());
        service.setSearchTargetForTests(std::nullopt);
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices.at(0).location, base + QStringLiteral("/desc-ok.xml"));
        QVERIFY2(log.contains(QStringLiteral("an element has more than 64 attributes")), qPrintable(log.captured().join(u'\n')));
    }

    // A playback copy from SFTP of a file without a size (a link to /dev/zero) stops at the
    // copy's budget and says so; one of a file still growing stops at the size the server
    // declared. Nothing half-written stays.
    void sftpCopyStopsAtItsBounds()
    {
        ShareCache::setCopyBudgetForTests(4 * 1024 * 1024);
        QTemporaryDir dir;
        PreferencesStore preferences(dir.filePath("preferences.json"));
        NetworkCredentialService credentials;
        NetworkMediaNotifier network({&preferences, &credentials, {}, std::chrono::seconds(15)});
        QVERIFY(awaited(network.addShare(QStringLiteral("Hostile SFTP"), NetworkProtocol::Sftp, QStringLiteral("127.0.0.1"),
                                         m_servers.hostileSftpPort, QStringLiteral("/files"), m_servers.hostileSftpUser,
                                         std::nullopt, m_servers.password, false)));
        QVERIFY2(awaited(network.connectToShare(network.state().shares.at(0))), qPrintable(network.errorText()));
        QCOMPARE(namesOf(network.state().currentFiles), (QStringList{QStringLiteral("growing.mkv"), QStringLiteral("zero.mkv")}));
        const NetworkFile zero = network.state().currentFiles.at(1);
        const NetworkMediaNotifier::StreamAddress endless = awaited(network.resolveStream(zero));
        ShareCache::setCopyBudgetForTests(std::nullopt);
        QVERIFY(!endless.address);
        QCOMPARE(endless.failure, ShareCache::tooLargeText(4 * 1024 * 1024));
        const NetworkMediaNotifier::StreamAddress growing = awaited(network.resolveStream(network.state().currentFiles.at(0)));
        QVERIFY2(growing.address, qPrintable(growing.failure));
        QCOMPARE(QFileInfo(*growing.address).size(), qint64(1024 * 1024));
        QDirIterator parts(PrivateTemp::subfolder(QStringLiteral("sftp_cache")), {QStringLiteral("*.part")}, QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        QVERIFY2(!parts.hasNext(), qPrintable(parts.hasNext() ? parts.next() : QString()));
        awaited(network.disconnect());
    }

    // SMB folders are held to the bounds of every listing, with the same sentences.
    void smbListings_data()
    {
        boundsTable();
        QTest::newRow("more entries than the bound") << QString() << limitsWith(0, 200, 0) << QStringLiteral("entries");
        QTest::newRow("more bytes than the bound") << QString() << limitsWith(20000, 0, 0) << QStringLiteral("bytes");
    }
    void smbListings()
    {
        QFETCH(Limits, limits);
        QFETCH(QString, bound);
        if (!m_servers.hasSmb())
            QFAIL(testsupport::ShareServers::missing("smbd"));
        const QString run = testsupport::freshFolder(m_servers.smbPublic, QStringLiteral("many"));
        for (int i = 0; i < 300; ++i)
            QVERIFY(testsupport::writeFile(run + QStringLiteral("/file-%1.mkv").arg(i, 5, 10, QLatin1Char('0')), QByteArray()));
        NetworkShare place = share(NetworkProtocol::Smb, m_servers.smbPort, QStringLiteral("/Public/") + QFileInfo(run).fileName());
        SmbProtocolHandler handler;
        QVERIFY(awaited(handler.connect(place, std::nullopt)));
        QCOMPARE(awaited(handler.listFiles(place.path)).size(), 300);
        ShareListings::setLimitsForTests(limits);
        const auto listing = fake::awaitResult(handler.listFiles(place.path));
        QVERIFY2(listing.errorAs<NetworkError>(), listing.ok() ? "listed" : listing.what());
        QCOMPARE(QString::fromUtf8(listing.what()), boundText(bound, limits));
        awaited(handler.disconnect());
        QDir(run).removeRecursively();
    }

    // A location whose first listing goes past a bound is not added, and the user reads why.
    void addingTellsTheBound_data()
    {
        QTest::addColumn<NetworkProtocol>("protocol");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Limits>("limits");
        QTest::newRow("WebDAV, 150,000 entries") << NetworkProtocol::Webdav << QStringLiteral("/dav-many/") << Limits{};
        QTest::newRow("WebDAV, countless attributes") << NetworkProtocol::Webdav << QStringLiteral("/dav-attrs/") << Limits{};
        QTest::newRow("SFTP, more entries than the bound") << NetworkProtocol::Sftp << QStringLiteral("/") << limitsWith(0, 3, 0);
    }
    void addingTellsTheBound()
    {
        QFETCH(NetworkProtocol, protocol);
        QFETCH(QString, path);
        QFETCH(Limits, limits);
        ShareListings::setLimitsForTests(limits);
        QTemporaryDir dir;
        PreferencesStore preferences(dir.filePath("preferences.json"));
        NetworkCredentialService credentials;
        NetworkMediaNotifier network({&preferences, &credentials, {}, std::chrono::seconds(60)});
        const bool sftp = protocol == NetworkProtocol::Sftp;
        QVERIFY(!awaited(network.addShare(QStringLiteral("Hostile"), protocol, QStringLiteral("127.0.0.1"),
                                          sftp ? m_servers.hostileSftpPort : m_servers.hostileHttpPort, path,
                                          sftp ? std::optional<QString>(m_servers.hostileSftpUser) : std::nullopt, std::nullopt,
                                          sftp ? std::optional<QString>(m_servers.password) : std::nullopt, false)));
        const QString reason = path == u"/dav-attrs/" ? ShareListings::tooManyAttributesText(limits.maxAttributes)
                                                       : ShareListings::tooManyText(limits.maxEntries);
        QCOMPARE(network.errorText(), QStringLiteral("Could not add the location: ") + reason);
        QVERIFY(network.state().shares.isEmpty());
    }

    // An FTP file whose name holds "\\" plays from a copy of its own (named with "_" in its place).
    void ftpNameWithBackslashPlays()
    {
        FtpProtocolHandler handler;
        QVERIFY(awaited(handler.connect(share(NetworkProtocol::Ftp, m_servers.hostileFtpPort, QStringLiteral("/names")), std::nullopt)));
        const QList<NetworkFile> files = awaited(handler.listFiles(QStringLiteral("/names")));
        QCOMPARE(namesOf(files), QStringList{QStringLiteral("back\\slash.mkv")});
        const auto copy = fake::awaitResult(handler.getStreamUrl(files.at(0)));
        QVERIFY2(copy.ok(), copy.what());
        QCOMPARE(QFileInfo(*copy.value).fileName(), QStringLiteral("back_slash.mkv"));
        QFile file(*copy.value);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("a video"));
        awaited(handler.disconnect());
    }
};

QM_TEST_CLASS(TestHostileShares)
#include "tst_hostile_shares.moc"
