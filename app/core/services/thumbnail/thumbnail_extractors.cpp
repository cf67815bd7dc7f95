/*
 * Makes a small JPEG for a video in a cache folder, by two methods that can share one fetched
 * copy. Both tiers first look for a finished picture under the digest of the job's key. Failing
 * that, a network source is fetched into a local partial file, by a ranged request for http(s) and
 * by a byte reader otherwise, and the picture is made from that file. Tier 1 uses VideoFrames and
 * tier 2 libmpv. The copy is remembered by request id between the tiers, so finish() belongs after
 * the last tier of a job. Failures are logged and come back as an empty optional.
 */
#include "core/services/thumbnail/thumbnail_extractors.h"

#include "core/io/byte_source.h"
#include "core/io/private_temp.h"
#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/network/http_client.h"
#include "core/services/thumbnail/video_frames.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <mpv/client.h>

namespace {

// MD5 serves as a naming scheme here: a key with slashes and any length becomes 32 hexadecimal
// characters, which fit a file name. The picture, the duration and the partial copy of a job share
// this stem, so a change here orphans what is already cached.
QString digest(const QString &key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Md5).toHex());
}

// What splitUserInfo() makes of an address: the part to request and, apart from it, the login to
// send as a header.
struct Credentials {
    QUrl url; // without user info
    std::optional<QByteArray> basic;
};

// User info of the URL turned into Basic credentials (only with both a user name and a
// password), and the URL without it.
Credentials splitUserInfo(const QString &source)
{
    Credentials result;
    result.url = QUrl(source);
    if (result.url.userInfo().isEmpty())
        return result;
    // User info is percent-encoded in a URL, while Basic takes the plain text: "p%40ss" must go
    // out as "p@ss". Hence the full decoding before the two parts are joined.
    const QString user = result.url.userName(QUrl::FullyDecoded);
    const QString password = result.url.password(QUrl::FullyDecoded);
    // User "ann" with password "pw" gives "Basic YW5uOnB3", the Base64 of "ann:pw". A name without
    // a password yields no credentials.
    if (!user.isEmpty() && !result.url.password().isNull())
        result.basic = "Basic " + (user + u':' + password).toUtf8().toBase64();
    // Removed even when no credentials were made of it, so the address that is requested carries
    // no login.
    result.url.setUserInfo(QString());
    return result;
}

// Builds the header list in order of precedence: the login of the address first, then the job's
// own headers, which replace an earlier header of the same name.
QList<QPair<QByteArray, QByteArray>> requestHeaders(const ThumbnailJob &job, const Credentials &credentials)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    if (credentials.basic)
        headers.append({"Authorization", *credentials.basic});
    if (job.headers) {
        for (auto it = job.headers->cbegin(); it != job.headers->cend(); ++it) {
            const QByteArray name = it.key().toUtf8();
            // Header names are case-insensitive in HTTP, but the job's map tells case apart. A
            // job's "authorization" thus replaces the "Authorization" made from the URL, and of
            // two spellings in the map the later one stays.
            headers.removeIf([&](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
            headers.append({name, it.value().toUtf8()});
        }
    }
    return headers;
}

// The first bytes through a byte reader (blocking).
std::optional<qint64> copyFromReader(const QString &source, const QString &target, qint64 limit, QString *error)
{
    // Opening and reading may throw. The catch below turns that into an error text, so the caller
    // has a single way to handle failure.
    try {
        // A preview: its reads give way to playback.
        const ByteSources::PreviewReads preview;
        std::unique_ptr<ByteSource> reader = ByteSources::open(source);
        // The bytes go to a temporary name first and take the target's name when complete, so a
        // half-written copy is not found under the target.
        const QString temporary = VideoFrames::temporaryNameFor(target);
        QFile out(temporary);
        if (!out.open(QIODevice::WriteOnly)) {
            *error = out.errorString();
            return std::nullopt;
        }
        // 256 KiB at a time: the 10 MiB limit that fetch() passes takes 40 full reads. The buffer
        // is left uninitialised because just the n bytes read are written out.
        QByteArray buffer(256 * 1024, Qt::Uninitialized);
        qint64 total = 0;
        while (total < limit) {
            // The last request shrinks to what is left, so the total cannot pass the limit.
            const qint64 n = reader->read(buffer.data(), qMin<qint64>(buffer.size(), limit - total));
            // The end of the source ends the loop normally: a video shorter than the limit is
            // copied whole and counts as a success.
            if (n <= 0)
                break;
            // A short write, on a full disk for example, fails the copy. The error text is taken
            // before close(), and the temporary file is removed.
            if (out.write(buffer.constData(), n) != n) {
                *error = out.errorString();
                out.close();
                QFile::remove(temporary);
                return std::nullopt;
            }
            total += n;
        }
        // Closed before the rename, so that buffered bytes are in the file when it gets its final
        // name.
        out.close();
        if (!VideoFrames::replaceFile(temporary, target)) {
            *error = QStringLiteral("The partial copy cannot be stored");
            return std::nullopt;
        }
        return total;
    } catch (...) {
        *error = exceptionText(std::current_exception());
    }
    return std::nullopt;
}

} // namespace

namespace ThumbnailFiles {

QString cacheFolder() { return PrivateTemp::subfolder(QStringLiteral("thumbnails")); }

QString cacheFile(const ThumbnailJob &job) { return cacheFolder() + u'/' + digest(job.cacheKey()) + QStringLiteral(".jpg"); }

// Named after the cache key, not the request id, so two requests for the same file state share
// this path.
QString partialFile(const ThumbnailJob &job)
{
    return PrivateTemp::folder() + QStringLiteral("/thumb_temp_") + digest(job.cacheKey()) + QStringLiteral(".mp4");
}

// The size is tested too, because an empty file would otherwise pass for a finished picture.
bool present(const QString &file)
{
    const QFileInfo info(file);
    return info.isFile() && info.size() > 0;
}

QString durationFile(const ThumbnailJob &job)
{
    return cacheFolder() + u'/' + digest(job.cacheKey()) + QStringLiteral(".duration");
}

// Called once the picture exists, so the length is an extra: failing to keep it is logged at debug
// level and the picture still counts.
void storeDuration(const ThumbnailJob &job, std::optional<qint64> durationMs)
{
    if (!durationMs || *durationMs <= 0)
        return;
    QSaveFile file(durationFile(job));
    // The steps run left to right and stop at the first failure. The file gets its name in
    // commit(), so a reader does not meet a half-written number.
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(*durationMs)) < 0 || !file.commit())
        AppLogger::debug(QStringLiteral("The video length could not be kept: ") + file.errorString(), LogCategory::Utility,
                         u"ThumbnailFiles");
}

// Accepts what storeDuration() writes, a positive decimal number; a missing, damaged or
// non-positive value reads as an unknown length.
std::optional<qint64> storedDuration(const ThumbnailJob &job)
{
    QFile file(durationFile(job));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    // 24 bytes are enough: the largest qint64 has 19 digits, which leaves room for stray white
    // space around them. A longer text is cut there.
    const qint64 value = file.read(24).trimmed().toLongLong(&ok);
    return ok && value > 0 ? std::optional<qint64>(value) : std::nullopt;
}

bool isNetworkUrl(const QString &source)
{
    return source.startsWith(u"http://") || source.startsWith(u"https://") || source.startsWith(u"ftp://")
        || source.startsWith(u"qmshare://");
}

} // namespace ThumbnailFiles

PartialFetch::PartialFetch(HttpClient &http, Limits limits)
    : m_http(http)
    , m_limits(limits)
{
}

// The job and the source are taken by value because a coroutine may resume after the caller's
// arguments are gone. The form changes the log texts and the tag, not the way the file is fetched.
QCoro::Task<std::optional<QString>> PartialFetch::fetch(ThumbnailJob job, QString source, Form form)
{
    const auto tag = form == Form::Tier1 ? u"Tier1" : u"Tier2";
    const QString target = ThumbnailFiles::partialFile(job);
    if (!source.startsWith(u"http://") && !source.startsWith(u"https://")) {
        QString error;
        // There is no co_await on this path: the copy runs to its end before the coroutine
        // returns, and holds the thread meanwhile.
        const std::optional<qint64> bytes = copyFromReader(source, target, kMaxBytes, &error);
        if (!bytes) {
            AppLogger::warning((form == Form::Tier1 ? QStringLiteral("Error downloading partial file: ")
                                                    : QStringLiteral("Download error: ")) + error,
                               LogCategory::Download, tag);
            co_return std::nullopt;
        }
        AppLogger::info((form == Form::Tier1 ? QStringLiteral("Downloaded %1 bytes for thumbnail") : QStringLiteral("Downloaded %1 bytes"))
                            .arg(*bytes),
                        LogCategory::Download, tag);
        co_return target;
    }

    const Credentials credentials = splitUserInfo(source);
    HttpRequestOptions options;
    options.headers = requestHeaders(job, credentials);
    // Byte ranges include both ends, hence the minus one: 10,485,760 bytes are "bytes=0-10485759".
    options.headers.prepend({"Range", "bytes=0-" + QByteArray::number(kMaxBytes - 1)});
    options.connectTimeout = m_limits.connect;
    // Sending and receiving share the silence limit. It bounds a stall, while the timer below
    // bounds the sum.
    options.sendTimeout = m_limits.silence;
    options.receiveTimeout = m_limits.silence;
    // The second guard beside the Range header, for a server that answers with the whole file.
    options.maxBytes = kMaxBytes;
    // The copy is a throwaway that finish() deletes, so there is nothing to gain from forcing it
    // to disk.
    options.syncToDisk = false;
    HttpCancelToken cancel;
    options.cancelToken = cancel;
    // The whole fetch has a limit too: a trickle would otherwise hold the worker.
    QTimer limit;
    limit.setSingleShot(true);
    // The timer and the request hold copies of one token, so the timeout reaches the running
    // download. The timer lives in the coroutine's frame and stops when the coroutine ends; it
    // needs this thread's event loop to fire.
    QObject::connect(&limit, &QTimer::timeout, [cancel] { cancel.cancel(); });
    limit.start(m_limits.total);
    try {
        QCoro::Task<HttpDownload> downloading = m_http.downloadWithStatus(credentials.url, target, options);
        const HttpDownload done = co_await downloading;
        // 206 is the requested range and 200 the file from its beginning; both start at byte 0,
        // which the extractors need. With another status the body is not the video, so the file is
        // removed.
        if (done.statusCode != 200 && done.statusCode != 206) {
            QFile::remove(target);
            AppLogger::warning((form == Form::Tier1 ? QStringLiteral("HTTP %1 downloading partial file") : QStringLiteral("HTTP %1"))
                                   .arg(done.statusCode),
                               LogCategory::Download, tag);
            co_return std::nullopt;
        }
        AppLogger::info((form == Form::Tier1 ? QStringLiteral("Downloaded %1 bytes for thumbnail") : QStringLiteral("Downloaded %1 bytes"))
                            .arg(done.bytes),
                        LogCategory::Download, tag);
        co_return target;
    } catch (const HttpError &error) {
        // A bad response is logged by its status code; other HTTP errors, which may have no
        // status, by their message.
        if (error.kind() == HttpErrorKind::BadResponse)
            AppLogger::warning((form == Form::Tier1 ? QStringLiteral("HTTP %1 downloading partial file") : QStringLiteral("HTTP %1"))
                                   .arg(error.statusCode()),
                               LogCategory::Download, tag);
        else
            AppLogger::warning((form == Form::Tier1 ? QStringLiteral("Error downloading partial file: ") : QStringLiteral("Download error: "))
                                   + error.message(),
                               LogCategory::Download, tag);
    } catch (...) {
        AppLogger::warning((form == Form::Tier1 ? QStringLiteral("Error downloading partial file: ") : QStringLiteral("Download error: "))
                               + exceptionText(std::current_exception()),
                           LogCategory::Download, tag);
    }
    // Reached after a logged exception. Nothing is thrown on to the tiers: they see an empty
    // optional, as for a refused status.
    co_return std::nullopt;
}

namespace MpvExtractorHelper {

// Lets libmpv render one frame as an image into a folder of its own, then moves that image to the
// output. It holds the calling thread until the frame is made or the limit has passed.
bool generateThumbnail(const QString &output, const QString &source, std::chrono::milliseconds limit)
{
    // Only a local file, by its absolute path: text with a scheme would be opened as an address.
    const QFileInfo input(source);
    // isFile() is false for a missing path and for a directory, so both end here before a player
    // is created.
    if (source.isEmpty() || !input.isFile()) {
        AppLogger::warning(QStringLiteral("Thumbnail generation failed: not a local file"), LogCategory::Mpv, u"MpvExtractorHelper");
        return false;
    }
    // A fresh folder for each call: the image output picks the file names itself, and the frame is
    // found later by listing what is there. A shared folder could yield the picture of another
    // run.
    const QString folder = PrivateTemp::subfolder(QStringLiteral("frames/") + QUuid::createUuid().toString(QUuid::Id128));
    if (folder.isEmpty())
        return false;
    bool written = false;
    mpv_handle *mpv = mpv_create();
    if (!mpv) {
        AppLogger::warning(QStringLiteral("Thumbnail generation failed: no player"), LogCategory::Mpv, u"MpvExtractorHelper");
        QDir(folder).removeRecursively();
        return false;
    }
    // Return values are ignored, so an option the library does not know does not stop the
    // extraction.
    const auto set = [mpv](const char *name, const QByteArray &value) { mpv_set_option_string(mpv, name, value.constData()); };
    set("config", "no");
    set("terminal", "no");
    set("ytdl", "no");
    set("load-scripts", "no");
    set("vo", "image");
    set("vo-image-format", "jpg");
    set("vo-image-jpeg-quality", "80");
    set("vo-image-outdir", QFile::encodeName(folder));
    set("start", "5");
    set("frames", "1");
    set("ao", "null");
    set("aid", "no");
    set("sid", "no");
    set("hwdec", "no");
    set("idle", "no");
    // The file is read as it is and nothing it names is followed: no playlist, EDL or archive
    // entries, no references inside containers, no files beside it, no network protocol.
    set("access-references", "no");
    set("load-unsafe-playlists", "no");
    set("demuxer-lavf-o", "protocol_whitelist=file");
    set("sub-auto", "no");
    set("audio-file-auto", "no");
    set("cover-art-auto", "no");
    set("autoload-files", "no");
    set("resume-playback", "no");
    // The options above have to be set before this call: several of them, such as "config", take
    // effect during initialisation.
    if (mpv_initialize(mpv) >= 0) {
        // An absolute path begins with "/", so a file name that looks like an address or an option
        // is still read as a file.
        const QByteArray file = QFile::encodeName(input.absoluteFilePath());
        const char *command[] = {"loadfile", file.constData(), nullptr};
        if (mpv_command(mpv, command) >= 0) {
            QElapsedTimer clock;
            clock.start();
            bool ended = false;
            // Loading is asynchronous, so the end of the file is awaited here: with one frame to
            // show, playback ends soon after it. Each wait lasts 0.1 s at most, so the limit is
            // overrun by about that much.
            while (!ended && clock.elapsed() < limit.count()) {
                const mpv_event *event = mpv_wait_event(mpv, 0.1);
                ended = event->event_id == MPV_EVENT_END_FILE || event->event_id == MPV_EVENT_SHUTDOWN;
            }
        }
    }
    // Destroying the player waits for it to shut down, so the image output is done before the
    // folder is listed. The handle must not be used after this.
    mpv_terminate_destroy(mpv);
    const QStringList frames = QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    if (!frames.isEmpty()) {
        const QString frame = folder + u'/' + frames.first();
        // An empty image counts as a failure, like an empty cache file in present().
        if (QFileInfo(frame).size() > 0) {
            const QString temporary = VideoFrames::temporaryNameFor(output);
            // Copied under a temporary name and then renamed, so the cache does not show a partial
            // picture.
            written = QFile::copy(frame, temporary) && VideoFrames::replaceFile(temporary, output);
        }
    }
    // Runs on success and failure alike; the early returns after the folder was made remove it
    // themselves.
    QDir(folder).removeRecursively();
    if (!written)
        AppLogger::warning(QStringLiteral("Thumbnail generation failed"), LogCategory::Mpv, u"MpvExtractorHelper");
    return written;
}

} // namespace MpvExtractorHelper

ThumbnailExtractors::ThumbnailExtractors(HttpClient &http, PartialFetch::Limits limits)
    : m_fetch(http, limits)
{
}

// Covers a job for which finish() was not called: its copy would otherwise stay in the temporary
// folder.
ThumbnailExtractors::~ThumbnailExtractors()
{
    if (!m_partial.isEmpty())
        QFile::remove(m_partial);
}

// Call it after both tiers: the copy is kept until then so that tier 2 need not fetch again. A job
// that fetched nothing has no file to delete.
void ThumbnailExtractors::finish(const ThumbnailJob &job)
{
    if (m_partialFor == job.reqId && !m_partial.isEmpty())
        QFile::remove(m_partial);
    m_partial.clear();
    m_partialFor.clear();
}

// Hands out the remembered copy if it belongs to this request and still exists, otherwise fetches
// one. A failed fetch is not remembered, so tier 2 tries the network again after tier 1 failed
// there.
QCoro::Task<std::optional<QString>> ThumbnailExtractors::partial(ThumbnailJob job, QString source, PartialFetch::Form form)
{
    if (m_partialFor == job.reqId && !m_partial.isEmpty() && QFile::exists(m_partial))
        co_return std::optional<QString>(m_partial); // a copy: QCoro moves from an lvalue it is given
    QCoro::Task<std::optional<QString>> fetching = m_fetch.fetch(job, source, form);
    std::optional<QString> file = co_await fetching;
    // Recorded after success alone, and the id together with the path: the reuse test above needs
    // both to match.
    if (file) {
        m_partialFor = job.reqId;
        m_partial = *file;
    }
    co_return file;
}

QCoro::Task<std::optional<ThumbnailExtractors::Picture>> ThumbnailExtractors::tier1(ThumbnailJob job)
{
    try {
        const QString cache = ThumbnailFiles::cacheFile(job);
        AppLogger::debug(QStringLiteral("Destination path: ") + cache, LogCategory::Utility, u"Tier1");
        // A cached picture answers without network access or decoding. Its length may still be
        // missing, if none was known when it was made.
        if (ThumbnailFiles::present(cache))
            co_return Picture{cache, ThumbnailFiles::storedDuration(job)};
        const QString source = job.streamUrl.value_or(job.path);
        std::optional<QString> copy;
        if (ThumbnailFiles::isNetworkUrl(source)) {
            QCoro::Task<std::optional<QString>> fetching = partial(job, source, PartialFetch::Form::Tier1);
            copy = co_await fetching;
            if (!copy) {
                // The address itself is never handed to FFmpeg: it would follow redirects and
                // the addresses inside a manifest, carrying the location's credentials there.
                AppLogger::info(QStringLiteral("Partial download failed: no thumbnail for ") + job.path, LogCategory::Utility,
                                u"Tier1");
                co_return std::nullopt;
            }
            AppLogger::debug(QStringLiteral("Source path (local temp): ") + *copy, LogCategory::Utility, u"Tier1");
        }
        FrameRequest request;
        request.box = QSize(320, 180);
        request.output = cache;
        // The copy when there is one, otherwise the local path; a network address does not get
        // this far.
        request.source = copy.value_or(source);
        if (copy)
            request.openLimit = std::chrono::seconds(3);
        const FrameResult result = VideoFrames::inspect(request);
        // The file is checked as well as the reported result, so a path is handed out only for a
        // picture that is there.
        if (result.pictureWritten && ThumbnailFiles::present(cache)) {
            // A length is kept for fetched copies alone; a local source gives a picture without
            // one.
            const std::optional<qint64> duration = copy ? result.durationMs : std::nullopt;
            ThumbnailFiles::storeDuration(job, duration);
            co_return Picture{cache, duration};
        }
        AppLogger::info(QStringLiteral("The plugin made no thumbnail for %1: %2").arg(job.path, result.error),
                        LogCategory::Utility, u"Tier1");
    } catch (...) {
        AppLogger::warning(QStringLiteral("Error extracting thumbnail: ") + exceptionText(std::current_exception()),
                           LogCategory::Utility, u"Tier1");
    }
    co_return std::nullopt;
}

// Follows the same path as tier 1 with libmpv in place of VideoFrames. A picture already in the
// cache is returned as it is.
QCoro::Task<std::optional<ThumbnailExtractors::Picture>> ThumbnailExtractors::tier2(ThumbnailJob job)
{
    try {
        const QString cache = ThumbnailFiles::cacheFile(job);
        if (ThumbnailFiles::present(cache))
            co_return Picture{cache, ThumbnailFiles::storedDuration(job)};
        QString source = job.streamUrl.value_or(job.path);
        std::optional<QString> copy;
        if (ThumbnailFiles::isNetworkUrl(source)) {
            QCoro::Task<std::optional<QString>> fetching = partial(job, source, PartialFetch::Form::Tier2);
            copy = co_await fetching;
            if (!copy) {
                AppLogger::info(QStringLiteral("Failed to download partial file"), LogCategory::Utility, u"Tier2");
                co_return std::nullopt;
            }
            source = *copy;
        }
        const bool made = MpvExtractorHelper::generateThumbnail(cache, source);
        std::optional<qint64> duration;
        if (copy) {
            // The player helper reports no length, so the copy is inspected a second time. The
            // request names no output, as the length is all that is wanted from it.
            FrameRequest probe;
            probe.source = *copy;
            probe.openLimit = std::chrono::seconds(3);
            duration = VideoFrames::inspect(probe).durationMs;
        }
        if (made && ThumbnailFiles::present(cache)) {
            AppLogger::info(QStringLiteral("Tier 2 made a thumbnail for ") + job.path, LogCategory::Utility, u"Tier2");
            ThumbnailFiles::storeDuration(job, duration);
            co_return Picture{cache, duration};
        }
        AppLogger::info(QStringLiteral("Tier 2 made no thumbnail for ") + job.path, LogCategory::Utility, u"Tier2");
    } catch (...) {
        AppLogger::warning(QStringLiteral("Tier 2 Extraction Error: ") + exceptionText(std::current_exception()),
                           LogCategory::Utility, u"Tier2");
    }
    co_return std::nullopt;
}
