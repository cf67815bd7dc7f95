// Entry points of the application library; the host program resolves them at start.
#include "app_entry.h"

#include "core/logging/app_logger.h"
#include "core/logging/redaction.h"
#include "core/native_plugins/native_services.h"
#include "core/startup/startup_trace.h"
#include "presentation/router/account_state_source.h"
#include "presentation/router/app_router.h"

#include <QCoro/QCoroQml>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickView>
#include <QUrl>
#include <QtGlobal>
#include <QtQml/qqmlextensionplugin.h>
#include <exception>

Q_IMPORT_QML_PLUGIN(Quillmere_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_FocusPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ControlsPlugin)

namespace {

const QUrl kRootUrl(QStringLiteral("qrc:/Quillmere/qml/Main.qml"));

void logStartError(const QString &message)
{
    AppLogger::error(QStringLiteral("[STARTUP] ") + message, LogCategory::General, u"AppEntry");
    // Start-up failures end the run with code 1; say why even when development logging is off.
    qWarning("%s", qPrintable(Redaction::redact(message)));
}

void traceRootSize(QQuickItem *root)
{
    if (!StartupTrace::enabled() || !root)
        return;
    const auto report = [root] {
        StartupTrace::mark(QStringLiteral("root-size %1x%2").arg(qRound(root->width())).arg(qRound(root->height())));
    };
    QObject::connect(root, &QQuickItem::widthChanged, root, report);
    QObject::connect(root, &QQuickItem::heightChanged, root, report);
    report();
}

int startApplication(const QuillmereHostContext &context)
{
    QQuickView *view = context.view;
    QQmlEngine *engine = view->engine();
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QCoro::Qml::registerTypes();
    // The host registered the native services before calling in; record what arrived.
    StartupTrace::mark(QStringLiteral("native-services ") + NativeServices::registered().join(u','));

    // Until the accounts are wired in, no profile is known and the profile store counts as loaded.
    auto *accounts = new ManualAccountState(engine);
    accounts->setUserLoaded(true);
    auto *router = new AppRouter(accounts, engine);

    view->setInitialProperties({{QStringLiteral("router"), QVariant::fromValue(router)}});
    view->setSource(kRootUrl);
    if (view->status() != QQuickView::Ready || !view->rootObject()) {
        QStringList errors;
        for (const QQmlError &error : view->errors())
            errors.append(error.toString());
        logStartError(QStringLiteral("the root component did not load: ") + errors.join(u"; "));
        return 1;
    }
    StartupTrace::mark("root-loaded");
    traceRootSize(view->rootObject());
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
