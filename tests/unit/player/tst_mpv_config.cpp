#include "core/logging/app_logger.h"
#include "core/services/player/adapters/mpv_player_adapter.h"
#include "core/services/player/mpv/mpv_core.h"
#include "core/services/player/mpv_config_service.h"
#include "multi_test.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char kExpected[] = R"(# MPV Configuration for Quillmere
# Generated automatically - do not edit manually

# Custom User-Agent for HTTP requests
user-agent=Quillmere-3.4.5/libmpv

# Subtitles are drawn by the application's own interface, not on the video
sub-visibility=no

# Subtitle styling (for when visibility is enabled)
sub-font-size=48
sub-color="#FFFFFFFF"
sub-back-color="#99000000"
sub-border-size=2
sub-shadow-offset=2

# Subtitle position (1 = top, 100 = bottom)
sub-pos=95

# Hardware decoding
hwdec=auto

# Improve streaming performance
cache=yes
demuxer-max-bytes=150MiB
demuxer-max-back-bytes=50MiB

# Network resilience
# FFmpeg reconnects dropped HTTP streams (live ones too, and on 4xx/5xx replies), waiting up to 5s between attempts
stream-lavf-o=reconnect=1,reconnect_streamed=1,reconnect_on_http_error="4xx,5xx",reconnect_delay_max=5
# network timeout in seconds
network-timeout=30
# buffer size for stream
stream-buffer-size=2MiB
# Verify the TLS certificates of HTTPS streams
tls-verify=yes
)";

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct LogLines {
    static inline QStringList lines;
    static void handler(QtMsgType, const QMessageLogContext &context, const QString &msg)
    {
        lines << QString::fromLatin1(context.category ? context.category : "") + u' ' + msg;
    }
};

} // namespace

class TestMpvConfig : public QObject {
    Q_OBJECT

    QtMessageHandler m_previous = nullptr;

private slots:
    void init()
    {
        LogLines::lines.clear();
        AppLogger::setOutputEnabled(true);
        AppLogger::setCategoryOverride(LogCategory::Player, true);
        AppLogger::setCategoryOverride(LogCategory::Mpv, true);
        m_previous = qInstallMessageHandler(&LogLines::handler);
    }

    void cleanup()
    {
        qInstallMessageHandler(m_previous);
        AppLogger::setOutputEnabled(false);
    }

    void writesTheExactFile()
    {
        QTemporaryDir root;
        MpvConfigService service;
        service.setConfigRoot(root.path() + QStringLiteral("/app"));
        service.setVersionProvider([] { return std::optional<QString>(QStringLiteral("3.4.5")); });
        QCoro::waitFor(service.initialize());
        QCOMPARE(service.userAgent(), std::optional<QString>(QStringLiteral("Quillmere-3.4.5/libmpv")));
        QCOMPARE(service.configFilePath(), root.path() + QStringLiteral("/app/mpv/mpv.conf"));
        const QByteArray written = readFile(service.configFilePath());
        QCOMPARE(QString::fromUtf8(written), QString::fromUtf8(kExpected));
        QVERIFY(written.endsWith('\n'));
        QCOMPARE(written.count('\n'), 36);
        QVERIFY(!written.contains('\r'));
        // Only the FFmpeg reconnection line and its comment replace the options libmpv lacks.
        QVERIFY(!written.contains("reconnect=yes"));
        QVERIFY(!written.contains("dns-timeout"));
        QVERIFY(written.contains("stream-lavf-o=" + MpvConfigService::reconnectOptions().toUtf8() + '\n'));
        QVERIFY(LogLines::lines.join('\n').contains(QStringLiteral("Created config directory: ")));
        QVERIFY(LogLines::lines.join('\n').contains(QStringLiteral("[MpvConfigService] Wrote config to: ")));
    }

    void runsOncePerProcess()
    {
        QTemporaryDir root;
        MpvConfigService service;
        service.setConfigRoot(root.path());
        int versionReads = 0;
        service.setVersionProvider([&versionReads]() -> std::optional<QString> {
            ++versionReads;
            throw std::runtime_error("version unavailable");
        });
        QCoro::waitFor(service.initialize());
        QCOMPARE(versionReads, 1);
        QCOMPARE(service.userAgent(), std::optional<QString>(QStringLiteral("Quillmere-1.0.0/libmpv")));
        QVERIFY(readFile(service.configFilePath()).contains("user-agent=Quillmere-1.0.0/libmpv\n"));
        QVERIFY(LogLines::lines.join('\n').contains(QStringLiteral("Could not get version: version unavailable")));
        QFile::remove(service.configFilePath());
        QCoro::waitFor(service.initialize());
        QCOMPARE(versionReads, 1);
        QVERIFY(!QFile::exists(service.configFilePath()));
    }

    void replacesAnExistingFile()
    {
        QTemporaryDir root;
        QDir().mkpath(root.path() + QStringLiteral("/mpv"));
        QFile old(root.path() + QStringLiteral("/mpv/mpv.conf"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(5000, 'x') + "\nvolume=3\n");
        old.close();
        MpvConfigService service;
        service.setConfigRoot(root.path());
        service.setVersionProvider([] { return std::optional<QString>(); });
        QCoro::waitFor(service.initialize());
        const QByteArray text = readFile(root.path() + QStringLiteral("/mpv/mpv.conf"));
        QVERIFY(text.startsWith("# MPV Configuration for Quillmere\n"));
        QVERIFY(!text.contains("volume=3"));
        QVERIFY(text.contains("user-agent=Quillmere-1.0.0/libmpv\n"));
    }

    void noFolderWritesNothing()
    {
        MpvConfigService service;
        service.setConfigRoot(QString());
        service.setVersionProvider([] { return std::optional<QString>(QStringLiteral("2.0")); });
        QCoro::waitFor(service.initialize());
        QCOMPARE(service.userAgent(), std::optional<QString>(QStringLiteral("Quillmere-2.0/libmpv")));
        QVERIFY(service.configFilePath().isEmpty());
        QVERIFY(LogLines::lines.join('\n').contains(QStringLiteral("Config folder not found")));
    }

    void defaultFolderIsTheApplicationsOwn()
    {
        MpvConfigService service;
        // Never the user's own mpv folder (~/.config/mpv), which a standalone mpv reads.
        QVERIFY(!service.configDir().isEmpty());
        QVERIFY(service.configDir() != QDir::homePath() + QStringLiteral("/.config/mpv"));
        QVERIFY(service.configDir().endsWith(QStringLiteral("/mpv")));
        QVERIFY(service.configDir().startsWith(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)));
    }

    void libmpvAcceptsEveryLine()
    {
        QTemporaryDir root;
        MpvConfigService service;
        service.setConfigRoot(root.path());
        service.setVersionProvider([] { return std::optional<QString>(QStringLiteral("9.9")); });
        QCoro::waitFor(service.initialize());

        MpvEngineOptions options;
        options.videoOutput = MpvEngineOptions::VideoOutput::None;
        options.audioOutput = false;
        options.configDir = service.configDir();
        options.logLevel = "v"; // includes the line naming the file read
        MpvCore core(options);
        QSignalSpy logs(&core, &MpvCore::logMessage);
        QTRY_VERIFY(!logs.isEmpty());
        QTest::qWait(50);
        QStringList text;
        for (const auto &entry : logs)
            text << entry.at(0).toString() + u' ' + entry.at(1).toString() + u' ' + entry.at(2).toString();
        const QString all = text.join('\n');
        QVERIFY2(all.contains(QStringLiteral("Reading config file ") + service.configFilePath()), qPrintable(all));
        QVERIFY2(!all.contains(QStringLiteral("option not found")), qPrintable(all));
        QVERIFY2(!all.contains(QStringLiteral("setting option")), qPrintable(all));
        for (const auto &entry : logs)
            QVERIFY2(entry.at(0).toString() != QLatin1String("error"), qPrintable(entry.at(2).toString()));
        QVERIFY(core.failedOptions().isEmpty());

        QCOMPARE(core.propertyString("user-agent"), QStringLiteral("Quillmere-9.9/libmpv"));
        QCOMPARE(core.propertyString("sub-visibility"), QStringLiteral("no"));
        QCOMPARE(core.propertyString("network-timeout"), QStringLiteral("30.000000"));
        QCOMPARE(core.propertyString("demuxer-max-bytes"), QStringLiteral("157286400"));
        QCOMPARE(core.propertyString("stream-buffer-size"), QStringLiteral("2097152"));
        QCOMPARE(core.propertyString("tls-verify"), QStringLiteral("yes"));
        QCOMPARE(core.propertyString("sub-color"), QStringLiteral("#FFFFFFFF"));
        const QString lavf = core.propertyString("stream-lavf-o");
        QVERIFY2(lavf.contains(QStringLiteral("reconnect_on_http_error=4xx,5xx")), qPrintable(lavf));
        QVERIFY(lavf.contains(QStringLiteral("reconnect_delay_max=5")));
        QCoro::waitFor(core.terminate());
    }

    void playerOverridesAtRunTime()
    {
        QTemporaryDir root;
        MpvConfigService::instance().setConfigRoot(root.path());
        QCoro::waitFor(MpvConfigService::instance().initialize());
        MpvEngineOptions options;
        options.videoOutput = MpvEngineOptions::VideoOutput::None;
        options.audioOutput = false;
        options.hardwareDecoding = false;
        MpvPlayerAdapter player(UnifiedPlayerConfiguration::fromBufferSeconds(10, options));
        MpvCore *core = player.engine();
        QVERIFY(core->failedOptions().isEmpty());
        QCOMPARE(core->propertyString("config-dir"), MpvConfigService::instance().configDir());
        QCOMPARE(core->propertyString("demuxer-max-bytes"), QStringLiteral("15000000"));
        QCOMPARE(core->propertyString("demuxer-max-back-bytes"), QStringLiteral("5000000"));
        QCOMPARE(core->propertyString("hwdec"), QStringLiteral("no"));
        QCOMPARE(core->propertyString("ytdl"), QStringLiteral("no"));
        QCOMPARE(core->propertyString("tls-verify"), QStringLiteral("yes"));
        QCOMPARE(core->propertyString("user-agent"), *MpvConfigService::instance().userAgent());
        QVERIFY(!core->propertyString("tls-ca-file").isEmpty());
        QVERIFY(core->propertyString("stream-lavf-o").contains(QStringLiteral("reconnect_streamed=1")));
        const QString all = LogLines::lines.join('\n');
        QVERIFY2(!all.contains(QStringLiteral("Option rejected")), qPrintable(all));
        QCoro::waitFor(player.dispose());
    }
};

QM_TEST_CLASS(TestMpvConfig)
#include "tst_mpv_config.moc"
