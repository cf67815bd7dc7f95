#pragma once

#include <Qt>

// What a key does in the hub's modal dialogs: Left and Right move between the buttons, a
// select key activates the focused one, a back key closes. Only a fresh press counts for
// select and back (the release, or the auto-repeat of the key that opened the dialog, must not
// answer it); held arrows keep moving.
namespace DialogKeys {

enum class Action { None, Previous, Next, Activate, Back };

inline Action classify(int key, bool autoRepeat, bool released)
{
    if (released)
        return Action::None;
    switch (key) {
    case Qt::Key_Left: return Action::Previous;
    case Qt::Key_Right: return Action::Next;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
    case Qt::Key_Space: return autoRepeat ? Action::None : Action::Activate;
    case Qt::Key_Escape:
    case Qt::Key_Back:
    case Qt::Key_Backspace: return autoRepeat ? Action::None : Action::Back;
    default: break;
    }
    return Action::None;
}

} // namespace DialogKeys
