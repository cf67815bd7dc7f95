#pragma once

#include <QFuture>
#include <QPromise>
#include <QString>

#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

// One thread that runs blocking calls one at a time, in the order they were posted; callers
// await them with co_await run(...). Destroying the worker never waits: the calls already posted
// still run, in order, on the worker's thread, which then ends by itself. Whatever a call uses
// must therefore be owned by the call (captured by value or shared pointer).
class SerialWorker {
public:
    explicit SerialWorker(QString name);
    ~SerialWorker();
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    // Runs `call` on the worker thread; a thrown failure is rethrown to the awaiter.
    template <typename F>
    auto run(F call) -> QCoro::Task<std::invoke_result_t<F>>
    {
        using R = std::invoke_result_t<F>;
        auto slot = std::make_shared<Slot<R>>();
        auto promise = std::make_shared<QPromise<void>>();
        QFuture<void> future = promise->future();
        post([slot, promise, call = std::move(call)]() mutable {
            promise->start();
            try {
                if constexpr (std::is_void_v<R>)
                    call();
                else
                    slot->value.emplace(call());
                slot->done = true;
            } catch (...) {
                slot->error = std::current_exception();
            }
            promise->finish();
        });
        co_await future;
        if (slot->error)
            std::rethrow_exception(slot->error);
        if (!slot->done)
            throw std::runtime_error("the call was dropped: its worker stopped");
        if constexpr (!std::is_void_v<R>)
            co_return std::move(*slot->value);
    }

    // Runs `job` on the worker thread without waiting for it.
    void post(std::function<void()> job);

    // Calls waiting or running now.
    int pending() const;

private:
    template <typename R>
    struct Slot {
        std::optional<R> value;
        std::exception_ptr error;
        bool done = false;
    };
    template <typename R>
        requires std::is_void_v<R>
    struct Slot<R> {
        std::exception_ptr error;
        bool done = false;
    };

    struct Queue;
    std::shared_ptr<Queue> m_queue;
};
