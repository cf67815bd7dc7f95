import QtQuick
import Quillmere.Controls
import Quillmere.PlayerControls

// The volume slider: its speaker icon (a click toggles mute), the bar and, while focused or
// hovered, the volume in percent. Wider, with a larger icon, while focused or hovered.
PlayerVolumeSliderControl {
    id: control

    readonly property real barWidth: control.highlighted ? 110 : 80
    readonly property real iconSize: control.highlighted ? 24 : 20

    implicitWidth: row.width + 16
    implicitHeight: 40
    width: implicitWidth
    height: implicitHeight
    Accessible.role: Accessible.Slider

    Behavior on implicitWidth { enabled: control.animated; NumberAnimation { duration: 150 } }

    Loader {
        anchors.fill: parent
        active: control.glowVisible
        visible: active
        sourceComponent: GlowBox { color: control.glowColor; intensity: 0.4; radius: 20 }
    }

    Rectangle {
        anchors.fill: parent
        radius: 20
        color: control.backgroundColor
        border.width: control.frameWidth
        border.color: control.frameColor
        Behavior on color { enabled: control.animated; ColorAnimation { duration: 150 } }
    }

    Row {
        id: row
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Item {
            width: 28
            height: 28
            anchors.verticalCenter: parent.verticalCenter
            PlayerIcon {
                id: icon
                objectName: "volumeIcon"
                anchors.centerIn: parent
                size: control.iconSize
                name: control.iconName
                color: control.iconColor
                Behavior on name {
                    enabled: control.animated
                    SequentialAnimation {
                        NumberAnimation { target: icon; property: "opacity"; to: 0; duration: 75 }
                        PropertyAction {}
                        NumberAnimation { target: icon; property: "opacity"; to: 1; duration: 75 }
                    }
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: control.toggleMute()
            }
        }

        Item {
            id: bar
            objectName: "volumeBar"
            width: control.barWidth
            height: 28
            anchors.verticalCenter: parent.verticalCenter

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: control.highlighted ? 5 : 3
                radius: height / 2
                color: Qt.rgba(1, 1, 1, 0.24)
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width * control.barValue
                height: control.highlighted ? 5 : 3
                radius: height / 2
                color: control.accentColor
            }
            Rectangle {
                x: parent.width * control.barValue - width / 2
                anchors.verticalCenter: parent.verticalCenter
                width: control.highlighted ? 14 : 10
                height: width
                radius: width / 2
                color: control.thumbColor
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onPressed: (mouse) => control.pointerPressed(mouse.x, bar.width)
                onPositionChanged: (mouse) => { if (pressed) control.pointerMoved(mouse.x, bar.width) }
                onReleased: control.pointerReleased()
                onCanceled: control.pointerReleased()
            }
        }

        Text {
            objectName: "volumeLabel"
            anchors.verticalCenter: parent.verticalCenter
            visible: control.labelVisible
            text: control.label
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 13
        }
    }

    MouseArea {
        anchors.fill: parent
        z: -1
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
        onContainsMouseChanged: control.setPointerHovered(containsMouse)
    }
}
