/*
 * Reports whether a window is in the background and holds the application-wide source, if one was
 * set. Both window signals lead to update(), which works out the state afresh and emits only on a
 * change.
 */
#include "core/services/player/lifecycle/app_background_source.h"

#include <QWindow>

namespace {
// A guarded pointer: it reads null again once the source is destroyed.
QPointer<AppBackgroundSource> g_applicationSource;
}

AppBackgroundSource *AppBackgroundSource::applicationSource() { return g_applicationSource.data(); }

void AppBackgroundSource::setApplicationSource(AppBackgroundSource *source) { g_applicationSource = source; }

WindowBackgroundSource::WindowBackgroundSource(QWindow *window, QObject *parent)
    : AppBackgroundSource(parent)
    , m_window(window)
{
    if (window) {
        connect(window, &QWindow::visibilityChanged, this, &WindowBackgroundSource::update);
        connect(window, &QWindow::windowStateChanged, this, &WindowBackgroundSource::update);
    }
    // Takes the starting state; a window that is already hidden, or null, counts as background
    // from the beginning.
    update();
}

bool WindowBackgroundSource::isBackgroundVisibility(int visibility)
{
    return visibility == QWindow::Minimized || visibility == QWindow::Hidden;
}

void WindowBackgroundSource::update()
{
    const bool background = !m_window || isBackgroundVisibility(m_window->visibility())
                         || (m_window->windowStates() & Qt::WindowMinimized);
    if (background == m_background)
        return;
    m_background = background;
    emit backgroundChanged(background);
}
