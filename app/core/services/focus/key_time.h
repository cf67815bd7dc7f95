#pragma once

#include <QtGlobal>

class QKeyEvent;

// When the user pressed a key, as opposed to when the UI thread got round to it.
//
// A busy UI thread handles the keys that queued up meanwhile in one burst: presses made 150 ms
// apart are handled a millisecond apart. Every rule that tells a held key, a repeat or a double
// press from separate presses (throttles, debounces, holds, cooldowns) measures the time of a
// key through here, so that the user's rhythm decides and not the machine's load.
//
// A key event's timestamp (the window system's time of the press: the X server's milliseconds
// on X11) is placed on the monotonic clock by the smallest offset seen between the two (the
// quickest delivery); the offset may creep upwards slowly, so two clocks that drift apart stay
// matched. An event without a timestamp (0: made by the application or a test) counts as made
// when it is delivered. A timestamp that would lie in the future, or that went back by more
// than a few minutes (a wrapped or a different clock), starts a new offset.
//
// A rule reads the key being delivered through age(): how many milliseconds ago it was pressed.
// Its own clock (a manual one in tests) stays its time line: the key's time on it is
// `at(now)`, its now minus that age. Outside a key's delivery the age is 0.
namespace KeyTime {

// Watches every key event the application delivers (an application event filter); once, with
// a QGuiApplication. Delivery is over when the event loop comes back to its posted events.
void install();
bool isInstalled();

// Takes `event` as the key being delivered until the event loop comes back to its posted
// events (the application filter does this for every key event it sees). The same event noted
// again changes nothing.
void note(const QKeyEvent &event);

// Milliseconds since the key event being delivered was pressed; 0 outside a key's delivery.
qint64 age();
// A rule's time of the key being delivered: `nowMs` (the rule's clock) minus the key's age.
inline qint64 at(qint64 nowMs)
{
    return nowMs - age();
}
// The same on a clock counting nanoseconds.
inline qint64 atNs(qint64 nowNs)
{
    return nowNs - age() * 1'000'000;
}
// Milliseconds since `event` was pressed (it need not be the event being delivered).
qint64 ageOf(const QKeyEvent &event);

// The monotonic time line of the mapping (MonotonicClock::system()), in milliseconds.
qint64 monotonicMs();

// Tests: forgets the offset and the key being delivered.
void resetForTests();

} // namespace KeyTime
