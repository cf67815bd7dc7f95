/*
 * Pairs a back key's release with its press: press() stores key and owner, and release() compares
 * them, then clears them whether they match or not.
 */
#include "core/services/focus/back_key_rule.h"

#include "core/utils/keyboard_utils/keyboard_utils.h"

bool BackKeyRule::isBackKey(int key)
{
    return KeyboardUtils::isBackKey(key);
}

BackKeyRule::Step BackKeyRule::press(int key, bool autoRepeat, Owner owner)
{
    if (!isBackKey(key))
        return NotBack;
    // A repeat stores nothing, so a key already held when the focus arrives does not count as
    // pressed here.
    if (!autoRepeat) {
        m_key = key;
        m_owner = owner;
    }
    return Consume;
}

BackKeyRule::Step BackKeyRule::release(int key, bool autoRepeat, Owner owner)
{
    if (!isBackKey(key))
        return NotBack;
    if (autoRepeat)
        return Consume; // the key is still held
    const bool ownPress = m_key == key && m_owner == owner;
    reset();
    return ownPress ? Act : Consume;
}

void BackKeyRule::reset()
{
    m_key = 0;
    m_owner = 0;
}
