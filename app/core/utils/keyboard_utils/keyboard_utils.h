#pragma once

#include "core/utils/keyboard_utils/nav_direction.h"

#include <QString>
#include <optional>

class QKeyEvent;

// Classifies Qt key codes into navigation directions. Looks only at the key; which kind of
// key event acts is the caller's decision.
//
//   Up/Down/Left/Right  the arrow keys
//   Select              Key_Return, Key_Enter (numpad), Key_Select
//   Back                Key_Escape, Key_Back (Go Back and Browser Back share this code)
//
// Backspace is an editing key on the desktop and never means back.
class KeyboardUtils {
public:
    static bool isUpKey(int key);
    static bool isDownKey(int key);
    static bool isLeftKey(int key);
    static bool isRightKey(int key);
    static bool isSelectKey(int key);
    static bool isBackKey(int key);
    static NavDirection toDirection(int key);

    // The navigation kind of a Qt key event: a press is Down (Repeat when auto-repeated), a
    // release is Up. An auto-repeat release is no key-up: it gives nullopt.
    static std::optional<KeyEventKind> eventKind(const QKeyEvent &event);
    static std::optional<KeyEventKind> eventKind(bool released, bool autoRepeat);

    // "Key_Escape" and the like, for log lines.
    static QString keyName(int key);
};
