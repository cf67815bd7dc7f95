// Entry points of the application library; the host program resolves them at start.
#include "app_entry.h"

#include "core/logging/app_logger.h"
#include "core/logging/redaction.h"
#include "core/native_plugins/native_services.h"
#include "core/services/focus/key_time.h"
#include "core/services/focus/x11_auto_repeat.h"
#include "core/trace/startup_trace.h"
#include "core/utils/concurrency/memory_release.h"
#include "presentation/widgets/browse/network_images.h"
#include "root/startup/application.h"

#include <QCoreApplication>
#include <QCoro/QCoroQml>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickView>
#include <QUrl>
#include <QtGlobal>
#include <QtQml/qqmlextensionplugin.h>
#include <exception>
#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(Quillmere_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_FocusPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_PlayerControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_EpgPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_PlayerScreensPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_HomePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_AuthPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_BrowsePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_LivePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_EpgGridPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_UserPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_SupportPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_FavoritesPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_CataloguePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_MediaPlugin)

namespace {

// The running application; made by the entry point, taken down by the shutdown entry.
std::unique_ptr<Application> g_application;

void logStartError(const QString &message)
{
    AppLogger::error(QStringLiteral("[STARTUP] ") + message, LogCategory::General, u"AppEntry");
    // Start-up failures end the run with code 1; say why even when development logging is off.
    qWarning("%s", qPrintable(Redaction::redact(message)));
}

int startApplication(const QuillmereHostContext &context)
{
    QQuickView *view = context.view;
    QQmlEngine *engine = view->engine();
    // Before any screen: held keys on X11 arrive as auto-repeat presses.
    X11AutoRepeat::install();
    // Rules that tell a held key from separate presses read the keys' own times.
    KeyTime::install();
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QCoro::Qml::registerTypes();
    // The host registered the native services before calling in; record what arrived.
    StartupTrace::mark(QStringLiteral("native-services ") + NativeServices::registered().join(u','));

    // Catalogue pictures go through a disk cache in the user's cache folder.
    NetworkImages::installDiskCache(engine);
    g_application = std::make_unique<Application>(view);
    QCoro::Task<int> start = g_application->start();
    if (g_application->services())
        NetworkImages::instance()->follow(g_application->services()->settings());
    // Every step completes at once today, so the root is loaded before the window is shown.
    // Should a step ever wait, start-up finishes inside the event loop; a failure then ends the
    // run with 1 from there.
    if (const std::optional<int> result = g_application->startResult()) {
        if (*result != 0) {
            // The host ends the process; take the services down while Qt still runs.
            g_application->shutdown();
            g_application.reset();
        }
        return *result;
    }
    start.then([](int result) {
        if (result == 0 && g_application && g_application->services())
            NetworkImages::instance()->follow(g_application->services()->settings());
        if (result != 0)
            QCoreApplication::exit(1);
    });
    return 0;
}

} // namespace

extern "C" Q_DECL_EXPORT const char *quillmere_app_version()
{
    return QUILLMERE_APP_VERSION;
}

extern "C" Q_DECL_EXPORT int quillmere_app_main(const QuillmereHostContext *context)
{
    try {
        if (!context || context->abiVersion != QUILLMERE_HOST_ABI || !context->view) {
            logStartError(QStringLiteral("the host passed no usable start context"));
            return 1;
        }
        StartupTrace::setSink(context->trace);
        StartupTrace::mark("app-main");
        releaseLargeBlocksAtOnce();
        return startApplication(*context);
    } catch (const std::exception &e) {
        logStartError(QStringLiteral("start-up failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        logStartError(QStringLiteral("start-up failed"));
    }
    return 1;
}

extern "C" Q_DECL_EXPORT void quillmere_app_shutdown()
{
    StartupTrace::mark("app-shutdown");
    try {
        if (g_application)
            g_application->shutdown();
        g_application.reset();
    } catch (const std::exception &e) {
        logStartError(QStringLiteral("shutdown failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        logStartError(QStringLiteral("shutdown failed"));
    }
}

#define QUILLMERE_NATIVE_SERVICE(symbol, function)                  \
    extern "C" Q_DECL_EXPORT void symbol(QQmlEngine *engine)        \
    {                                                               \
        try {                                                       \
            NativeServices::function(engine);                       \
        } catch (...) {                                             \
            logStartError(QStringLiteral(#symbol " failed"));       \
        }                                                           \
    }

QUILLMERE_NATIVE_SERVICE(quillmere_register_video_thumbnails, registerVideoThumbnails)
QUILLMERE_NATIVE_SERVICE(quillmere_register_protected_storage, registerProtectedStorage)
QUILLMERE_NATIVE_SERVICE(quillmere_register_media_engine, registerMediaEngine)
QUILLMERE_NATIVE_SERVICE(quillmere_register_video_output, registerVideoOutput)
QUILLMERE_NATIVE_SERVICE(quillmere_register_screen_brightness, registerScreenBrightness)
QUILLMERE_NATIVE_SERVICE(quillmere_register_sqlite, registerSqlite)
QUILLMERE_NATIVE_SERVICE(quillmere_register_window_control, registerWindowControl)
