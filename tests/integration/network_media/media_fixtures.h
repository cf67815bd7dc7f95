#pragma once

// Videos made with the ffmpeg tool at test time, good and broken, in one folder per process.
#include <QString>
#include <QStringList>

#include <optional>

namespace testsupport {

struct MediaFixtures {
    QString folder;
    // Good: H.264 MP4 with the index first and last, VP9 WebM, MPEG-4 AVI, H.264 MKV (60 s),
    // a picture turned by its display matrix, one with wide pixels.
    QString mp4Faststart, mp4Plain, webm, avi, mkvLong, rotated, anamorphic;
    // No video: an audio-only MP4.
    QString audioOnly;
    // Broken: 0 bytes, cut at 2 KB, at 20 KB and at half, random bytes named .mkv, text named
    // .mp4, and a FIFO named x.mkv.
    QString empty, cut2k, cut20k, cutHalf, randomMkv, textMp4, fifo;

    QStringList good() const { return {mp4Faststart, mp4Plain, webm, avi, mkvLong, rotated, anamorphic}; }
    QStringList broken() const { return {empty, cut2k, cut20k, cutHalf, randomMkv, textMp4}; }

    // Made once per process; none (with the reason) when ffmpeg failed.
    static const MediaFixtures *shared(QString *error = nullptr);
};

// The duration ffprobe reads, in seconds.
std::optional<double> probeDuration(const QString &file);

} // namespace testsupport
