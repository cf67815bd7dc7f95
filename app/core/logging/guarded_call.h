#pragma once

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"

#include <QCoroTask>
#include <QString>
#include <exception>

// For slots, timer callbacks and coroutine entries: a failure is logged as
// "<prefix><what>: <reason>" under the category and tag and never reaches the event loop.

template <typename F>
void guardedCall(LogCategory category, const QString &tag, const QString &what, F &&fn)
{
    try {
        fn();
    } catch (...) {
        AppLogger::error(what + QStringLiteral(": ") + exceptionText(std::current_exception()), category, tag);
    }
}

// Runs a task to its end the same way.
inline QCoro::Task<void> runGuarded(QCoro::Task<void> task, LogCategory category, QString tag, QString what)
{
    try {
        co_await task;
    } catch (...) {
        AppLogger::error(what + QStringLiteral(": ") + exceptionText(std::current_exception()), category, tag);
    }
}
