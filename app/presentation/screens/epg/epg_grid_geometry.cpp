/*
 * Turns times, zoom and window size into pixel positions for the guide grid, without keeping
 * state. Programmes are first clipped to the time window, then measured in whole minutes, 30
 * minutes being ppx times scale wide. The QDateTime and the millisecond functions follow the same
 * arithmetic and must be changed together.
 */
#include "presentation/screens/epg/epg_grid_geometry.h"

#include <algorithm>

namespace EpgGridGeometry {

namespace {
// Whole minutes from a to b, truncated towards zero.
qint64 wholeMinutes(const QDateTime &a, const QDateTime &b)
{
    // 90 seconds count as 1 minute, -90 seconds as -1.
    return a.secsTo(b) / 60;
}
} // namespace

bool isNarrow(double width)
{
    return width < kNarrowWidth;
}

bool isPhonePortrait(double width, double height)
{
    return isNarrow(width) && height > width;
}

Sizes sizesFor(double width, double height, double scale)
{
    Sizes s;
    // Wide layouts keep the Sizes defaults for logo and text. In both layouts only the row height,
    // time line height and column width are multiplied by the scale.
    if (!isNarrow(width)) {
        s.rowHeight = 72 * scale;
        s.timelineHeight = 60 * scale;
        s.channelColumnWidth = 260 * scale;
        return s;
    }
    const bool portrait = isPhonePortrait(width, height);
    s.rowHeight = 64 * scale;
    s.timelineHeight = 48 * scale;
    s.channelColumnWidth = (portrait ? 140 : 180) * scale;
    s.logoSize = 32;
    s.channelNameSize = portrait ? 14 : 16;
    s.textLines = 1;
    s.titleSize = 14;
    s.timeSize = 10;
    s.labelSize = 12;
    return s;
}

double timeOffset(const QDateTime &windowStart, const QDateTime &t, double ppx, double scale)
{
    return double(wholeMinutes(windowStart, t)) / 30.0 * ppx * scale;
}

double programOffset(const EpgProgram &p, const QDateTime &windowStart, double ppx, double scale)
{
    return timeOffset(windowStart, p.startTime < windowStart ? windowStart : p.startTime, ppx, scale);
}

double programWidth(const EpgProgram &p, const QDateTime &windowStart, const QDateTime &windowEnd, double ppx,
                    double scale)
{
    // With a window from 18:00, ppx 200 and scale 1, a programme from 17:30 to 18:45 keeps 45
    // minutes and is 300 wide. One that lies wholly outside the window gets a width of zero or
    // less.
    const QDateTime from = p.startTime < windowStart ? windowStart : p.startTime;
    const QDateTime to = p.endTime > windowEnd ? windowEnd : p.endTime;
    return double(wholeMinutes(from, to)) / 30.0 * ppx * scale;
}

double contentWidth(EpgZoomLevel level, double scale)
{
    return EpgZoom::slotCount(level) * EpgZoom::pixelsPer30Min(level) * scale;
}

Block blockFor(const EpgProgram &p, const QDateTime &windowStart, const QDateTime &windowEnd, double ppx, double scale)
{
    return blockForMs(p.startTime.toMSecsSinceEpoch(), p.endTime.toMSecsSinceEpoch(), windowStart.toMSecsSinceEpoch(),
                      windowEnd.toMSecsSinceEpoch(), ppx, scale);
}

Block blockForMs(qint64 start, qint64 end, qint64 windowStart, qint64 windowEnd, double ppx, double scale)
{
    // Whole minutes, truncated towards zero, as QDateTime::secsTo(…) / 60.
    auto minutes = [](qint64 from, qint64 to) { return (to - from) / 1000 / 60; };
    const qint64 from = std::max(start, windowStart);
    const qint64 to = std::min(end, windowEnd);
    Block b;
    b.x = std::max(0.0, double(minutes(windowStart, from)) / 30.0 * ppx * scale);
    b.width = double(minutes(from, to)) / 30.0 * ppx * scale;
    // Also drops programmes outside the window, whose width is not positive. At ppx 200 and scale
    // 1, 6 minutes are exactly 40 wide and drawn, 5 minutes are 33.3 and not.
    b.drawn = b.width >= kMinDrawnWidth;
    b.blockX = b.x + 2;
    b.blockWidth = std::max(b.width - 4, kMinBlockWidth);
    return b;
}

std::optional<double> scrollTargetFor(int row, double rowHeight, double offset, double viewportHeight, double maxOffset)
{
    if (viewportHeight <= 0 || rowHeight <= 0)
        return std::nullopt;
    const double target = row * rowHeight;
    // The row must be visible in full. Row 10 at height 72 starts at 720; with offset 0 and a
    // viewport of 600 the limit is 528, so it scrolls to 720 - 300 + 36 = 456.
    if (target >= offset && target <= offset + viewportHeight - rowHeight)
        return std::nullopt;
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    return std::clamp(target - viewportHeight / 2 + rowHeight / 2, 0.0, std::max(0.0, maxOffset));
}

} // namespace EpgGridGeometry
