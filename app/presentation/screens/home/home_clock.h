#pragma once

#include "core/services/focus/monotonic_clock.h"

#include <QDateTime>

#include <functional>
#include <memory>
#include <vector>

// A pending single-shot timer; destroying the handle cancels it.
class HomeTimer {
public:
    virtual ~HomeTimer() = default;
};

// Time as the home hub sees it: the wall clock (sync stamps, the automatic refresh), a
// monotonic clock (the tap debounce, never moved by a change of the wall clock) and single-shot
// timers (the start-up delay, the select hold, snack bars). Tests drive a ManualHomeClock.
class HomeClock {
public:
    virtual ~HomeClock() = default;
    // Local date-time now.
    virtual QDateTime now() const = 0;
    // Milliseconds since an arbitrary fixed point; only moves forward.
    virtual qint64 monotonicMs() const = 0;
    // Runs `callback` once after `ms` unless the handle is gone by then.
    virtual std::unique_ptr<HomeTimer> singleShot(int ms, std::function<void()> callback) = 0;

    static HomeClock &system();
    // The clock new hubs take; null puts the system clock back (tests).
    static void setDefault(HomeClock *clock);
    static HomeClock &defaultClock();
};

// A clock that moves only when told; timers fire in due order inside advance(). It is also a
// MonotonicClock, so the focus engine's cooldowns can run on the same time line.
class ManualHomeClock final : public HomeClock, public MonotonicClock {
public:
    explicit ManualHomeClock(QDateTime wallStart = QDateTime::currentDateTime());
    ~ManualHomeClock() override;

    QDateTime now() const override;
    qint64 monotonicMs() const override { return m_elapsedMs + 1'000; }
    std::unique_ptr<HomeTimer> singleShot(int ms, std::function<void()> callback) override;
    qint64 nowNs() const override { return monotonicMs() * 1'000'000; }

    // Moves both clocks forward, firing every timer that falls due on the way.
    void advance(qint64 ms);
    // Sets the wall clock alone (a change of the system time); the monotonic clock stays.
    void setWallTime(const QDateTime &time);
    // Timers still waiting.
    int pendingTimers() const;

private:
    struct Entry {
        qint64 dueMs = 0;
        quint64 order = 0;
        std::function<void()> callback;
        std::shared_ptr<bool> alive;
    };
    class Handle;

    QDateTime m_wallStart;
    qint64 m_wallOffsetMs = 0;
    qint64 m_elapsedMs = 0;
    quint64 m_nextOrder = 0;
    std::vector<Entry> m_entries;
};
