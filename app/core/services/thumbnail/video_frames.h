#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>

#include <chrono>
#include <optional>

class ByteSource;

// What one look into a video file asks for: its duration and, with a box, a picture.
struct FrameRequest {
    // A local path, or an http(s) URL FFmpeg opens itself (no credentials); ignored with a reader.
    QString source;
    // The bytes through a reader instead (the app-private address of a saved location).
    ByteSource *reader = nullptr;
    // The picture fits this box with its aspect kept; empty: no picture.
    QSize box;
    // The JPEG (quality 80), written under a temporary name and renamed when complete.
    QString output;
    // Opening and reading the stream information (and so the duration).
    std::chrono::milliseconds openLimit{2000};
    // Finding, decoding and writing the picture.
    std::chrono::milliseconds decodeLimit{20000};
};

struct FrameResult {
    std::optional<qint64> durationMs;
    bool pictureWritten = false;
    // Why there is no duration or no picture (empty when there is what was asked for).
    QString error;
};

// The one FFmpeg routine behind local durations and thumbnails and the first thumbnail tier:
// opens the file (probe size and analysis capped, one decoding thread, pictures above
// 8192x8192 refused) as one file of a video container only: never a playlist, manifest,
// concatenation, image sequence or session description, whose entries FFmpeg would open (a
// file from a server names any address it likes), and no protocol but the source's own (file,
// or http, https, tcp and tls for a URL; none for a reader). It reads the duration, decodes the key frame at or after min(5 s, a tenth of
// the duration) (the first frame when that is unknown or out of reach), turns it upright, fits
// it into the box with its aspect kept and writes the JPEG. Blocking; any thread; never throws.
namespace VideoFrames {
FrameResult inspect(const FrameRequest &request);
// Renames `temporary` over `target` (replacing it); false when that failed (temporary removed).
bool replaceFile(const QString &temporary, const QString &target);
// A unique temporary name beside `target`.
QString temporaryNameFor(const QString &target);
} // namespace VideoFrames
