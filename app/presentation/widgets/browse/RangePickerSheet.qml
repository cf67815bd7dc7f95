import QtQuick
import QtQuick.Controls.Basic as Basic
import Quillmere.Browse
import Quillmere.Controls

// "Rating Range" or "Year Range": the two bounds over a range slider, "Clear" and "Apply".
// Left and right move the bound that select picked; `selected` reports (null, null) for Clear.
BrowseModalFrame {
    id: sheet

    property alias kind: controller.kind
    readonly property alias controller: controller

    signal selected(var lower, var upper)

    function show(lower, upper) { controller.openWith(lower, upper) }
    function dismiss() { controller.close() }

    open: controller.open
    bottomSheet: true
    barrierOpacity: 0.3
    panelHeight: 340
    keyHandler: (key, autoRepeat, released) => controller.handleKey(key, autoRepeat, released)
    onBarrierTapped: controller.close()
    readonly property bool animated: !ControlStyle.animationsDisabled

    RangePickerController {
        id: controller
        onSelected: (lower, upper) => sheet.selected(lower, upper)
        onOpenChanged: if (controller.open) sheet.forceActiveFocus()
    }

    component BoundBox: Rectangle {
        property string value: ""
        property bool moving: false
        width: 96; height: 44; radius: 8
        color: moving ? ControlStyle.primary : ControlStyle.surfaceContainerHighest
        Text {
            anchors.centerIn: parent
            text: parent.value
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 18 * ControlStyle.textScale
            font.weight: Font.DemiBold
            color: parent.moving ? ControlStyle.onPrimary : ControlStyle.onSurface
        }
    }

    Column {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        Text {
            objectName: "rangeTitle"
            text: controller.title
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 20 * ControlStyle.textScale
            font.weight: Font.DemiBold
            color: ControlStyle.onSurface
        }
        Text {
            objectName: "rangeHint"
            visible: controller.focusedElement === 0
            text: controller.hintText
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 13 * ControlStyle.textScale
            color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.7)
        }
        Rectangle {
            objectName: "rangeBlock"
            readonly property bool focusedLook: controller.focusedElement === 0
            width: parent.width
            height: 120
            radius: 12
            color: "transparent"
            border.width: controller.focusedElement === 0 ? 2 : 0
            border.color: ControlStyle.primary
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 12
                spacing: 16
                BoundBox { objectName: "rangeLower"; value: controller.lowerText; moving: controller.focusedElement === 0 && controller.editingMin }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "to"
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 15 * ControlStyle.textScale
                    color: ControlStyle.onSurfaceVariant
                }
                BoundBox { objectName: "rangeUpper"; value: controller.upperText; moving: controller.focusedElement === 0 && !controller.editingMin }
            }
            Basic.RangeSlider {
                id: slider
                x: 16
                width: parent.width - 32
                y: 68
                focusPolicy: Qt.NoFocus
                from: controller.limitMin
                to: controller.limitMax
                stepSize: controller.step
                snapMode: Basic.RangeSlider.SnapAlways
                first.value: controller.lower
                second.value: controller.upper
                first.onMoved: controller.setFromSlider(first.value, second.value)
                second.onMoved: controller.setFromSlider(first.value, second.value)
            }
        }
        Row {
            width: parent.width
            spacing: 12
            TouchableButton {
                objectName: "rangeClear"
                readonly property bool focusedLook: controller.focusedElement === 1
                width: (parent.width - parent.spacing) / 2
                height: 48
                onTap: controller.clear()
                Rectangle {
                    width: parent.width; height: 48; radius: 8
                    color: "transparent"
                    border.width: controller.focusedElement === 1 ? 2 : 1
                    border.color: controller.focusedElement === 1 ? ControlStyle.primary : ControlStyle.outline
                    Behavior on border.width { enabled: sheet.animated; NumberAnimation { duration: 150 } }
                    Text {
                        anchors.centerIn: parent
                        text: "Clear"
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 16 * ControlStyle.textScale
                        color: controller.focusedElement === 1 ? ControlStyle.primary : ControlStyle.onSurface
                    }
                }
            }
            TouchableButton {
                objectName: "rangeApply"
                readonly property bool focusedLook: controller.focusedElement === 2
                width: (parent.width - parent.spacing) / 2
                height: 48
                onTap: controller.apply()
                Rectangle {
                    width: parent.width; height: 48; radius: 8
                    color: ControlStyle.primary
                    border.width: controller.focusedElement === 2 ? 2 : 0
                    border.color: "white"
                    Text {
                        anchors.centerIn: parent
                        text: "Apply"
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 16 * ControlStyle.textScale
                        font.weight: Font.DemiBold
                        color: ControlStyle.onPrimary
                    }
                }
            }
        }
    }
}
