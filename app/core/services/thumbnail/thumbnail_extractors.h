#pragma once

#include "core/services/thumbnail/thumbnail_job.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

class HttpClient;

// The files of the network thumbnails: the cache ("thumbnails" in the private temporary folder,
// md5(cacheKey).jpg) and the partial copy of a job ("thumb_temp_<md5>.mp4" beside it).
namespace ThumbnailFiles {
QString cacheFolder();
QString cacheFile(const ThumbnailJob &job);
QString partialFile(const ThumbnailJob &job);
// Exists and is not empty.
bool present(const QString &file);
// The video's length beside its picture ("md5(cacheKey).duration", milliseconds as text), so a
// later run that finds the picture cached has the length too.
QString durationFile(const ThumbnailJob &job);
// Writes it (atomically; a failure only loses it). Nothing for an unknown length.
void storeDuration(const ThumbnailJob &job, std::optional<qint64> durationMs);
// What was stored, or none. Reads a few bytes.
std::optional<qint64> storedDuration(const ThumbnailJob &job);
// Sources read over the network (or a saved location): "http://", "https://", "ftp://" and the
// app-private address; case-sensitive, so "HTTP://" and "smb://" text count as local.
bool isNetworkUrl(const QString &source);
} // namespace ThumbnailFiles

// How long fetching the start of a remote video may take.
struct PartialFetchLimits {
    std::chrono::milliseconds connect{30000};
    std::chrono::milliseconds silence{30000};
    std::chrono::milliseconds total{120000};
};

// The first 10,485,760 bytes of a remote video into the job's partial file.
class PartialFetch {
public:
    static constexpr qint64 kMaxBytes = 10 * 1024 * 1024;

    enum class Form { Tier1, Tier2 };

    using Limits = PartialFetchLimits;

    // `http` lives on the calling thread.
    PartialFetch(HttpClient &http, Limits limits = Limits());

    // The partial file, or none (logged). http(s): a ranged GET (user info turned into Basic,
    // the job's headers added); a server that ignores the range is cut at the limit. The
    // app-private address and other schemes with a byte reader: its first bytes.
    QCoro::Task<std::optional<QString>> fetch(ThumbnailJob job, QString source, Form form);

private:
    HttpClient &m_http;
    Limits m_limits;
};

// A picture through libmpv (vo=image): the fallback when FFmpeg gave none. Blocking.
namespace MpvExtractorHelper {
// Writes the frame 5 s in of the local file `source` as JPEG (quality 80) to `output`; false on
// any failure or after the limit. Reads that one file only: nothing it names (playlist entries,
// references, addresses) is opened.
bool generateThumbnail(const QString &output, const QString &source,
                       std::chrono::milliseconds limit = std::chrono::seconds(20));
} // namespace MpvExtractorHelper

// The two tiers behind one job (one worker, one job at a time). Tier 2 reuses the partial copy
// Tier 1 fetched.
class ThumbnailExtractors {
public:
    struct Picture {
        QString thumbnailPath;
        std::optional<qint64> durationMs;
    };

    ThumbnailExtractors(HttpClient &http, PartialFetchLimits limits = PartialFetchLimits());
    virtual ~ThumbnailExtractors();

    // Tier 1: FFmpeg on the partial copy of a remote video (none when the copy failed: the
    // address itself is never opened), or on a local file.
    virtual QCoro::Task<std::optional<Picture>> tier1(ThumbnailJob job);
    // Tier 2: libmpv on the partial copy; none without one.
    virtual QCoro::Task<std::optional<Picture>> tier2(ThumbnailJob job);
    // Deletes the job's partial copy.
    void finish(const ThumbnailJob &job);

private:
    QCoro::Task<std::optional<QString>> partial(ThumbnailJob job, QString source, PartialFetch::Form form);

    PartialFetch m_fetch;
    QString m_partialFor; // reqId of the job whose partial copy exists
    QString m_partial;
};
