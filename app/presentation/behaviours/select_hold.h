#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

// The select key of a card grid: a short press acts on its release, a press held for the hold
// time fires once while still down and its release then does nothing. X11 auto-repeat sends
// release + press pairs flagged as repeats: those neither end nor restart the press. A release
// whose press went elsewhere (the key that closed the page above) acts on nothing.
//
// Held or not is told by the keys' own times (KeyTime): keys that a busy UI thread handles in
// one burst keep the user's rhythm. A repeat or the release that comes the hold time after the
// press fires the hold (if the timer has not); the timer runs for what is left of it.
class SelectHold {
public:
    static constexpr int kDefaultHoldMs = 1000;

    // Runs `fire` once after `ms` unless the returned handle is dropped first.
    using OneShot = std::function<std::shared_ptr<void>(int ms, std::function<void()> fire)>;

    enum class Release {
        Ignored,   // a repeat's release, or no press of ours was down
        Tap,       // a short press: act now
        AfterHold, // the hold fired (now or before): nothing more
    };

    // `nowMs`: the monotonic clock (milliseconds) that `oneShot` runs on; none: the system's.
    SelectHold(OneShot oneShot, std::function<void()> onHold, int holdMs = kDefaultHoldMs,
               std::function<qint64()> nowMs = {});

    // The keys that select a card (Return, Select, Space).
    static bool isSelectKey(int key);

    // A key-down (autoRepeat false) starts the hold unless one runs; a repeat held long enough
    // fires it.
    void press(bool autoRepeat);
    Release release(bool autoRepeat);
    // Forgets the press and stops the hold (a page that goes away, a dialog that opens).
    void cancel();

    bool isDown() const { return m_down; }
    bool isRunning() const { return m_running; }
    bool hasFired() const { return m_fired; }

private:
    void fire();
    // The press of the key being handled, on `m_nowMs`.
    qint64 keyTime() const;
    bool heldLongEnough() const;

    OneShot m_oneShot;
    std::function<void()> m_onHold;
    int m_holdMs;
    std::function<qint64()> m_nowMs;
    std::shared_ptr<void> m_timer;
    qint64 m_pressedAt = 0;
    bool m_running = false;
    bool m_down = false;
    bool m_fired = false;
};
