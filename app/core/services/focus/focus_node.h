#pragma once

#include <QPointer>
#include <QRectF>
#include <functional>
#include <optional>

class QQuickItem;
class QQuickWindow;

// A focus node is a Qt Quick item that can hold the keyboard focus.
namespace FocusNode {

// In a window, visible and enabled.
bool canRequestFocus(const QQuickItem *item);
// Gives the item the active focus; false when it cannot take it.
bool requestFocus(QQuickItem *item);
// The item is the window's active focus item (the primary focus).
bool hasPrimaryFocus(const QQuickItem *item);
// The item's box in window (scene) coordinates; none while it is not in a window, not visible
// or not laid out (no size yet).
std::optional<QRectF> sceneRect(const QQuickItem *item);

} // namespace FocusNode

// Runs a callback once after the next frame of a window has been drawn.
namespace FrameScheduler {

// The window the focus lives in: the focus window when it is a QQuickWindow, else the first
// visible QQuickWindow; null when there is none.
QQuickWindow *focusWindow();

// Runs `callback` after the next frame of `window` (or of focusWindow() when null). Without an
// exposed window it runs on the next event-loop turn. Nothing runs once `context` is gone.
void afterNextFrame(QObject *context, std::function<void()> callback,
                    QQuickWindow *window = nullptr);

} // namespace FrameScheduler
