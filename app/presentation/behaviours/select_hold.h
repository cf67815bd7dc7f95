#pragma once

#include <functional>
#include <memory>

// The select key of a card grid: a short press acts on its release, a press held for the hold
// time fires once while still down and its release then does nothing. X11 auto-repeat sends
// release + press pairs flagged as repeats: those neither end nor restart the press. A release
// whose press went elsewhere (the key that closed the page above) acts on nothing.
class SelectHold {
public:
    static constexpr int kDefaultHoldMs = 1000;

    // Runs `fire` once after `ms` unless the returned handle is dropped first.
    using OneShot = std::function<std::shared_ptr<void>(int ms, std::function<void()> fire)>;

    enum class Release {
        Ignored,   // a repeat's release, or no press of ours was down
        Tap,       // a short press: act now
        AfterHold, // the hold already fired: nothing more
    };

    SelectHold(OneShot oneShot, std::function<void()> onHold, int holdMs = kDefaultHoldMs);

    // The keys that select a card (Return, Select, Space).
    static bool isSelectKey(int key);

    // A key-down (autoRepeat false) starts the hold unless one runs; repeats change nothing.
    void press(bool autoRepeat);
    Release release(bool autoRepeat);
    // Forgets the press and stops the hold (a page that goes away, a dialog that opens).
    void cancel();

    bool isDown() const { return m_down; }
    bool isRunning() const { return m_running; }
    bool hasFired() const { return m_fired; }

private:
    void fire();

    OneShot m_oneShot;
    std::function<void()> m_onHold;
    int m_holdMs;
    std::shared_ptr<void> m_timer;
    bool m_running = false;
    bool m_down = false;
    bool m_fired = false;
};
