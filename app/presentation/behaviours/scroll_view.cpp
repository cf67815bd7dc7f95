/*
 * Converts between a Flickable's raw contentY and a scroll offset that is 0 at the top of the
 * content, and measures, jumps or animates in that offset. Both ways of moving share one
 * animation, kept as a named child of the view, so a new move can find and stop the previous one.
 * Neither limits the offset it is given, so a caller clamps it first to the measured range.
 */
#include "presentation/behaviours/scroll_view.h"

#include <QPropertyAnimation>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>

namespace ScrollView {

namespace {

const char kAnimationName[] = "qm_scroll_animation";

qreal top(const QQuickItem *flickable)
{
    // The content position at which the first content row is at the top of the view.
    return flickable->property("originY").toReal() - flickable->property("topMargin").toReal();
}

QPropertyAnimation *animationOf(const QQuickItem *flickable)
{
    return flickable->findChild<QPropertyAnimation *>(QLatin1String(kAnimationName),
                                                     Qt::FindDirectChildrenOnly);
}

} // namespace

bool isFlickable(const QQuickItem *item)
{
    return item && item->inherits("QQuickFlickable");
}

std::optional<Position> position(const QQuickItem *flickable)
{
    if (!isFlickable(flickable) || !flickable->window() || flickable->height() <= 0)
        return std::nullopt;
    Position p;
    p.viewport = flickable->height();
    p.offset = flickable->property("contentY").toReal() - top(flickable);
    // Margins count as scrollable: content of 1000 with margins of 20 and 30 in a view of 600 has
    // an extent of 1050 and a largest offset of 450.
    const qreal extent = flickable->property("contentHeight").toReal()
                       + flickable->property("topMargin").toReal()
                       + flickable->property("bottomMargin").toReal();
    p.maxOffset = std::max<qreal>(0, extent - p.viewport);
    return p;
}

qreal clampOffset(qreal target, qreal maxOffset)
{
    // std::clamp is undefined when the upper bound lies below the lower one, hence the inner max.
    return std::clamp<qreal>(target, 0, std::max<qreal>(0, maxOffset));
}

std::optional<qreal> itemTop(const QQuickItem *item, const QQuickItem *flickable)
{
    const auto pos = position(flickable);
    if (!item || !pos || !item->window() || item->window() != flickable->window())
        return std::nullopt;
    // mapToItem measures from the view's visible top, which shifts with scrolling; adding the
    // offset cancels that. An item 150 below the visible top at offset 300 lies at 450.
    return item->mapToItem(flickable, QPointF(0, 0)).y() + pos->offset;
}

void jumpTo(QQuickItem *flickable, qreal offset)
{
    if (!isFlickable(flickable))
        return;
    // A running animation would overwrite contentY on its next tick and undo the jump.
    if (auto *running = animationOf(flickable))
        running->stop();
    flickable->setProperty("contentY", top(flickable) + offset);
}

void animateTo(QQuickItem *flickable, qreal offset, int durationMs, const QEasingCurve &curve)
{
    if (!isFlickable(flickable))
        return;
    auto *animation = animationOf(flickable);
    if (!animation) {
        // The view is the parent, so the animation is deleted with it and later calls reuse it.
        animation = new QPropertyAnimation(flickable, "contentY", flickable);
        animation->setObjectName(QLatin1String(kAnimationName));
    }
    animation->stop();
    animation->setDuration(durationMs);
    animation->setEasingCurve(curve);
    animation->setStartValue(flickable->property("contentY"));
    animation->setEndValue(top(flickable) + offset);
    animation->start();
}

bool isAnimating(const QQuickItem *flickable)
{
    const auto *animation = isFlickable(flickable) ? animationOf(flickable) : nullptr;
    return animation && animation->state() == QAbstractAnimation::Running;
}

QList<QQuickItem *> enclosingFlickables(const QQuickItem *item)
{
    QList<QQuickItem *> found;
    // The walk starts at the parent, so a flickable passed as the item is not in its own list.
    for (QQuickItem *p = item ? item->parentItem() : nullptr; p; p = p->parentItem()) {
        if (isFlickable(p))
            found.append(p);
    }
    return found;
}

QEasingCurve easeInOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace ScrollView
