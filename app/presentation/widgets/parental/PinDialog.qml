import QtQuick
import Quillmere.Browse
import Quillmere.Controls

// The parental PIN dialog: set, verify or change the 4-digit PIN. show(mode, existingHash);
// `finished(success, pinHash)` reports the result (pinHash after set and change only).
BrowseModalFrame {
    id: dialog

    readonly property alias controller: controller

    signal finished(bool success, string pinHash)

    function show(mode, existingPinHash) { controller.openDialog(mode, existingPinHash === undefined ? "" : existingPinHash) }

    open: controller.open
    panelWidth: Math.min(dialog.width - 32, 360)
    panelHeight: content.implicitHeight + 48
    // Keys go straight to the controller below (a keypad digit is told apart by its modifier).
    keyHandler: null

    Keys.onPressed: (event) => {
        controller.handleKey(event.key, (event.modifiers & Qt.KeypadModifier) !== 0, event.isAutoRepeat, false)
        event.accepted = true
    }

    PinDialogController {
        id: controller
        onFinished: (success, pinHash) => dialog.finished(success, pinHash)
    }

    Column {
        id: content
        anchors.horizontalCenter: parent.horizontalCenter
        y: 24
        spacing: 16
        Text {
            objectName: "pinTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: controller.title
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 22 * ControlStyle.textScale
            font.weight: Font.DemiBold
            color: ControlStyle.onSurface
        }
        PinDots { anchors.horizontalCenter: parent.horizontalCenter; filled: controller.entryLength }
        Text {
            objectName: "pinError"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: controller.errorText !== ""
            text: controller.errorText
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 14 * ControlStyle.textScale
            color: ControlStyle.error
        }
        PinKeypad {
            anchors.horizontalCenter: parent.horizontalCenter
            labels: controller.keyLabels
            highlighted: controller.keypadIndex
            onPressed: (index) => controller.pressKey(index)
        }
        Text {
            objectName: "pinCancel"
            anchors.right: parent.right
            text: "Cancel"
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 15 * ControlStyle.textScale
            color: ControlStyle.primary
            TapHandler { onTapped: controller.cancel() }
        }
    }
}
