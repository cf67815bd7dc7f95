/*
 * Turns key events into player actions and remembers which presses it consumed, so that their
 * releases are swallowed too. A press is matched against shortcuts(), and the intent found is then
 * looked up in actions(), so the panel state picks the keys and the lock state picks what they do.
 * Both are worked out afresh for each press, so a new state or action map applies from the next
 * one.
 */
#include "presentation/widgets/player/scope/player_focus_scope_controller.h"

#include "core/services/focus/global_focus_engine.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/widgets/player/buttons/player_ui_util.h"

#include <QPointer>

PlayerFocusScopeController::PlayerFocusScopeController(QObject *parent)
    : QObject(parent)
{
}

void PlayerFocusScopeController::setLocked(bool locked)
{
    if (m_locked == locked)
        return;
    m_locked = locked;
    emit changed();
}

void PlayerFocusScopeController::setPanelOpen(bool open)
{
    if (m_panelOpen == open)
        return;
    m_panelOpen = open;
    emit changed();
}

void PlayerFocusScopeController::setForwardDirections(bool on)
{
    if (m_forwardDirections == on)
        return;
    m_forwardDirections = on;
    emit changed();
}

void PlayerFocusScopeController::setActions(PlayerActionMap actions)
{
    m_actions = std::move(actions);
}

void PlayerFocusScopeController::setCallbacks(const PlayerActionCallbacks &callbacks)
{
    setActions(PlayerActions::buildPlayerActions(callbacks));
}

PlayerShortcutTable PlayerFocusScopeController::shortcuts() const
{
    if (m_panelOpen)
        return PlayerShortcuts::combineShortcuts({PlayerShortcuts::alwaysActiveShortcuts()});
    return PlayerShortcuts::combineShortcuts(
        {PlayerShortcuts::focusTraversalShortcuts(), PlayerShortcuts::alwaysActiveShortcuts()});
}

void PlayerFocusScopeController::runScreenLockAction()
{
    const auto it = m_actions.find(PlayerIntentType::ToggleLock);
    // A lock entry that is the do-nothing action, or that has no function, leaves the lock key
    // without effect.
    if (it == m_actions.end() || !it->second.isCallbackAction || !it->second.run)
        return;
    // A copy, because the callback may replace m_actions through setActions() and so destroy the
    // function while it runs.
    const auto run = it->second.run;
    run(PlayerIntent{PlayerIntentType::ToggleLock, 0, 0});
}

PlayerActionMap PlayerFocusScopeController::actions() const
{
    if (!m_locked)
        return m_actions;
    // The returned map holds a raw pointer to this controller, so it must not be run after the
    // controller is gone.
    auto *self = const_cast<PlayerFocusScopeController *>(this);
    return PlayerActions::buildLockedActions([self] { self->runScreenLockAction(); });
}

bool PlayerFocusScopeController::handleKey(int key, int modifiers, bool released, bool autoRepeat)
{
    if (released) {
        // The release of a key whose press ran an action belongs to that action.
        if (autoRepeat)
            return m_consumedKeys.contains(key);
        // The release of a repeat leaves the key in the set, as the final release is still to
        // come; that one removes it.
        return m_consumedKeys.remove(key);
    }
    const auto intent = PlayerShortcuts::match(shortcuts(), key, Qt::KeyboardModifiers(modifiers));
    if (intent) {
        // Recorded before the action runs, since the controller may be gone afterwards.
        m_consumedKeys.insert(key);
        QPointer<PlayerFocusScopeController> self(this); // the action may close the screen
        const PlayerActionMap map = actions();
        const auto it = map.find(intent->type);
        if (it != map.end() && it->second.run) {
            const PlayerAction action = it->second;
            PlayerUi::guarded("PlayerFocusScope", "shortcut action", [&] { action.run(*intent); });
        }
        // Emitted for a matched key even when the locked map's action did nothing.
        if (self)
            emit intentTriggered(playerIntentName(intent->type));
        return true;
    }
    if (m_forwardDirections && !m_locked && isMovement(KeyboardUtils::toDirection(key)))
        return GlobalFocusEngine::instance()->handleKey(key, false, autoRepeat);
    return false;
}
