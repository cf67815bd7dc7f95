import QtQuick
import Quillmere.Browse
import Quillmere.Controls
import Quillmere.Focus
import Quillmere.User

// "Edit Account Name": the name field, "Cancel" and "Save". The field holds the keyboard focus
// until the buttons take the selection; keys the field leaves go to the controller.
BrowseModalFrame {
    id: dialog

    required property EditUserDialogState controller
    property var texts: ({})

    open: dialog.controller.open
    panelWidth: Math.min(dialog.width - 32, 480)
    panelHeight: content.implicitHeight + 48
    keyHandler: (key, autoRepeat, released) => dialog.controller.key(key, autoRepeat, released,
                                                                      GlobalFocusEngine.textFieldEditingMode, field.text)
    onBarrierTapped: dialog.controller.cancel()

    Connections {
        target: dialog.controller
        function onOpenChanged() {
            if (dialog.controller.open)
                field.text = dialog.controller.initialName
        }
        function onFieldFocusRequested() { Qt.callLater(() => field.forceActiveFocus()) }
        function onButtonsFocusRequested() { dialog.forceActiveFocus() }
    }

    Column {
        id: content
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 16

        Text {
            objectName: "editDialogTitle"
            text: dialog.texts.editTitle || ""
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 20 * ControlStyle.textScale
            font.weight: Font.DemiBold
            color: ControlStyle.onSurface
        }
        TvTextFormField {
            id: field
            objectName: "editNameField"
            width: parent.width
            labelText: dialog.texts.editLabel || ""
            hintText: dialog.texts.editHint || ""
            errorText: dialog.controller.fieldError
            onFieldSubmitted: (text) => dialog.controller.save(text)
            onActiveFocusChanged: if (activeFocus && dialog.controller.buttonsFocused) dialog.controller.focusField()
        }
        Text {
            objectName: "editDialogFailure"
            width: parent.width
            visible: dialog.controller.failure !== ""
            text: dialog.controller.failure
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: ControlStyle.fontFamily
            font.pixelSize: 13 * ControlStyle.textScale
            color: ControlStyle.error
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            BusySpinner {
                anchors.verticalCenter: parent.verticalCenter
                visible: dialog.controller.saving
                size: 20
            }
            UserDialogButton {
                objectName: "editCancel"
                label: dialog.texts.cancel || ""
                selected: dialog.controller.buttonsFocused && dialog.controller.selectedButton === 0
                onTapped: dialog.controller.cancel()
            }
            UserDialogButton {
                objectName: "editSave"
                label: dialog.texts.save || ""
                primary: true
                selected: dialog.controller.buttonsFocused && dialog.controller.selectedButton === 1
                onTapped: dialog.controller.save(field.text)
            }
        }
    }
}
