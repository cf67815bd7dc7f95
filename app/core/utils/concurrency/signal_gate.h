#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>

// Waits for one emission of a signal, or for a time-out. qCoro(sender, signal, timeout) delivers
// an emission through a queued call to the waiting object: an emission queued just before the
// time-out ended the wait (a signal from another thread, a busy machine) then reached a wait that
// was gone. Here every late call goes to the gate, which lives in the waiting coroutine's frame:
// once the wait is over, the gate is gone and so are the calls queued for it.
class SignalGate final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The first call decides: true when the signal came, false when the time ran out.
    void open(bool emitted);

signals:
    void opened(bool emitted);

private:
    bool m_open = false;
};

// True when `signal` of `sender` was emitted within `timeout`; false when the time ran out or the
// sender went away first.
template<typename Sender, typename Signal>
QCoro::Task<bool> signalWithin(Sender *sender, Signal signal, std::chrono::milliseconds timeout)
{
    if (!sender)
        co_return false;
    SignalGate gate;
    QObject::connect(sender, signal, &gate, [&gate] { gate.open(true); });
    QObject::connect(sender, &QObject::destroyed, &gate, [&gate] { gate.open(false); });
    QTimer::singleShot(timeout, &gate, [&gate] { gate.open(false); });
    const bool emitted = co_await qCoro(&gate, &SignalGate::opened);
    co_return emitted;
}
