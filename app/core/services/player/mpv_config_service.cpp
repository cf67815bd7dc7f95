#include "core/services/player/mpv_config_service.h"

#include "core/logging/app_logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

void logConfig(LogLevel level, const QString &message)
{
    if (AppLogger::wouldWrite(LogCategory::Player))
        AppLogger::log(level, QStringLiteral("[MpvConfigService] ") + message, LogCategory::Player,
                       u"MpvConfigService");
}

const char kHead[] = "# MPV Configuration for Quillmere\n"
                     "# Generated automatically - do not edit manually\n"
                     "\n"
                     "# Custom User-Agent for HTTP requests\n"
                     "user-agent=";

// Every line is one libmpv accepts: the reconnection settings are FFmpeg's and go through
// stream-lavf-o; libmpv has no options of those names.
const char kTail[] = "\n"
                     "\n"
                     "# Subtitles are drawn by the application's own interface, not on the video\n"
                     "sub-visibility=no\n"
                     "\n"
                     "# Subtitle styling (for when visibility is enabled)\n"
                     "sub-font-size=48\n"
                     "sub-color=\"#FFFFFFFF\"\n"
                     "sub-back-color=\"#99000000\"\n"
                     "sub-border-size=2\n"
                     "sub-shadow-offset=2\n"
                     "\n"
                     "# Subtitle position (1 = top, 100 = bottom)\n"
                     "sub-pos=95\n"
                     "\n"
                     "# Hardware decoding\n"
                     "hwdec=auto\n"
                     "\n"
                     "# Improve streaming performance\n"
                     "cache=yes\n"
                     "demuxer-max-bytes=150MiB\n"
                     "demuxer-max-back-bytes=50MiB\n"
                     "\n"
                     "# Network resilience\n"
                     "# FFmpeg reconnects dropped HTTP streams (live ones too, and on 4xx/5xx replies), waiting up to 5s between attempts\n"
                     "stream-lavf-o=reconnect=1,reconnect_streamed=1,reconnect_on_http_error=\"4xx,5xx\",reconnect_delay_max=5\n"
                     "# network timeout in seconds\n"
                     "network-timeout=30\n"
                     "# buffer size for stream\n"
                     "stream-buffer-size=2MiB\n"
                     "# Verify the TLS certificates of HTTPS streams\n"
                     "tls-verify=yes\n";

} // namespace

MpvConfigService::MpvConfigService()
    : m_configRoot(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
    , m_versionProvider([]() -> std::optional<QString> {
        const QString version = QCoreApplication::applicationVersion();
        if (version.isEmpty())
            return std::nullopt;
        return version;
    })
{
}

MpvConfigService &MpvConfigService::instance()
{
    static MpvConfigService service;
    return service;
}

QString MpvConfigService::configDir() const
{
    if (m_configRoot.isEmpty())
        return {};
    return m_configRoot + QStringLiteral("/mpv");
}

QString MpvConfigService::configFilePath() const
{
    const QString dir = configDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/mpv.conf");
}

QString MpvConfigService::userAgentFor(const QString &version)
{
    return QStringLiteral("Quillmere-") + version + QStringLiteral("/libmpv");
}

QString MpvConfigService::reconnectOptions()
{
    return QStringLiteral("reconnect=1,reconnect_streamed=1,reconnect_on_http_error=\"4xx,5xx\",reconnect_delay_max=5");
}

QString MpvConfigService::configText(const std::optional<QString> &userAgent)
{
    return QString::fromUtf8(kHead) + userAgent.value_or(QStringLiteral("Quillmere/libmpv"))
        + QString::fromUtf8(kTail);
}

QCoro::Task<> MpvConfigService::initialize()
{
    if (m_initialized)
        co_return;
    m_initialized = true; // before anything else: a failed run is not repeated
    try {
        QString version = QStringLiteral("1.0.0");
        try {
            const std::optional<QString> read = m_versionProvider ? m_versionProvider() : std::nullopt;
            if (read && !read->isEmpty())
                version = *read;
            else
                logConfig(LogLevel::Warning, QStringLiteral("Could not get version: no application version"));
        } catch (const std::exception &e) {
            logConfig(LogLevel::Warning,
                      QStringLiteral("Could not get version: ") + QString::fromUtf8(e.what()));
        }
        m_userAgent = userAgentFor(version);
        writeFile();
    } catch (const std::exception &e) {
        logConfig(LogLevel::Error, QStringLiteral("Error writing config: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        logConfig(LogLevel::Error, QStringLiteral("Error writing config: unknown failure"));
    }
}

void MpvConfigService::writeFile()
{
    const QString dir = configDir();
    if (dir.isEmpty()) {
        logConfig(LogLevel::Warning, QStringLiteral("Config folder not found"));
        return;
    }
    if (!QDir(dir).exists()) {
        if (!QDir().mkpath(dir)) {
            logConfig(LogLevel::Error, QStringLiteral("Error writing config: cannot create ") + dir);
            return;
        }
        logConfig(LogLevel::Info, QStringLiteral("Created config directory: ") + dir);
    }
    const QString path = configFilePath();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        logConfig(LogLevel::Error, QStringLiteral("Error writing config: ") + file.errorString());
        return;
    }
    file.write(configText(m_userAgent).toUtf8());
    if (!file.commit()) {
        logConfig(LogLevel::Error, QStringLiteral("Error writing config: ") + file.errorString());
        return;
    }
    logConfig(LogLevel::Info, QStringLiteral("Wrote config to: ") + path);
}
