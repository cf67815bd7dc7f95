import QtQuick
import Quillmere.Browse
import Quillmere.Controls

// The parental gate's PIN prompt with "Remember for this session". Bind `controller` to the
// gate's dialog (ParentalGate.dialog); it opens and closes with it.
//
//   PinDialogWithRemember { controller: gate.dialog }
BrowseModalFrame {
    id: dialog

    property PinDialogWithRememberController controller: null

    open: dialog.controller !== null && dialog.controller.open
    panelWidth: Math.min(dialog.width - 32, 360)
    panelHeight: content.implicitHeight + 48
    // The page below may place its focus after the prompt opened (its first frame, the end of
    // its transition): the prompt keeps the keys, digits included, while it is open.
    keepFocus: true
    keyHandler: (key, autoRepeat, released) => dialog.controller ? dialog.controller.handleKey(key, autoRepeat, released) : false

    Column {
        id: content
        anchors.horizontalCenter: parent.horizontalCenter
        y: 24
        spacing: 16
        Text {
            objectName: "pinTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: dialog.controller ? dialog.controller.title : ""
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 22 * ControlStyle.textScale
            font.weight: Font.DemiBold
            color: ControlStyle.onSurface
        }
        PinDots {
            anchors.horizontalCenter: parent.horizontalCenter
            boxes: false
            filled: dialog.controller ? dialog.controller.entryLength : 0
        }
        Text {
            objectName: "pinError"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: dialog.controller !== null && dialog.controller.errorText !== ""
            text: dialog.controller ? dialog.controller.errorText : ""
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 14 * ControlStyle.textScale
            color: ControlStyle.error
        }
        PinKeypad {
            anchors.horizontalCenter: parent.horizontalCenter
            labels: dialog.controller ? dialog.controller.keyLabels : []
            highlighted: dialog.controller ? dialog.controller.keypadIndex : -1
            clearInErrorColour: true
            onPressed: (index) => dialog.controller.pressLabel(dialog.controller.keyLabels[index])
        }
        Rectangle {
            objectName: "pinRemember"
            readonly property bool marked: dialog.controller !== null && dialog.controller.keypadIndex === 12
            anchors.horizontalCenter: parent.horizontalCenter
            width: rememberRow.implicitWidth + 24
            height: 44
            radius: 8
            color: marked ? ControlStyle.withAlpha(ControlStyle.primary, 0.15) : "transparent"
            border.width: marked ? 2 : 0
            border.color: ControlStyle.primary
            TapHandler { onTapped: dialog.controller.toggleRemember() }
            Row {
                id: rememberRow
                anchors.centerIn: parent
                spacing: 10
                Rectangle {
                    objectName: "pinRememberBox"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22; height: 22; radius: 4
                    color: dialog.controller && dialog.controller.remember ? ControlStyle.primary : "transparent"
                    border.width: 2
                    border.color: ControlStyle.primary
                    BrowseIcon {
                        anchors.centerIn: parent
                        visible: dialog.controller !== null && dialog.controller.remember
                        name: "check"; size: 18; color: ControlStyle.onPrimary
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: dialog.controller ? dialog.controller.rememberText : ""
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 15 * ControlStyle.textScale
                    color: ControlStyle.onSurface
                }
            }
        }
        Text {
            objectName: "pinCancel"
            anchors.right: parent.right
            text: "Cancel"
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 15 * ControlStyle.textScale
            color: ControlStyle.primary
            TapHandler { onTapped: dialog.controller.cancel() }
        }
    }
}
