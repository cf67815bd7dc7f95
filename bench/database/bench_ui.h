#pragma once

// Helpers of the benchmarks that drive a screen in a window: run the event loop until something
// holds, send a key as the platform would, take a percentile of samples.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace bench {

// Events until `done` holds; false when the time is up first.
template <typename F>
bool spin(F done, int timeoutMs = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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
