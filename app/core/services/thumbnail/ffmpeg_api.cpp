#include "core/services/thumbnail/ffmpeg_api.h"

#include <QHash>
#include <QString>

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
        // FFmpeg's log callback is process-wide and libmpv routes it into each player's log
        // (where the player reads the reasons of failed streams): it is not taken over here.
        // What FFmpeg would print itself (when no player holds it) is silenced; this code logs
        // its own failures with FFmpeg's error texts.
        table.av_log_set_level(AV_LOG_QUIET);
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
