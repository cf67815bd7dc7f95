import QtQuick
import Quillmere.PlayerControls

// The volume or brightness bubble: 24 from the right (volume) or left (brightness) edge,
// vertically centred; an icon, a bar 8 x 120 filled from the bottom, and the percentage.
Item {
    id: root

    required property PlayerGestureBinding binding

    anchors.fill: parent
    visible: binding.bubbleVisible

    Rectangle {
        objectName: "gestureBubble"
        width: 56
        height: 200
        radius: 28
        color: Qt.rgba(0, 0, 0, 0.7)
        anchors.verticalCenter: parent.verticalCenter
        x: root.binding.bubbleOnLeft ? 24 : root.width - width - 24

        Column {
            anchors.centerIn: parent
            spacing: 8
            PlayerIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 24
                name: root.binding.bubbleIcon
                color: root.binding.accentColor
            }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 8
                height: 120
                radius: 4
                color: Qt.rgba(1, 1, 1, 0.24)
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: parent.height * root.binding.bubbleFill
                    radius: 4
                    color: root.binding.accentColor
                }
            }
            Text {
                objectName: "gestureBubbleText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.binding.bubbleText
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 12
            }
        }
    }
}
