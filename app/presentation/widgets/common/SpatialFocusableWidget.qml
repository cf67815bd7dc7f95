import QtQuick
import Quillmere.Controls

// A control that spatial navigation moves the focus to: registered under `targetId` in its
// `group` while it is on screen. Shows `focusScale` (and with showHighlight a 2-pixel frame)
// while focused or hovered, 0.97 while pressed otherwise; the box animates over 150 ms
// whatever the animation settings. Select keys and taps call onSelect.
//
//   SpatialFocusableWidget {
//       targetId: "activate_button"; group: "form"
//       onSelect: state.activate()
//       Text { text: "Activate"; textFormat: Text.PlainText }
//   }
SpatialFocusableControl {
    id: control

    default property alias content: contentHolder.data
    readonly property Item contentItem: contentHolder.children.length > 0
                                        ? contentHolder.children[0] : null

    implicitWidth: contentItem ? Math.max(contentItem.implicitWidth, contentItem.width) : 0
    implicitHeight: contentItem ? Math.max(contentItem.implicitHeight, contentItem.height) : 0
    box: animatedBox

    Accessible.role: control.selectable ? Accessible.Button : Accessible.Pane
    Accessible.focusable: true
    Accessible.onPressAction: control.select()

    Item {
        id: animatedBox
        objectName: "spatialBox"
        anchors.fill: parent
        scale: control.visualScale
        transformOrigin: Item.Center

        Behavior on scale {
            NumberAnimation { duration: 150; easing.type: Easing.OutCubic }
        }

        Item {
            id: contentHolder
            anchors.fill: parent
        }

        Rectangle {
            objectName: "spatialFrame"
            anchors.fill: parent
            radius: control.borderRadius
            color: "transparent"
            border.width: 2
            border.color: control.frameColor
            opacity: control.frameVisible ? 1 : 0
            Behavior on opacity {
                NumberAnimation { duration: 150; easing.type: Easing.OutCubic }
            }
        }
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: control.selectable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onContainsMouseChanged: {
            control.setPointerHovered(containsMouse)
            if (pointer.pressed && !containsMouse)
                control.pointerCanceled()
        }
        onPressed: control.pointerPressed()
        onReleased: control.pointerReleased(pointer.containsMouse)
        onCanceled: control.pointerCanceled()
    }
}
