#include "presentation/behaviours/select_hold.h"

#include "core/services/focus/key_time.h"

#include <Qt>

#include <algorithm>

SelectHold::SelectHold(OneShot oneShot, std::function<void()> onHold, int holdMs, std::function<qint64()> nowMs)
    : m_oneShot(std::move(oneShot))
    , m_onHold(std::move(onHold))
    , m_holdMs(holdMs)
    , m_nowMs(nowMs ? std::move(nowMs) : std::function<qint64()>(&KeyTime::monotonicMs))
{
}

bool SelectHold::isSelectKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Select || key == Qt::Key_Space;
}

qint64 SelectHold::keyTime() const
{
    return KeyTime::at(m_nowMs());
}

bool SelectHold::heldLongEnough() const
{
    return m_down && m_running && !m_fired && keyTime() - m_pressedAt >= m_holdMs;
}

void SelectHold::press(bool autoRepeat)
{
    if (autoRepeat) {
        // A repeat proves the key is still down.
        if (heldLongEnough()) {
            m_timer.reset();
            fire();
        }
        return;
    }
    m_down = true;
    if (m_running)
        return;
    m_fired = false;
    m_running = true;
    m_pressedAt = keyTime();
    // A press that waited in the queue has held part of the time already.
    const int left = int(std::max<qint64>(0, m_holdMs - KeyTime::age()));
    m_timer = m_oneShot(left, [this] { fire(); });
}

SelectHold::Release SelectHold::release(bool autoRepeat)
{
    if (autoRepeat || !m_down)
        return Release::Ignored;
    if (heldLongEnough()) {
        // Let go after the hold time, before the timer came round (a busy UI thread).
        m_timer.reset();
        fire();
    }
    m_down = false;
    m_running = false;
    m_timer.reset();
    const bool fired = m_fired;
    m_fired = false;
    return fired ? Release::AfterHold : Release::Tap;
}

void SelectHold::cancel()
{
    m_running = false;
    m_timer.reset();
    m_down = false;
    m_fired = false;
}

void SelectHold::fire()
{
    // The handle stays until the next press or release: a timer is not dropped from inside its
    // own callback.
    m_running = false;
    m_fired = true;
    if (m_onHold)
        m_onHold();
}
