#pragma once

#include "core/services/player/frame_ticker.h"

#include <QMetaObject>
#include <QPointer>
#include <QQuickWindow>

// Calls back after the window's animations of every frame (QQuickWindow::afterAnimating).
class WindowFrameTicker : public FrameTicker {
public:
    WindowFrameTicker(QQuickWindow *window, std::function<void()> onFrame);
    ~WindowFrameTicker() override;
    void start() override;
    void stop() override;

    // A factory over the window a getter names when a ticker is made.
    static FrameTickerFactory factory(std::function<QQuickWindow *()> window);

private:
    QPointer<QQuickWindow> m_window;
    std::function<void()> m_onFrame;
    QMetaObject::Connection m_connection;
};
