#include "core/services/focus/key_time.h"

#include "core/services/focus/monotonic_clock.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

#include <algorithm>
#include <optional>

namespace {

// A timestamp this far behind the offset comes from another clock (or a wrapped one).
constexpr qint64 kNewClockMs = 5 * 60 * 1000;
// The offset may rise by 1 ms per this many milliseconds: clocks of two machines drift apart.
constexpr qint64 kCreepPerMs = 10'000;

struct State {
    bool known = false;
    qint64 offset = 0;    // monotonic ms minus timestamp, for the quickest delivery
    qint64 creptAt = 0;   // monotonic ms up to which the offset has crept
    // The key event being delivered: its monotonic time of press.
    std::optional<qint64> current;
    const QEvent *event = nullptr;
    ulong timestamp = 0;
    quint64 sequence = 0;
};

State g;

// The monotonic time at which a key stamped `timestamp` was pressed, seen at `now`.
qint64 place(ulong timestamp, qint64 now)
{
    if (timestamp == 0)
        return now;
    const qint64 stamp = qint64(timestamp);
    const qint64 offset = now - stamp;
    if (!g.known || offset < g.offset || offset - g.offset > kNewClockMs) {
        g.known = true;
        g.offset = offset;
        g.creptAt = now;
        return now;
    }
    if (const qint64 steps = (now - g.creptAt) / kCreepPerMs; steps > 0) {
        g.offset = std::min(offset, g.offset + steps);
        g.creptAt += steps * kCreepPerMs;
    }
    return stamp + g.offset;
}

class Watcher final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease)
            KeyTime::note(*static_cast<const QKeyEvent *>(event));
        return false;
    }
};

QPointer<Watcher> g_watcher;

// Posted events run once the delivery (and any burst of queued keys) is over.
void endLater(quint64 sequence)
{
    QObject *context = g_watcher ? static_cast<QObject *>(g_watcher.data()) : QCoreApplication::instance();
    if (!context) {
        g.current.reset();
        g.event = nullptr;
        return;
    }
    QMetaObject::invokeMethod(
        context,
        [sequence] {
            if (g.sequence != sequence)
                return;
            g.current.reset();
            g.event = nullptr;
            // Filters installed since (a screen made by the key) would see keys first.
            if (QCoreApplication *app = QCoreApplication::instance(); app && g_watcher)
                app->installEventFilter(g_watcher);
        },
        Qt::QueuedConnection);
}

} // namespace

namespace KeyTime {

void install()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || g_watcher)
        return;
    g_watcher = new Watcher(app);
    app->installEventFilter(g_watcher);
}

bool isInstalled()
{
    return !g_watcher.isNull();
}

qint64 monotonicMs()
{
    return MonotonicClock::system().nowNs() / 1'000'000;
}

void note(const QKeyEvent &event)
{
    // One event goes to the window, then to items, and may be forwarded: noted once.
    if (g.current && g.event == &event && g.timestamp == event.timestamp())
        return;
    g.event = &event;
    g.timestamp = event.timestamp();
    g.current = place(event.timestamp(), monotonicMs());
    endLater(++g.sequence);
}

qint64 age()
{
    if (!g.current)
        return 0;
    return std::max<qint64>(0, monotonicMs() - *g.current);
}

qint64 ageOf(const QKeyEvent &event)
{
    const qint64 now = monotonicMs();
    return std::max<qint64>(0, now - place(event.timestamp(), now));
}

void resetForTests()
{
    g = State{};
}

} // namespace KeyTime
