import QtQuick
import Quillmere.Controls

// A modal dialog over the hub: a dimmed barrier and a centred panel with square corners.
// While open it holds the keyboard focus and hands every key to `keyHandler`
// (function(key, autoRepeat, released) -> bool); no key reaches the screen underneath.
FocusScope {
    id: frame

    property bool open: false
    property var keyHandler: null
    property real panelWidth: Math.min(frame.width - 48, 440)
    default property alias body: panelContent.data
    readonly property Item panel: panelBox

    // A tap on the barrier, outside the panel.
    signal barrierTapped()

    anchors.fill: parent
    visible: frame.open
    enabled: frame.open
    z: 100

    function takeFocus() {
        if (frame.open)
            frame.forceActiveFocus()
    }
    onOpenChanged: frame.takeFocus()

    Keys.onPressed: (event) => {
        event.accepted = true
        if (frame.keyHandler)
            frame.keyHandler(event.key, event.isAutoRepeat, false)
    }
    Keys.onReleased: (event) => {
        event.accepted = true
        if (frame.keyHandler)
            frame.keyHandler(event.key, event.isAutoRepeat, true)
    }

    Rectangle {
        objectName: "dialogBarrier"
        anchors.fill: parent
        color: ControlStyle.withAlpha("black", 0.54)
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onClicked: frame.barrierTapped()
            onWheel: (wheel) => { wheel.accepted = true }
        }
    }

    Rectangle {
        id: panelBox
        objectName: "dialogPanel"
        anchors.centerIn: parent
        width: frame.panelWidth
        height: Math.min(panelContent.implicitHeight + 48, frame.height - 32)
        color: ControlStyle.surface
        border.width: 1
        border.color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.12)

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
        }

        Column {
            id: panelContent
            x: 24
            y: 24
            width: panelBox.width - 48
            spacing: 16
        }
    }
}
