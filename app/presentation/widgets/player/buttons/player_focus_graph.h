#pragma once

#include "core/utils/keyboard_utils/nav_direction.h"

#include <QString>
#include <QtCore/qnamespace.h>

// An owner that moves the focus between its player controls with the direction keys. A
// control offers it the keys it does not use itself (a seek slider asks it first); true means
// the key was handled.
class PlayerFocusGraph {
public:
    virtual ~PlayerFocusGraph() = default;
    virtual bool handleNavigationKey(const QString &nodeId, int key, KeyEventKind kind) = 0;
};

namespace PlayerKeys {

// Enter, the remote's Select and Space activate a player control. Numpad Enter travels on to
// the global focus engine, as with every other control.
inline bool isActivateKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Select || key == Qt::Key_Space;
}

} // namespace PlayerKeys
