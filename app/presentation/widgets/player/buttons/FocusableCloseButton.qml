import QtQuick
import Quillmere.PlayerControls

// The small close button of the player panels and dialogs: a close symbol of 20.
PlayerCloseButtonControl {
    id: control

    property real size: 20

    width: size + 12
    height: size + 12
    Accessible.role: Accessible.Button
    Accessible.name: "Close"

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: control.fillColor
        border.width: control.frameWidth
        border.color: control.frameColor
        Behavior on color { ColorAnimation { duration: 150 } }
    }
    PlayerIcon {
        anchors.centerIn: parent
        size: control.size
        name: "close"
        color: control.iconColor
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onContainsMouseChanged: control.setPointerHovered(containsMouse)
        onClicked: control.click()
    }
}
