/*
 * Lets one channel start at a time wait for the parental gate: a second pass() during the wait
 * returns false without calling the gate.
 */
#include "presentation/widgets/parental/channel_start_gate.h"

QCoro::Task<bool> ChannelStartGate::pass(QPointer<QObject> owner, std::function<bool()> stopped,
                                         ParentalGate::GateFunction gate, QString name)
{
    if (m_asking)
        co_return false;
    m_asking = true;
    bool allowed = false;
    try {
        QCoro::Task<bool> asked = gate(name);
        allowed = co_await asked;
    } catch (...) {
        // This gate belongs to the owner: it is gone with it.
        if (owner)
            m_asking = false;
        throw;
    }
    // The owner is tested first, so stopped() is not called once it is gone.
    if (!owner || stopped())
        co_return false;
    m_asking = false;
    co_return allowed;
}
