import QtQuick
import Quillmere.PlayerControls

// Wraps a player screen: keys its content lets pass meet the player's shortcut tables here
// (the controller decides, also what the lock and an open side panel change). The focus
// scope takes the focus when shown; the controls draw their own focus marks.
FocusScope {
    id: root

    required property PlayerFocusScopeController controller
    default property alias content: body.data

    focus: true

    Item {
        id: body
        objectName: "PlayerScopeFocusNoDecoration"
        anchors.fill: parent
    }

    Keys.onPressed: (event) => {
        event.accepted = root.controller.handleKey(event.key, event.modifiers, false, event.isAutoRepeat)
    }
    Keys.onReleased: (event) => {
        event.accepted = root.controller.handleKey(event.key, event.modifiers, true, event.isAutoRepeat)
    }
}
