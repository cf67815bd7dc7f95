import QtQuick
import Quillmere.Browse
import Quillmere.Controls

// The range filter dialog: minimum and maximum of the rating or release year, stepped with
// Left and Right or typed after select, then "Clear" or "Apply". RangeFilterDialogController
// decides; this draws and forwards keys and taps. `finished` carries {min, max} (null for no
// bound) or null when the dialog was dismissed.
//
//   RangeFilterDialog { id: range; onFinished: (result) => ... }
//   range.show("Rating Range", RangeFilterDialogController.Rating, null, null)
BrowseModalFrame {
    id: dialog

    readonly property alias controller: controller
    readonly property color accent: controller.accentColor
    readonly property bool animated: !ControlStyle.animationsDisabled

    signal finished(var result)

    function show(title, kind, currentMin, currentMax, accentColor) {
        controller.openWith(title, kind, currentMin, currentMax, accentColor === undefined ? ControlStyle.primary : accentColor)
    }

    open: controller.open
    panelWidth: Math.min(dialog.width - 32, 400)
    panelHeight: Math.min(400, column.implicitHeight + 32)
    barrierOpacity: 0.54
    keyHandler: (key, autoRepeat, released) => controller.handleKey(key, autoRepeat, released)
    onBarrierTapped: controller.dismiss()

    RangeFilterDialogController {
        id: controller
        onFinished: (result) => dialog.finished(result)
        onEditStarted: (row) => {
            const field = row === RangeFilterDialogController.MinRow ? minRow.field : maxRow.field
            field.text = row === RangeFilterDialogController.MinRow ? controller.minText : controller.maxText
            field.forceActiveFocus()
            field.selectAll()
        }
        onEditEnded: {
            minRow.field.focus = false
            maxRow.field.focus = false
            dialog.forceActiveFocus()
        }
    }

    component BoundRow: Rectangle {
        id: row
        property int rowIndex: 0
        property string caption: ""
        property string value: ""
        readonly property bool focusedRow: controller.focusedRow === rowIndex
        readonly property bool editing: focusedRow && controller.textMode
        readonly property alias field: entry
        signal minus()
        signal plus()

        width: parent.width
        height: 64
        color: focusedRow ? ControlStyle.withAlpha(dialog.accent, 0.1) : "transparent"
        border.width: focusedRow ? 2 : 0
        border.color: editing ? dialog.accent : ControlStyle.withAlpha(dialog.accent, 0.7)
        Behavior on color { enabled: dialog.animated; ColorAnimation { duration: 150 } }

        Text {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: row.caption
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 15 * ControlStyle.textScale
            color: ControlStyle.onSurface
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            TouchableCircle {
                objectName: "rangeMinus_" + row.rowIndex
                size: 36
                anchors.verticalCenter: parent.verticalCenter
                onTap: row.minus()
                BrowseIcon { anchors.centerIn: parent; name: "remove"; size: 20; color: ControlStyle.onSurface }
            }
            Item {
                width: 80
                height: 40
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "rangeValue_" + row.rowIndex
                    anchors.centerIn: parent
                    visible: !row.editing
                    text: row.value
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 18 * ControlStyle.textScale
                    font.weight: Font.DemiBold
                    color: ControlStyle.onSurface
                }
                TextInput {
                    id: entry
                    objectName: "rangeField_" + row.rowIndex
                    anchors.fill: parent
                    visible: row.editing
                    horizontalAlignment: TextInput.AlignHCenter
                    verticalAlignment: TextInput.AlignVCenter
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 18 * ControlStyle.textScale
                    font.weight: Font.DemiBold
                    color: ControlStyle.onSurface
                    selectionColor: ControlStyle.withAlpha(dialog.accent, 0.4)
                    selectedTextColor: ControlStyle.onSurface
                    activeFocusOnTab: false
                    inputMethodHints: controller.kind === RangeFilterDialogController.Year
                                      ? Qt.ImhDigitsOnly : Qt.ImhFormattedNumbersOnly
                    validator: RegularExpressionValidator { regularExpression: new RegExp(controller.inputPattern) }
                    onTextEdited: controller.setEditText(row.rowIndex, text)
                }
            }
            TouchableCircle {
                objectName: "rangePlus_" + row.rowIndex
                size: 36
                anchors.verticalCenter: parent.verticalCenter
                onTap: row.plus()
                BrowseIcon { anchors.centerIn: parent; name: "add"; size: 20; color: ControlStyle.onSurface }
            }
        }
    }

    component FooterButton: TouchableButton {
        id: button
        property string label: ""
        property bool filled: false
        property bool focusedButton: false
        objectName: "rangeButton_" + label
        width: labelText.implicitWidth + 40
        height: 44
        backgroundColor: filled ? ControlStyle.withAlpha(dialog.accent, focusedButton ? 1.0 : 0.8)
                                : focusedButton ? ControlStyle.withAlpha(ControlStyle.onSurface, 0.08) : "transparent"
        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.width: button.focusedButton ? 2 : 0
            border.color: button.filled ? ControlStyle.onSurface : dialog.accent
        }
        Text {
            id: labelText
            anchors.centerIn: parent
            text: button.label
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 15 * ControlStyle.textScale
            font.weight: Font.DemiBold
            color: button.filled ? ControlStyle.onPrimary : ControlStyle.onSurface
        }
    }

    Column {
        id: column
        objectName: "rangeDialog"
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        Item {
            width: parent.width
            height: 40
            BrowseIcon {
                id: headerIcon
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                name: controller.icon
                size: 24
                color: dialog.accent
            }
            Text {
                objectName: "rangeTitle"
                anchors.left: headerIcon.right
                anchors.leftMargin: 10
                anchors.right: closeButton.left
                anchors.verticalCenter: parent.verticalCenter
                text: controller.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: ControlStyle.fontFamily
                font.pixelSize: 20 * ControlStyle.textScale
                font.weight: Font.DemiBold
                color: ControlStyle.onSurface
            }
            TouchableCircle {
                id: closeButton
                objectName: "rangeClose"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                size: 36
                onTap: controller.dismiss()
                BrowseIcon { anchors.centerIn: parent; name: "close"; size: 20; color: ControlStyle.onSurface }
            }
        }

        BoundRow {
            id: minRow
            rowIndex: RangeFilterDialogController.MinRow
            caption: "Minimum"
            value: controller.minText
            onMinus: controller.decrementMin()
            onPlus: controller.incrementMin()
        }
        BoundRow {
            id: maxRow
            rowIndex: RangeFilterDialogController.MaxRow
            caption: "Maximum"
            value: controller.maxText
            onMinus: controller.decrementMax()
            onPlus: controller.incrementMax()
        }

        Rectangle {
            width: parent.width
            height: 32
            color: controller.textMode ? ControlStyle.withAlpha(dialog.accent, 0.12) : "transparent"
            Behavior on color { enabled: dialog.animated; ColorAnimation { duration: 150 } }
            Text {
                objectName: "rangeHint"
                anchors.centerIn: parent
                text: controller.hint
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 12 * ControlStyle.textScale
                color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.7)
            }
        }

        Row {
            anchors.right: parent.right
            spacing: 12
            FooterButton {
                label: "Clear"
                focusedButton: controller.focusedRow === RangeFilterDialogController.ClearRow
                onTap: controller.clear()
            }
            FooterButton {
                label: "Apply"
                filled: true
                focusedButton: controller.focusedRow === RangeFilterDialogController.ApplyRow
                onTap: controller.apply()
            }
        }
    }
}
