import QtQuick
import Quillmere.Controls
import Quillmere.User

// A 40-pixel round action of a card (rename, delete). Destructive: the error colour.
FocusableWidget {
    id: button

    property string icon: ""
    property bool selected: false
    // The owner's focus on this button.
    readonly property bool focusedLook: selected
    property bool destructive: false

    readonly property color iconColor: button.destructive ? ControlStyle.error
                                                          : ControlStyle.withAlpha(ControlStyle.onSurface, 0.7)
    signal tapped()

    canFocus: false
    customLook: true
    borderRadius: 20
    width: 40
    height: 40
    onTap: button.tapped()

    Item {
        width: 40
        height: 40
        GlowBox {
            anchors.fill: parent
            visible: button.selected
            color: button.iconColor
            intensity: 0.5
            radius: 20
        }
        Rectangle {
            anchors.fill: parent
            radius: 20
            color: button.destructive ? ControlStyle.withAlpha(ControlStyle.error, button.selected ? 0.2 : 0.1)
                                      : ControlStyle.surfaceContainerHighest
            border.width: button.selected ? 2 : 0
            border.color: button.iconColor
        }
        UserIcon {
            anchors.centerIn: parent
            name: button.icon
            size: 18
            color: button.iconColor
        }
    }
}
