#pragma once

#include <QtGlobal>

// A clock that only moves forward: cooldowns and debounces measure with it, so a change of the
// wall clock never lengthens or shortens them. Tests install a ManualClock.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    // Nanoseconds since an arbitrary fixed point.
    virtual qint64 nowNs() const = 0;

    // The steady system clock.
    static MonotonicClock &system();
};

class ManualClock final : public MonotonicClock {
public:
    qint64 nowNs() const override { return m_now; }
    void advanceMs(qint64 ms) { m_now += ms * 1'000'000; }
    void advanceNs(qint64 ns) { m_now += ns; }

private:
    qint64 m_now = 1'000'000'000;
};

// Whole milliseconds, truncated, from `from` to `to`.
inline qint64 elapsedWholeMs(qint64 fromNs, qint64 toNs)
{
    return (toNs - fromNs) / 1'000'000;
}
