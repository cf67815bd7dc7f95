#pragma once

// Helpers of the benchmarks that drive a screen in a window: run the event loop until something
// holds, send a key as the platform would, take a percentile of samples, time frames, hold a key
// with X11-style auto-repeat.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QString>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <functional>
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
// Gives `engine` the window's incubation controller while it lives, as the application's
// QQuickView does: asynchronous creation (a view's cache buffer, asynchronous loaders) then goes
// on in the window's idle time between frames. Declare it after the window.
class WindowIncubation {
public:
    WindowIncubation(QQmlEngine &engine, QQuickWindow &window)
        : m_engine(engine)
    {
        engine.setIncubationController(window.incubationController());
    }
    ~WindowIncubation() { m_engine.setIncubationController(nullptr); }
    WindowIncubation(const WindowIncubation &) = delete;
    WindowIncubation &operator=(const WindowIncubation &) = delete;

private:
    QQmlEngine &m_engine;
};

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

// Resident set size of this process, in MB.
inline double rssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// CPU time of this process's threads so far, in ms, by thread name with its digits taken out
// ("llvmpipe-0" and "llvmpipe-1" count as "llvmpipe-"); from /proc (Linux).
inline QMap<QString, double> threadCpuMs()
{
    QMap<QString, double> out;
    const double tick = 1000.0 / 100.0; // USER_HZ
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        QString name = QString::fromUtf8(line.mid(open + 1, close - open - 1));
        name.remove(QRegularExpression(QStringLiteral("[0-9]")));
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 12)
            out[name] += (fields.at(11).toDouble() + fields.at(12).toDouble()) * tick;
    }
    return out;
}

// The frames a window swaps, on one clock: the time of the last one, and the intervals between
// them while recording.
class FrameClock {
public:
    explicit FrameClock(QQuickWindow *window)
        : m_window(window)
    {
        m_clock.start();
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_recording && m_lastFrameNs > 0)
                m_intervals.push_back(double(now - m_lastFrameNs) / 1e6);
            m_lastFrameNs = now;
            ++m_frames;
        });
    }
    qint64 nowNs() const { return m_clock.nsecsElapsed(); }
    qint64 lastFrameNs() const { return m_lastFrameNs; }
    // Asks for a frame and waits for the next one swapped (a frame is asked for in case the
    // change drew nothing new); its time, or -1 when none came.
    qint64 nextFrameNs(int timeoutMs = 30000)
    {
        const int before = m_frames;
        m_window->update();
        return spin([&] { return m_frames > before; }, timeoutMs) ? m_lastFrameNs : -1;
    }
    void startRecording()
    {
        m_intervals.clear();
        m_lastFrameNs = 0;
        m_recording = true;
    }
    std::vector<double> stopRecording()
    {
        m_recording = false;
        return std::move(m_intervals);
    }

private:
    QQuickWindow *m_window;
    QElapsedTimer m_clock;
    qint64 m_lastFrameNs = 0;
    int m_frames = 0;
    bool m_recording = false;
    std::vector<double> m_intervals;
};

// With BENCH_PERF_CTL naming perf record's control fifo (perf record -D -1
// --control=fifo:PATH), the profile covers the held keys only.
inline void perfControl(const char *command)
{
    const QString path = qEnvironmentVariable("BENCH_PERF_CTL");
    if (path.isEmpty())
        return;
    QFile fifo(path);
    if (fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fifo.write(QByteArray(command) + '\n');
}

struct HeldKey {
    bool reached = false;          // `done` held before the time-out
    int keys = 0;                  // presses sent, the first one included
    int repeatMs = 0;
    double seconds = 0;
    std::vector<double> intervals; // frame intervals while held (ms)
    // From each press sent to the first frame swapped after it (ms). Frame intervals also count
    // the time a settled screen waits for the next key; this is how late a key is shown.
    std::vector<double> keyToFrame;
    double longestGapMs = 0;       // the UI thread's longest gap, on a 1 ms heartbeat
    QMap<QString, double> cpuMs;   // CPU time of each kind of thread while held

    // "CPU per frame: UI 5.1 ms, llvmpipe- 9.0 ms, …" (threads above 1 % of the time).
    QString cpuPerFrame() const
    {
        QStringList parts;
        double total = 0;
        for (auto it = cpuMs.begin(); it != cpuMs.end(); ++it)
            total += it.value();
        const double frames = std::max<double>(1, double(intervals.size()));
        for (auto it = cpuMs.begin(); it != cpuMs.end(); ++it) {
            if (it.value() > total / 100)
                parts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value() / frames, 0, 'f', 1);
        }
        return QStringLiteral("CPU ms per frame: %1 (all %2)").arg(parts.join(QStringLiteral(", "))).arg(total / frames, 0, 'f', 1);
    }

    // "frame interval p50 …, p95 …, max … over N frames; longest UI-thread gap …"
    QString summary() const
    {
        return QStringLiteral("repeat every %6 ms: frame interval p50 %1 ms, p95 %2 ms, max %3 ms over %4 frames; "
                              "longest UI-thread gap %5 ms; key to frame p50 %7 ms, p95 %8 ms, max %9 ms")
            .arg(percentile(intervals, 0.5), 0, 'f', 1)
            .arg(percentile(intervals, 0.95), 0, 'f', 1)
            .arg(percentile(intervals, 1.0), 0, 'f', 1)
            .arg(intervals.size())
            .arg(longestGapMs, 0, 'f', 1)
            .arg(repeatMs)
            .arg(percentile(keyToFrame, 0.5), 0, 'f', 1)
            .arg(percentile(keyToFrame, 0.95), 0, 'f', 1)
            .arg(percentile(keyToFrame, 1.0), 0, 'f', 1);
    }
};

// CPU per frame of `count` frames with nothing changed (the cost of drawing the window as it
// stands), in the form of HeldKey::cpuPerFrame.
inline QString redrawCost(FrameClock &frames, int count = 60)
{
    HeldKey result;
    const QMap<QString, double> before = threadCpuMs();
    frames.startRecording();
    for (int i = 0; i < count; ++i)
        frames.nextFrameNs();
    result.intervals = frames.stopRecording();
    result.cpuMs = threadCpuMs();
    for (auto it = result.cpuMs.begin(); it != result.cpuMs.end(); ++it)
        it.value() -= before.value(it.key());
    return QStringLiteral("redraw: p50 %1 ms; %2").arg(percentile(result.intervals, 0.5), 0, 'f', 1).arg(result.cpuPerFrame());
}

struct HoldOptions {
    // 16 ms stresses the screen; BENCH_REPEAT_MS=40 is the X server's default rate (25 a second).
    int repeatMs = qEnvironmentVariableIntValue("BENCH_REPEAT_MS") > 0 ? qEnvironmentVariableIntValue("BENCH_REPEAT_MS") : 16;
    int timeoutMs = 300000;
    // Called for every UI-thread gap above 50 ms when BENCH_GAPS is set: what was on screen.
    std::function<QString()> context;
};

// Holds `key` as X11 sends a held key: a press, then a release and a press marked auto-repeat
// every `repeatMs`, and the last release once `done` holds; records the frames and the UI
// thread's gaps meanwhile.
inline HeldKey holdKey(QQuickWindow *window, FrameClock &frames, int key, const std::function<bool()> &done,
                       const HoldOptions &options = {})
{
    HeldKey result;
    result.repeatMs = options.repeatMs;
    const bool printGaps = qEnvironmentVariableIsSet("BENCH_GAPS");
    qint64 lastBeat = frames.nowNs();
    QTimer heartbeat;
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = frames.nowNs();
        const double gap = double(now - lastBeat) / 1e6;
        result.longestGapMs = std::max(result.longestGapMs, gap);
        if (printGaps && gap > 50)
            std::printf("  gap %.1f ms%s%s\n", gap, options.context ? " at " : "",
                        options.context ? qPrintable(options.context()) : "");
        lastBeat = now;
    });
    // Presses not shown yet (their send times); the next frame swapped shows them.
    std::vector<qint64> unshown;
    bool holding = false;
    const QMetaObject::Connection shown = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        const qint64 now = frames.nowNs();
        for (const qint64 sent : unshown)
            result.keyToFrame.push_back(double(now - sent) / 1e6);
        unshown.clear();
    });
    QTimer repeat;
    repeat.setInterval(options.repeatMs);
    repeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&repeat, &QTimer::timeout, [&] {
        sendKey(window, key, true, true);
        const qint64 sent = frames.nowNs();
        sendKey(window, key, false, true);
        if (holding)
            unshown.push_back(sent);
        ++result.keys;
    });

    perfControl("enable");
    const QMap<QString, double> cpuBefore = threadCpuMs();
    frames.startRecording();
    heartbeat.start();
    lastBeat = frames.nowNs();
    QElapsedTimer held;
    held.start();
    holding = true;
    unshown.push_back(frames.nowNs());
    sendKey(window, key, false, false);
    result.keys = 1;
    repeat.start();
    result.reached = spin(done, options.timeoutMs);
    repeat.stop();
    holding = false;
    sendKey(window, key, true, false);
    result.seconds = double(held.elapsed()) / 1000.0;
    spin([] { return false; }, 100);
    heartbeat.stop();
    result.intervals = frames.stopRecording();
    QObject::disconnect(shown);
    result.cpuMs = threadCpuMs();
    for (auto it = result.cpuMs.begin(); it != result.cpuMs.end(); ++it)
        it.value() -= cpuBefore.value(it.key());
    perfControl("disable");
    return result;
}

} // namespace bench
