// A stand-in for libapp.so: records what the host hands over, then quits, fails or stays as
// QUILLMERE_STUB_MODE says ("quit", "fail", "stay"). Records go to QUILLMERE_STUB_RECORD as
// one JSON object per line.
#include "app_entry.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickView>
#include <QTimer>

namespace {

// Opens, appends and closes on each call, so the lines keep the order of the calls and earlier
// ones stay on disk however the process ends. Without a path nothing is recorded.
void record(const QJsonObject &object)
{
    const QString path = qEnvironmentVariable("QUILLMERE_STUB_RECORD");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

void recordRegistration(const char *name)
{
    record({{QStringLiteral("event"), QStringLiteral("register")}, {QStringLiteral("name"), QLatin1String(name)}});
}

} // namespace

// Writes down the context and the state of the window at the moment of the call, before the stub
// does anything else. The return value is what the host takes as success (0) or failure.
extern "C" Q_DECL_EXPORT int quillmere_app_main(const QuillmereHostContext *context)
{
    QJsonArray arguments;
    for (int i = 0; i < context->argumentCount; ++i)
        arguments.append(QString::fromUtf8(context->arguments[i]));
    QQuickView *view = context->view;
    record({
        {QStringLiteral("event"), QStringLiteral("main")},
        {QStringLiteral("abi"), context->abiVersion},
        {QStringLiteral("arguments"), arguments},
        {QStringLiteral("visible"), view->isVisible()},
        {QStringLiteral("title"), view->title()},
        {QStringLiteral("width"), view->width()},
        {QStringLiteral("height"), view->height()},
        {QStringLiteral("x"), view->x()},
        {QStringLiteral("y"), view->y()},
        {QStringLiteral("color"), view->color().name()},
        {QStringLiteral("application"), QCoreApplication::applicationName()},
        {QStringLiteral("version"), QCoreApplication::applicationVersion()},
        {QStringLiteral("hasEngine"), view->engine() != nullptr},
    });
    const QByteArray mode = qgetenv("QUILLMERE_STUB_MODE");
    // Differs from the exit code 1 that the tests expect, so a host that passed this value through
    // would be noticed.
    if (mode == "fail")
        return 3;
    // QCoreApplication::exit() does nothing while no event loop runs. The zero timer delays it
    // until the host's loop has started, after this function has returned.
    if (mode == "quit")
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    return 0;
}

// Recorded like the other events, so its place after "main" can be checked.
extern "C" Q_DECL_EXPORT void quillmere_app_shutdown()
{
    record({{QStringLiteral("event"), QStringLiteral("shutdown")}});
}

// Makes one exported function per service. C linkage keeps the symbol name unmangled, and the
// engine argument is ignored: just the fact and the order of the call are recorded.
#define STUB_SERVICE(symbol, name) \
    extern "C" Q_DECL_EXPORT void symbol(QQmlEngine *) { recordRegistration(name); }

STUB_SERVICE(quillmere_register_video_thumbnails, "video_thumbnails")
STUB_SERVICE(quillmere_register_protected_storage, "protected_storage")
STUB_SERVICE(quillmere_register_media_engine, "media_engine")
STUB_SERVICE(quillmere_register_video_output, "video_output")
STUB_SERVICE(quillmere_register_screen_brightness, "screen_brightness")
STUB_SERVICE(quillmere_register_sqlite, "sqlite")
STUB_SERVICE(quillmere_register_window_control, "window_control")
