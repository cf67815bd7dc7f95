import QtQuick
import Quillmere.Controls
import Quillmere.Home

// One of the hub's three round header buttons: its own focus node, keys and pointer forwarded
// to the hub, the look taken from the hub's flags.
Item {
    id: root

    required property HomeScreenState home
    // HomeScreenState.UserButton, FeedbackButton or ExitButton.
    required property int button
    property string symbol: ""
    property color accent: ControlStyle.primary
    // The hub marks the button focused.
    property bool marked: false
    readonly property bool hovered: pointer.containsMouse

    width: 44
    height: 44
    activeFocusOnTab: false
    Accessible.role: Accessible.Button

    function windowRect() {
        const p = root.mapToItem(null, 0, 0)
        return Qt.rect(p.x, p.y, root.width, root.height)
    }

    onActiveFocusChanged: root.home.headerFocusChanged(root.button, root.activeFocus, root.windowRect())
    Keys.onPressed: (event) => { event.accepted = root.home.headerKey(root.button, event.key, event.isAutoRepeat, false) }
    Keys.onReleased: (event) => { event.accepted = root.home.headerKey(root.button, event.key, event.isAutoRepeat, true) }

    Loader {
        anchors.fill: parent
        active: root.marked
        sourceComponent: GlowBox {
            color: root.accent
            intensity: 0.5
            radius: 22
        }
    }

    Rectangle {
        id: face
        objectName: "headerButtonFace"
        anchors.fill: parent
        radius: width / 2
        color: root.marked ? ControlStyle.withAlpha(root.accent, 0.2) : ControlStyle.surfaceContainerHighest
        border.width: root.marked ? 2 : 1
        border.color: root.marked ? root.accent : ControlStyle.withAlpha(ControlStyle.onSurface, 0.1)

        // Pointer feedback: highlight while hovered, splash while pressed.
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: ControlStyle.withAlpha(root.accent, pointer.pressed ? 0.3 : 0.15)
            visible: pointer.pressed || pointer.containsMouse
        }

        HomeIcon {
            anchors.centerIn: parent
            size: 22
            name: root.symbol
            color: root.marked ? root.accent : ControlStyle.onSurface
        }
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onContainsMouseChanged: root.home.headerHoverChanged(root.button, pointer.containsMouse, root.windowRect())
        onClicked: root.home.headerTapped(root.button)
    }
}
