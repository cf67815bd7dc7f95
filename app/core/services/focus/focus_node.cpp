/*
 * Answers focus and geometry questions about Qt Quick items, and runs callbacks once a window has
 * drawn its next frame. afterNextFrame() arms a frame signal and a timer with copies of one
 * closure; the copies share the callback, so whichever fires first uses it up.
 */
#include "core/services/focus/focus_node.h"

#include "core/logging/app_logger.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <memory>

namespace FocusNode {

bool canRequestFocus(const QQuickItem *item)
{
    return item && item->window() && item->isVisible() && item->isEnabled();
}

bool requestFocus(QQuickItem *item)
{
    if (!canRequestFocus(item))
        return false;
    item->forceActiveFocus(Qt::OtherFocusReason);
    return true;
}

bool hasPrimaryFocus(const QQuickItem *item)
{
    return item && item->window() && item->window()->activeFocusItem() == item;
}

std::optional<QRectF> sceneRect(const QQuickItem *item)
{
    if (!item || !item->window() || !item->isVisible())
        return std::nullopt;
    // An item without a size has no usable box, so callers get none instead of an empty rectangle.
    if (item->width() <= 0 || item->height() <= 0)
        return std::nullopt;
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

} // namespace FocusNode

namespace FrameScheduler {

QQuickWindow *focusWindow()
{
    if (auto *w = qobject_cast<QQuickWindow *>(QGuiApplication::focusWindow()))
        return w;
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow *w : windows) {
        if (auto *qw = qobject_cast<QQuickWindow *>(w); qw && qw->isVisible())
            return qw;
    }
    return nullptr;
}

void afterNextFrame(QObject *context, std::function<void()> callback, QQuickWindow *window)
{
    // One run, whichever of the frame or the safety timer comes first.
    auto pending = std::make_shared<std::function<void()>>(std::move(callback));
    QPointer<QObject> guard(context);
    auto run = [pending, guard, hasContext = context != nullptr]() {
        // The later of the two triggers finds the shared callback empty and does nothing.
        if (!*pending)
            return;
        auto fn = std::move(*pending);
        *pending = nullptr;
        // hasContext tells a context that was destroyed, which cancels the callback, from one that
        // was never given, which does not.
        if (hasContext && !guard)
            return;
        try {
            fn();
        } catch (const std::exception &e) {
            AppLogger::error(QStringLiteral("After-frame callback failed: %1")
                                 .arg(QString::fromUtf8(e.what())),
                             LogCategory::Focus, u"FrameScheduler");
        } catch (...) {
            AppLogger::error(QStringLiteral("After-frame callback failed"), LogCategory::Focus,
                             u"FrameScheduler");
        }
    };

    QObject *receiver = context ? context : qApp;
    if (!window)
        window = focusWindow();
    // An unexposed window may not draw a frame at all, so the callback waits only for the next
    // event-loop turn.
    if (!window || !window->isExposed()) {
        QTimer::singleShot(0, receiver, run);
        return;
    }
    // frameSwapped can be emitted on the render thread; the queued connection brings the callback
    // to the receiver's thread, and the single-shot flag drops the connection after one frame.
    QObject::connect(window, &QQuickWindow::frameSwapped, receiver, run,
                     static_cast<Qt::ConnectionType>(Qt::QueuedConnection
                                                     | Qt::SingleShotConnection));
    // Asks for a frame, since a window with nothing to redraw might not swap one.
    window->update();
    // A window that stops rendering (hidden meanwhile) must not keep the callback forever.
    QTimer::singleShot(250, receiver, run);
}

} // namespace FrameScheduler
