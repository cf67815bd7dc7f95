/*
 * Writes the hub's failures to the log under one tag, with a fallback text when no exception
 * object is given.
 */
#include "presentation/screens/home/home_screen_log.h"

#include "core/logging/app_logger.h"

namespace HomeScreenLog {

void logFailure(const QString &what, const std::exception *error)
{
    AppLogger::error(QStringLiteral("%1 failed: %2")
                         .arg(what, error ? QString::fromUtf8(error->what()) : QStringLiteral("unknown error")),
                     LogCategory::Ui, kTag);
}

void detached(QCoro::Task<void> task, const QString &what)
{
    // Copies `what` into the handler, since the task may finish after this call has returned.
    Guarded::detach(std::move(task), [what](const std::exception *error) { logFailure(what, error); });
}

} // namespace HomeScreenLog
