/*
 * Formats a length in seconds and a size in bytes as short display texts, treating negative input
 * as zero.
 */
#include "core/utils/media/media_format.h"

#include <array>

namespace MediaFormat {

QString formatDuration(qint64 seconds)
{
    const qint64 total = seconds < 0 ? 0 : seconds;
    const qint64 hours = total / 3600;
    // 3725 seconds give 1 hour, 62 % 60 = 2 minutes and 5 seconds: "01:02:05".
    const qint64 minutes = (total / 60) % 60;
    const qint64 secs = total % 60;
    const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    QString text = two(minutes) + u':' + two(secs);
    if (hours > 0)
        text.prepend(two(hours) + u':');
    return text;
}

QString formatSize(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("0 B");
    static const std::array<const char *, 9> units{"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    double value = double(bytes);
    int unit = 0;
    // 8 is the last index of units, so the loop cannot run past the array; larger values would
    // just stay in that unit.
    while (value >= 1024 && unit < 8) {
        value /= 1024;
        ++unit;
    }
    return QString::number(value, 'f', 1) + u' ' + QLatin1String(units[size_t(unit)]);
}

} // namespace MediaFormat
