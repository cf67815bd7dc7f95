#pragma once

#include "core/logging/app_logger.h"
#include "presentation/screens/player/player_screen_support.h"

#include <QString>
#include <QStringView>

#include <QCoroTask>

#include <utility>

// The log lines and guards of the movie player, shared by the files of VodPlayerScreenState.
namespace VodPlayerScreenLog {

inline constexpr QStringView kTag = u"VodPlayerScreen";

inline void logVod(LogLevel level, const QString &message, LogCategory category = LogCategory::Player)
{
    if (AppLogger::wouldWrite(category))
        AppLogger::log(level, message, category, kTag);
}

// The task runs on by itself; a failure is logged with `what`.
inline QCoro::Task<void> logFailure(QCoro::Task<void> task, const char *what)
{
    return PlayerScreenSupport::logFailure(std::move(task), kTag.toString(), what);
}

using PlayerScreenSupport::guarded;

} // namespace VodPlayerScreenLog
