#pragma once

#include "core/logging/app_logger.h"

// The settings page's log tag.
namespace SettingsScreenLog {

inline constexpr auto kTag = u"SettingsScreen";

inline void logNavigation(const QString &message)
{
    AppLogger::info(message, LogCategory::Navigation, kTag);
}

} // namespace SettingsScreenLog
