#pragma once

#include "core/services/display/window_control.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

// Puts the window in and out of full screen and remembers, for the player, whether it was in
// full screen before the player opened. Transitions wait between hiding the title bar and
// switching full screen; they run one after another in call order, each deciding on the state
// left by the one before, so quick repeated toggles end where the user expects.
class FullscreenService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isFullscreen READ isFullscreen NOTIFY isFullscreenChanged)

public:
    static constexpr std::chrono::milliseconds kTransitionDelay{150};

    explicit FullscreenService(QObject *parent = nullptr);
    ~FullscreenService() override;

    // The process-wide service.
    static FullscreenService &instance();

    // The window this service controls; set once before initialize().
    void setWindowControl(std::unique_ptr<WindowControl> control);
    WindowControl *windowControl() const { return m_control.get(); }
    void setTransitionDelay(std::chrono::milliseconds delay) { m_delay = delay; }

    bool isFullscreen() const { return m_isFullscreen; }
    bool isInitialized() const { return m_initialized; }
    bool wasFullscreenBeforePlayer() const { return m_fullscreenBeforePlayer; }
    // True while a transition runs or waits.
    bool isBusy() const { return m_running || !m_pending.empty(); }

    // Runs once: shows and focuses the window when it is ready, reads its full-screen state and
    // makes it resizable. Later calls do nothing.
    Q_INVOKABLE void initialize();
    Q_INVOKABLE void enterFullscreen();
    Q_INVOKABLE void exitFullscreen();
    Q_INVOKABLE void toggleFullscreen();
    // Remembers the current state when a player opens; the window is not changed.
    Q_INVOKABLE void enterPlayerMode();
    // Leaves full screen when the window was not in full screen before the player opened.
    Q_INVOKABLE void exitPlayerMode();

signals:
    void isFullscreenChanged(bool isFullscreen);
    // All queued transitions have finished.
    void idle();

private:
    using Step = std::function<void()>;
    void enqueue(Step step);
    void runNext();
    void finishStep();
    void doEnter();
    void doExit();
    void afterDelay(Step continuation);
    void setIsFullscreen(bool value);
    // Calls the window control; a failure is logged and the transition goes on.
    template <typename F>
    void guarded(const char *what, F &&call);

    std::unique_ptr<WindowControl> m_control;
    std::chrono::milliseconds m_delay = kTransitionDelay;
    bool m_isFullscreen = false;
    bool m_initialized = false;
    bool m_fullscreenBeforePlayer = false;
    bool m_running = false;
    std::deque<Step> m_pending;
    QTimer m_waitTimer;
    Step m_continuation;
};
