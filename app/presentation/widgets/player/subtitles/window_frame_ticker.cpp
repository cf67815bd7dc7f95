#include "presentation/widgets/player/subtitles/window_frame_ticker.h"

WindowFrameTicker::WindowFrameTicker(QQuickWindow *window, std::function<void()> onFrame)
    : m_window(window), m_onFrame(std::move(onFrame))
{
}

WindowFrameTicker::~WindowFrameTicker()
{
    stop();
}

void WindowFrameTicker::start()
{
    if (!m_window || m_connection)
        return;
    m_connection = QObject::connect(m_window, &QQuickWindow::afterAnimating, m_window, [this] {
        // The callback may stop (and destroy) this ticker: nothing of it is used afterwards.
        const QPointer<QQuickWindow> window = m_window;
        const std::function<void()> onFrame = m_onFrame;
        if (onFrame)
            onFrame();
        // Frames keep coming while started, also when nothing else on screen changes (a file
        // without a picture); a stopped ticker asks for one frame more at most.
        if (window)
            window->update();
    });
    m_window->update();
}

void WindowFrameTicker::stop()
{
    if (m_connection)
        QObject::disconnect(m_connection);
    m_connection = {};
}

FrameTickerFactory WindowFrameTicker::factory(std::function<QQuickWindow *()> window)
{
    return [window = std::move(window)](std::function<void()> onFrame) -> std::unique_ptr<FrameTicker> {
        QQuickWindow *w = window ? window() : nullptr;
        if (!w)
            return nullptr;
        return std::make_unique<WindowFrameTicker>(w, std::move(onFrame));
    };
}
