/*
 * Keeps one application state in step with a window and with the application's quit. Window
 * signals, queued expose events, attach() and markDetached() all end in update(), which reads the
 * window afresh, lets decide() pick the state and emits stateChanged only when it differs from the
 * last one. The window is held by a QPointer, so with no window attached, or after its
 * destruction, the facts keep their false defaults and the state is hidden unless the application
 * is quitting.
 */
#include "core/services/lifecycle/app_lifecycle_service.h"

#include "core/logging/app_logger.h"

#include <QCoreApplication>
#include <QEvent>
#include <exception>

namespace Lifecycle {

AppLifecycleState decide(const WindowFacts &facts)
{
    // The order of the tests is the priority: quitting wins over everything, and a window that
    // isn't on screen is hidden whatever its focus.
    if (facts.quitting)
        return AppLifecycleState::Detached;
    if (!facts.visible || !facts.exposed || facts.minimized)
        return AppLifecycleState::Hidden;
    // Lost focus counts only if the window had it since it was last shown. A freshly mapped window
    // with active and wasActive both false falls through to resumed, so start-up doesn't pass
    // through inactive.
    if (!facts.active && facts.wasActive)
        return AppLifecycleState::Inactive;
    return AppLifecycleState::Resumed;
}

QString stateName(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::Detached:
        return QStringLiteral("detached");
    case AppLifecycleState::Resumed:
        return QStringLiteral("resumed");
    case AppLifecycleState::Inactive:
        return QStringLiteral("inactive");
    case AppLifecycleState::Hidden:
        return QStringLiteral("hidden");
    case AppLifecycleState::Paused:
        return QStringLiteral("paused");
    }
    return QStringLiteral("unknown");
}

} // namespace Lifecycle

AppLifecycleService::AppLifecycleService(QObject *parent)
    : QObject(parent)
{
    // Without an application object there is no quit to follow, and only a direct markDetached()
    // call leads to detached.
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AppLifecycleService::markDetached);
}

AppLifecycleService::~AppLifecycleService()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

AppLifecycleService &AppLifecycleService::instance()
{
    // Lives for the whole process; never destroyed after the event loop is gone.
    static auto *service = new AppLifecycleService;
    return *service;
}

void AppLifecycleService::attach(QWindow *window)
{
    // The stored handles cut just the links to the earlier window; the aboutToQuit link made in
    // the constructor is not in this list and survives.
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    // Focus history belongs to one window, so the new one starts without it.
    m_wasActive = false;
    if (window) {
        // Exposure has no signal of its own: the expose events tell when the window is mapped
        // or unmapped.
        window->installEventFilter(this);
        m_connections.append(connect(window, &QWindow::visibleChanged, this, &AppLifecycleService::update));
        m_connections.append(connect(window, &QWindow::windowStateChanged, this, &AppLifecycleService::update));
        m_connections.append(connect(window, &QWindow::activeChanged, this, &AppLifecycleService::update));
        // QPointers are cleared before destroyed is emitted, so update() already finds no window
        // here and moves to hidden.
        m_connections.append(connect(window, &QObject::destroyed, this, &AppLifecycleService::update));
    }
    update();
}

void AppLifecycleService::markDetached()
{
    // Nothing here resets this flag, so later window changes still give detached.
    m_quitting = true;
    update();
}

bool AppLifecycleService::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Expose) {
        // After the window took the event, so isExposed() tells the new state.
        QMetaObject::invokeMethod(this, &AppLifecycleService::update, Qt::QueuedConnection);
    }
    // The base filter returns false, so the window still receives its event.
    return QObject::eventFilter(watched, event);
}

void AppLifecycleService::update()
{
    try {
        Lifecycle::WindowFacts facts;
        facts.quitting = m_quitting;
        if (m_window) {
            facts.visible = m_window->isVisible();
            facts.exposed = m_window->isExposed();
            facts.minimized = m_window->windowStates().testFlag(Qt::WindowMinimized);
            facts.active = m_window->isActive();
        }
        // Focus history is dropped while the window is off screen. Focus gained and then lost
        // gives inactive; minimising gives hidden and clears m_wasActive; restoring without focus
        // then gives resumed, not inactive.
        const bool shown = facts.visible && facts.exposed && !facts.minimized;
        if (!shown)
            m_wasActive = false;
        else if (facts.active)
            m_wasActive = true;
        facts.wasActive = m_wasActive;

        const AppLifecycleState next = Lifecycle::decide(facts);
        if (next == m_state)
            return;
        // Stored before the signal, so a receiver that reads state() or isShown() sees the new
        // value.
        m_state = next;
        QM_LOG(Debug, Lifecycle, "AppLifecycleService",
               QStringLiteral("[Lifecycle] ") + Lifecycle::stateName(next));
        emit stateChanged(next);
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("[Lifecycle] update failed: ") + QString::fromUtf8(e.what()),
                         LogCategory::Lifecycle, u"AppLifecycleService");
    } catch (...) {
        AppLogger::error(QStringLiteral("[Lifecycle] update failed"), LogCategory::Lifecycle,
                         u"AppLifecycleService");
    }
}
