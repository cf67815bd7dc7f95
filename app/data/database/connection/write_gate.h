#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace db {

// Which of this process's connections writes the catalogue file next. SQLite lets one
// connection write at a time and makes the others poll for the lock; here a writer that has to
// wait sleeps on the gate instead, and the user's writes go first: the sync's work takes the
// gate only while no user write waits, and gives it back at its next slice once one does
// (Session::yieldSlice), so a favourite or a progress write waits for a few rows of the sync at
// most, never for a whole section.
class WriteGate {
public:
    enum class Kind { User, Bulk };

    // Waits for the gate. A bulk writer also waits while a user write does. Returns false when
    // `abandon` is set meanwhile (its connection closes; wake() makes it look).
    bool acquire(Kind kind, const std::atomic<bool> *abandon = nullptr);
    void release();
    // Wakes the waiting writers so that they look at their `abandon` flags.
    void wake();

    bool userWaiting() const { return m_userWaiting.load(std::memory_order_acquire) > 0; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    std::atomic<int> m_userWaiting{0};
};

// Holds the gate for a scope (when there is one).
class GateHold {
public:
    GateHold() = default;
    ~GateHold() { release(); }
    GateHold(const GateHold &) = delete;
    GateHold &operator=(const GateHold &) = delete;

    bool acquire(WriteGate *gate, WriteGate::Kind kind, const std::atomic<bool> *abandon = nullptr)
    {
        release();
        if (!gate)
            return true;
        if (!gate->acquire(kind, abandon))
            return false;
        m_gate = gate;
        return true;
    }
    void release()
    {
        if (m_gate)
            std::exchange(m_gate, nullptr)->release();
    }
    bool held() const { return m_gate != nullptr; }

private:
    WriteGate *m_gate = nullptr;
};

// The jobs of the user's writing connection in the order issued, and how far it has got. A
// read issued after a write waits until that write has run (AppDatabase reads on a connection
// of their own): what the user just did is never read back as it was before.
class WriteSequence {
public:
    // The number of the next job (called in queue order).
    quint64 issue() { return m_issued.fetch_add(1, std::memory_order_acq_rel) + 1; }
    quint64 issued() const { return m_issued.load(std::memory_order_acquire); }
    // Jobs up to `serial` have run (or failed, or were refused).
    void complete(quint64 serial);
    // Waits until every job up to `serial` has run.
    void waitFor(quint64 serial);

private:
    std::atomic<quint64> m_issued{0};
    std::mutex m_mutex;
    std::condition_variable m_done;
    quint64 m_completed = 0;
};

// The screens' reads waiting or running. The sync's long work gives way to them at its pause
// points (its slices, its guide's groups of rows and index build, the guide reader's chunks):
// on a few cores the screens would otherwise get the processors only in turn with every
// thread of the sync. It keeps at least half of its own time: having given way, it works on
// for as long before it gives way again. A thread that got less than two thirds of a
// processor since its last pause does not give way: the processors were busy with other
// work (other programs, or it waited), and what it left would go to that work rather than to
// the reads; on a machine kept busy by others the sync would only take longer. Unless a read
// has waited longer than kBacklog: the reads' own thread is then short of the processors, and
// its share grows by what the sync leaves.
class ReadDemand {
public:
    // A read is queued (`at`: when) and done. Reads are done in the order they were queued.
    void add(std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now());
    void done();
    bool pending() const { return m_pending.load(std::memory_order_acquire) > 0; }
    // When the oldest read still waiting or running was queued (none: no read).
    std::optional<std::chrono::steady_clock::time_point> oldest() const;

    // Called by one thread of the sync's work (each has its own Pause).
    class Pause {
    public:
        // The clocks a pause reads (none: steady_clock and the calling thread's processor
        // time, where the system tells it).
        struct Clocks {
            std::chrono::steady_clock::time_point (*wall)() = nullptr;
            std::chrono::nanoseconds (*processor)() = nullptr;
        };

        explicit Pause(const ReadDemand *demand = nullptr) : m_demand(demand) {}
        Pause(const ReadDemand *demand, Clocks clocks) : m_demand(demand), m_clocks(clocks) {}
        // True when a pause is due now (reads pending, enough work done since the last, and
        // most of a processor had meanwhile).
        bool due();
        // Sleeps while reads are pending, up to kLongest, or until `interrupt` says so.
        void giveWay(const std::function<bool()> &interrupt = {});
        // due() then giveWay().
        void now()
        {
            if (due())
                giveWay();
        }

    private:
        void startWork(std::chrono::steady_clock::time_point now);
        std::chrono::steady_clock::time_point wallTime() const;
        std::chrono::nanoseconds processorTime() const;

        const ReadDemand *m_demand;
        Clocks m_clocks{};
        std::chrono::steady_clock::time_point m_workSince{};
        // The thread's processor time at m_workSince (negative: not known).
        std::chrono::nanoseconds m_cpuSince{-1};
        std::chrono::steady_clock::duration m_lastPause{};
    };
    static constexpr std::chrono::milliseconds kLongest{20};
    // The least work between pauses: its share of the processor is measured over it.
    static constexpr std::chrono::milliseconds kLeastWork{2};
    // A read waiting this long gets the pauses whatever the share of the work.
    static constexpr std::chrono::milliseconds kBacklog{40};

private:
    std::atomic<int> m_pending{0};
    mutable std::mutex m_mutex;
    std::deque<std::chrono::steady_clock::time_point> m_queued; // guarded by m_mutex
};

} // namespace db
