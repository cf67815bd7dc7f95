/*
 * Places a tooltip bubble next to its target and builds the arrow between them, from sizes and
 * rectangles alone, with no stored state. calculatePosition() asks resolveSide() for a side with
 * room, centres the bubble along that side and then clamps it to the window margins. arrow() takes
 * the finished bubble rectangle, so it has to be called after the position is known.
 */
#include "core/services/focus/tooltip_geometry.h"

#include <algorithm>

QString tooltipPositionText(TooltipPosition position)
{
    switch (position) {
    case TooltipPosition::Left: return QStringLiteral("TooltipPosition.left");
    case TooltipPosition::Right: return QStringLiteral("TooltipPosition.right");
    case TooltipPosition::Above: return QStringLiteral("TooltipPosition.above");
    // Leaves the switch for the final return, which also answers for a value outside the enum.
    case TooltipPosition::Below: break;
    }
    return QStringLiteral("TooltipPosition.below");
}

namespace TooltipGeometry {

qreal clampKeepingLower(qreal v, qreal lo, qreal hi)
{
    return std::max(lo, std::min(v, hi));
}

// For a window 600 high, a target ending at 550 and a bubble 40 high, 550 + 14 + 40 = 604 exceeds
// 600 - 8 = 592, so Below becomes Above. The opposite side is not tested in turn;
// calculatePosition() clamps whatever results.
TooltipPosition resolveSide(const QSizeF &bubble, const QRectF &t, TooltipPosition preferred,
                            const QSizeF &window)
{
    const qreal w = bubble.width();
    const qreal h = bubble.height();
    switch (preferred) {
    case TooltipPosition::Below:
        return t.bottom() + kGap + h > window.height() - kWindowMargin ? TooltipPosition::Above
                                                                       : preferred;
    case TooltipPosition::Above:
        return t.top() - h - kGap < kWindowMargin ? TooltipPosition::Below : preferred;
    case TooltipPosition::Right:
        return t.right() + kGap + w > window.width() - kWindowMargin ? TooltipPosition::Left
                                                                     : preferred;
    case TooltipPosition::Left:
        return t.left() - w - kGap < kWindowMargin ? TooltipPosition::Right : preferred;
    }
    return preferred;
}

QPointF calculatePosition(const QSizeF &bubble, const QRectF &t, TooltipPosition preferred,
                          const QSizeF &window)
{
    const qreal w = bubble.width();
    const qreal h = bubble.height();
    const QPointF c = t.center();
    qreal x = 0;
    qreal y = 0;
    switch (resolveSide(bubble, t, preferred, window)) {
    case TooltipPosition::Below:
        x = c.x() - w / 2;
        y = t.bottom() + kGap;
        break;
    case TooltipPosition::Above:
        x = c.x() - w / 2;
        y = t.top() - h - kGap;
        break;
    case TooltipPosition::Right:
        x = t.right() + kGap;
        y = c.y() - h / 2;
        break;
    case TooltipPosition::Left:
        x = t.left() - w - kGap;
        y = c.y() - h / 2;
        break;
    }
    // Centring can push the bubble past a window edge: 200 wide on a target centred at x = 50
    // gives -50, which becomes 8. Both axes are clamped, so a bubble with no room on either side
    // may cover its target.
    x = clampKeepingLower(x, kWindowMargin, window.width() - w - kWindowMargin);
    y = clampKeepingLower(y, kWindowMargin, window.height() - h - kWindowMargin);
    return {x, y};
}

QPolygonF arrow(const QRectF &b, const QRectF &t)
{
    const qreal x = b.left();
    const qreal y = b.top();
    const qreal w = b.width();
    const qreal h = b.height();
    const QPointF bubbleCentre = b.center();
    // Keeps the whole base of the arrow on the bubble's edge. For a bubble from y = 8 to 48 and a
    // target centred at 10, the tip goes to 14, the lowest value that leaves half a base above it.
    const qreal ty = clampKeepingLower(t.center().y(), y + kArrowHalfBase, y + h - kArrowHalfBase);
    const qreal tx = clampKeepingLower(t.center().x(), x + kArrowHalfBase, x + w - kArrowHalfBase);

    if (bubbleCentre.x() < t.left()) {
        // Bubble on the left: arrow on its right edge, pointing right.
        return QPolygonF({QPointF(x + w + kArrowLength, ty), QPointF(x + w, ty - kArrowHalfBase),
                          QPointF(x + w, ty + kArrowHalfBase)});
    }
    // Bubble on the right: arrow on its left edge, pointing left.
    if (bubbleCentre.x() > t.right()) {
        return QPolygonF({QPointF(x - kArrowLength, ty), QPointF(x, ty - kArrowHalfBase),
                          QPointF(x, ty + kArrowHalfBase)});
    }
    if (bubbleCentre.y() >= t.top()) {
        // Bubble below the target's top edge: arrow on its top edge, pointing up.
        return QPolygonF({QPointF(tx, y - kArrowLength), QPointF(tx - kArrowHalfBase, y),
                          QPointF(tx + kArrowHalfBase, y)});
    }
    // What remains is a bubble above the target: arrow on its bottom edge, pointing down.
    return QPolygonF({QPointF(tx, y + h + kArrowLength), QPointF(tx - kArrowHalfBase, y + h),
                      QPointF(tx + kArrowHalfBase, y + h)});
}

} // namespace TooltipGeometry
