// Durations and thumbnails of real files made with ffmpeg: local ones through the metadata
// service, network ones through the extractors and the four workers over loopback HTTP and
// smbd; broken files end as errors and the queue goes on.
#include "core/io/byte_source.h"
#include "core/io/private_temp.h"
#include "core/network/http_client.h"
#include "core/services/local_media/metadata_service.h"
#include "core/services/network_media/ftp/ftp_protocol_handler.h"
#include "core/services/network_media/share_sessions.h"
#include "core/services/network_media/smb/smb_byte_reader.h"
#include "core/services/network_media/smb/smb_protocol_handler.h"
#include "core/services/thumbnail/thumbnail_extractors.h"
#include "core/services/thumbnail/thumbnail_scheduler.h"
#include "core/services/thumbnail/thumbnail_worker.h"
#include "core/services/thumbnail/video_frames.h"
#include "fake_provider/fake_provider.h"
#include "log_capture.h"
#include "media_fixtures.h"
#include "multi_test.h"
#include "presentation/providers/media/network_metadata_notifier.h"
#include "share_servers.h"
#include "smb_support.h"
#include "task_support.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

using testsupport::awaited;

namespace {

double meanBrightness(const QImage &image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, y));
    return sum / (image.width() * image.height());
}

// The display shape of a fixture: (width, height) after wide pixels and turning.
QSize displayShape(const testsupport::MediaFixtures &f, const QString &file)
{
    if (file == f.rotated)
        return {180, 320};
    if (file == f.anamorphic)
        return {640, 240};
    if (file == f.mkvLong)
        return {160, 120};
    if (file == f.webm || file == f.avi)
        return {320, 240};
    return {640, 360};
}

QString shotsFolder()
{
    const QString folder = QStringLiteral("/tmp/quillmere-shots");
    QDir().mkpath(folder);
    return folder;
}

ThumbnailJob jobFor(const QString &url, const QString &path, const QString &local)
{
    ThumbnailJob job;
    job.reqId = QUuid::createUuid().toString();
    job.path = path;
    job.streamUrl = url;
    const QFileInfo info(local);
    job.fileSize = info.size();
    job.modifiedTime = info.lastModified();
    return job;
}

} // namespace

class TestLocalMetadata : public QObject {
    Q_OBJECT

    const testsupport::MediaFixtures *m_media = nullptr;

private slots:
    void initTestCase()
    {
        QString error;
        m_media = testsupport::MediaFixtures::shared(&error);
        QVERIFY2(m_media, qPrintable(error));
    }

    // Two in hand at the most; durations as ffprobe reads them; thumbnails in the cache, inside
    // 300x300 with their shape kept; broken files give nothing and the queue goes on.
    void durationsAndThumbnails()
    {
        QTemporaryDir cache;
        QHash<QString, std::pair<std::optional<qint64>, std::optional<QString>>> results;
        MetadataService service(
            [&](const QString &id, std::optional<qint64> duration, std::optional<QString> thumbnail) {
                results.insert(id, {duration, thumbnail});
            },
            MetadataService::Options{cache.path(), std::chrono::milliseconds(2000)});
        QList<LocalVideo> videos;
        for (const QString &file : m_media->good() + m_media->broken() + QStringList{m_media->audioOnly}) {
            const QFileInfo info(file);
            videos.append(LocalVideo{file, file, info.fileName(), info.size(), info.lastModified(), std::nullopt, std::nullopt});
        }
        QSignalSpy idle(&service, &MetadataService::idle);
        service.process(videos);
        QCOMPARE(service.queued() + service.inHand(), int(videos.size()));
        QCOMPARE(service.inHand(), 2);
        service.process(videos); // the queued ones are not queued twice (the two in hand are)
        QCOMPARE(service.queued() + service.inHand(), int(videos.size()) + 2);
        QTRY_VERIFY_WITH_TIMEOUT(!idle.isEmpty(), 60000);
        QCOMPARE(service.mostInHand(), 2);

        QStringList thumbnails;
        for (const QString &file : m_media->good()) {
            QVERIFY2(results.contains(file), qPrintable(file));
            const auto [duration, thumbnail] = results.value(file);
            const auto expected = testsupport::probeDuration(file);
            QVERIFY(duration && expected);
            QVERIFY2(qAbs(*duration / 1000.0 - *expected) <= 0.1, qPrintable(QStringLiteral("%1: %2 vs %3").arg(file).arg(*duration).arg(*expected)));
            QVERIFY(thumbnail);
            const LocalVideo video = *std::find_if(videos.cbegin(), videos.cend(), [&](const LocalVideo &v) { return v.id == file; });
            QCOMPARE(*thumbnail, cache.path() + u'/' + MetadataService::thumbnailName(video));
            const QString key = file + u'|' + QString::number(video.size) + u'|' + QString::number(video.lastModified.toMSecsSinceEpoch());
            QCOMPARE(QFileInfo(*thumbnail).fileName(),
                     QStringLiteral("thumb_") + QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Md5).toHex() + QStringLiteral(".jpg"));
            const QImage image(*thumbnail);
            QVERIFY(!image.isNull());
            QVERIFY(image.width() <= 300 && image.height() <= 300);
            QVERIFY(image.width() == 300 || image.height() == 300 || image.size() == displayShape(*m_media, file));
            const QSize shape = displayShape(*m_media, file);
            const double want = double(shape.width()) / shape.height();
            const double got = double(image.width()) / image.height();
            QVERIFY2(qAbs(got / want - 1.0) < 0.03, qPrintable(QStringLiteral("%1: %2 vs %3").arg(file).arg(got).arg(want)));
            QVERIFY2(meanBrightness(image) > 30, qPrintable(file));
            thumbnails << *thumbnail;
        }
        // Upright: the turned video's picture matches the frame ffmpeg turns itself.
        const QString reference = shotsFolder() + QStringLiteral("/rotated-reference.png");
        QVERIFY(testsupport::runTool(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                                                QStringLiteral("-y"), QStringLiteral("-ss"), QStringLiteral("0.6"), QStringLiteral("-i"),
                                                                m_media->rotated, QStringLiteral("-frames:v"), QStringLiteral("1"), reference}));
        const QImage turned(*results.value(m_media->rotated).second);
        const QImage expected = QImage(reference).scaled(turned.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        double difference = 0;
        for (int y = 0; y < turned.height(); ++y)
            for (int x = 0; x < turned.width(); ++x)
                difference += qAbs(qGray(turned.pixel(x, y)) - qGray(expected.pixel(x, y)));
        difference /= turned.width() * turned.height();
        QVERIFY2(difference < 25, qPrintable(QString::number(difference)));

        for (const QString &file : m_media->broken())
            QVERIFY2(!results.contains(file) || !results.value(file).second, qPrintable(file));
        QVERIFY(!results.contains(m_media->audioOnly) || !results.value(m_media->audioOnly).second);

        // A tile of them to look at. Written under this run's own name and then moved into place:
        // other runs of this test may write the same picture at the same time.
        const QString shown = shotsFolder() + QStringLiteral("/local-thumbnails.png");
        const QString tile = shotsFolder() + QStringLiteral("/local-thumbnails-%1.png").arg(QCoreApplication::applicationPid());
        QVERIFY(testsupport::runTool(QStringLiteral("montage"), thumbnails + QStringList{QStringLiteral("-tile"), QStringLiteral("4x"),
                                                                                          QStringLiteral("-geometry"), QStringLiteral("+4+4"),
                                                                                          QStringLiteral("-background"), QStringLiteral("gray30"), tile}));
        QVERIFY(QImage(tile).width() > 600);
        QVERIFY(std::rename(QFile::encodeName(tile).constData(), QFile::encodeName(shown).constData()) == 0);
    }

    // A thumbnail in the cache and no readable duration: neither is delivered. An empty cache
    // file is no thumbnail.
    void cachedThumbnailWithoutDuration()
    {
        QTemporaryDir cache;
        QHash<QString, std::optional<QString>> delivered;
        MetadataService service([&](const QString &id, std::optional<qint64>, std::optional<QString> thumbnail) { delivered.insert(id, thumbnail); },
                                MetadataService::Options{cache.path(), std::chrono::milliseconds(2000)});
        const QFileInfo text(m_media->textMp4);
        const LocalVideo broken{QStringLiteral("t"), m_media->textMp4, text.fileName(), text.size(), text.lastModified(), std::nullopt, std::nullopt};
        QVERIFY(testsupport::writeFile(cache.path() + u'/' + MetadataService::thumbnailName(broken), "jpeg bytes"));
        const QFileInfo good(m_media->avi);
        const LocalVideo video{QStringLiteral("g"), m_media->avi, good.fileName(), good.size(), good.lastModified(), std::nullopt, std::nullopt};
        const QString emptyCache = cache.path() + u'/' + MetadataService::thumbnailName(video);
        QVERIFY(testsupport::writeFile(emptyCache, QByteArray()));
        QSignalSpy idle(&service, &MetadataService::idle);
        service.process({broken, video});
        QTRY_VERIFY_WITH_TIMEOUT(!idle.isEmpty(), 30000);
        QVERIFY(!delivered.contains(QStringLiteral("t")));
        QCOMPARE(delivered.value(QStringLiteral("g")), std::optional<QString>(emptyCache));
        QVERIFY(QFileInfo(emptyCache).size() > 0);
    }
};

class TestNetworkThumbnails : public QObject {
    Q_OBJECT

    const testsupport::MediaFixtures *m_media = nullptr;
    // In a thread of its own: FFmpeg reads from it while blocking this thread.
    std::unique_ptr<fake::FakeProviderThread> m_thread;
    fake::FakeProvider *m_server = nullptr;
    QString base() const { return m_server->baseUrl().toString(); }

private slots:
    void initTestCase()
    {
        QString error;
        m_media = testsupport::MediaFixtures::shared(&error);
        QVERIFY2(m_media, qPrintable(error));
        m_thread = std::make_unique<fake::FakeProviderThread>();
        QVERIFY(m_thread->start());
        m_server = m_thread->provider();
        m_server->addStaticFolder(QStringLiteral("/media"), m_media->folder);
    }
    void init() { m_server->clearFaults(); m_server->clearRequests(); }

    // The first 10 MiB by a ranged request; user info sent as Basic credentials, never in the
    // request; the picture and the duration come from that copy.
    void rangedFetchWithCredentials()
    {
        HttpClient http;
        ThumbnailExtractors extractors(http);
        const QString url = QStringLiteral("http://anna%40home:p%2Fw%3Ard@127.0.0.1:%1/media/faststart.mp4").arg(m_server->port());
        const ThumbnailJob job = jobFor(url, QStringLiteral("/Movies/faststart.mp4"), m_media->mp4Faststart);
        QFile::remove(ThumbnailFiles::cacheFile(job));
        const auto picture = awaited(extractors.tier1(job));
        QVERIFY(picture);
        QCOMPARE(picture->thumbnailPath, ThumbnailFiles::cacheFile(job));
        QVERIFY(qAbs(*picture->durationMs - 12000) <= 100);
        const QImage image(picture->thumbnailPath);
        QCOMPARE(image.size(), QSize(320, 180));
        const auto requests = m_server->requests(QStringLiteral("/media/faststart.mp4"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0).header("Range"), QByteArray("bytes=0-10485759"));
        QCOMPARE(requests.at(0).header("Authorization"), "Basic " + QByteArray("anna@home:p/w:rd").toBase64());
        QVERIFY(!requests.at(0).rawTarget.contains("anna"));
        extractors.finish(job);
        QVERIFY(!QFile::exists(ThumbnailFiles::partialFile(job)));

        // Cached now: the next ask needs no request and gives the duration kept beside the picture.
        const auto again = awaited(extractors.tier1(job));
        QVERIFY(again && again->durationMs);
        QCOMPARE(*again->durationMs, *picture->durationMs);
        QCOMPARE(m_server->requests(QStringLiteral("/media/faststart.mp4")).size(), 1);
    }

    // A server that ignores the range: exactly 10,485,760 bytes stay and the transfer stops.
    void serverIgnoringTheRange()
    {
        QTemporaryDir root;
        QByteArray big(50 * 1024 * 1024, 'v');
        QVERIFY(testsupport::writeFile(root.filePath(QStringLiteral("big.mkv")), big));
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        QProcess server;
        server.setProcessChannelMode(QProcess::SeparateChannels);
        server.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(port),
                                                          QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                                                          QStringLiteral("--directory"), root.path()});
        QVERIFY(server.waitForStarted());
        // Python may take a while to listen on a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            return socket.waitForConnected(100);
        }(), 15000);

        HttpClient http;
        PartialFetch fetch(http);
        ThumbnailJob job = jobFor(QStringLiteral("http://127.0.0.1:%1/big.mkv").arg(port), QStringLiteral("/big.mkv"), root.filePath(QStringLiteral("big.mkv")));
        const auto file = awaited(fetch.fetch(job, *job.streamUrl, PartialFetch::Form::Tier1));
        QVERIFY(file);
        QCOMPARE(QFileInfo(*file).size(), qint64(10485760));
        QFile::remove(*file);
        QTest::qWait(300);
        server.terminate();
        server.waitForFinished(5000);
        const QByteArray log = server.readAllStandardError();
        // The server saw its reader go before the end.
        QVERIFY2(log.contains("BrokenPipe") || log.contains("ConnectionReset") || log.contains("Broken pipe")
                     || log.contains("Connection reset"),
                 log.constData());
    }

    // 416: neither tier gives a picture, and the address itself is never opened (FFmpeg would
    // follow redirects and the addresses inside a manifest with the location's credentials).
    void rangeNotSatisfiable()
    {
        HttpClient http;
        ThumbnailExtractors extractors(http);
        fake::Fault once;
        once.path = QStringLiteral("/media/plain.mp4");
        once.times = 1;
        once.kind = fake::FaultKind::Status;
        once.status = 416;
        m_server->addFault(once);
        const ThumbnailJob job = jobFor(base() + QStringLiteral("/media/plain.mp4"), QStringLiteral("/plain.mp4"), m_media->mp4Plain);
        QFile::remove(ThumbnailFiles::cacheFile(job));
        testsupport::LogCapture log({LogCategory::Download, LogCategory::Utility});
        QVERIFY(!awaited(extractors.tier1(job)));
        QVERIFY(log.contains(QStringLiteral("HTTP 416 downloading partial file")));
        QVERIFY(log.contains(QStringLiteral("Partial download failed: no thumbnail for /plain.mp4")));
        QCOMPARE(m_server->requests(QStringLiteral("/media/plain.mp4")).size(), 1);
        extractors.finish(job);

        fake::Fault always = once;
        always.path = QStringLiteral("/media/clip.avi");
        always.times = -1;
        m_server->addFault(always);
        const ThumbnailJob avi = jobFor(base() + QStringLiteral("/media/clip.avi"), QStringLiteral("/clip.avi"), m_media->avi);
        QFile::remove(ThumbnailFiles::cacheFile(avi));
        QVERIFY(!awaited(extractors.tier2(avi)));
        QVERIFY(log.contains(QStringLiteral("HTTP 416")));
    }

    // Tier 2 makes its picture with libmpv from the partial copy (and reads the duration there).
    void secondTierThroughLibmpv()
    {
        HttpClient http;
        ThumbnailExtractors extractors(http);
        const ThumbnailJob job = jobFor(base() + QStringLiteral("/media/clip.webm"), QStringLiteral("/clip.webm"), m_media->webm);
        QFile::remove(ThumbnailFiles::cacheFile(job));
        const auto picture = awaited(extractors.tier2(job));
        QVERIFY(picture);
        QVERIFY(qAbs(*picture->durationMs - 6000) <= 100);
        const QImage image(picture->thumbnailPath);
        QCOMPARE(image.size(), QSize(320, 240));
        QVERIFY(meanBrightness(image) > 30);
        QCOMPARE(m_server->requests(QStringLiteral("/media/clip.webm")).size(), 1);
        extractors.finish(job);
    }

    // One fetch serves both tiers, and the job's end deletes the copy.
    void bothTiersShareOneCopy()
    {
        HttpClient http;
        ThumbnailExtractors extractors(http);
        const ThumbnailJob job = jobFor(base() + QStringLiteral("/media/clip.webm"), QStringLiteral("/clip.webm"), m_media->webm);
        QFile::remove(ThumbnailFiles::cacheFile(job));
        QVERIFY(awaited(extractors.tier1(job)));
        QFile::remove(ThumbnailFiles::cacheFile(job));
        QVERIFY(awaited(extractors.tier2(job)));
        QFile::remove(ThumbnailFiles::cacheFile(job));
        QVERIFY(awaited(extractors.tier2(job)));
        QCOMPARE(m_server->requests(QStringLiteral("/media/clip.webm")).size(), 1);
        QVERIFY(QFile::exists(ThumbnailFiles::partialFile(job)));
        extractors.finish(job);
        QVERIFY(!QFile::exists(ThumbnailFiles::partialFile(job)));
    }

    // A server that goes silent, or one that trickles: the fetch ends at its limits.
    void fetchLimits()
    {
        HttpClient http;
        PartialFetch fetch(http, PartialFetchLimits{std::chrono::seconds(2), std::chrono::milliseconds(500), std::chrono::milliseconds(1500)});
        fake::Fault silence;
        silence.path = QStringLiteral("/media/clip.avi");
        silence.kind = fake::FaultKind::Silence;
        m_server->addFault(silence);
        ThumbnailJob job = jobFor(base() + QStringLiteral("/media/clip.avi"), QStringLiteral("/clip.avi"), m_media->avi);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!awaited(fetch.fetch(job, *job.streamUrl, PartialFetch::Form::Tier2)));
        QVERIFY2(clock.elapsed() < 1400, qPrintable(QString::number(clock.elapsed())));

        fake::Fault trickle;
        trickle.path = QStringLiteral("/media/long.mkv");
        trickle.kind = fake::FaultKind::SlowBody;
        trickle.chunks = 40;
        trickle.chunkDelayMs = 200;
        m_server->addFault(trickle);
        job = jobFor(base() + QStringLiteral("/media/long.mkv"), QStringLiteral("/long.mkv"), m_media->mkvLong);
        clock.restart();
        QVERIFY(!awaited(fetch.fetch(job, *job.streamUrl, PartialFetch::Form::Tier2)));
        QVERIFY2(clock.elapsed() >= 1400 && clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!QFile::exists(ThumbnailFiles::partialFile(job)));
    }

    // The server answers the first request and never sends the part the picture is in (FFmpeg
    // asks for it by a second, ranged request): the decode ends after its 20 s limit.
    void decodeLimit()
    {
        const QString clip = m_media->folder + QStringLiteral("/stall.mp4");
        QVERIFY(testsupport::runTool(QStringLiteral("ffmpeg"),
                                     {"-hide_banner", "-loglevel", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                                      "testsrc2=size=640x360:rate=25:duration=30", "-c:v", "libx264", "-preset", "ultrafast",
                                      "-b:v", "4M", "-g", "25", "-movflags", "+faststart", clip}));
        fake::Fault first;
        first.path = QStringLiteral("/media/stall.mp4");
        first.times = 1;
        fake::Fault rest;
        rest.path = first.path;
        rest.kind = fake::FaultKind::Silence;
        m_server->addFault(first);
        m_server->addFault(rest);
        QTemporaryDir out;
        FrameRequest request;
        request.source = base() + first.path;
        request.openLimit = std::chrono::seconds(30);
        request.box = QSize(320, 180);
        request.output = out.filePath(QStringLiteral("thumb.jpg"));
        QCOMPARE(request.decodeLimit, std::chrono::milliseconds(20000));
        QElapsedTimer clock;
        clock.start();
        const FrameResult result = VideoFrames::inspect(request);
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(result.error, QStringLiteral("Decoding took too long"));
        QVERIFY(!result.pictureWritten);
        QVERIFY(result.durationMs && qAbs(*result.durationMs - 30000) < 200);
        QVERIFY2(elapsed >= 20000 && elapsed < 23000, qPrintable(QString::number(elapsed)));
        QVERIFY(m_server->requests(first.path).size() >= 2);
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QFile::remove(clip);
    }

    void bothTiersFail()
    {
        HttpClient http;
        ThumbnailExtractors extractors(http);
        const ThumbnailJob job = jobFor(base() + QStringLiteral("/media/missing.mkv"), QStringLiteral("/missing.mkv"), m_media->avi);
        const ThumbnailResult result = awaited(ThumbnailWorker::processJob(extractors, job));
        QCOMPARE(result.error, std::optional<QString>(QStringLiteral("All tiers failed: Tier1: returned null; Tier2: returned null")));
        QVERIFY(!QFile::exists(ThumbnailFiles::partialFile(job)));
    }

    // A "video" on a location that is a playlist, edit list or link naming an address: both
    // tiers read the copy as it is and request nothing it names (libmpv given the file itself
    // too). The address is a loopback server that must see no connection.
    void addressesInsideAFileAreNotFetched_data()
    {
        QTest::addColumn<QByteArray>("content"); // "@" stands for the address
        QTest::newRow("m3u") << QByteArray("#EXTM3U\n#EXTINF:-1,x\n@\n");
        QTest::newRow("hls") << QByteArray("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                           "#EXTINF:10.0,\n@\n#EXT-X-ENDLIST\n");
        QTest::newRow("pls") << QByteArray("[playlist]\nNumberOfEntries=1\nFile1=@\n");
        QTest::newRow("edl") << QByteArray("# mpv EDL v0\n@\n");
        QTest::newRow("ffconcat") << QByteArray("ffconcat version 1.0\nfile '@'\n");
        QTest::newRow("internet shortcut") << QByteArray("[InternetShortcut]\nURL=@\n");
        QTest::newRow("reference") << QByteArray("[Reference]\nRef1=@\n");
    }
    void addressesInsideAFileAreNotFetched()
    {
        QFETCH(QByteArray, content);
        const auto servers = testsupport::ShareServers::fromEnvironment();
        if (!servers.hasFtp())
            QFAIL(testsupport::ShareServers::missing("pyftpdlib"));
        registerFtpProtocol();
        QTcpServer watcher;
        QVERIFY(watcher.listen(QHostAddress::LocalHost));
        const QByteArray address = "http://127.0.0.1:" + QByteArray::number(watcher.serverPort()) + "/x.ts";
        const QString run = testsupport::freshFolder(servers.ftpRoot, QStringLiteral("named"));
        const QString local = run + QStringLiteral("/movie.mkv");
        QVERIFY(testsupport::writeFile(local, QByteArray(content).replace('@', address)));

        QTemporaryDir out;
        QVERIFY(!MpvExtractorHelper::generateThumbnail(out.filePath(QStringLiteral("direct.jpg")), local, std::chrono::seconds(5)));

        NetworkShare share;
        share.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        share.protocol = NetworkProtocol::Ftp;
        share.host = QStringLiteral("127.0.0.1");
        share.port = servers.ftpPort;
        share.path = u'/' + QFileInfo(run).fileName();
        share.username = servers.user;
        ShareSessions::remember(share, servers.password);
        HttpClient http;
        ThumbnailExtractors extractors(http);
        const QString remote = share.path + QStringLiteral("/movie.mkv");
        const ThumbnailJob job = jobFor(ShareUrl::build(share.id, remote), remote, local);
        QFile::remove(ThumbnailFiles::cacheFile(job));
        const ThumbnailResult result = awaited(ThumbnailWorker::processJob(extractors, job));
        ShareSessions::forget(share.id);
        QVERIFY(result.error && !result.thumbnailPath);
        QVERIFY(!QFile::exists(ThumbnailFiles::partialFile(job)));
        QVERIFY2(!watcher.waitForNewConnection(300), "an address named inside the file was requested");
    }

    // Every fixture through the real scheduler and its four workers: the good ones get a
    // picture (and a duration), the broken ones an error, and the queue goes on.
    void everyFixtureThroughTheWorkers()
    {
        NetworkMetadataNotifier metadata;
        QStringList keys;
        QHash<QString, QString> fileOf;
        for (const QString &file : m_media->good() + m_media->broken() + QStringList{m_media->audioOnly}) {
            const QFileInfo info(file);
            const NetworkFile remote{info.fileName(), QStringLiteral("/media/") + info.fileName(), false, info.size(), info.lastModified()};
            ThumbnailJob probe;
            probe.path = remote.path;
            probe.fileSize = remote.size;
            probe.modifiedTime = *remote.modified;
            QFile::remove(ThumbnailFiles::cacheFile(probe));
            metadata.requestMetadata(remote, QStringLiteral("web"), base() + remote.path);
            keys << NetworkMetadataNotifier::getCacheKey(QStringLiteral("web"), remote);
            fileOf.insert(keys.last(), file);
        }
        QTRY_VERIFY_WITH_TIMEOUT(metadata.pending() == 0, 120000);
        for (const QString &key : keys) {
            const auto entry = metadata.entry(key);
            QVERIFY2(entry && !entry->isLoading, qPrintable(key));
            const QString file = fileOf.value(key);
            if (m_media->good().contains(file)) {
                QVERIFY2(entry->thumbnailPath && QImage(*entry->thumbnailPath).width() > 0, qPrintable(file + entry->error.value_or(QString())));
                QVERIFY2(entry->durationMs, qPrintable(file));
            } else {
                QVERIFY2(entry->error && entry->error->startsWith(QStringLiteral("All tiers failed: ")), qPrintable(file));
            }
        }
        QVERIFY(ThumbnailScheduler::instance().dispatched().size() >= keys.size());
        QSet<int> workers;
        for (const auto &[worker, id] : ThumbnailScheduler::instance().dispatched())
            workers.insert(worker);
        QVERIFY(workers.size() > 1);
    }

    // A video on smbd: Tier 1 reads at most its first 10 MiB through the SMB reader; the
    // password goes nowhere.
    void smbVideoThroughTheAppAddress()
    {
        const auto servers = testsupport::ShareServers::fromEnvironment();
        if (!servers.hasSmb())
            QFAIL(testsupport::ShareServers::missing("smbd"));
        registerSmbProtocol();
        const QString run = testsupport::freshFolder(servers.smbMovies, QStringLiteral("thumb"));
        const QString local = run + QStringLiteral("/big video.mp4");
        QVERIFY(testsupport::runTool(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                                                QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                                QStringLiteral("testsrc2=size=640x360:rate=25:duration=10"), QStringLiteral("-vf"),
                                                                QStringLiteral("noise=alls=60:allf=t+u"), QStringLiteral("-c:v"),
                                                                QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                                                                QStringLiteral("-crf"), QStringLiteral("8"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                                                                QStringLiteral("-movflags"), QStringLiteral("+faststart"), local}));
        QVERIFY(QFileInfo(local).size() > 12 * 1024 * 1024);
        NetworkShare share = testsupport::smbShare(servers, QStringLiteral("/Movies/") + QFileInfo(run).fileName());
        ShareSessions::remember(share, servers.password);
        testsupport::LogCapture log({LogCategory::General, LogCategory::Network, LogCategory::Utility, LogCategory::Download, LogCategory::Mpv});

        HttpClient http;
        ThumbnailExtractors extractors(http);
        const ThumbnailJob job = jobFor(ShareUrl::build(share.id, share.path + QStringLiteral("/big video.mp4")),
                                        share.path + QStringLiteral("/big video.mp4"), local);
        QFile::remove(ThumbnailFiles::cacheFile(job));
        const qint64 before = SmbByteReader::totalBytesRead();
        const ThumbnailResult result = awaited(ThumbnailWorker::processJob(extractors, job));
        QVERIFY2(result.thumbnailPath, qPrintable(result.error.value_or(QString())));
        QCOMPARE(SmbByteReader::totalBytesRead() - before, qint64(10485760));
        QVERIFY(result.durationMs);
        QVERIFY(!QFile::exists(ThumbnailFiles::partialFile(job)));

        // A later run (a new metadata state) lists the same file: the picture and its length come
        // from the cache, and no worker is asked again.
        const qsizetype dispatched = ThumbnailScheduler::instance().dispatched().size();
        NetworkMetadataNotifier later;
        const QFileInfo info(local);
        const NetworkFile listed{info.fileName(), job.path, false, info.size(), info.lastModified()};
        later.requestMetadata(listed, share.id, job.streamUrl.value_or(QString()));
        QTRY_VERIFY_WITH_TIMEOUT(later.pending() == 0, 10000);
        const auto entry = later.entry(NetworkMetadataNotifier::getCacheKey(share.id, listed));
        QVERIFY(entry && !entry->isLoading);
        QCOMPARE(entry->thumbnailPath, result.thumbnailPath);
        QCOMPARE(entry->durationMs, result.durationMs);
        QCOMPARE(ThumbnailScheduler::instance().dispatched().size(), dispatched);

        const QList<QByteArray> forms = testsupport::secretForms(servers.user, servers.password);
        for (const QString &root : {qEnvironmentVariable("XDG_CONFIG_HOME"), qEnvironmentVariable("XDG_DATA_HOME"),
                                    qEnvironmentVariable("XDG_CACHE_HOME"), QDir::homePath()}) {
            const QStringList holding = testsupport::filesHolding(root, forms);
            QVERIFY2(holding.isEmpty(), qPrintable(holding.join(u' ')));
        }
        const QByteArray logged = log.captured().join(u'\n').toUtf8();
        for (const QByteArray &form : forms)
            QVERIFY2(!logged.contains(form), form.constData());
    }
};

// Pictures are written under a temporary name and renamed when complete. A writer process
// killed (SIGKILL) just as it creates a temporary file leaves only complete pictures under the
// cache names; its unfinished file is removed by a later service once it is old.
class TestThumbnailCrash : public QObject {
    Q_OBJECT

private slots:
    void killedMidWrite()
    {
        const QString writerFolder = qEnvironmentVariable("QM_THUMBNAIL_WRITER");
        if (!writerFolder.isEmpty()) {
            // The writer: pictures of one video under four names, until killed (full size, so
            // that a write lasts long enough to be cut).
            for (int i = 0;; ++i) {
                FrameRequest request;
                request.source = qEnvironmentVariable("QM_THUMBNAIL_VIDEO");
                request.box = QSize(8192, 8192);
                request.output = writerFolder + QStringLiteral("/thumb_%1.jpg").arg(i % 4);
                VideoFrames::inspect(request);
            }
        }
        QTemporaryDir work;
        const QString video = work.filePath(QStringLiteral("clip.mp4"));
        QVERIFY(testsupport::runTool(QStringLiteral("ffmpeg"),
                                     {"-hide_banner", "-loglevel", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                                      "testsrc2=size=4096x2304:rate=5:duration=2", "-c:v", "libx264", "-preset", "ultrafast",
                                      "-g", "5", video}));
        const QString folder = work.filePath(QStringLiteral("thumbs"));
        QVERIFY(QDir().mkpath(folder));
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_CREATE) >= 0);
        const auto temporaries = [&] {
            return QDir(folder).entryList({QStringLiteral("*.tmp-*")}, QDir::Files | QDir::Hidden);
        };

        int killedMidWrite = 0;
        int round = 0;
        for (; round < 30 && killedMidWrite < 3; ++round) {
            const qsizetype before = temporaries().size();
            QProcess writer;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QM_THUMBNAIL_WRITER"), folder);
            env.insert(QStringLiteral("QM_THUMBNAIL_VIDEO"), video);
            writer.setProcessEnvironment(env);
            writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writer.start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("-class"), QStringLiteral("TestThumbnailCrash"), QStringLiteral("killedMidWrite")});
            QVERIFY(writer.waitForStarted());
            // Killed 0 to 30 ms after it creates its first, second or third temporary file.
            const int wanted = 1 + round % 3;
            int created = 0;
            QElapsedTimer clock;
            clock.start();
            while (created < wanted && clock.elapsed() < 30000) {
                pollfd fd{watch, POLLIN, 0};
                if (poll(&fd, 1, 100) <= 0)
                    continue;
                alignas(inotify_event) char events[4096];
                const ssize_t n = read(watch, events, sizeof events);
                for (ssize_t at = 0; at < n;) {
                    const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                    if (event->len > 0 && std::strstr(event->name, ".tmp-"))
                        ++created;
                    at += ssize_t(sizeof(inotify_event) + event->len);
                }
            }
            QThread::msleep(unsigned(round % 4) * 10);
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(10000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            QVERIFY2(created >= wanted, "the writer made no picture");
            if (temporaries().size() > before)
                ++killedMidWrite;

            // Whatever carries a cache name is a whole picture.
            for (const QString &name : QDir(folder).entryList({QStringLiteral("thumb_?.jpg")}, QDir::Files)) {
                QFile file(folder + u'/' + name);
                QVERIFY(file.open(QIODevice::ReadOnly));
                const QByteArray bytes = file.readAll();
                QVERIFY2(bytes.startsWith("\xff\xd8") && bytes.endsWith("\xff\xd9"), qPrintable(name));
                const QImage image = QImage::fromData(bytes, "JPEG");
                QVERIFY2(!image.isNull() && image.size() == QSize(4096, 2304), qPrintable(name));
            }
        }
        close(watch);
        QVERIFY2(killedMidWrite >= 1, qPrintable(QStringLiteral("no kill landed in a write in %1 rounds").arg(round)));
        qInfo("%d of %d kills landed in a write", killedMidWrite, round);

        // At least one was cut short: not empty, no end marker.
        bool cut = false;
        for (const QString &name : temporaries()) {
            QFile file(folder + u'/' + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            cut = cut || (bytes.startsWith("\xff\xd8") && !bytes.endsWith("\xff\xd9"));
        }
        QVERIFY(cut);

        // A later start removes the unfinished pictures once they are old, and keeps a fresh one
        // (a write of another service may still be under way) and the whole pictures.
        const QStringList leftovers = temporaries();
        QVERIFY(!leftovers.isEmpty());
        const QDateTime hourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
        for (const QString &name : leftovers) {
            QFile file(folder + u'/' + name);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(hourAgo, QFileDevice::FileModificationTime));
        }
        const QString fresh = folder + QStringLiteral("/thumb_9.jpg.tmp-0000000000000001");
        QVERIFY(testsupport::writeFile(fresh, "partial"));
        const QStringList pictures = QDir(folder).entryList({QStringLiteral("thumb_?.jpg")}, QDir::Files);
        QVERIFY(!pictures.isEmpty());
        MetadataService service([](const QString &, std::optional<qint64>, std::optional<QString>) {},
                                MetadataService::Options{folder, std::chrono::milliseconds(2000)});
        QCOMPARE(service.cacheFolder(), folder);
        QCOMPARE(temporaries(), QStringList{QFileInfo(fresh).fileName()});
        QCOMPARE(QDir(folder).entryList({QStringLiteral("thumb_?.jpg")}, QDir::Files), pictures);
    }
};

QM_TEST_CLASS(TestLocalMetadata)
QM_TEST_CLASS(TestNetworkThumbnails)
QM_TEST_CLASS(TestThumbnailCrash)
#include "tst_media_thumbnails.moc"
