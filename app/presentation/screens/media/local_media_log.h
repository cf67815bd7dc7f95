#pragma once

#include "core/logging/app_logger.h"
#include "presentation/behaviours/guarded_call.h"

#include <QString>

// The My Media hub's log tag and lines, and its failures (logged as "[LOCAL_MEDIA] <what>
// failed: <reason>", then the hub goes on).
namespace LocalMediaLog {

inline const QString kTag = QStringLiteral("LocalMediaScreen");

inline void logNav(const QString &message)
{
    AppLogger::info(message, LogCategory::Navigation, kTag);
}

inline void logFocus(const QString &message)
{
    AppLogger::debug(message, LogCategory::Focus, kTag);
}

inline void logFailure(const QString &what, const std::exception *error)
{
    AppLogger::error(QStringLiteral("[LOCAL_MEDIA] %1 failed: %2")
                         .arg(what, error ? QString::fromUtf8(error->what()) : QStringLiteral("unknown error")),
                     LogCategory::Ui, kTag);
}

// Calls `action`; a failure is logged and a default result (false, nothing) returned.
template <typename Action>
auto guarded(const QString &what, Action &&action) -> std::invoke_result_t<Action>
{
    return Guarded::call(std::forward<Action>(action), [&what](const std::exception *error) { logFailure(what, error); });
}

} // namespace LocalMediaLog
