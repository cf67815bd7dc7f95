/*
 * Lets libmpv read from ByteSource objects through its stream callbacks. prepare() registers
 * openSource() for a scheme; libmpv then calls it for each address of that scheme, and the opened
 * source travels as the cookie through reads, seeks and size queries until closeSource() deletes
 * it. Standard exceptions from opening, reading and seeking are logged and become error codes,
 * since they must not pass through libmpv's C code.
 */
#include "core/services/player/mpv/mpv_stream_sources.h"

#include "core/io/byte_source.h"
#include "core/logging/app_logger.h"

#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include <memory>

namespace {

constexpr auto kTag = u"MpvCore";

// libmpv takes 0 as the end of the stream and -1 as an error.
int64_t readBytes(void *cookie, char *buffer, uint64_t size)
{
    try {
        return int64_t(static_cast<ByteSource *>(cookie)->read(buffer, qint64(size)));
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[MpvCore] Stream read failed: ") + QString::fromUtf8(e.what()),
                           LogCategory::Mpv, kTag);
    }
    return -1;
}

int64_t seekBytes(void *cookie, int64_t offset)
{
    try {
        static_cast<ByteSource *>(cookie)->seek(qint64(offset));
        return offset;
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[MpvCore] Stream seek failed: ") + QString::fromUtf8(e.what()),
                           LogCategory::Mpv, kTag);
    }
    return MPV_ERROR_GENERIC;
}

int64_t sizeOf(void *cookie)
{
    const qint64 size = static_cast<ByteSource *>(cookie)->size();
    // A negative size means unknown, which libmpv expects as an error code.
    return size < 0 ? int64_t(MPV_ERROR_UNSUPPORTED) : int64_t(size);
}

void closeSource(void *cookie) { delete static_cast<ByteSource *>(cookie); }

int openSource(void *, char *uri, mpv_stream_cb_info *info)
{
    try {
        std::unique_ptr<ByteSource> source = ByteSources::open(QString::fromUtf8(uri));
        // Ownership passes to libmpv here; if opening threw, the cookie was never set.
        info->cookie = source.release();
        info->read_fn = &readBytes;
        info->seek_fn = &seekBytes;
        info->size_fn = &sizeOf;
        info->close_fn = &closeSource;
        return 0;
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[MpvCore] Could not open %1: %2").arg(QString::fromUtf8(uri), QString::fromUtf8(e.what())),
                           LogCategory::Mpv, kTag);
    }
    return MPV_ERROR_LOADING_FAILED;
}

} // namespace

bool MpvStreamSources::prepare(mpv_handle *handle, const QString &url)
{
    if (!handle || !ByteSources::handles(url))
        return true;
    const QString scheme = url.left(url.indexOf(u"://"));
    // libmpv refuses a second registration of the same scheme. The set does not record the handle,
    // so one object must serve one player only.
    if (m_registered.contains(scheme))
        return true;
    const int rc = mpv_stream_cb_add_ro(handle, scheme.toUtf8().constData(), nullptr, &openSource);
    if (rc < 0) {
        AppLogger::warning(QStringLiteral("[MpvCore] Could not register the %1 stream: %2")
                               .arg(scheme, QString::fromUtf8(mpv_error_string(rc))),
                           LogCategory::Mpv, kTag);
        return false;
    }
    // Remembered only after success, so a refused scheme is tried again next time.
    m_registered.insert(scheme);
    return true;
}
