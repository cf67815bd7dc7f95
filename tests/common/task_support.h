#pragma once

// Fixture helpers shared by the tests: a coroutine run to its end (its failure ends the test
// program with the reason), and the event loop run for a while or until something holds.
#include "fake_provider/await_result.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtTest>

#include <exception>

namespace testsupport {

[[noreturn]] inline void failTask(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        qFatal("task failed: %s", e.what());
    } catch (...) {
    }
    qFatal("task failed");
}

template <typename T>
T awaited(QCoro::Task<T> task)
{
    auto result = fake::awaitResult(std::move(task));
    if (!result.ok())
        failTask(result.error);
    return std::move(*result.value);
}

inline void awaited(QCoro::Task<void> task)
{
    auto result = fake::awaitResult(std::move(task));
    if (!result.ok())
        failTask(result.error);
}

// Runs the event loop for `ms` of real time.
inline void pump(int ms)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (timer.elapsed() < ms);
}

// Events until `done` holds or the time is up.
template <typename F>
bool spinUntil(F done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(1);
    }
    return true;
}

} // namespace testsupport
