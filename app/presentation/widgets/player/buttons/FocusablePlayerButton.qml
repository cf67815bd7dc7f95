import QtQuick
import Quillmere.Controls
import Quillmere.PlayerControls

// The circular player button: fill, icon and focus ring by its state (the colours come from
// PlayerButtonControl), a tooltip on focus and on hover, press by key, tap or click.
//
//   FocusablePlayerButton { icon: "pause"; tooltip: "Pause"; onActivated: controls.activate("playPause") }
PlayerButtonControl {
    id: control

    property string icon: ""
    property real size: 40
    property real iconSize: size * 0.6

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Button
    Accessible.name: control.tooltip

    // The accent glow of the focused button.
    Loader {
        anchors.fill: parent
        active: control.ringVisible
        visible: active
        sourceComponent: GlowBox {
            color: control.glowColor
            intensity: 0.5
            radius: control.size / 2
        }
    }

    Rectangle {
        id: face
        anchors.fill: parent
        radius: width / 2
        color: control.fillColor
        border.width: control.ringVisible ? 2 : 0
        border.color: control.accentColor
        Behavior on color {
            enabled: control.animated
            ColorAnimation { duration: 150 }
        }

        PlayerIcon {
            anchors.centerIn: parent
            size: control.iconSize
            name: control.icon
            color: control.iconColor
        }
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onContainsMouseChanged: control.setPointerHovered(containsMouse)
        onPressed: control.pointerPressed()
        onReleased: control.pointerReleased(containsMouse)
        onCanceled: control.pointerCanceled()
    }
}
