/*
 * Logs that the check is skipped and completes with nullopt, so awaiting callers get no update.
 */
#include "core/services/update/update_service.h"

#include "core/logging/app_logger.h"

QCoro::Task<std::optional<AppUpdate>> UpdateService::checkForUpdates()
{
    AppLogger::info(QStringLiteral("Not a website build. Skipping update check."), LogCategory::Utility,
                    u"UpdateService");
    co_return std::nullopt;
}
