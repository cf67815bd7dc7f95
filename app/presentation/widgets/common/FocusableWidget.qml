import QtQuick
import Quillmere.Controls

// The general focusable control: wraps its content, takes the keyboard focus and draws the
// focus look (frame, glow, tint and a small scale change) from its focused, hovered and
// pressed states. Activates on select keys, taps and clicks (onTap), offers a long press
// (onLongPress) and a secondary click (onSecondaryTap).
//
//   FocusableWidget {
//       tooltip: "Settings"
//       onTap: router.push("/settings")
//       Text { text: "Settings"; textFormat: Text.PlainText }
//   }
FocusableControl {
    id: control

    default property alias content: contentHolder.data
    readonly property Item contentItem: contentHolder.children.length > 0
                                        ? contentHolder.children[0] : null

    implicitWidth: contentItem ? Math.max(contentItem.implicitWidth, contentItem.width) : 0
    implicitHeight: contentItem ? Math.max(contentItem.implicitHeight, contentItem.height) : 0

    Accessible.role: control.isButton ? Accessible.Button : Accessible.Pane
    Accessible.name: control.tooltip
    Accessible.focusable: control.canFocus
    Accessible.onPressAction: control.tap()

    // The outer box: frame, glow and scale.
    Item {
        id: outerBox
        objectName: "focusableOuterBox"
        anchors.fill: parent
        scale: control.customLook ? 1 : control.visualScale
        transformOrigin: Item.Center

        property real frameWidth: control.customLook ? 0 : control.frameWidth
        property color frameColor: control.customLook ? "transparent" : control.frameColor
        property color backgroundColor: control.customLook ? "transparent" : control.backgroundColor

        Behavior on scale {
            enabled: control.animated
            NumberAnimation { duration: 200; easing.type: Easing.OutCubic }
        }
        Behavior on frameWidth {
            enabled: control.animated
            NumberAnimation { duration: 200; easing.type: Easing.OutCubic }
        }
        Behavior on frameColor {
            enabled: control.animated
            ColorAnimation { duration: 200; easing.type: Easing.OutCubic }
        }
        Behavior on backgroundColor {
            enabled: control.animated
            ColorAnimation { duration: 200; easing.type: Easing.OutCubic }
        }

        // Made while the glow shows: most controls never glow.
        Loader {
            objectName: "focusableGlow"
            anchors.fill: parent
            active: control.glowVisible && !control.customLook
            visible: active
            sourceComponent: GlowBox {
                color: control.accentColor
                intensity: 0.5
                radius: control.borderRadius
            }
        }

        // The inner box: background tint, inside the frame.
        Rectangle {
            id: innerBox
            objectName: "focusableInnerBox"
            anchors.fill: parent
            anchors.margins: outerBox.frameWidth
            radius: Math.min(control.borderRadius, Math.min(width, height) / 2)
            color: outerBox.backgroundColor

            Item {
                id: contentHolder
                anchors.fill: parent
            }
        }

        // Made on the first press: most controls are never touched by the pointer.
        Loader {
            id: ripple
            anchors.fill: parent
            active: false
            sourceComponent: RippleLayer {
                radius: control.borderRadius
                animated: control.animated
            }
            function press(x, y) {
                ripple.active = true
                ripple.item.press(x, y)
            }
            function release() {
                if (ripple.item)
                    ripple.item.release()
            }
        }

        Rectangle {
            id: frame
            objectName: "focusableFrame"
            anchors.fill: parent
            radius: control.borderRadius
            color: "transparent"
            border.width: outerBox.frameWidth
            border.color: outerBox.frameColor
        }
    }

    MouseArea {
        id: pointer
        objectName: "focusablePointer"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: control.isButton ? Qt.PointingHandCursor : Qt.ArrowCursor

        onContainsMouseChanged: {
            control.setPointerHovered(containsMouse)
            // Dragged off while pressed: the tap is cancelled.
            if (pointer.pressed && !containsMouse && control.pressed) {
                ripple.release()
                control.pointerCanceled()
            }
        }
        onPressed: (mouse) => {
            if (mouse.button === Qt.LeftButton) {
                control.pointerPressed()
                ripple.press(mouse.x, mouse.y)
            }
        }
        onReleased: (mouse) => {
            if (mouse.button === Qt.LeftButton) {
                ripple.release()
                control.pointerReleased(pointer.containsMouse)
            } else if (mouse.button === Qt.RightButton && pointer.containsMouse) {
                control.pointerSecondaryTapped()
            }
        }
        onCanceled: {
            ripple.release()
            control.pointerCanceled()
        }
    }
}
