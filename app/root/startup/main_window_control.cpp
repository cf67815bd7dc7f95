/*
 * Copies the show options and puts the window's current colour into them before handing them to
 * the inner control.
 */
#include "root/startup/main_window_control.h"

MainWindowControl::MainWindowControl(QQuickWindow *window)
    : m_window(window)
    , m_inner(window)
{
}

void MainWindowControl::waitUntilReadyToShow(const ShowOptions &options, std::function<void()> onReady)
{
    ShowOptions kept = options;
    if (m_window)
        kept.backgroundColor = m_window->color();
    m_inner.waitUntilReadyToShow(kept, std::move(onReady));
}
