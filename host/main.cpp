// The host program: checks for a display, loads the application library from "data" beside the
// executable, creates the main window and its QML engine, registers the native services, runs the
// library's entry point, shows the window and runs the event loop. Exit code 0 after the window
// closes (or the application quits, or the process is asked to stop with SIGTERM, SIGINT or
// SIGHUP), 1 when there is no display, no library, no window, or the entry point fails.
#include "app_entry.h"
#include "app_library.h"
#include "core/logging/redaction.h"
#include "display_check.h"
#include "entry_arguments.h"
#include "host_trace.h"
#include "host_window.h"
#include "native_service_registry.h"
#include "presentation/graphics/graphics_backend.h"
#include "quit_signals.h"
#include "system_theme.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QQuickView>
#include <QQuickWindow>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

void report(const QString &message)
{
    const QByteArray text = Redaction::redact(message).toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
}

void traceStep(const char *step)
{
    HostTrace::mark(step);
}

int run(int argc, char **argv)
{
    HostTrace::openFromEnvironment();
    HostTrace::mark("host-start");

    // The arguments as given, before Qt removes the options it understands.
    const std::vector<std::string> arguments = EntryArguments::collect(argc, argv);

    const DisplayCheck::Environment environment = DisplayCheck::processEnvironment();
    const DisplayCheck::Result display =
        DisplayCheck::check(argc, argv, environment, DisplayCheck::installedPlugins(environment));
    if (!display.usable) {
        report(QString::fromStdString(display.message));
        return 1;
    }

    AppLibrary library;
    const std::string libraryPath = AppLibrary::defaultPath();
    std::string loadError;
    if (!library.load(libraryPath, &loadError)) {
        report(QStringLiteral("Quillmere could not load its application library: %1")
                   .arg(QString::fromStdString(loadError)));
        return 1;
    }
    const auto appMain = library.resolveAs<QuillmereAppMainFn>(kQuillmereAppMainSymbol);
    if (!appMain) {
        report(QStringLiteral("Quillmere: the application library %1 has no entry point")
                   .arg(QString::fromStdString(libraryPath)));
        return 1;
    }
    HostTrace::mark("library-loaded");

    QGuiApplication::setApplicationName(QStringLiteral("Quillmere"));
    QGuiApplication::setApplicationVersion(QStringLiteral(QUILLMERE_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("quillmere"));
    QGuiApplication app(argc, argv);
    // libmpv parses numbers with the C locale; Qt has just set the locale from the environment.
    std::setlocale(LC_NUMERIC, "C");
    HostTrace::mark("qt-application");

    GraphicsBackend::configure();
    HostTrace::mark("graphics-chosen");

    QString windowError;
    std::unique_ptr<QQuickView> view = createHostWindow(HostWindowSpec{}, &windowError);
    if (!view) {
        report(QStringLiteral("Quillmere: ") + windowError);
        return 1;
    }
    HostTrace::mark("window-created");

    SystemTheme theme(view.get(), QDBusConnection::sessionBus());
    theme.start();
    HostTrace::mark("theme-started");

    registerNativeServices(library, view->engine());

    std::vector<const char *> argumentPointers;
    argumentPointers.reserve(arguments.size());
    for (const std::string &argument : arguments)
        argumentPointers.push_back(argument.c_str());
    const QuillmereHostContext context{
        QUILLMERE_HOST_ABI,
        int(argumentPointers.size()),
        argumentPointers.data(),
        view.get(),
        HostTrace::enabled() ? &traceStep : nullptr,
    };
    HostTrace::mark("app-main-call");
    if (appMain(&context) != 0) {
        report(QStringLiteral("Quillmere: the application did not start"));
        return 1;
    }

    if (HostTrace::enabled()) {
        // Marked from the render thread, at the swap itself.
        auto marked = std::make_shared<std::atomic_bool>(false);
        QObject::connect(
            view.get(), &QQuickWindow::frameSwapped, view.get(),
            [marked] {
                if (!marked->exchange(true))
                    HostTrace::mark("first-frame");
            },
            Qt::DirectConnection);
    }

    // A request to stop ends the run like a closed window.
    QuitSignals quitSignals;
    quitSignals.install();

    view->show();
    HostTrace::mark("window-shown");
    const int code = app.exec();
    HostTrace::mark("event-loop-ended");

    if (const auto shutdown = library.resolveAs<QuillmereAppShutdownFn>(kQuillmereAppShutdownSymbol))
        shutdown();
    view.reset();
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    // Name the local time zone once, before any thread exists: with TZ unset the C library
    // checks /etc/localtime again on every local-time conversion, under a global lock.
    if (!std::getenv("TZ") && ::access("/etc/localtime", R_OK) == 0)
        ::setenv("TZ", ":/etc/localtime", 0);
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        report(QStringLiteral("Quillmere stopped: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        report(QStringLiteral("Quillmere stopped"));
    }
    return 1;
}
