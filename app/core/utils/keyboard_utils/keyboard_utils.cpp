/*
 * Maps Qt key codes to navigation directions, and press or release flags to event kinds, and
 * supplies the names used in log lines. toDirection tries the single-key predicates in turn, while
 * eventKind looks only at the event, so a caller combines the two answers itself. Nothing here
 * keeps state, but the back-key check writes debug log lines.
 */
#include "core/utils/keyboard_utils/keyboard_utils.h"

#include "core/logging/app_logger.h"

#include <QKeyEvent>
#include <QMetaEnum>

QString navDirectionName(NavDirection direction)
{
    switch (direction) {
    case NavDirection::Up: return QStringLiteral("up");
    case NavDirection::Down: return QStringLiteral("down");
    case NavDirection::Left: return QStringLiteral("left");
    case NavDirection::Right: return QStringLiteral("right");
    case NavDirection::Select: return QStringLiteral("select");
    case NavDirection::Back: return QStringLiteral("back");
    case NavDirection::None: break;
    }
    // Reached for None and for any value outside the enum.
    return QStringLiteral("none");
}

QString keyEventKindName(KeyEventKind kind)
{
    switch (kind) {
    case KeyEventKind::Down: return QStringLiteral("KeyDownEvent");
    case KeyEventKind::Repeat: return QStringLiteral("KeyRepeatEvent");
    case KeyEventKind::Up: break;
    }
    return QStringLiteral("KeyUpEvent");
}

bool KeyboardUtils::isUpKey(int key) { return key == Qt::Key_Up; }
bool KeyboardUtils::isDownKey(int key) { return key == Qt::Key_Down; }
bool KeyboardUtils::isLeftKey(int key) { return key == Qt::Key_Left; }
bool KeyboardUtils::isRightKey(int key) { return key == Qt::Key_Right; }

bool KeyboardUtils::isSelectKey(int key)
{
    // Game pads' button A has no Qt key code; their drivers map it to one of these or to
    // nothing at all.
    return key == Qt::Key_Return || key == Qt::Key_Select || key == Qt::Key_Enter;
}

bool KeyboardUtils::isBackKey(int key)
{
    // The two accepted keys return at once. Backspace is only logged and falls through to false
    // like every other key.
    if (key == Qt::Key_Escape || key == Qt::Key_Back) {
        QM_LOG(Debug, Focus, "KeyboardUtils",
               QStringLiteral("[KEY_UTILS] isBackKey: %1 → TRUE (universal back key)")
                   .arg(keyName(key)));
        return true;
    }
    if (key == Qt::Key_Backspace) {
        QM_LOG(Debug, Focus, "KeyboardUtils",
               QStringLiteral("[KEY_UTILS] isBackKey: Backspace detected"));
        QM_LOG(Debug, Focus, "KeyboardUtils",
               QStringLiteral("[KEY_UTILS]   Platform: isDesktop=true (Win=false, Mac=false, "
                              "Linux=true)"));
        QM_LOG(Debug, Focus, "KeyboardUtils",
               QStringLiteral("[KEY_UTILS]   Result: false (backspace is NOT BACK on this "
                              "platform)"));
    }
    return false;
}

NavDirection KeyboardUtils::toDirection(int key)
{
    // The predicates accept disjoint keys, so their order does not change the result. With
    // isBackKey last, movement and select keys never reach its logging.
    if (isUpKey(key))
        return NavDirection::Up;
    if (isDownKey(key))
        return NavDirection::Down;
    if (isLeftKey(key))
        return NavDirection::Left;
    if (isRightKey(key))
        return NavDirection::Right;
    if (isSelectKey(key))
        return NavDirection::Select;
    if (isBackKey(key)) {
        QM_LOG(Debug, Focus, "KeyboardUtils",
               QStringLiteral("[KEY_UTILS] Back key detected: %1 (keyId: %2)")
                   .arg(keyName(key))
                   .arg(key));
        return NavDirection::Back;
    }
    return NavDirection::None;
}

std::optional<KeyEventKind> KeyboardUtils::eventKind(bool released, bool autoRepeat)
{
    // A key held under X11 gives a press (Down), then pairs of auto-repeat release (nullopt) and
    // auto-repeat press (Repeat), and at the end a plain release (Up).
    if (released)
        return autoRepeat ? std::nullopt : std::optional(KeyEventKind::Up);
    return autoRepeat ? KeyEventKind::Repeat : KeyEventKind::Down;
}

std::optional<KeyEventKind> KeyboardUtils::eventKind(const QKeyEvent &event)
{
    // QKeyEvent also carries other types, such as ShortcutOverride, which must not count as a
    // second press.
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease)
        return std::nullopt;
    return eventKind(event.type() == QEvent::KeyRelease, event.isAutoRepeat());
}

QString KeyboardUtils::keyName(int key)
{
    // valueToKey returns null for a code without an enumerator; the hexadecimal form then keeps
    // the log line useful, for example "Key_0x1" for 1.
    const char *name = QMetaEnum::fromType<Qt::Key>().valueToKey(key);
    if (name)
        return QString::fromLatin1(name);
    return QStringLiteral("Key_0x%1").arg(key, 0, 16);
}
