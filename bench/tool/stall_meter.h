#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace Bench {

// The largest gap between two ticks of a 10 ms timer on this thread, in milliseconds.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0) {
                const double gap = double(now - m_last) / 1e6 - 10.0;
                m_over20 += gap > 20 ? 1 : 0;
                m_over50 += gap > 50 ? 1 : 0;
                if (gap > m_worst) {
                    m_worst = gap;
                    if (m_context)
                        m_worstAt = m_context();
                }
            }
            m_last = now;
        });
        m_clock.start();
    }
    void start()
    {
        m_over20 = m_over50 = 0;
        m_worst = 0;
        m_last = -1;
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
    // Gaps longer than 20 and 50 ms.
    int over20() const { return m_over20; }
    int over50() const { return m_over50; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    double m_worst = 0;
    std::function<QString()> m_context;
    QString m_worstAt;
    int m_over20 = 0;
    int m_over50 = 0;
};

} // namespace Bench
