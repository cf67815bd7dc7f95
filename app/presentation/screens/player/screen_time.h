#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class ManualScreenTime;

// A timer of a screen, one-shot or repeating, on the screen's time source.
class ScreenTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ScreenTimer() override = default;

    virtual void start(std::chrono::milliseconds interval, bool repeating = false) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

signals:
    void timeout();
};

// Where a screen's time comes from: its timers, pauses and readings of the clock. The system
// source runs on the event loop's precise timers; tests use ManualScreenTime and move time by
// hand.
class ScreenTimeSource {
public:
    virtual ~ScreenTimeSource() = default;

    virtual std::unique_ptr<ScreenTimer> createTimer() = 0;
    // Milliseconds on a clock that only moves forward.
    virtual qint64 monotonicMs() const = 0;
    // The wall clock (programme times).
    virtual QDateTime now() const = 0;

    // Completes after `duration`.
    QCoro::Task<void> sleep(std::chrono::milliseconds duration);
    // Calls `fire` once after `ms`; dropping the handle first cancels it.
    std::shared_ptr<void> singleShot(int ms, std::function<void()> fire);

    static std::shared_ptr<ScreenTimeSource> system();
};

// Time that moves only when advance() is called: due timers fire in deadline order, each at
// its own moment, and what they start meanwhile fires too when it falls due.
class ManualScreenTime final : public ScreenTimeSource {
public:
    explicit ManualScreenTime(QDateTime start = QDateTime::currentDateTime());
    ~ManualScreenTime() override;

    std::unique_ptr<ScreenTimer> createTimer() override;
    qint64 monotonicMs() const override { return m_nowMs; }
    QDateTime now() const override { return m_start.addMSecs(m_nowMs); }

    void advance(std::chrono::milliseconds duration);
    void advanceMs(qint64 ms) { advance(std::chrono::milliseconds(ms)); }
    // Timers running now.
    int activeTimers() const;

private:
    friend class ManualTimer;
    void registerTimer(class ManualTimer *timer);
    void unregisterTimer(class ManualTimer *timer);

    QDateTime m_start;
    qint64 m_nowMs = 0;
    std::vector<class ManualTimer *> m_timers;
};
