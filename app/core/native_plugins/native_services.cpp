/*
 * Keeps a record of which native services were registered. Each register function leaves its
 * engine argument unused and passes a fixed name to record(), which adds it to a process-wide
 * list, the startup trace and the debug log.
 */
#include "core/native_plugins/native_services.h"

#include "core/logging/app_logger.h"
#include "core/trace/startup_trace.h"

namespace {

// The list has no lock, so registering and reading belong on one thread.
QStringList &log()
{
    static QStringList names;
    return names;
}

void record(const char *name)
{
    // Names are not compared, so registering twice lists the name twice.
    log().append(QLatin1String(name));
    StartupTrace::mark(QStringLiteral("register ") + QLatin1String(name));
    QM_LOG(Debug, General, "NativeServices", QStringLiteral("registered ") + QLatin1String(name));
}

} // namespace

namespace NativeServices {

void registerVideoThumbnails(QQmlEngine *)
{
    record("video_thumbnails");
}

void registerProtectedStorage(QQmlEngine *)
{
    record("protected_storage");
}

void registerMediaEngine(QQmlEngine *)
{
    record("media_engine");
}

void registerVideoOutput(QQmlEngine *)
{
    record("video_output");
}

void registerScreenBrightness(QQmlEngine *)
{
    record("screen_brightness");
}

void registerSqlite(QQmlEngine *)
{
    record("sqlite");
}

void registerWindowControl(QQmlEngine *)
{
    record("window_control");
}

QStringList registered()
{
    return log();
}

} // namespace NativeServices
