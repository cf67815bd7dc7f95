#include "core/services/thumbnail/ffmpeg_api.h"

#include "core/logging/app_logger.h"

#include <mutex>

namespace {

LazyLibrary &library(const char *name, int major)
{
    // One per library; never destroyed (a worker may still use them while the process exits).
    static std::mutex mutex;
    static QHash<QString, LazyLibrary *> libraries;
    std::lock_guard lock(mutex);
    const QString file = QString::fromLatin1(name) + QStringLiteral(".so.") + QString::number(major);
    LazyLibrary *&slot = libraries[file];
    if (!slot)
        slot = new LazyLibrary({file, QString::fromLatin1(name) + QStringLiteral(".so")});
    return *slot;
}

QString g_error;

// FFmpeg's own lines go to the logger (warnings and worse).
void logLine(void *context, int level, const char *format, va_list args)
{
    if (level > AV_LOG_WARNING)
        return;
    const FfmpegApi *api = Ffmpeg::api();
    if (!api)
        return;
    char line[1024];
    int prefix = 1;
    va_list copy;
    va_copy(copy, args);
    api->av_log_format_line2(context, level, format, copy, line, sizeof line, &prefix);
    va_end(copy);
    QString text = QString::fromUtf8(line).trimmed();
    if (text.isEmpty())
        return;
    AppLogger::log(level <= AV_LOG_ERROR ? LogLevel::Warning : LogLevel::Debug, QStringLiteral("[FFmpeg] ") + text,
                   LogCategory::Utility, u"FFmpeg");
}

} // namespace

namespace Ffmpeg {

const FfmpegApi *api()
{
    static FfmpegApi table;
    static bool usable = false;
    static std::once_flag once;
    std::call_once(once, [] {
        LazyLibrary &util = library("libavutil", LIBAVUTIL_VERSION_MAJOR);
        LazyLibrary &codec = library("libavcodec", LIBAVCODEC_VERSION_MAJOR);
        LazyLibrary &format = library("libavformat", LIBAVFORMAT_VERSION_MAJOR);
        LazyLibrary &scale = library("libswscale", LIBSWSCALE_VERSION_MAJOR);
        for (LazyLibrary *lib : {&util, &codec, &format, &scale}) {
            if (!lib->load()) {
                g_error = lib->errorText();
                return;
            }
        }
        QStringList missing;
#define QM_FORMAT(name) QM_LAZY_RESOLVE_INTO(format, table, missing, name)
#define QM_CODEC(name) QM_LAZY_RESOLVE_INTO(codec, table, missing, name)
#define QM_UTIL(name) QM_LAZY_RESOLVE_INTO(util, table, missing, name)
#define QM_SCALE(name) QM_LAZY_RESOLVE_INTO(scale, table, missing, name)
        QM_AVFORMAT_FUNCTIONS(QM_FORMAT)
        QM_AVCODEC_FUNCTIONS(QM_CODEC)
        QM_AVUTIL_FUNCTIONS(QM_UTIL)
        QM_SWSCALE_FUNCTIONS(QM_SCALE)
#undef QM_FORMAT
#undef QM_CODEC
#undef QM_UTIL
#undef QM_SCALE
        if (!missing.isEmpty()) {
            g_error = QStringLiteral("FFmpeg lacks ") + missing.join(u", ");
            return;
        }
        usable = true;
        table.av_log_set_callback(&logLine);
    });
    return usable ? &table : nullptr;
}

QString errorText()
{
    api();
    return g_error;
}

QString describe(int error)
{
    const FfmpegApi *table = api();
    if (!table)
        return errorText();
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    table->av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace Ffmpeg
