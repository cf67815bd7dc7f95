#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

class PreferencesStore;
class QQuickWindow;

// The process preparation before the services and the root view, strictly in this order:
//   1. the error filter in front of Qt's message handler;
//   2. the full-screen service (window control; the window is shown and focused);
//   3. the player configuration file;
//   4. whether this is a TV device (never on the desktop; cached for the display scale);
//   5. the network protocol handlers (started, not awaited);
//   6. the preferences store.
// Each step is traced ("error-filter", "fullscreen", ...). A step that fails is logged (and
// traced as "step-failed <name>") and start-up goes on with that step's defaults: a store that
// cannot be opened gives an empty one in memory.
namespace StartupSequence {

struct Steps {
    std::function<void()> installErrorFilter;
    std::function<QCoro::Task<void>()> initializeFullscreen;
    std::function<QCoro::Task<void>()> writePlayerConfiguration;
    std::function<QCoro::Task<void>()> detectTvDevice;
    std::function<void()> registerNetworkProtocols;
    std::function<QCoro::Task<std::unique_ptr<PreferencesStore>>()> openPreferences;
};

// The real steps for the main window.
Steps defaults(QQuickWindow *window);

// Runs the steps; the result is the opened preferences store (never null).
QCoro::Task<std::unique_ptr<PreferencesStore>> run(Steps steps);

} // namespace StartupSequence
