import QtQuick
import Quillmere.Controls
import Quillmere.PlayerControls

// The seek bar: the whole length white 24 %, the buffered part white 38 %, the played part and
// (focused or hovered) the thumb in the accent colour. Grows while focused or hovered.
PlayerSeekSliderControl {
    id: control

    implicitHeight: 28
    Accessible.role: Accessible.Slider

    readonly property real trackHeight: control.highlighted ? 6 : 4
    readonly property real thumbSize: control.highlighted ? 16 : 12

    Loader {
        anchors.fill: parent
        active: control.glowVisible
        visible: active
        sourceComponent: GlowBox { color: control.glowColor; intensity: 0.4; radius: 6 }
    }

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: "transparent"
        border.width: control.frameWidth
        border.color: control.frameColor
    }

    Item {
        id: bar
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8

        Rectangle {
            id: track
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: control.trackHeight
            radius: height / 2
            color: Qt.rgba(1, 1, 1, 0.24)
            Behavior on height { enabled: control.animated; NumberAnimation { duration: 150 } }
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width * control.displayBuffered
            height: track.height
            radius: height / 2
            color: Qt.rgba(1, 1, 1, 0.38)
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width * control.displayValue
            height: track.height
            radius: height / 2
            color: control.accentColor
        }
        Rectangle {
            objectName: "seekThumb"
            x: parent.width * control.displayValue - width / 2
            anchors.verticalCenter: parent.verticalCenter
            width: control.thumbSize
            height: width
            radius: width / 2
            color: control.thumbColor
            Behavior on width { enabled: control.animated; NumberAnimation { duration: 150 } }
        }
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onContainsMouseChanged: control.setPointerHovered(containsMouse)
        onPressed: (mouse) => control.pointerPressed(mouse.x - bar.x, bar.width)
        onPositionChanged: (mouse) => { if (pressed) control.pointerMoved(mouse.x - bar.x, bar.width) }
        onReleased: control.pointerReleased()
        onCanceled: control.pointerReleased()
    }
}
