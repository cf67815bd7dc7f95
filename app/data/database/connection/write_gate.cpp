/*
 * Makes writers take turns at the database and lets long work step aside for pending reads. A
 * writer sleeps in acquire() until release() or wake() notifies it, and each true result needs one
 * release(). WriteSequence blocks a thread until a numbered job has completed. ReadDemand keeps
 * the queue times of reads, from which a Pause decides in due() whether to stop and in giveWay()
 * for how long.
 */
#include "data/database/connection/write_gate.h"

#include <algorithm>
#include <thread>

#include <time.h>

namespace db {

bool WriteGate::acquire(Kind kind, const std::atomic<bool> *abandon)
{
    std::unique_lock lock(m_mutex);
    const auto abandoned = [abandon] { return abandon && abandon->load(std::memory_order_acquire); };
    if (kind == Kind::User) {
        // Counted before sleeping, so when release() wakes everyone, a bulk writer's condition
        // still fails and the user write goes first.
        m_userWaiting.fetch_add(1, std::memory_order_acq_rel);
        m_changed.wait(lock, [&] { return !m_held || abandoned(); });
        m_userWaiting.fetch_sub(1, std::memory_order_acq_rel);
    } else {
        m_changed.wait(lock, [&] { return (!m_held && !userWaiting()) || abandoned(); });
    }
    // Abandonment wins even if the gate came free at the same moment.
    if (m_held || abandoned()) {
        // A bulk writer that stopped waiting may leave the gate to a user write it held back.
        lock.unlock();
        m_changed.notify_all();
        return false;
    }
    m_held = true;
    return true;
}

void WriteGate::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
    }
    m_changed.notify_all();
}

void WriteGate::wake()
{
    {
        // The empty lock keeps the notification from falling between a waiter's test of its flag
        // and its sleep, where it would be lost. Set the flag before calling wake().
        std::lock_guard lock(m_mutex);
    }
    m_changed.notify_all();
}

void WriteSequence::complete(quint64 serial)
{
    {
        std::lock_guard lock(m_mutex);
        // A late, lower serial never moves the mark back: 5 then 3 leaves 5.
        m_completed = std::max(m_completed, serial);
    }
    m_done.notify_all();
}

void WriteSequence::waitFor(quint64 serial)
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return m_completed >= serial; });
}

namespace {

// The calling thread's processor time; negative where it is not known.
std::chrono::nanoseconds threadCpuTime()
{
#ifdef __linux__
    timespec now{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) == 0)
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
#endif
    return std::chrono::nanoseconds(-1);
}

} // namespace

void ReadDemand::add(std::chrono::steady_clock::time_point at)
{
    std::lock_guard lock(m_mutex);
    m_queued.push_back(at);
    m_pending.fetch_add(1, std::memory_order_acq_rel);
}

void ReadDemand::done()
{
    std::lock_guard lock(m_mutex);
    if (!m_queued.empty())
        m_queued.pop_front();
    m_pending.fetch_sub(1, std::memory_order_acq_rel);
}

std::optional<std::chrono::steady_clock::time_point> ReadDemand::oldest() const
{
    std::lock_guard lock(m_mutex);
    if (m_queued.empty())
        return std::nullopt;
    return m_queued.front();
}

std::chrono::steady_clock::time_point ReadDemand::Pause::wallTime() const
{
    return m_clocks.wall ? m_clocks.wall() : std::chrono::steady_clock::now();
}

std::chrono::nanoseconds ReadDemand::Pause::processorTime() const
{
    return m_clocks.processor ? m_clocks.processor() : threadCpuTime();
}

void ReadDemand::Pause::startWork(std::chrono::steady_clock::time_point now)
{
    m_workSince = now;
    m_cpuSince = processorTime();
}

bool ReadDemand::Pause::due()
{
    if (!m_demand || !m_demand->pending())
        return false;
    const auto now = wallTime();
    // The first call with reads pending only starts the measurement: worked is then 0 and the
    // result false.
    if (m_workSince == std::chrono::steady_clock::time_point{})
        startWork(now);
    // Work at least as long as the last pause lasted.
    const auto worked = now - m_workSince;
    if (worked < std::max<std::chrono::steady_clock::duration>(m_lastPause, kLeastWork))
        return false;
    if (const auto since = m_demand->oldest(); since && now - *since >= kBacklog)
        return true;
    const std::chrono::nanoseconds cpu = processorTime();
    // Compares the processor share with 2/3 in whole numbers: over 10 ms of work, 6 ms gives 18 <
    // 20 and no pause, 7 ms gives 21 and a pause. An unknown reading skips the test.
    if (m_cpuSince.count() >= 0 && cpu.count() >= 0 && (cpu - m_cpuSince) * 3 < worked * 2) {
        // Little of a processor: measured afresh from here.
        startWork(now);
        return false;
    }
    return true;
}

void ReadDemand::Pause::giveWay(const std::function<bool()> &interrupt)
{
    const auto start = wallTime();
    const auto until = start + kLongest;
    auto now = start;
    while (m_demand && m_demand->pending() && now < until && !(interrupt && interrupt())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        now = wallTime();
    }
    // The measured length, oversleep included, sets the next minimum of work: after a 12 ms pause,
    // due() stays false for 12 ms.
    m_lastPause = now - start;
    startWork(now);
}

} // namespace db
