/*
 * Builds the real start-up steps and runs whichever set it is given, one after another, in a
 * single coroutine. The steps without a result go through two small wrappers, one for plain
 * functions and one for awaited ones, which turn an exception into a log entry so that the next
 * step still runs. The preferences step comes last and hands its store to the caller.
 */
#include "root/startup/startup_sequence.h"

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/native_plugins/network_protocols.h"
#include "core/preferences/preferences_store.h"
#include "core/services/display/device_info_service.h"
#include "core/services/display/fullscreen_service.h"
#include "core/services/player/mpv_config_service.h"
#include "core/trace/startup_trace.h"
#include "root/startup/error_filter.h"
#include "root/startup/main_window_control.h"

#include <QPointer>
#include <QQuickWindow>
#include <exception>

namespace {

constexpr auto kTag = u"Startup";

void logFailure(const char *step, const QString &why)
{
    // A failing full-screen step leaves two marks, "fullscreen" when it begins and "step-failed
    // fullscreen" here.
    StartupTrace::mark(QStringLiteral("step-failed ") + QLatin1String(step));
    AppLogger::error(QStringLiteral("[STARTUP] %1 failed, going on with its defaults: %2").arg(QLatin1String(step), why),
                     LogCategory::General, kTag);
}

void runPlain(const char *step, const std::function<void()> &body)
{
    // Marked before the body is checked, so a step with an empty function still appears in the
    // trace.
    StartupTrace::mark(step);
    try {
        if (body)
            body();
    } catch (...) {
        logFailure(step, exceptionText(std::current_exception()));
    }
}

// The function is taken by value so that it lives in this coroutine's frame. A step that is itself
// a lambda coroutine reads its captures from that object after each suspension, and a reference
// could dangle by then.
QCoro::Task<void> runAwaited(const char *step, std::function<QCoro::Task<void>()> body)
{
    StartupTrace::mark(step);
    try {
        if (body) {
            QCoro::Task<void> task = body();
            co_await task;
        }
    } catch (...) {
        logFailure(step, exceptionText(std::current_exception()));
    }
}

} // namespace

namespace StartupSequence {

Steps defaults(QQuickWindow *window)
{
    Steps steps;
    steps.installErrorFilter = [] { ErrorFilter::install(); };
    // The step runs later than this function, so it holds a guarded pointer; if the window is gone
    // by then, no control is made for it.
    QPointer<QQuickWindow> target(window);
    steps.initializeFullscreen = [target]() -> QCoro::Task<void> {
        FullscreenService &fullscreen = FullscreenService::instance();
        // A control that was set earlier is kept.
        if (!fullscreen.windowControl() && target)
            fullscreen.setWindowControl(std::make_unique<MainWindowControl>(target.data()));
        fullscreen.initialize();
        co_return;
    };
    steps.writePlayerConfiguration = []() -> QCoro::Task<void> {
        QCoro::Task<> task = MpvConfigService::instance().initialize();
        co_await task;
    };
    steps.detectTvDevice = []() -> QCoro::Task<void> {
        DeviceInfoService::isTvDevice();
        co_return;
    };
    steps.registerNetworkProtocols = [] { initNetworkProtocols(); };
    steps.openPreferences = []() -> QCoro::Task<std::unique_ptr<PreferencesStore>> {
        auto store = std::make_unique<PreferencesStore>(PreferencesStore::defaultFilePath());
        // An unreadable file leaves an empty store that still saves (the store keeps a copy of
        // the bad file): the run goes on with the defaults.
        if (!store->loadError().isEmpty())
            AppLogger::warning(QStringLiteral("[STARTUP] Preferences start empty: ") + store->loadError(),
                               LogCategory::General, kTag);
        co_return store;
    };
    return steps;
}

QCoro::Task<std::unique_ptr<PreferencesStore>> run(Steps steps)
{
    // Goes first so that messages logged through Qt by the later steps already pass the filter.
    runPlain("error-filter", steps.installErrorFilter);
    {
        QCoro::Task<void> step = runAwaited("fullscreen", steps.initializeFullscreen);
        co_await step;
    }
    {
        QCoro::Task<void> step = runAwaited("player-config", steps.writePlayerConfiguration);
        co_await step;
    }
    {
        QCoro::Task<void> step = runAwaited("tv-device", steps.detectTvDevice);
        co_await step;
    }
    // Started, not awaited.
    runPlain("network-protocols", steps.registerNetworkProtocols);

    StartupTrace::mark("preferences");
    std::unique_ptr<PreferencesStore> preferences;
    try {
        // Handled here because runAwaited() carries no result. An empty function and a throwing
        // one both leave the pointer null.
        if (steps.openPreferences) {
            QCoro::Task<std::unique_ptr<PreferencesStore>> open = steps.openPreferences();
            preferences = co_await open;
        }
    } catch (...) {
        logFailure("preferences", exceptionText(std::current_exception()));
    }
    // Null here: the service container goes on with an empty store in memory.
    co_return preferences;
}

} // namespace StartupSequence
