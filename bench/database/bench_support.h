#pragma once

// Small helpers shared by the catalogue benchmarks: run a task to completion, time it.

#include "data/database/app_database.h"

#include <QEventLoop>

#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <variant>

namespace bench {

template<typename T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template<typename T>
QCoro::Task<void> driveTask(QCoro::Task<T> task, std::optional<Stored<T>> *value, std::optional<QString> *error,
                            bool *done, QEventLoop *loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            value->emplace();
        } else {
            value->emplace(co_await task);
        }
    } catch (const DatabaseError &e) {
        *error = e.message();
    }
    *done = true;
    loop->quit();
}

// Runs a task on the event loop until it ends; a database failure aborts the benchmark.
template<typename T>
Stored<T> run(QCoro::Task<T> task)
{
    std::optional<Stored<T>> value;
    std::optional<QString> error;
    bool done = false;
    QEventLoop loop;
    auto driver = driveTask(std::move(task), &value, &error, &done, &loop);
    while (!done)
        loop.exec();
    if (error) {
        std::fprintf(stderr, "database error: %s\n", qPrintable(*error));
        std::exit(2);
    }
    return std::move(*value);
}

class Stopwatch {
public:
    Stopwatch() : m_start(std::chrono::steady_clock::now()) {}
    double ms() const
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
    }
    void restart() { m_start = std::chrono::steady_clock::now(); }

private:
    std::chrono::steady_clock::time_point m_start;
};

// Median of the given samples (copies and sorts).
double median(std::vector<double> samples);
// "model name" of /proc/cpuinfo, the number of online cores and how many this process may use.
QString machineLine();

} // namespace bench
