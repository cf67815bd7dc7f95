#pragma once

#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace db {

// Copies the write-ahead log back into the file on a thread and connection of its own, when
// asked after a commit. The committing connection goes on with its next job at once (a
// checkpoint never blocks a writer or a reader); requests made while one runs are folded into
// one more run. Failures are logged and the request dropped: the next one retries.
class AsideCheckpointer {
public:
    struct Options {
        QString filePath;
        int synchronous = 1;
        // Test hook, called on the checkpoint thread before each checkpoint.
        std::function<void()> beforeCheckpoint{};
    };

    explicit AsideCheckpointer(Options options);
    // Waits for a checkpoint in progress, then closes the connection and joins the thread.
    ~AsideCheckpointer();
    AsideCheckpointer(const AsideCheckpointer &) = delete;
    AsideCheckpointer &operator=(const AsideCheckpointer &) = delete;

    // Callable from any thread; never waits for the checkpoint.
    void request();

private:
    void threadMain();

    Options m_options;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_requested = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace db
