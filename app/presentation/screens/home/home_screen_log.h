#pragma once

#include "presentation/behaviours/guarded_call.h"

#include <QString>

// The home hub's log tag, and its failures of keys, taps, listeners and tasks nobody waits for:
// logged as "<what> failed: <reason>", then the hub goes on.
namespace HomeScreenLog {

inline constexpr auto kTag = u"HomeScreen";

void logFailure(const QString &what, const std::exception *error);

// Runs a task nobody waits for; its failure is logged and dropped.
void detached(QCoro::Task<void> task, const QString &what);

// Calls `action`; a failure is logged and a default result (false, nothing) returned.
template <typename Action>
auto guarded(const QString &what, Action &&action) -> std::invoke_result_t<Action>
{
    return Guarded::call(std::forward<Action>(action), [&what](const std::exception *error) { logFailure(what, error); });
}

} // namespace HomeScreenLog
