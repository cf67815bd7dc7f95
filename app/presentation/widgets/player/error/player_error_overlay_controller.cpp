/*
 * Keeps the texts, accent and visibility of the error layer, and moves the focus among its three
 * buttons. The view registers its button items by number, and key handling finds the focused one
 * by asking those items. Choosing a button ends in the owner's single callback, which receives the
 * button number. Initial focus is requested both when the layer is shown and when the first button
 * registers, so either may happen first.
 */
#include "presentation/widgets/player/error/player_error_overlay_controller.h"

#include "core/services/focus/focus_node.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"

#include <QQuickWindow>

PlayerErrorOverlayController::PlayerErrorOverlayController(QStringList labels, QColor accent, QObject *parent)
    : QObject(parent)
    , m_labels(std::move(labels))
    , m_accent(accent)
{
    // Pads short lists so that a label exists for each button: one given label is followed by two
    // empty ones. Extra labels are kept.
    while (m_labels.size() < kButtonCount)
        m_labels << QString();
}

void PlayerErrorOverlayController::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    emit changed();
    if (shown)
        focusButtonAfterFrame(Retry);
}

void PlayerErrorOverlayController::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit changed();
}

void PlayerErrorOverlayController::setMessage(const QString &message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit changed();
}

void PlayerErrorOverlayController::setAccentColor(const QColor &color)
{
    if (m_accent == color)
        return;
    m_accent = color;
    emit changed();
}

QStringList PlayerErrorOverlayController::buttonIcons() const
{
    // These icons, the names below and the labels are parallel lists in the order of the Button
    // enum, so a reordering has to change them all.
    return {QStringLiteral("refresh"), QStringLiteral("build"), QStringLiteral("arrow_back")};
}

QStringList PlayerErrorOverlayController::buttonNames() const
{
    return {QStringLiteral("retry"), QStringLiteral("diagnose"), QStringLiteral("goBack")};
}

bool PlayerErrorOverlayController::handleKey(int key, bool released, bool autoRepeat)
{
    return handleKeyFor(key, released, autoRepeat, focusedButton());
}

bool PlayerErrorOverlayController::handleKeyFor(int key, bool released, bool autoRepeat, int focused)
{
    // Repeats are ignored, so a held key moves one button at most and cannot run an action twice.
    if (released || autoRepeat)
        return false;
    if (KeyboardUtils::isRightKey(key)) {
        // The enum values are consecutive, so Right from Retry (0) goes to Diagnose (1). At
        // GoBack, or with no button focused (-1), the key is left unhandled.
        if (focused == Retry || focused == Diagnose) {
            focus(focused + 1);
            return true;
        }
        return false;
    }
    if (KeyboardUtils::isLeftKey(key)) {
        if (focused == GoBack || focused == Diagnose) {
            focus(focused - 1);
            return true;
        }
        return false;
    }
    if (KeyboardUtils::isSelectKey(key) || key == Qt::Key_Space) {
        // With no button focused the key is passed on instead of running an action.
        if (focused < Retry || focused > GoBack)
            return false;
        activate(focused);
        return true;
    }
    return false;
}

void PlayerErrorOverlayController::activate(int button)
{
    if (button < Retry || button > GoBack)
        return;
    if (m_onActivate)
        m_onActivate(button);
}

void PlayerErrorOverlayController::registerButton(int button, QQuickItem *item)
{
    if (button < 0 || button >= kButtonCount)
        return;
    m_buttons[button] = item;
    // The first button takes the focus when the layer appears with it.
    if (button == Retry && m_shown)
        focusButtonAfterFrame(Retry);
}

void PlayerErrorOverlayController::unregisterButton(int button, QQuickItem *item)
{
    // Clears the slot only if it still holds this item or is already empty, so a late call for an
    // old item does not remove its replacement.
    if (button >= 0 && button < kButtonCount && (m_buttons[button] == item || !m_buttons[button]))
        m_buttons[button] = nullptr;
}

int PlayerErrorOverlayController::focusedButton() const
{
    for (int i = 0; i < kButtonCount; ++i) {
        // The pointers turn null when their items are destroyed, so the test covers unregistered
        // and deleted buttons alike.
        if (m_buttons[i] && m_buttons[i]->hasActiveFocus())
            return i;
    }
    return -1;
}

bool PlayerErrorOverlayController::focus(int button)
{
    return button >= 0 && button < kButtonCount && FocusNode::requestFocus(m_buttons[button].data());
}

void PlayerErrorOverlayController::focusButtonAfterFrame(int button)
{
    // Any registered button that is in a window will do, since only the window is needed. It stays
    // null when none is, for example when the layer is shown before its buttons register.
    QQuickWindow *window = nullptr;
    for (const QPointer<QQuickItem> &item : m_buttons) {
        if (item && item->window()) {
            window = item->window();
            break;
        }
    }
    FrameScheduler::afterNextFrame(
        this,
        [this, button] {
            // The layer may have been hidden while the frame was pending; focus must not move to
            // its buttons then.
            if (m_shown)
                focus(button);
        },
        window);
}
