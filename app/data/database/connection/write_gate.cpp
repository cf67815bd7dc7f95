#include "data/database/connection/write_gate.h"

#include <algorithm>
#include <thread>

namespace db {

bool WriteGate::acquire(Kind kind, const std::atomic<bool> *abandon)
{
    std::unique_lock lock(m_mutex);
    const auto abandoned = [abandon] { return abandon && abandon->load(std::memory_order_acquire); };
    if (kind == Kind::User) {
        m_userWaiting.fetch_add(1, std::memory_order_acq_rel);
        m_changed.wait(lock, [&] { return !m_held || abandoned(); });
        m_userWaiting.fetch_sub(1, std::memory_order_acq_rel);
    } else {
        m_changed.wait(lock, [&] { return (!m_held && !userWaiting()) || abandoned(); });
    }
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
        std::lock_guard lock(m_mutex);
    }
    m_changed.notify_all();
}

void WriteSequence::complete(quint64 serial)
{
    {
        std::lock_guard lock(m_mutex);
        m_completed = std::max(m_completed, serial);
    }
    m_done.notify_all();
}

void WriteSequence::waitFor(quint64 serial)
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return m_completed >= serial; });
}

bool ReadDemand::Pause::due()
{
    if (!m_demand || !m_demand->pending())
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (m_workSince == std::chrono::steady_clock::time_point{})
        m_workSince = now;
    // Work at least as long as the last pause lasted.
    return now - m_workSince >= m_lastPause;
}

void ReadDemand::Pause::giveWay(const std::function<bool()> &interrupt)
{
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + kLongest;
    auto now = start;
    while (m_demand && m_demand->pending() && now < until && !(interrupt && interrupt())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        now = std::chrono::steady_clock::now();
    }
    m_lastPause = now - start;
    m_workSince = now;
}

} // namespace db
