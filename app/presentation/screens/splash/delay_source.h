#pragma once

#include <QObject>
#include <functional>

// Starts single-shot delays. The splash screen takes one so tests can drive time by hand; a
// delay whose context object is gone never fires.
class DelaySource {
public:
    virtual ~DelaySource() = default;
    virtual void after(int ms, QObject *context, std::function<void()> callback) = 0;

    // Delays on the event loop's timers.
    static DelaySource &system();
};
