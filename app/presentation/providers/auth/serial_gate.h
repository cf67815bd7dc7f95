#pragma once

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <memory>

// Lets coroutines on one thread pass one at a time, in the order they asked:
//
//   auto turn = co_await gate.enter();   // waits while another holds it
//   ...                                  // the held section may await freely
//   // leaving the scope (or turn.reset()) lets the next one in
//
// A turn released by the gate's owner going away never resumes its waiters (they belong to
// the owner's operations). UI thread only.
class SerialGate : public QObject {
    Q_OBJECT
public:
    class Turn {
    public:
        Turn() = default;
        explicit Turn(SerialGate *gate) : m_gate(gate) {}
        Turn(Turn &&other) noexcept : m_gate(other.m_gate) { other.m_gate.clear(); }
        Turn &operator=(Turn &&other) noexcept
        {
            if (this != &other) {
                reset();
                m_gate = other.m_gate;
                other.m_gate.clear();
            }
            return *this;
        }
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        ~Turn() { reset(); }

        void reset()
        {
            if (m_gate)
                m_gate->leave();
            m_gate.clear();
        }

    private:
        QPointer<SerialGate> m_gate;
    };

    using QObject::QObject;

    // Completes once every earlier caller has left.
    QCoro::Task<Turn> enter();
    // True while a turn is held or waited for.
    bool isBusy() const { return m_serving != m_next; }
    // Turns held or waiting.
    int queued() const { return int(m_next - m_serving); }

signals:
    void busyChanged();
    // Internal: a turn ended (delivered queued, so the next holder starts on a fresh stack).
    void advanced();

private:
    void leave();

    quint64 m_next = 0;
    quint64 m_serving = 0;
};
