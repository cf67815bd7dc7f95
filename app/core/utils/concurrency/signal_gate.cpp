/*
 * Lets only the first call to open emit opened; later calls do nothing.
 */
#include "core/utils/concurrency/signal_gate.h"

void SignalGate::open(bool emitted)
{
    if (m_open)
        return;
    m_open = true;
    emit opened(emitted);
}
