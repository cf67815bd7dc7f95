import QtQuick
import Quillmere.Controls

// A modal layer over the owner's page: a dimmed barrier and a panel, centred or as a bottom
// sheet. While open it takes the keyboard focus; every key that its content leaves goes to
// `keyHandler` (function(key, autoRepeat, released, text) -> bool) and no key reaches the page below.
FocusScope {
    id: frame

    property bool open: false
    property bool bottomSheet: false
    property var keyHandler: null
    property real panelWidth: Math.min(frame.width - 32, 600)
    property real panelHeight: 400
    property color borderColor: ControlStyle.withAlpha(ControlStyle.onSurface, 0.12)
    property real borderWidth: 1
    property real barrierOpacity: 0.54
    // While open, take the focus back whenever it leaves the frame (the page below may place
    // its own focus after the frame took it; the back key would then reach the page).
    property bool keepFocus: false
    default property alias body: panelContent.data
    readonly property alias panel: panelBox

    signal barrierTapped()

    anchors.fill: parent
    visible: frame.open
    enabled: frame.open
    z: 100

    // Whichever of the three changes comes last finds the frame shown and enabled and takes the
    // focus (a hidden or disabled item does not get it).
    onOpenChanged: if (frame.open) frame.forceActiveFocus()
    onVisibleChanged: if (frame.visible && frame.open) frame.forceActiveFocus()
    onEnabledChanged: if (frame.enabled && frame.visible && frame.open) frame.forceActiveFocus()

    Connections {
        target: frame.Window.window
        enabled: frame.open && frame.keepFocus
        function onActiveFocusItemChanged() {
            if (frame.open && frame.keepFocus && !frame.activeFocus) {
                Qt.callLater(function() {
                    if (frame.open && frame.keepFocus && !frame.activeFocus)
                        frame.forceActiveFocus()
                })
            }
        }
    }

    Keys.onPressed: (event) => {
        if (frame.keyHandler)
            frame.keyHandler(event.key, event.isAutoRepeat, false, event.text)
        event.accepted = true
    }
    Keys.onReleased: (event) => {
        if (frame.keyHandler)
            frame.keyHandler(event.key, event.isAutoRepeat, true, event.text)
        event.accepted = true
    }

    Rectangle {
        objectName: "modalBarrier"
        anchors.fill: parent
        color: ControlStyle.withAlpha("black", frame.barrierOpacity)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onClicked: frame.barrierTapped()
            onWheel: (wheel) => { wheel.accepted = true }
        }
    }

    Rectangle {
        id: panelBox
        objectName: "modalPanel"
        x: (frame.width - width) / 2
        y: frame.bottomSheet ? frame.height - height : (frame.height - height) / 2
        width: frame.bottomSheet ? frame.width : frame.panelWidth
        height: Math.min(frame.panelHeight, frame.height)
        color: ControlStyle.surface
        border.width: frame.borderWidth
        border.color: frame.borderColor
        radius: frame.bottomSheet ? 16 : 0
        clip: true

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: (wheel) => { wheel.accepted = false }
        }

        Item {
            id: panelContent
            anchors.fill: parent
        }
    }
}
