#pragma once

// The contract between the host program `quillmere` and the application library (libapp.so).
// The host creates the application object and the view, registers the native services with the
// view's engine in the order below, calls the entry point, shows the window and runs the event
// loop. Nothing allocated on one side is freed by the other.

class QQmlEngine;
class QQuickView;

#define QUILLMERE_HOST_ABI 1

extern "C" {

struct QuillmereHostContext {
    int abiVersion; // QUILLMERE_HOST_ABI
    // The command-line arguments without the program path, in UTF-8; an argument that was not
    // valid UTF-8 is an empty text at its position.
    int argumentCount;
    const char *const *arguments;
    // The main window, sized and titled, not shown yet.
    QQuickView *view;
    // Records a start-up step in the start-up trace; null when tracing is off.
    void (*trace)(const char *step);
};

// Loads the application into the view. 0 on success; anything else ends the process with 1.
typedef int (*QuillmereAppMainFn)(const QuillmereHostContext *context);
// Runs after the event loop ended, while the view and the application object still exist.
typedef void (*QuillmereAppShutdownFn)(void);
// Registers one native service with the engine.
typedef void (*QuillmereRegisterFn)(QQmlEngine *engine);

} // extern "C"

inline constexpr const char *kQuillmereAppMainSymbol = "quillmere_app_main";
inline constexpr const char *kQuillmereAppShutdownSymbol = "quillmere_app_shutdown";
inline constexpr const char *kQuillmereAppVersionSymbol = "quillmere_app_version";

struct QuillmereNativeService {
    const char *name;
    const char *symbol;
};

// The native services in registration order.
inline constexpr QuillmereNativeService kQuillmereNativeServices[] = {
    {"video_thumbnails", "quillmere_register_video_thumbnails"},
    {"protected_storage", "quillmere_register_protected_storage"},
    {"media_engine", "quillmere_register_media_engine"},
    {"video_output", "quillmere_register_video_output"},
    {"screen_brightness", "quillmere_register_screen_brightness"},
    {"sqlite", "quillmere_register_sqlite"},
    {"window_control", "quillmere_register_window_control"},
};
