/*
 * Runs posted jobs in order on one detached thread, which the first post starts. The object and
 * the thread share the Queue, and its mutex guards the state that changes. The thread holds its
 * own shared pointer, so the destructor only sets closed and wakes it; it then drains the
 * remaining jobs and returns.
 */
#include "core/utils/concurrency/serial_worker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>

struct SerialWorker::Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool closed = false;
    bool started = false;
    // 0 or 1: the job being run has already left the deque, so pending adds it back.
    int running = 0;
    QByteArray name;
};

SerialWorker::SerialWorker(QString name)
    : m_queue(std::make_shared<Queue>())
{
    // Thread names are limited to 15 bytes.
    m_queue->name = name.toUtf8().left(15);
}

SerialWorker::~SerialWorker()
{
    std::lock_guard lock(m_queue->mutex);
    m_queue->closed = true;
    m_queue->wake.notify_all();
}

int SerialWorker::pending() const
{
    std::lock_guard lock(m_queue->mutex);
    return int(m_queue->jobs.size()) + m_queue->running;
}

void SerialWorker::post(std::function<void()> job)
{
    std::lock_guard lock(m_queue->mutex);
    m_queue->jobs.push_back(std::move(job));
    if (!m_queue->started) {
        m_queue->started = true;
        std::thread([queue = m_queue] {
            pthread_setname_np(pthread_self(), queue->name.constData());
            std::unique_lock lock(queue->mutex);
            for (;;) {
                queue->wake.wait(lock, [&] { return queue->closed || !queue->jobs.empty(); });
                if (queue->jobs.empty())
                    return; // closed and drained
                std::function<void()> next = std::move(queue->jobs.front());
                queue->jobs.pop_front();
                queue->running = 1;
                // Jobs run unlocked, so they may call post or pending themselves without a
                // deadlock.
                lock.unlock();
                // A job must not throw, as an exception leaving the thread would terminate the
                // process; run catches those of its call.
                next();
                // The job's captures go before the next one starts.
                next = nullptr;
                lock.lock();
                queue->running = 0;
            }
        }).detach();
    }
    m_queue->wake.notify_one();
}
