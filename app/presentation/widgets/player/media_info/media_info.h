#pragma once

#include "core/services/player/unified_player.h"

#include <QString>
#include <optional>

// The technical information of the open stream, as the player core reads it from libmpv.
// Absent values stay empty and show as "Unknown".
struct MediaInfo {
    std::optional<int> width;
    std::optional<int> height;
    std::optional<qint64> bitrate; // bits per second
    std::optional<double> frameRate;
    QString videoCodec;
    std::optional<int> sampleRate; // Hz
    std::optional<int> channels;
    QString audioCodec;
    QString mimeType;

    // From the player core's record ("Unknown" and unreadable texts become absent values).
    static MediaInfo fromPlayer(const PlayerMediaInfo &info);
    // The MIME type of an audio codec name as libmpv reports it ("aac" gives
    // "audio/mp4a-latm"); empty when the codec is not in the table.
    static QString audioMimeType(const QString &codec);

    // By height: "4K" from 2160, "2K" from 1440, "FHD" from 1080, "HD" from 720, "SD" from 480,
    // else the height and "p".
    QString videoQualityLabel() const;
    // "<w>x<h>"
    QString resolutionLabel() const;
    // Below 1,000,000: kbit/s without decimals and " Kbps"; else Mbit/s with two and " Mbps".
    QString bitrateLabel() const;
    // Two decimals and " fps".
    QString frameRateLabel() const;
    // "Mono", "Stereo", "5.1 Surround", "7.1 Surround", else "<n> channels".
    QString channelsLabel() const;
    // kHz with one decimal and " kHz".
    QString sampleRateLabel() const;
    QString videoCodecLabel() const;
    QString audioCodecLabel() const;
    QString mimeLabel() const;

    static QString unknown() { return QStringLiteral("Unknown"); }
};
