#pragma once

#include "presentation/widgets/player/scope/player_shortcuts.h"

#include <QObject>
#include <QSet>
#include <QtQml/qqmlregistration.h>

// The key tables around a player screen (PlayerFocusScope.qml places it around the screen's
// content). Keys reach it after the focused control and the screen's own handlers let them
// pass. It looks the key up in the merged table (the media and page keys are off while a side
// panel is open), runs the intent's action from the screen's map (only the lock key's while
// locked) and consumes the key, its repeats and its release. Unbound direction keys go to the
// global focus engine (spatial navigation) unless the player is locked.
class PlayerFocusScopeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLocked READ isLocked WRITE setLocked NOTIFY changed)
    Q_PROPERTY(bool isPanelOpen READ isPanelOpen WRITE setPanelOpen NOTIFY changed)
    Q_PROPERTY(bool forwardDirections READ forwardDirections WRITE setForwardDirections NOTIFY changed)

public:
    explicit PlayerFocusScopeController(QObject *parent = nullptr);

    bool isLocked() const { return m_locked; }
    void setLocked(bool locked);
    bool isPanelOpen() const { return m_panelOpen; }
    void setPanelOpen(bool open);
    bool forwardDirections() const { return m_forwardDirections; }
    void setForwardDirections(bool on);

    // The screen's action map (rebuilt by the screen on every change).
    void setActions(PlayerActionMap actions);
    void setCallbacks(const PlayerActionCallbacks &callbacks);

    // The merged table in force.
    PlayerShortcutTable shortcuts() const;
    // The screen's map, or the locked map whose lock action runs the screen's own lock action
    // (only when that entry is a callback action).
    PlayerActionMap actions() const;

    // A key event that reached the scope; true when it was consumed.
    Q_INVOKABLE bool handleKey(int key, int modifiers, bool released, bool autoRepeat);

signals:
    void changed();
    void intentTriggered(const QString &intent);

private:
    void runScreenLockAction();

    bool m_locked = false;
    bool m_panelOpen = false;
    bool m_forwardDirections = true;
    PlayerActionMap m_actions;
    QSet<int> m_consumedKeys;
};
