/*
 * Supplies wall time, monotonic time and cancellable one-shot timers, once on top of Qt's timers
 * and once on a time line moved by hand. Both kinds run their callbacks through runGuarded(), and
 * in both the caller must keep the returned handle for as long as the timer should live. The
 * manual clock keeps its timers in a list and fires them from advance(), in the caller's own
 * stack.
 */
#include "presentation/screens/home/home_clock.h"

#include "core/logging/app_logger.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace {

// Stops exceptions here, so none travels into Qt's event loop and, in advance(), one failing
// callback does not keep later timers from firing.
void runGuarded(const std::function<void()> &callback)
{
    try {
        callback();
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("[HOME_TIMER] Timer callback failed: ") + QString::fromUtf8(e.what()),
                         LogCategory::Ui, u"HomeScreen");
    } catch (...) {
        AppLogger::error(QStringLiteral("[HOME_TIMER] Timer callback failed"), LogCategory::Ui, u"HomeScreen");
    }
}

class SystemTimer final : public HomeTimer {
public:
    // The QTimer has no parent; this handle alone is responsible for its deletion.
    SystemTimer(int ms, std::function<void()> callback) : m_timer(new QTimer)
    {
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [callback = std::move(callback)] { runGuarded(callback); });
        m_timer->start(std::max(0, ms));
    }
    // The handle may go inside its own callback: the timer is stopped now and deleted later.
    ~SystemTimer() override
    {
        m_timer->stop();
        m_timer->disconnect();
        m_timer->deleteLater();
    }

private:
    QTimer *m_timer;
};

class SystemHomeClock final : public HomeClock {
public:
    SystemHomeClock() { m_elapsed.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 monotonicMs() const override { return m_elapsed.elapsed(); }
    std::unique_ptr<HomeTimer> singleShot(int ms, std::function<void()> callback) override
    {
        return std::make_unique<SystemTimer>(ms, std::move(callback));
    }

private:
    QElapsedTimer m_elapsed;
};

// Not owned: a clock set here must outlive its use as the default.
HomeClock *g_default = nullptr;

} // namespace

HomeClock &HomeClock::system()
{
    static SystemHomeClock clock;
    return clock;
}

void HomeClock::setDefault(HomeClock *clock)
{
    g_default = clock;
}

HomeClock &HomeClock::defaultClock()
{
    return g_default ? *g_default : system();
}

// Shares just a flag with its entry and never touches the clock, so a handle may outlive the clock
// that made it.
class ManualHomeClock::Handle final : public HomeTimer {
public:
    explicit Handle(std::shared_ptr<bool> alive) : m_alive(std::move(alive)) {}
    ~Handle() override { *m_alive = false; }

private:
    std::shared_ptr<bool> m_alive;
};

ManualHomeClock::ManualHomeClock(QDateTime wallStart) : m_wallStart(std::move(wallStart)) {}

ManualHomeClock::~ManualHomeClock() = default;

QDateTime ManualHomeClock::now() const
{
    return m_wallStart.addMSecs(m_wallOffsetMs + m_elapsedMs);
}

std::unique_ptr<HomeTimer> ManualHomeClock::singleShot(int ms, std::function<void()> callback)
{
    auto alive = std::make_shared<bool>(true);
    // Timers due at the same millisecond fire in the order they were made, which m_nextOrder
    // records.
    m_entries.push_back(Entry{m_elapsedMs + std::max(0, ms), m_nextOrder++, std::move(callback), alive});
    return std::make_unique<Handle>(alive);
}

void ManualHomeClock::advance(qint64 ms)
{
    const qint64 target = m_elapsedMs + std::max<qint64>(0, ms);
    for (;;) {
        // Repeated on each pass, because a callback may have dropped the handle of another timer.
        std::erase_if(m_entries, [](const Entry &e) { return !*e.alive; });
        auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) {
            return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.order < b.order;
        });
        if (next == m_entries.end() || next->dueMs > target)
            break;
        // Taken out of the list before it runs: the callback may call singleShot(), which can
        // reallocate m_entries.
        Entry entry = std::move(*next);
        m_entries.erase(next);
        // Time stands at the due moment while the callback runs. In advance(100) from 0, a timer
        // due at 30 that starts another of 50 gets it due at 80, and that one fires in the same
        // call.
        m_elapsedMs = std::max(m_elapsedMs, entry.dueMs);
        *entry.alive = false;
        runGuarded(entry.callback);
    }
    m_elapsedMs = target;
}

void ManualHomeClock::setWallTime(const QDateTime &time)
{
    // Takes off the elapsed time that now() adds back. With 500 ms elapsed, a time 10000 ms after
    // the start gives an offset of 9500.
    m_wallOffsetMs = m_wallStart.msecsTo(time) - m_elapsedMs;
}

int ManualHomeClock::pendingTimers() const
{
    // Cancelled entries stay in the list until the next advance(), so only live ones count.
    return int(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry &e) { return *e.alive; }));
}
