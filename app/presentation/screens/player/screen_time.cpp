/*
 * Provides screens with timers and clock readings, either from the system or from a simulated
 * clock that moves only in advance(). sleep() and singleShot() rely on createTimer() alone, so
 * they work the same on both. Manual timers and their source point at each other with raw
 * pointers: a timer registers on construction, and whichever side dies first unhooks itself from
 * the other.
 */
#include "presentation/screens/player/screen_time.h"

#include <QElapsedTimer>
#include <QPointer>
#include <algorithm>
#include <qcoro/qcorosignal.h>

namespace {

class SystemTimer final : public ScreenTimer {
public:
    SystemTimer()
    {
        // Qt's default coarse timer may be off by about 5 percent, which is 50 ms in a second.
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &ScreenTimer::timeout);
    }
    void start(std::chrono::milliseconds interval, bool repeating) override
    {
        m_timer.setSingleShot(!repeating);
        m_timer.start(interval);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

class SystemTime final : public ScreenTimeSource {
public:
    // elapsed() needs a started clock. Readings count from this moment, so only differences
    // between them mean anything.
    SystemTime() { m_clock.start(); }
    std::unique_ptr<ScreenTimer> createTimer() override { return std::make_unique<SystemTimer>(); }
    qint64 monotonicMs() const override { return m_clock.elapsed(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }

private:
    QElapsedTimer m_clock;
};

} // namespace

QCoro::Task<void> ScreenTimeSource::sleep(std::chrono::milliseconds duration)
{
    // The timer is deleted on the event loop: it is the sender of the signal that resumes this
    // coroutine.
    const auto later = [](ScreenTimer *t) { t->deleteLater(); };
    // release() hands the timer over to a pointer whose deleter is deleteLater().
    std::unique_ptr<ScreenTimer, decltype(later)> timer(createTimer().release(), later);
    timer->start(duration);
    co_await qCoro(timer.get(), &ScreenTimer::timeout);
}

std::shared_ptr<void> ScreenTimeSource::singleShot(int ms, std::function<void()> fire)
{
    std::shared_ptr<ScreenTimer> timer = createTimer();
    // The returned handle owns the timer, and the timer owns the connection, so the caller must
    // keep the handle until `fire` has run.
    QObject::connect(timer.get(), &ScreenTimer::timeout, timer.get(), std::move(fire));
    timer->start(std::chrono::milliseconds(ms));
    return timer;
}

std::shared_ptr<ScreenTimeSource> ScreenTimeSource::system()
{
    static const std::shared_ptr<ScreenTimeSource> source = std::make_shared<SystemTime>();
    return source;
}

// --- manual time ------------------------------------------------------------------------------

class ManualTimer final : public ScreenTimer {
public:
    explicit ManualTimer(ManualScreenTime *owner)
        : m_owner(owner)
    {
        m_owner->registerTimer(this);
    }
    ~ManualTimer() override
    {
        if (m_owner)
            m_owner->unregisterTimer(this);
    }
    void start(std::chrono::milliseconds interval, bool repeating) override
    {
        m_interval = std::max<qint64>(0, interval.count());
        m_repeating = repeating;
        // Starting again replaces the old deadline, counted from the manual clock's present
        // reading.
        m_deadline = (m_owner ? m_owner->m_nowMs : 0) + m_interval;
        m_active = true;
        // Grows with each start, so timers sharing a deadline fire in the order they were started.
        m_sequence = ++s_sequence;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    ManualScreenTime *m_owner;
    qint64 m_interval = 0;
    qint64 m_deadline = 0;
    quint64 m_sequence = 0;
    bool m_repeating = false;
    bool m_active = false;
    static inline quint64 s_sequence = 0;
};

ManualScreenTime::ManualScreenTime(QDateTime start)
    : m_start(std::move(start))
{
}

ManualScreenTime::~ManualScreenTime()
{
    // Timers may outlive the source; a null owner keeps their destructors from calling into it.
    for (ManualTimer *timer : m_timers)
        timer->m_owner = nullptr;
}

std::unique_ptr<ScreenTimer> ManualScreenTime::createTimer() { return std::make_unique<ManualTimer>(this); }

void ManualScreenTime::registerTimer(ManualTimer *timer) { m_timers.push_back(timer); }

void ManualScreenTime::unregisterTimer(ManualTimer *timer)
{
    m_timers.erase(std::remove(m_timers.begin(), m_timers.end(), timer), m_timers.end());
}

int ManualScreenTime::activeTimers() const
{
    // Stopped timers stay registered until destroyed, so the flag is counted and not the list
    // size.
    return int(std::count_if(m_timers.begin(), m_timers.end(), [](const ManualTimer *t) { return t->m_active; }));
}

void ManualScreenTime::advance(std::chrono::milliseconds duration)
{
    const qint64 target = m_nowMs + std::max<qint64>(0, duration.count());
    // The list is searched afresh after each firing, because a handler may start, stop or destroy
    // timers. With a repeating 400 ms timer and a 1000 ms one-shot started at 0, advancing by 1000
    // fires at 400, 800 and 1000, and leaves the repeating one due at 1200.
    for (;;) {
        ManualTimer *due = nullptr;
        for (ManualTimer *timer : m_timers) {
            if (!timer->m_active || timer->m_deadline > target)
                continue;
            if (!due || timer->m_deadline < due->m_deadline
                || (timer->m_deadline == due->m_deadline && timer->m_sequence < due->m_sequence))
                due = timer;
        }
        if (!due)
            break;
        m_nowMs = std::max(m_nowMs, due->m_deadline);
        if (due->m_repeating) {
            // A step of at least 1 ms; a repeating timer with interval 0 would otherwise stay due
            // and the loop would never end.
            due->m_deadline += std::max<qint64>(1, due->m_interval);
        } else {
            due->m_active = false;
        }
        // Emitted last, with the timer's state already updated, so the handler can restart or
        // delete it.
        emit due->timeout();
    }
    m_nowMs = target;
}
