// A video on the test smbd played by libmpv through the app address, and where the password
// may go along the way (nowhere but the keyring).
#include "core/io/byte_source.h"
#include "core/logging/app_logger.h"
#include "core/preferences/preferences_store.h"
#include "core/services/network_media/network_credential_service.h"
#include "core/services/network_media/share_sessions.h"
#include "core/services/network_media/smb/smb_byte_reader.h"
#include "core/services/network_media/smb/smb_protocol_handler.h"
#include "core/services/player/mpv/mpv_core.h"
#include "core/services/player/mpv/mpv_render_bridge.h"
#include "log_capture.h"
#include "multi_test.h"
#include "player_test_support.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "share_servers.h"
#include "smb_support.h"
#include "task_support.h"

#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

using testsupport::awaited;

namespace {

// A limit below 0 reads to the end. Otherwise each request is cut to what is left, so 10 MiB takes
// 160 full reads of 65536 bytes and not a byte more. A failed read ends the loop just like the end
// of the data; the caller notices it by the hash, which then does not match.
QByteArray sha256Through(const QString &url, qint64 limit = -1)
{
    std::unique_ptr<ByteSource> source = ByteSources::open(url);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(65536, Qt::Uninitialized);
    qint64 total = 0;
    while (limit < 0 || total < limit) {
        const qint64 want = limit < 0 ? buffer.size() : qMin<qint64>(buffer.size(), limit - total);
        const qint64 n = source->read(buffer.data(), want);
        if (n <= 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), n));
        total += n;
    }
    return hash.result().toHex();
}

// The first frame of the file as ffmpeg decodes it, in the layout of Format_RGB32.
QImage firstFrame(const QString &file, QSize size)
{
    // On a little-endian machine a Format_RGB32 pixel lies in memory as blue, green, red, alpha,
    // which is why ffmpeg is asked for bgra.
    const auto raw = testsupport::runTool(QStringLiteral("ffmpeg"),
                                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file,
                                           QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"),
                                           QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("bgra"),
                                           QStringLiteral("-")});
    // 320 x 240 pixels at 4 bytes are 307200 bytes. Any other length means another frame size or a
    // failed run, and gives a null image.
    if (!raw || raw->size() != qsizetype(size.width()) * size.height() * 4)
        return {};
    QImage image(reinterpret_cast<const uchar *>(raw->constData()), size.width(), size.height(), QImage::Format_RGB32);
    // The image above only points into the tool's output, which is gone after the return, so the
    // pixels are copied.
    return image.copy();
}

// Average distance per colour channel, from 0 to 255: two images that differ by 8 in each channel
// of each pixel give 8. Both must have the same size, as only the first one's is used for the
// loops.
double meanDifference(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * a.width() * a.height());
}

} // namespace

// The video is reached in two ways: as a local file, which gives the reference hash and frame, and
// through smbd by its app address, which is what the player gets.
class TestSmbPlayback : public QObject {
    Q_OBJECT

    testsupport::ShareServers m_servers = testsupport::ShareServers::fromEnvironment();
    QString m_run;
    // The same folder as m_run, but as the server names it: the share's name first, then the
    // folder. A local folder ending in "play1" would be "/Movies/play1".
    QString m_runPath;

private slots:
    void initTestCase()
    {
        if (!m_servers.hasSmb())
            QFAIL(testsupport::ShareServers::missing("smbd"));
        registerSmbProtocol();
        playertest::writeConfig(playertest::sharedFolder() + QStringLiteral("/config"));
        QString error;
        const playertest::TestMedia *media = playertest::sharedMedia(&error);
        QVERIFY2(media, qPrintable(error));
        m_run = testsupport::freshFolder(m_servers.smbMovies, QStringLiteral("play"));
        m_runPath = QStringLiteral("/Movies/") + QFileInfo(m_run).fileName();
        // The space and the "#" in the name are deliberate: a "#" left unescaped in an address
        // would start a fragment and cut the name short.
        QVERIFY(QFile::copy(media->mp4, m_run + QStringLiteral("/My Movie #1.mp4")));
    }

    // Played to its end through the stream callback, seeked to the middle, its first frame drawn
    // through the software render API; the callback's reader gives the file's bytes.
    void playsThroughTheAppAddress()
    {
        const QString local = m_run + QStringLiteral("/My Movie #1.mp4");
        const NetworkShare share = testsupport::smbShare(m_servers, m_runPath);
        // The address carries the id and the path but no login, so the session must know the
        // password before anything opens it.
        ShareSessions::remember(share, m_servers.password);
        const QString url = ShareUrl::build(share.id, m_runPath + QStringLiteral("/My Movie #1.mp4"));
        // Checked without the player first, so that a later failure points to playback and not to
        // the reader.
        QCOMPARE(sha256Through(url), testsupport::sha256Of(local));

        MpvEngineOptions options = playertest::headlessOptions();
        options.videoOutput = MpvEngineOptions::VideoOutput::View;
        MpvCore core(options);
        // The renderer is set up before the file is loaded, because libmpv's video output needs a
        // render context when it starts.
        QVERIFY(core.renderBridge()->ensureSoftware());
        QSignalSpy loaded(&core, &MpvCore::fileLoaded);
        QSignalSpy completed(&core, &MpvCore::completedChanged);
        QSignalSpy errors(&core, &MpvCore::errorOccurred);
        // Paused before loading, so the first frame stays up for the comparison.
        QCOMPARE(core.setProperty("pause", QStringLiteral("yes")), 0);
        // Taken after the hash above has read the whole file. A rise from here on can only come
        // from the player, which proves that it reads through the SMB reader.
        const qint64 before = SmbByteReader::totalBytesRead();
        QCOMPARE(QCoro::waitFor(core.command({QStringLiteral("loadfile"), url})), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(core.videoWidth().value_or(0) == 320, 10000);
        QVERIFY(SmbByteReader::totalBytesRead() > before);

        const QImage expected = firstFrame(local, QSize(320, 240));
        QVERIFY(!expected.isNull());
        QImage frame(320, 240, QImage::Format_RGB32);
        // Starts at the largest possible difference, so the check fails if no frame is ever drawn.
        double difference = 255;
        QElapsedTimer clock;
        clock.start();
        // The first frame may arrive some time after the file has loaded, so drawing is repeated
        // for up to 5 s. Clearing to black each time keeps an earlier attempt out of the
        // comparison.
        while (clock.elapsed() < 5000) {
            frame.fill(Qt::black);
            if (core.renderBridge()->renderSoftware(frame)) {
                difference = meanDifference(frame, expected);
                // A limit of 8 out of 255, about 3 percent, leaves room for the player and ffmpeg
                // converting colours slightly differently, while a black or wrong picture of real
                // content lies well above it.
                if (difference < 8)
                    break;
            }
            QTest::qWait(20);
        }
        QVERIFY2(difference < 8, qPrintable(QStringLiteral("mean difference %1").arg(difference)));

        QCOMPARE(QCoro::waitFor(core.command({QStringLiteral("seek"), QStringLiteral("2"), QStringLiteral("absolute")})), 0);
        // The command's result does not tell where playback has landed, so the position is polled.
        // From 1900 ms on, a landing just short of the 2 s mark still counts.
        QTRY_VERIFY_WITH_TIMEOUT(core.positionMs() >= 1900 && core.positionMs() < 3000, 5000);
        QCOMPARE(core.setProperty("pause", QStringLiteral("no")), 0);
        // The signal carries a flag, so its latest value must be true; a mere change is not
        // enough.
        QTRY_VERIFY_WITH_TIMEOUT(!completed.isEmpty() && completed.last().at(0).toBool(), 10000);
        // The message may be built even when the check passes, and first() must not be called on
        // an empty list.
        QVERIFY2(errors.isEmpty(), qPrintable(errors.isEmpty() ? QString() : errors.first().at(0).toString()));
        QCoro::waitFor(core.terminate());
    }

    // Added with "remember", connected, listed, played, and 10 MiB read through the SMB reader:
    // the password is in none of the application's folders and in no log line.
    void passwordStaysInTheKeyring()
    {
        testsupport::LogCapture log({LogCategory::General, LogCategory::Network, LogCategory::Player,
                                     LogCategory::Database, LogCategory::Mpv, LogCategory::Download,
                                     LogCategory::Utility});
        // 11 MiB is 1 MiB more than is read below, so reading past the limit would show. The size
        // is a multiple of four, so the loop fills the array exactly.
        QByteArray big(11 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < big.size(); i += 4)
            *reinterpret_cast<quint32 *>(big.data() + i) = QRandomGenerator::global()->generate();
        QVERIFY(testsupport::writeFile(m_run + QStringLiteral("/big.mkv"), big));

        PreferencesStore preferences(PreferencesStore::defaultFilePath());
        NetworkCredentialService credentials;
        {
            NetworkMediaNotifier state({&preferences, &credentials, {}, std::chrono::seconds(15)});
            QVERIFY(awaited(state.addShare(QStringLiteral("Movies"), NetworkProtocol::Smb, QStringLiteral("127.0.0.1"),
                                           m_servers.smbPort, m_runPath, m_servers.user, std::nullopt,
                                           m_servers.password, true)));
        }
        preferences.flush();
        // Forgets the passwords in memory, including the one the playback test left there.
        ShareSessions::clear();
        // A later run: the password comes from the keyring only.
        NetworkMediaNotifier state({&preferences, &credentials, {}, std::chrono::seconds(15)});
        QCOMPARE(state.state().shares.size(), 1);
        QVERIFY2(awaited(state.connectToShare(state.state().shares.at(0))), qPrintable(state.errorText()));
        // big.mkv and the video that initTestCase() copied into the folder.
        QCOMPARE(state.state().currentFiles.size(), 2);
        NetworkFile bigFile;
        NetworkFile video;
        for (const NetworkFile &file : state.state().currentFiles)
            (file.name == u"big.mkv" ? bigFile : video) = file;

        // For SMB this is an address the player opens through the stream callback, not a local
        // copy.
        const std::optional<QString> url = awaited(state.getStreamUrl(video));
        QVERIFY(url);
        MpvCore core(playertest::headlessOptions());
        QSignalSpy loaded(&core, &MpvCore::fileLoaded);
        QCOMPARE(QCoro::waitFor(core.command({QStringLiteral("loadfile"), *url})), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 10000);
        // The player is shut down before the count below begins, since its reads go into the same
        // total.
        QCoro::waitFor(core.terminate());

        const std::optional<QString> thumbnailSource = awaited(state.getThumbnailSource(bigFile));
        QVERIFY(thumbnailSource);
        const qint64 before = SmbByteReader::totalBytesRead();
        QCOMPARE(sha256Through(*thumbnailSource, 10 * 1024 * 1024),
                 QCryptographicHash::hash(big.left(10 * 1024 * 1024), QCryptographicHash::Sha256).toHex());
        QCOMPARE(SmbByteReader::totalBytesRead() - before, 10 * 1024 * 1024);
        awaited(state.disconnect());
        preferences.flush();

        const QList<QByteArray> forms = testsupport::secretForms(m_servers.user, m_servers.password);
        for (const QString &root : {qEnvironmentVariable("XDG_CONFIG_HOME"), qEnvironmentVariable("XDG_DATA_HOME"),
                                    qEnvironmentVariable("XDG_CACHE_HOME"), QDir::homePath(), QDir::tempPath()}) {
            QVERIFY(!root.isEmpty());
            const QStringList holding = testsupport::filesHolding(root, forms);
            QVERIFY2(holding.isEmpty(), qPrintable(holding.join(u' ')));
        }
        const QByteArray logged = log.captured().join(u'\n').toUtf8();
        // Shows that the capture was working, so the missing password below means something.
        QVERIFY(logged.contains("[NETWORK_MEDIA] Connected to share"));
        for (const QByteArray &form : forms)
            QVERIFY2(!logged.contains(form), form.constData());
        // Removes the entry from the keyring, which would otherwise keep it after the test.
        awaited(credentials.deleteCredentials(state.state().shares.at(0).id));
    }
};

QM_TEST_CLASS(TestSmbPlayback)
#include "tst_smb_playback.moc"
