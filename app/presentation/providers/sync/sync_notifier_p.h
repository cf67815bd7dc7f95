/*
 * Gives the sync code one log tag and a check that a profile holds a server address, user name and
 * password.
 */
#pragma once

// Shared by the source files of SyncNotifier.

#include "core/logging/app_logger.h"
#include "domain/entities/user.h"

#include <QString>

namespace SyncLog {

inline void info(const QString &message)
{
    QM_LOG(Info, Sync, "SyncProvider", message);
}

inline void warning(const QString &message)
{
    QM_LOG(Warning, Sync, "SyncProvider", message);
}

} // namespace SyncLog

namespace SyncDetail {

inline bool present(const std::optional<QString> &value)
{
    // The optional is tested before it is read; a text of spaces still counts as present.
    return value && !value->isEmpty();
}

inline bool hasXtreamCredentials(const User &profile)
{
    return present(profile.serverUrl) && present(profile.username) && present(profile.password);
}

} // namespace SyncDetail
