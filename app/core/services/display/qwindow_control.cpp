/*
 * Translates the window operations into QWindow flags, states and size limits. Each operation that
 * uses the window checks the guarded pointer first, so calls after the window is destroyed do
 * nothing and isFullScreen() returns false.
 */
#include "core/services/display/qwindow_control.h"

#include <QTimer>
#include <QVariant>

namespace {
// QWINDOWSIZE_MAX from qwindow_p.h
constexpr int kMaxWindowSize = (1 << 24) - 1;
} // namespace

QWindowControl::QWindowControl(QWindow *window)
    : m_window(window)
{
}

void QWindowControl::ensureInitialized()
{
    // A QWindow is usable as soon as it exists; nothing to prepare.
}

void QWindowControl::waitUntilReadyToShow(const ShowOptions &options, std::function<void()> onReady)
{
    if (!m_window)
        return;
    Qt::WindowFlags flags = m_window->flags();
    flags.setFlag(Qt::Tool, options.skipTaskbar);
    m_window->setFlags(flags);
    setTitleBarStyle(options.titleBarStyle, true);
    // Qt Quick windows carry their clear colour as the "color" property.
    if (m_window->metaObject()->indexOfProperty("color") >= 0)
        m_window->setProperty("color", options.backgroundColor);
    // The window exists, so it is ready; report from the event loop like a platform would.
    QTimer::singleShot(0, m_window, [window = m_window, ready = std::move(onReady)] {
        // The captured QPointer is checked again because the callback runs in a later event-loop
        // turn; an empty callback is skipped too.
        if (window && ready)
            ready();
    });
}

void QWindowControl::show()
{
    if (m_window)
        m_window->setVisible(true);
}

void QWindowControl::focus()
{
    if (m_window)
        m_window->requestActivate();
}

bool QWindowControl::isFullScreen() const
{
    return m_window && m_window->windowStates().testFlag(Qt::WindowFullScreen);
}

void QWindowControl::setFullScreen(bool on)
{
    if (!m_window)
        return;
    // Changes one bit of the current states, so that others, such as maximized, are kept.
    Qt::WindowStates states = m_window->windowStates();
    states.setFlag(Qt::WindowFullScreen, on);
    m_window->setWindowStates(states);
}

void QWindowControl::setResizable(bool resizable)
{
    if (!m_window)
        return;
    if (resizable) {
        // Equal limits mean a fixed size. A window fixed at 800x600 keeps that as its minimum and
        // gets the largest maximum, so it can grow but not shrink below 800x600; differing limits
        // are left alone.
        if (m_window->minimumSize() == m_window->maximumSize())
            m_window->setMaximumSize(QSize(kMaxWindowSize, kMaxWindowSize));
    } else {
        m_window->setMinimumSize(m_window->size());
        m_window->setMaximumSize(m_window->size());
    }
}

void QWindowControl::setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible)
{
    if (!m_window)
        return;
    Qt::WindowFlags flags = m_window->flags();
    flags.setFlag(Qt::FramelessWindowHint, style == TitleBarStyle::Hidden);
    // Hiding the buttons needs the customize hint together with an explicit title hint; the other
    // normal case clears the customize hint again.
    if (style == TitleBarStyle::Normal && !windowButtonsVisible) {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        flags &= ~(Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    } else if (style == TitleBarStyle::Normal) {
        flags &= ~Qt::CustomizeWindowHint;
    }
    if (flags != m_window->flags())
        m_window->setFlags(flags);
}
