#include "presentation/behaviours/select_hold.h"

#include <Qt>

SelectHold::SelectHold(OneShot oneShot, std::function<void()> onHold, int holdMs)
    : m_oneShot(std::move(oneShot))
    , m_onHold(std::move(onHold))
    , m_holdMs(holdMs)
{
}

bool SelectHold::isSelectKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Select || key == Qt::Key_Space;
}

void SelectHold::press(bool autoRepeat)
{
    if (autoRepeat)
        return;
    m_down = true;
    if (m_running)
        return;
    m_fired = false;
    m_running = true;
    m_timer = m_oneShot(m_holdMs, [this] { fire(); });
}

SelectHold::Release SelectHold::release(bool autoRepeat)
{
    if (autoRepeat || !m_down)
        return Release::Ignored;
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
