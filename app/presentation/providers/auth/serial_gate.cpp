/*
 * Works as a ticket queue: enter() draws a number from m_next and waits until m_serving reaches
 * it, and leave() moves m_serving on.
 */
#include "presentation/providers/auth/serial_gate.h"

#include <QCoroSignal>
#include <QMetaObject>

QCoro::Task<SerialGate::Turn> SerialGate::enter()
{
    QPointer<SerialGate> self(this);
    const quint64 ticket = m_next++;
    if (ticket == m_serving)
        emit busyChanged();
    // The signal wakes all waiters, so each checks its number again.
    while (self && ticket != self->m_serving)
        co_await qCoro(self.data(), &SerialGate::advanced);
    co_return Turn(self.data());
}

void SerialGate::leave()
{
    ++m_serving;
    if (m_serving == m_next) {
        emit busyChanged();
        return;
    }
    QMetaObject::invokeMethod(this, [this] { emit advanced(); }, Qt::QueuedConnection);
}
