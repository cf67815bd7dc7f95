#pragma once

// Helpers of the benchmarks that drive a screen in a window: run the event loop until something
// holds, send a key as the platform would, take a percentile of samples.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace bench {

// Events until `done` holds; false when the time is up first. The thread sleeps between events
// (a busy loop would take a core from the threads being measured); `done` is checked at least
// every 5 ms.
template <typename F>
bool spin(F done, int timeoutMs = 30000)
{
    QElapsedTimer t;
    t.start();
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // Outside an event loop nothing deletes what was deleted later (a popped page): an event
        // loop would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// A key press or release; a held key's X11 auto-repeat sends both with `autoRepeat`.
inline void sendKey(QWindow *window, int key, bool release, bool autoRepeat)
{
    QKeyEvent event(release ? QEvent::KeyRelease : QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(window, &event);
}

// The sample at fraction p (0 = min, 0.5 = median, 1 = max).
inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

} // namespace bench
