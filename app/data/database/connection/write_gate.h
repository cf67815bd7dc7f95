#pragma once

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <mutex>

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

} // namespace db
