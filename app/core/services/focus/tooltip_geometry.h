#pragma once

#include <QObject>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The side of its target on which a focus tooltip is shown.
namespace TooltipPositions {
Q_NAMESPACE
QML_NAMED_ELEMENT(TooltipPosition)
enum class Value { Left, Right, Above, Below };
Q_ENUM_NS(Value)
} // namespace TooltipPositions

using TooltipPosition = TooltipPositions::Value;

// "TooltipPosition.left" and so on.
QString tooltipPositionText(TooltipPosition position);

// Where the tooltip bubble and its arrow go, in window coordinates (logical pixels).
namespace TooltipGeometry {

inline constexpr qreal kPadding = 8;       // inside the bubble, every side
inline constexpr qreal kCornerRadius = 4;
inline constexpr qreal kArrowLength = 6;
inline constexpr qreal kArrowHalfBase = 6;
inline constexpr qreal kGap = 14;          // bubble edge to target: 8 of space + the arrow
inline constexpr qreal kWindowMargin = 8;
inline constexpr qreal kWrapFraction = 0.4; // text wraps at 40 % of the window width

// v limited to [lo, hi]; when the range is empty (hi < lo) the lower bound wins, so a bubble
// larger than the window stays at the top-left margin instead of leaving the window.
qreal clampKeepingLower(qreal v, qreal lo, qreal hi);

// The side actually used: the preferred one, flipped once when it has no room.
TooltipPosition resolveSide(const QSizeF &bubble, const QRectF &target, TooltipPosition preferred,
                            const QSizeF &window);

// The bubble's top-left corner.
QPointF calculatePosition(const QSizeF &bubble, const QRectF &target, TooltipPosition preferred,
                          const QSizeF &window);

// The arrow triangle (tip first), on the bubble edge that faces the target.
QPolygonF arrow(const QRectF &bubble, const QRectF &target);

} // namespace TooltipGeometry
