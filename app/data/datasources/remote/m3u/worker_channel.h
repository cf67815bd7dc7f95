#pragma once

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

// Wakes a reader's coroutine on the reader's thread when a worker has put something into its
// channel. The wake-up is an event posted to this object, and it resumes the coroutine
// directly, so a wake posted before this object's deferred deletion is never lost.
class WorkerChannelNotifier : public QObject {
    Q_OBJECT

public:
    struct Awaiter {
        WorkerChannelNotifier *notifier;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { notifier->m_waiter = waiter; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }

    void wake()
    {
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }

private:
    std::coroutine_handle<> m_waiter;
};

// A bounded single-producer, single-reader queue between a background worker and a reader on
// a thread with an event loop. The producer blocks while the queue is full, so a slow reader
// holds the worker back instead of letting results pile up in memory. The reader awaits items
// without blocking its thread. Destroying the reader cancels the channel: the producer's next
// push fails and the worker stops.
template <typename T>
class WorkerChannel {
    struct State {
        std::mutex mutex;
        std::condition_variable space;
        std::deque<T> queue;
        size_t capacity = 1;
        bool closed = false;
        bool cancelled = false;
        bool readerWaiting = false;
        WorkerChannelNotifier *notifier = nullptr;

        void wakeLocked()
        {
            if (readerWaiting && notifier) {
                readerWaiting = false;
                QMetaObject::invokeMethod(notifier, &WorkerChannelNotifier::wake,
                                          Qt::QueuedConnection);
            }
        }
    };

public:
    class Producer {
    public:
        Producer() = default;
        explicit Producer(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Producer(Producer &&) noexcept = default;
        Producer &operator=(Producer &&other) noexcept
        {
            close();
            m_state = std::move(other.m_state);
            return *this;
        }
        Producer(const Producer &) = delete;
        Producer &operator=(const Producer &) = delete;
        ~Producer() { close(); }

        // Waits for room, then queues the item. False when the reader is gone.
        bool push(T item) { return put(std::move(item), true); }
        // Queues without waiting for room: for the reader's own thread, which must never block.
        bool pushNow(T item) { return put(std::move(item), false); }

        bool cancelled() const
        {
            if (!m_state)
                return true;
            std::lock_guard lock(m_state->mutex);
            return m_state->cancelled;
        }

        // No more items; the reader sees the end after the queued ones.
        void close()
        {
            if (!m_state)
                return;
            {
                std::lock_guard lock(m_state->mutex);
                m_state->closed = true;
                m_state->wakeLocked();
            }
            m_state.reset();
        }

    private:
        bool put(T &&item, bool wait)
        {
            if (!m_state)
                return false;
            std::unique_lock lock(m_state->mutex);
            if (wait) {
                m_state->space.wait(lock, [this] {
                    return m_state->cancelled || m_state->queue.size() < m_state->capacity;
                });
            }
            if (m_state->cancelled || m_state->closed)
                return false;
            m_state->queue.push_back(std::move(item));
            m_state->wakeLocked();
            return true;
        }

        std::shared_ptr<State> m_state;
    };

    // The reader side; lives on the thread that awaits next().
    class Reader {
    public:
        explicit Reader(std::shared_ptr<State> state)
            : m_state(std::move(state)), m_notifier(std::make_unique<WorkerChannelNotifier>())
        {
            std::lock_guard lock(m_state->mutex);
            m_state->notifier = m_notifier.get();
        }
        Reader(const Reader &) = delete;
        Reader &operator=(const Reader &) = delete;
        // A next() still waiting yields none.
        ~Reader()
        {
            cancel();
            {
                std::lock_guard lock(m_state->mutex);
                m_state->notifier = nullptr;
            }
            // The reader may be destroyed from a coroutine resumed by the notifier's own signal;
            // a wake queued by cancel() arrives before this deferred delete.
            m_notifier.release()->deleteLater();
        }

        // Stops the read: the producer's next push fails, a next() waiting now or later yields
        // none, and the canceller runs. Idempotent.
        void cancel()
        {
            m_starter = nullptr;
            if (auto canceller = std::exchange(m_canceller, nullptr)) {
                try {
                    canceller();
                } catch (...) {
                }
            }
            {
                std::lock_guard lock(m_state->mutex);
                m_state->cancelled = true;
                m_state->queue.clear();
                m_state->wakeLocked();
            }
            m_state->space.notify_all();
        }

        // Runs once, at the first next(): lets a source start its work when it is first read.
        void setStarter(std::function<void()> starter) { m_starter = std::move(starter); }

        // Runs when the reader is destroyed: lets a source stop work the channel cannot see.
        void setCanceller(std::function<void()> canceller) { m_canceller = std::move(canceller); }

        // The next item, or none once the producer has closed and everything was read.
        QCoro::Task<std::optional<T>> next()
        {
            if (m_starter) {
                auto starter = std::move(m_starter);
                m_starter = nullptr;
                starter();
            }
            // Nothing of the reader itself is used after the first suspension: it may be
            // destroyed meanwhile.
            const std::shared_ptr<State> state = m_state;
            const QPointer<WorkerChannelNotifier> notifier = m_notifier.get();
            for (;;) {
                {
                    std::unique_lock lock(state->mutex);
                    if (!state->queue.empty()) {
                        std::optional<T> item(std::move(state->queue.front()));
                        state->queue.pop_front();
                        lock.unlock();
                        state->space.notify_one();
                        co_return item;
                    }
                    if (state->closed || state->cancelled || !notifier)
                        co_return std::nullopt;
                    state->readerWaiting = true;
                }
                co_await notifier->wait();
            }
        }

    private:
        std::shared_ptr<State> m_state;
        std::unique_ptr<WorkerChannelNotifier> m_notifier;
        std::function<void()> m_starter;
        std::function<void()> m_canceller;
    };

    // A new channel holding at most `capacity` unread items.
    static std::pair<std::unique_ptr<Reader>, Producer> create(size_t capacity)
    {
        auto state = std::make_shared<State>();
        state->capacity = capacity == 0 ? 1 : capacity;
        return {std::make_unique<Reader>(state), Producer(state)};
    }
};

// Runs `work` on a new detached thread; throws std::system_error when no thread can be
// started. The work must catch its own exceptions.
inline void startWorkerThread(std::function<void()> work)
{
    std::thread thread([work = std::move(work)]() noexcept {
        try {
            work();
        } catch (...) {
        }
    });
    thread.detach();
}
