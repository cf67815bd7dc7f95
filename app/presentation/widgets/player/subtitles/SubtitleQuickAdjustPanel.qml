import QtQuick
import Quillmere.PlayerControls

// The subtitle quick-adjust panel along the bottom of the player: header (tune icon, "Adjust
// Subtitles", Reset, Done), the Size and Position rows, the Background switch and, while the
// background is on, the Opacity row. Keys go to the controller (cursor and changes).
FocusScope {
    id: root

    required property SubtitleQuickAdjustController controller
    readonly property color accent: controller.accentColor
    readonly property bool landscape: width > controller.viewHeight
    readonly property real sideMargin: landscape ? 48 : 12

    height: box.height + 12
    implicitHeight: box.height + 12

    Component.onCompleted: Qt.callLater(function() { keyNode.forceActiveFocus() })

    Item {
        id: keyNode
        objectName: "quickAdjustFocus"
        focus: true
        Keys.onPressed: (event) => { event.accepted = root.controller.handleKey(event.key, false, event.isAutoRepeat) }
        Keys.onReleased: (event) => { event.accepted = root.controller.handleKey(event.key, true, event.isAutoRepeat) }
    }

    Rectangle {
        id: box
        objectName: "quickAdjustPanel"
        x: root.sideMargin
        width: root.width - 2 * root.sideMargin
        height: content.height + 24
        radius: 14
        color: Qt.rgba(0.06, 0.06, 0.08, 0.94)
        border.width: 1.5
        border.color: root.accent

        // Taps where there is no control do nothing.
        MouseArea { anchors.fill: parent }

        Column {
            id: content
            x: 16
            y: 12
            width: parent.width - 32
            spacing: 10

            // Header.
            Item {
                width: parent.width
                height: 40
                PlayerIcon {
                    id: tuneIcon
                    anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                    size: 22
                    name: "tune"
                    color: root.accent
                }
                Text {
                    anchors { left: tuneIcon.right; leftMargin: 10; verticalCenter: parent.verticalCenter }
                    text: "Adjust Subtitles"
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                }
                Row {
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    spacing: 10
                    PanelButton {
                        objectName: "quickAdjustReset"
                        label: "Reset"
                        icon: "refresh"
                        control: SubtitleQuickAdjustController.Reset
                        onTapped: root.controller.resetToDefaults()
                    }
                    PanelButton {
                        objectName: "quickAdjustDone"
                        label: "Done"
                        icon: "check"
                        primary: true
                        control: SubtitleQuickAdjustController.Done
                        onTapped: root.controller.saveAndClose()
                    }
                }
            }

            Grid {
                id: grid
                width: parent.width
                columns: root.landscape ? 2 : 1
                columnSpacing: 16
                rowSpacing: 10
                readonly property real cellWidth: root.landscape ? (width - columnSpacing) / 2 : width

                ValueRow {
                    objectName: "quickAdjustSize"
                    width: grid.cellWidth
                    label: "Size"
                    control: SubtitleQuickAdjustController.Size
                    valueText: root.controller.sizeText
                    value: root.controller.fontSize
                    from: 0.5
                    to: 2.0
                    onStep: (sign) => root.controller.adjustFontSize(sign * 0.05)
                    onDragged: (v) => root.controller.setFontSize(v)
                }
                ValueRow {
                    objectName: "quickAdjustPosition"
                    width: grid.cellWidth
                    label: "Position"
                    control: SubtitleQuickAdjustController.Position
                    valueText: root.controller.positionText
                    value: root.controller.position
                    from: root.controller.positionMin
                    to: root.controller.positionMax
                    onStep: (sign) => root.controller.adjustPosition(sign * 8)
                    onDragged: (v) => root.controller.setPosition(v)
                }
            }

            // The switch and, while the background is on, the opacity row beside it.
            Item {
                width: parent.width
                height: 44
                Rectangle {
                    id: switchCell
                    objectName: "quickAdjustBackground"
                    readonly property bool focused: root.controller.focusedControl === SubtitleQuickAdjustController.Background
                    width: switchRow.width + 24
                    height: 44
                    radius: 10
                    color: focused ? Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.25) : "transparent"
                    border.width: focused ? 2 : 0
                    border.color: root.accent
                    Row {
                        id: switchRow
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 12
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Background"
                            textFormat: Text.PlainText
                            color: switchCell.focused ? "white" : Qt.rgba(1, 1, 1, 0.75)
                            font.pixelSize: 14
                            font.weight: switchCell.focused ? Font.Bold : Font.Normal
                        }
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 44
                            height: 24
                            radius: 12
                            color: root.controller.backgroundOn ? root.accent : Qt.rgba(1, 1, 1, 0.25)
                            Rectangle {
                                width: 18
                                height: 18
                                radius: 9
                                y: 3
                                x: root.controller.backgroundOn ? parent.width - width - 3 : 3
                                color: "white"
                            }
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            root.controller.focusControl(SubtitleQuickAdjustController.Background)
                            root.controller.toggleBackground()
                        }
                    }
                }
                ValueRow {
                    objectName: "quickAdjustOpacity"
                    anchors { left: switchCell.right; leftMargin: 16; right: parent.right; verticalCenter: parent.verticalCenter }
                    visible: root.controller.backgroundOn
                    label: "Opacity"
                    control: SubtitleQuickAdjustController.Opacity
                    valueText: root.controller.opacityText
                    value: root.controller.backgroundOpacity
                    from: 0.1
                    to: 1.0
                    onStep: (sign) => root.controller.adjustBackgroundOpacity(sign * 0.1)
                    onDragged: (v) => root.controller.setBackgroundOpacity(v)
                }
            }
        }
    }

    // A header button: a white ring and bold text while focused.
    component PanelButton: Rectangle {
        id: button
        property string label
        property string icon
        property bool primary: false
        property int control
        readonly property bool focused: root.controller.focusedControl === control
        signal tapped()
        width: buttonRow.width + 24
        height: 36
        radius: 18
        color: primary ? root.accent : Qt.rgba(1, 1, 1, 0.12)
        border.width: focused ? 2 : 0
        border.color: "white"
        Row {
            id: buttonRow
            anchors.centerIn: parent
            spacing: 6
            PlayerIcon { anchors.verticalCenter: parent.verticalCenter; size: 18; name: button.icon; color: "white" }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.label
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 14
                font.weight: button.focused ? Font.Bold : Font.Medium
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: {
                root.controller.focusControl(button.control)
                button.tapped()
            }
        }
    }

    // Label, minus, slider, plus and the value.
    component ValueRow: Rectangle {
        id: row
        property string label
        property int control
        property string valueText
        property real value
        property real from
        property real to
        readonly property bool focused: root.controller.focusedControl === control
        signal step(int sign)
        signal dragged(real value)
        height: 44
        radius: 10
        color: focused ? Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.25) : "transparent"
        border.width: focused ? 2 : 0
        border.color: root.accent

        Text {
            id: rowLabel
            x: 12
            width: 70
            anchors.verticalCenter: parent.verticalCenter
            text: row.label
            textFormat: Text.PlainText
            color: row.focused ? "white" : Qt.rgba(1, 1, 1, 0.75)
            font.pixelSize: 14
            font.weight: row.focused ? Font.Bold : Font.Normal
        }
        StepButton {
            id: minus
            anchors { left: rowLabel.right; verticalCenter: parent.verticalCenter }
            text: "\u2212"
            onClicked: { root.controller.focusControl(row.control); row.step(-1) }
        }
        Item {
            id: track
            anchors { left: minus.right; right: plus.left; leftMargin: 8; rightMargin: 8; verticalCenter: parent.verticalCenter }
            height: 24
            readonly property real fraction: row.to > row.from
                ? (Math.min(row.to, Math.max(row.from, row.value)) - row.from) / (row.to - row.from) : 0
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: 4
                radius: 2
                color: Qt.rgba(1, 1, 1, 0.25)
                Rectangle { width: parent.width * track.fraction; height: parent.height; radius: 2; color: root.accent }
            }
            Rectangle {
                x: track.fraction * (track.width - width)
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                radius: 8
                color: "white"
            }
            MouseArea {
                anchors.fill: parent
                function drag(mouse) {
                    const f = Math.max(0, Math.min(1, mouse.x / width))
                    row.dragged(row.from + f * (row.to - row.from))
                }
                onPressed: (mouse) => { root.controller.focusControl(row.control); drag(mouse) }
                onPositionChanged: (mouse) => drag(mouse)
            }
        }
        StepButton {
            id: plus
            anchors { right: valueLabel.left; rightMargin: 6; verticalCenter: parent.verticalCenter }
            text: "+"
            onClicked: { root.controller.focusControl(row.control); row.step(1) }
        }
        Text {
            id: valueLabel
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            width: 48
            horizontalAlignment: Text.AlignRight
            text: row.valueText
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }

    component StepButton: Rectangle {
        id: stepButton
        property string text
        signal clicked()
        width: 28
        height: 28
        radius: 14
        color: Qt.rgba(1, 1, 1, 0.12)
        Text {
            anchors.centerIn: parent
            text: stepButton.text
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 18
        }
        MouseArea { anchors.fill: parent; onClicked: stepButton.clicked() }
    }
}
