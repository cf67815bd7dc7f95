#pragma once

#include <QCoroTask>

#include <exception>
#include <string>
#include <optional>

namespace fake {

// The outcome of a coroutine run to its end in a nested event loop: its value or the
// exception it threw (QCoro::waitFor alone never returns when the coroutine throws).
template <typename T>
struct AwaitResult {
    std::optional<T> value;
    std::exception_ptr error;

    bool ok() const { return !error; }
    // The error's text, for failure messages ("" when there was none).
    const char *what() const
    {
        if (!error)
            return "";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            thread_local std::string text;
            text = e.what();
            return text.c_str();
        } catch (...) {
        }
        return "an exception of another type";
    }
    // Rethrows the error as E and returns it; nullopt when there was none or another type.
    template <typename E>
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

template <typename T>
AwaitResult<T> awaitResult(QCoro::Task<T> task)
{
    auto wrapper = [](QCoro::Task<T> inner) -> QCoro::Task<AwaitResult<T>> {
        AwaitResult<T> result;
        try {
            result.value.emplace(co_await std::move(inner));
        } catch (...) {
            result.error = std::current_exception();
        }
        co_return result;
    };
    return QCoro::waitFor(wrapper(std::move(task)));
}

// A finished Task<void>: its value is Done.
struct Done {};

inline AwaitResult<Done> awaitResult(QCoro::Task<void> task)
{
    auto wrapper = [](QCoro::Task<void> inner) -> QCoro::Task<AwaitResult<Done>> {
        AwaitResult<Done> result;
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

} // namespace fake
