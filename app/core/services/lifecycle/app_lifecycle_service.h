#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWindow>

// The application's lifecycle as the desktop shows it, published by one service for the root
// view (run notices) and the players (pause when hidden):
//   resumed  the main window is shown (mapped, not minimised);
//   inactive the window is shown but lost the keyboard focus it had;
//   hidden   the window is minimised or unmapped;
//   detached the application is quitting.
// Paused does not occur on the desktop; it is kept so the states keep their usual numbers.
namespace Lifecycle {
Q_NAMESPACE
enum class AppLifecycleState { Detached = 0, Resumed = 1, Inactive = 2, Hidden = 3, Paused = 4 };
Q_ENUM_NS(AppLifecycleState)

// What the service knows of the window at one moment.
struct WindowFacts {
    bool quitting = false;
    bool visible = false;   // shown by the application
    bool exposed = false;   // mapped and drawable
    bool minimized = false;
    bool active = false;    // holds the keyboard focus
    bool wasActive = false; // held it at some point since it was last shown
};

// The state the facts amount to.
AppLifecycleState decide(const WindowFacts &facts);
QString stateName(AppLifecycleState state);
} // namespace Lifecycle
using Lifecycle::AppLifecycleState;

class AppLifecycleService : public QObject {
    Q_OBJECT
    Q_PROPERTY(Lifecycle::AppLifecycleState state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool isShown READ isShown NOTIFY stateChanged)

public:
    explicit AppLifecycleService(QObject *parent = nullptr);
    ~AppLifecycleService() override;

    // The process-wide service.
    static AppLifecycleService &instance();

    // Follows the window (replaces an earlier one) and the application's quit. Until a window is
    // attached the state is hidden.
    void attach(QWindow *window);
    QWindow *window() const { return m_window; }

    AppLifecycleState state() const { return m_state; }
    // Resumed or inactive.
    bool isShown() const
    {
        return m_state == AppLifecycleState::Resumed || m_state == AppLifecycleState::Inactive;
    }

    // The application is quitting: the state becomes detached and stays so.
    void markDetached();

signals:
    // Once per change, with the new state.
    void stateChanged(Lifecycle::AppLifecycleState state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();

    QPointer<QWindow> m_window;
    QList<QMetaObject::Connection> m_connections;
    AppLifecycleState m_state = AppLifecycleState::Hidden;
    bool m_quitting = false;
    bool m_wasActive = false;
};
