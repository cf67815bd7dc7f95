#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>

// Runs a coroutine to its end in a nested event loop and keeps its value or its exception.
template<typename T>
struct Awaited {
    std::optional<T> value;
    std::exception_ptr error;

    bool ok() const { return !error; }
    template<typename E>
    std::optional<E> errorAs() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E &e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

struct Done {};

template<typename T>
Awaited<T> awaitTask(QCoro::Task<T> task)
{
    auto wrapper = [](QCoro::Task<T> inner) -> QCoro::Task<Awaited<T>> {
        Awaited<T> result;
        try {
            result.value.emplace(co_await std::move(inner));
        } catch (...) {
            result.error = std::current_exception();
        }
        co_return result;
    };
    return QCoro::waitFor(wrapper(std::move(task)));
}

inline Awaited<Done> awaitTask(QCoro::Task<void> task)
{
    auto wrapper = [](QCoro::Task<void> inner) -> QCoro::Task<Awaited<Done>> {
        Awaited<Done> result;
        try {
            co_await std::move(inner);
            result.value.emplace();
        } catch (...) {
            result.error = std::current_exception();
        }
        co_return result;
    };
    return QCoro::waitFor(wrapper(std::move(task)));
}
