#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

namespace Bench {

// Resident set size now and its peak, from /proc/self/status (kB).
qint64 rssKb();
qint64 peakRssKb();

// CPU time of the process so far (user + system, all threads), in seconds: unlike the wall
// clock it leaves out the time spent waiting for a core on a busy machine.
double cpuSeconds();

// Reads the whole file once in small pieces, so it is in the page cache and the measured run
// reads no disk; the memory used stays in the cache, not in this process. Returns its size.
qint64 warmPageCache(const QString &path);

// Prints the object as one JSON line on stdout.
void printJsonLine(const QJsonObject &object);

// "--name value" from the arguments, or none.
std::optional<QString> option(const QStringList &args, const QString &name);
// "--name N" from the arguments, or the fallback.
int intOption(const QStringList &args, const QString &name, int fallback);
// Runs the event loop until the condition holds; throws after timeoutMs.
void waitUntil(const std::function<bool()> &condition, int timeoutMs);
// A SQLite file with its "-wal" and "-shm" companions, in bytes.
qint64 databaseBytes(const QString &path);
bool flag(const QStringList &args, const QString &name);
// The arguments that are neither options nor their values.
QStringList positional(const QStringList &args, const QStringList &optionsWithValue);


// The largest delay of a tick of a timer on this thread (the time beyond its interval), in
// milliseconds: how long the thread was kept from its event loop.
class StallMeter : public QObject {
public:
    // Ticks every `intervalMs` (10 by default; 16 for a frame heartbeat).
    explicit StallMeter(int intervalMs = 10)
        : m_interval(intervalMs)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(m_interval);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0) {
                const double gap = double(now - m_last) / 1e6 - m_interval;
                m_over20 += gap > 20 ? 1 : 0;
                m_over50 += gap > 50 ? 1 : 0;
                if (gap > m_worst) {
                    m_worst = gap;
                    if (m_context)
                        m_worstAt = m_context();
                }
            }
            m_last = now;
            // Resident memory every 50 ms (with a probe), with what was going on at its highest.
            if (m_memory && ++m_ticks % 5 == 0) {
                const qint64 rss = m_memory();
                if (rss > m_peakRss) {
                    m_peakRss = rss;
                    if (m_context)
                        m_peakRssAt = m_context();
                }
            }
        });
        m_clock.start();
    }
    void start()
    {
        m_over20 = m_over50 = 0;
        m_worst = 0;
        m_last = -1;
        m_peakRss = 0;
        m_peakRssAt.clear();
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return qMax(0.0, m_worst);
    }
    // What was going on when the longest gap ended (diagnostics).
    void setContext(std::function<QString()> context) { m_context = std::move(context); }
    QString worstAt() const { return m_worstAt; }
    // Samples the memory with `probe` (kB) while it runs: the highest and what was going on
    // then.
    void setMemoryProbe(std::function<qint64()> probe) { m_memory = std::move(probe); }
    qint64 peakRss() const { return m_peakRss; }
    QString peakRssAt() const { return m_peakRssAt; }
    // Gaps longer than 20 and 50 ms.
    int over20() const { return m_over20; }
    int over50() const { return m_over50; }

private:
    int m_interval;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    double m_worst = 0;
    std::function<QString()> m_context;
    QString m_worstAt;
    int m_over20 = 0;
    int m_over50 = 0;
    std::function<qint64()> m_memory;
    quint64 m_ticks = 0;
    qint64 m_peakRss = 0;
    QString m_peakRssAt;
};


// The fake provider as a separate process.
class ProviderProcess {
public:
    ProviderProcess(const QString &program, const QStringList &arguments);
    ~ProviderProcess();
    const QString &base() const { return m_base; }
    qint64 processId() const { return m_process.processId(); }

private:
    QProcess m_process;
    QString m_base;
};

} // namespace Bench
