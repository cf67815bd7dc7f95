#pragma once

#include <QEasingCurve>
#include <QList>
#include <optional>

class QQuickItem;

// Reading and moving the scroll offset of a Qt Quick Flickable (ListView, GridView, Flickable)
// the way the controls think of it: offset 0 shows the top of the content, the largest offset
// shows its bottom.
namespace ScrollView {

struct Position {
    qreal offset = 0;    // from the top of the content
    qreal viewport = 0;  // visible height
    qreal maxOffset = 0; // never below 0: content shorter than the view cannot scroll
};

bool isFlickable(const QQuickItem *item);
// None while the view is not in a window or has no height (not attached yet).
std::optional<Position> position(const QQuickItem *flickable);
// `target` limited to 0 … maxOffset. A negative maxOffset (content shorter than the viewport)
// counts as 0, so the range is never empty.
qreal clampOffset(qreal target, qreal maxOffset);
// The item's top in the content's coordinates (offset space) of `flickable`.
std::optional<qreal> itemTop(const QQuickItem *item, const QQuickItem *flickable);

// Moves at once, stopping a running scroll animation of the view.
void jumpTo(QQuickItem *flickable, qreal offset);
// Animates the offset; replaces a running scroll animation of the view.
void animateTo(QQuickItem *flickable, qreal offset, int durationMs, const QEasingCurve &curve);
bool isAnimating(const QQuickItem *flickable);

// Scrolling views around `item`, innermost first.
QList<QQuickItem *> enclosingFlickables(const QQuickItem *item);

// The standard ease-in-out (CSS cubic-bezier(0.42, 0, 0.58, 1)).
QEasingCurve easeInOut();

} // namespace ScrollView
