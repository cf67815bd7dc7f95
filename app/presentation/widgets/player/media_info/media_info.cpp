/*
 * Converts the player's text record into typed values and formats those for display. fromPlayer()
 * parses each field with the helpers below, which turn unreadable text into an absent value
 * instead of a zero. The label methods format on each call and put "Unknown" back wherever a value
 * is absent, so callers need no checks of their own.
 */
#include "presentation/widgets/player/media_info/media_info.h"

#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace {

std::optional<qint64> wholeNumber(const QString &text)
{
    bool ok = false;
    // ok is false for empty text, for a fraction such as "29.97" and for numbers beyond 64 bits;
    // without it they would all read as 0.
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<double> realNumber(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

std::optional<int> intNumber(const QString &text)
{
    const auto value = wholeNumber(text);
    // The range is checked on the 64-bit value, since a plain conversion would wrap: "3000000000"
    // gives no value rather than -1294967296.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*value);
}

QString knownText(const QString &text)
{
    const QString trimmed = text.trimmed();
    // The comparison is case-sensitive and is made after trimming; an empty string is what the
    // codec labels treat as absent.
    return trimmed == MediaInfo::unknown() ? QString() : trimmed;
}

} // namespace

MediaInfo MediaInfo::fromPlayer(const PlayerMediaInfo &info)
{
    MediaInfo m;
    m.width = intNumber(info.width);
    m.height = intNumber(info.height);
    m.bitrate = wholeNumber(info.videoBitrate);
    m.frameRate = realNumber(info.frameRate);
    m.videoCodec = knownText(info.videoCodec);
    m.sampleRate = intNumber(info.sampleRate);
    m.channels = intNumber(info.channelCount);
    m.audioCodec = knownText(info.audioCodec);
    // Derived from the cleaned codec name, so audioCodec has to be set first; an absent codec
    // gives an empty MIME type.
    m.mimeType = audioMimeType(m.audioCodec);
    return m;
}

QString MediaInfo::audioMimeType(const QString &codec)
{
    static const std::array<std::pair<const char *, const char *>, 10> table{{
        {"aac", "audio/mp4a-latm"},
        {"mp3", "audio/mpeg"},
        {"mp2", "audio/mpeg"},
        {"ac3", "audio/ac3"},
        {"eac3", "audio/eac3"},
        {"opus", "audio/opus"},
        {"vorbis", "audio/vorbis"},
        {"flac", "audio/flac"},
        {"dts", "audio/vnd.dts"},
        {"truehd", "audio/true-hd"},
    }};
    // The whole name is compared in lower case, so keys added to the table must be lower case: "
    // AAC " matches "aac", but "aac_latm" does not.
    const QString lower = codec.trimmed().toLower();
    for (const auto &[name, mime] : table) {
        if (lower == QLatin1String(name))
            return QString::fromLatin1(mime);
    }
    // Raw PCM comes in many sample formats, such as pcm_s16le and pcm_f32le, so the prefix stands
    // for them all.
    if (lower.startsWith(QLatin1String("pcm_")))
        return QStringLiteral("audio/raw");
    return {};
}

QString MediaInfo::videoQualityLabel() const
{
    if (!height)
        return unknown();
    const int h = *height;
    // The steps run from the highest down and the first match wins, so their order matters: 1600
    // lines give "2K" and 360 fall through to "360p". The width plays no part, so a wide film
    // cropped to 1920x800 is "HD".
    if (h >= 2160)
        return QStringLiteral("4K");
    if (h >= 1440)
        return QStringLiteral("2K");
    if (h >= 1080)
        return QStringLiteral("FHD");
    if (h >= 720)
        return QStringLiteral("HD");
    if (h >= 480)
        return QStringLiteral("SD");
    return QString::number(h) + u'p';
}

QString MediaInfo::resolutionLabel() const
{
    if (!width || !height)
        return unknown();
    return QString::number(*width) + u'x' + QString::number(*height);
}

QString MediaInfo::bitrateLabel() const
{
    if (!bitrate)
        return unknown();
    // For example, 128000 gives "128 Kbps" and 2500000 gives "2.50 Mbps".
    if (*bitrate < 1000000)
        return QString::number(double(*bitrate) / 1000.0, 'f', 0) + QStringLiteral(" Kbps");
    return QString::number(double(*bitrate) / 1000000.0, 'f', 2) + QStringLiteral(" Mbps");
}

QString MediaInfo::frameRateLabel() const
{
    return frameRate ? QString::number(*frameRate, 'f', 2) + QStringLiteral(" fps") : unknown();
}

QString MediaInfo::channelsLabel() const
{
    if (!channels)
        return unknown();
    // The count includes the low-frequency channel, so 5.1 is 6 and 7.1 is 8.
    switch (*channels) {
    case 1: return QStringLiteral("Mono");
    case 2: return QStringLiteral("Stereo");
    case 6: return QStringLiteral("5.1 Surround");
    case 8: return QStringLiteral("7.1 Surround");
    default: return QString::number(*channels) + QStringLiteral(" channels");
    }
}

QString MediaInfo::sampleRateLabel() const
{
    // 44100 gives "44.1 kHz" and 48000 gives "48.0 kHz".
    return sampleRate ? QString::number(double(*sampleRate) / 1000.0, 'f', 1) + QStringLiteral(" kHz") : unknown();
}

QString MediaInfo::videoCodecLabel() const { return videoCodec.isEmpty() ? unknown() : videoCodec; }
QString MediaInfo::audioCodecLabel() const { return audioCodec.isEmpty() ? unknown() : audioCodec; }
QString MediaInfo::mimeLabel() const { return mimeType.isEmpty() ? unknown() : mimeType; }
