#pragma once

// A database connection's thread held by a job of the test's own, so that work queued behind it
// is surely still in flight when the test looks (on a busy machine work that ended before it
// was awaited would go on at once).
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <utility>

namespace testsupport {

// The job calls holder()'s function: started() from then on, and the thread waits until
// release() (at the latest, the end of the hold's scope).
class ThreadHold {
public:
    ThreadHold() = default;
    ThreadHold(const ThreadHold &) = delete;
    ThreadHold &operator=(const ThreadHold &) = delete;
    ~ThreadHold() { release(); }

    // The job's step that holds the thread. It keeps what it needs, so it may outlive the hold.
    std::function<void()> holder() const
    {
        return [released = m_released, holding = m_holding] {
            *holding = true;
            released.wait();
        };
    }
    bool started() const { return m_holding->load(); }
    void release()
    {
        if (!std::exchange(m_done, true))
            m_promise.set_value();
    }

private:
    std::promise<void> m_promise;
    std::shared_future<void> m_released = m_promise.get_future().share();
    std::shared_ptr<std::atomic<bool>> m_holding = std::make_shared<std::atomic<bool>>(false);
    bool m_done = false;
};

} // namespace testsupport
