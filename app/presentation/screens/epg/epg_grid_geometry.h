#pragma once

#include "data/database/records/row_records.h"
#include "presentation/providers/epg/epg_grid_state.h"

#include <QDateTime>

// Where things sit in the guide grid, in logical pixels. Positions along the time line count
// whole elapsed minutes from the window start: `ppx` is the zoom level's width of 30 minutes
// and `scale` the display scale.
namespace EpgGridGeometry {

// Below this width the guide uses its narrow sizes and the compact bar.
inline constexpr double kNarrowWidth = 600;
// A programme narrower than this is not drawn.
inline constexpr double kMinDrawnWidth = 40;
inline constexpr double kMinBlockWidth = 20;

struct Sizes {
    double rowHeight = 72;
    double timelineHeight = 60;
    double channelColumnWidth = 260;
    double logoSize = 40;
    double channelNameSize = 26;
    int textLines = 2; // channel name and programme title
    double titleSize = 20;
    double timeSize = 14;
    double labelSize = 18;
};

bool isNarrow(double width);
// Narrow and taller than wide.
bool isPhonePortrait(double width, double height);
Sizes sizesFor(double width, double height, double scale);

// x of `t` on the time line.
double timeOffset(const QDateTime &windowStart, const QDateTime &t, double ppx, double scale);
// x of a programme: its start, or the window start when it began before.
double programOffset(const EpgProgram &p, const QDateTime &windowStart, double ppx, double scale);
// Width of the part of a programme inside the window.
double programWidth(const EpgProgram &p, const QDateTime &windowStart, const QDateTime &windowEnd, double ppx,
                    double scale);
// The time line's content width: slots × ppx × scale.
double contentWidth(EpgZoomLevel level, double scale);

struct Block {
    double x = 0;     // programme offset, at least 0
    double width = 0; // programme width
    bool drawn = false;
    double blockX = 0;     // the drawn box: 2 pixels right of x ...
    double blockWidth = 0; // ... max(width − 4, 20) wide
};
Block blockFor(const EpgProgram &p, const QDateTime &windowStart, const QDateTime &windowEnd, double ppx, double scale);
// The same from instants in milliseconds since the epoch (local date-times convert through the
// C library on every use; a row of blocks converts the window once).
Block blockForMs(qint64 start, qint64 end, qint64 windowStart, qint64 windowEnd, double ppx, double scale);

// The scroll offset that brings a row into view, centred; none when it is visible already.
std::optional<double> scrollTargetFor(int row, double rowHeight, double offset, double viewportHeight,
                                      double maxOffset);

} // namespace EpgGridGeometry
