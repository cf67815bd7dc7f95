#pragma once

#include <QString>

#include <exception>

// The text of a caught failure for a log line: what() of a standard exception, otherwise
// "unknown error" (also for an empty pointer).
inline QString exceptionText(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}
