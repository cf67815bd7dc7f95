/*
 * Runs window transitions as queued closures, one at a time: enqueue() appends, runNext() starts
 * the front step, and finishStep() frees the slot, then starts the next step or emits idle(). A
 * step that has to wait hands its second half to afterDelay(), and m_waitTimer runs it in a later
 * event-loop turn, so a step is over only when it calls finishStep(). Window calls go through
 * guarded(), which skips them without a control and logs standard exceptions.
 */
#include "core/services/display/fullscreen_service.h"

#include "core/logging/app_logger.h"

#include <exception>

namespace {
constexpr auto kTag = u"FullscreenService";
}

FullscreenService::FullscreenService(QObject *parent)
    : QObject(parent)
{
    m_waitTimer.setSingleShot(true);
    m_waitTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_waitTimer, &QTimer::timeout, this, [this] {
        // The continuation is moved out and the member cleared before it runs, because its
        // finishStep() can start the next transition, which stores its own continuation in the
        // same member.
        Step next = std::move(m_continuation);
        m_continuation = nullptr;
        try {
            if (next)
                next();
        } catch (const std::exception &e) {
            AppLogger::error(QStringLiteral("[FullscreenService] Transition failed: %1").arg(QString::fromUtf8(e.what())),
                             LogCategory::Ui, kTag);
            // Without this, m_running would stay true after a failed continuation and later
            // requests would wait in the queue.
            finishStep();
        }
    });
}

FullscreenService::~FullscreenService() = default;

FullscreenService &FullscreenService::instance()
{
    // Lives for the whole process; never destroyed after the event loop is gone.
    static auto *service = new FullscreenService;
    return *service;
}

void FullscreenService::setWindowControl(std::unique_ptr<WindowControl> control)
{
    m_control = std::move(control);
}

template <typename F>
void FullscreenService::guarded(const char *what, F &&call)
{
    if (!m_control)
        return;
    try {
        call(*m_control);
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("[FullscreenService] %1 failed: %2")
                             .arg(QLatin1String(what), QString::fromUtf8(e.what())),
                         LogCategory::Ui, kTag);
    }
}

void FullscreenService::initialize()
{
    // The flag is set only at the end, so a call that found no control can be repeated once one is
    // set.
    if (m_initialized)
        return;
    if (!m_control) {
        AppLogger::warning(QStringLiteral("[FullscreenService] No window to control"), LogCategory::Ui, kTag);
        return;
    }
    guarded("ensureInitialized", [](WindowControl &w) { w.ensureInitialized(); });
    WindowControl::ShowOptions options;
    options.backgroundColor = Qt::transparent;
    options.skipTaskbar = false;
    options.titleBarStyle = WindowControl::TitleBarStyle::Normal;
    guarded("waitUntilReadyToShow", [this, &options](WindowControl &w) {
        w.waitUntilReadyToShow(options, [this] {
            guarded("show", [](WindowControl &c) { c.show(); });
            guarded("focus", [](WindowControl &c) { c.focus(); });
        });
    });
    bool fullscreen = false;
    guarded("isFullScreen", [&fullscreen](WindowControl &w) { fullscreen = w.isFullScreen(); });
    setIsFullscreen(fullscreen);
    guarded("setResizable", [](WindowControl &w) { w.setResizable(true); });
    m_initialized = true;
}

void FullscreenService::enterFullscreen()
{
    enqueue([this] { doEnter(); });
}

void FullscreenService::exitFullscreen()
{
    enqueue([this] { doExit(); });
}

void FullscreenService::toggleFullscreen()
{
    // The direction is chosen when the step runs. Two quick toggles from a normal window: the
    // first enters, the second waits, then reads m_isFullscreen as true and exits.
    enqueue([this] {
        if (m_isFullscreen)
            doExit();
        else
            doEnter();
    });
}

void FullscreenService::enterPlayerMode()
{
    // Queued although it changes no window, so that it records the state left by earlier requests:
    // enterFullscreen() followed by enterPlayerMode() stores true.
    enqueue([this] {
        m_fullscreenBeforePlayer = m_isFullscreen;
        finishStep();
    });
}

void FullscreenService::exitPlayerMode()
{
    enqueue([this] {
        if (!m_fullscreenBeforePlayer)
            doExit();
        else
            finishStep();
    });
}

void FullscreenService::doEnter()
{
    if (m_isFullscreen || !m_control) {
        finishStep();
        return;
    }
    guarded("setTitleBarStyle", [](WindowControl &w) { w.setTitleBarStyle(WindowControl::TitleBarStyle::Hidden, false); });
    afterDelay([this] {
        guarded("setFullScreen", [](WindowControl &w) { w.setFullScreen(true); });
        setIsFullscreen(true);
        finishStep();
    });
}

void FullscreenService::doExit()
{
    if (!m_isFullscreen || !m_control) {
        finishStep();
        return;
    }
    // The reverse order of doEnter(): full screen ends first, and the title bar returns after the
    // delay.
    guarded("setFullScreen", [](WindowControl &w) { w.setFullScreen(false); });
    afterDelay([this] {
        guarded("setTitleBarStyle", [](WindowControl &w) { w.setTitleBarStyle(WindowControl::TitleBarStyle::Normal, true); });
        setIsFullscreen(false);
        finishStep();
    });
}

void FullscreenService::afterDelay(Step continuation)
{
    // One slot is enough, because m_running keeps a second step from starting before this one
    // finishes.
    m_continuation = std::move(continuation);
    m_waitTimer.start(m_delay);
}

void FullscreenService::setIsFullscreen(bool value)
{
    if (value == m_isFullscreen)
        return;
    m_isFullscreen = value;
    emit isFullscreenChanged(value);
}

void FullscreenService::enqueue(Step step)
{
    m_pending.push_back(std::move(step));
    runNext();
}

void FullscreenService::runNext()
{
    if (m_running || m_pending.empty())
        return;
    // Taken off the queue before it runs, since a step with nothing to do finishes at once and
    // re-enters runNext(), which must find the next step in front.
    Step step = std::move(m_pending.front());
    m_pending.pop_front();
    m_running = true;
    try {
        step();
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("[FullscreenService] Transition failed: %1").arg(QString::fromUtf8(e.what())),
                         LogCategory::Ui, kTag);
        // An active timer means the continuation is still to come and will finish the step;
        // finishing here too would let two transitions overlap.
        if (!m_waitTimer.isActive())
            finishStep();
    }
}

void FullscreenService::finishStep()
{
    m_running = false;
    if (!m_pending.empty()) {
        runNext();
        return;
    }
    emit idle();
}
