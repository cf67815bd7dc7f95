import QtQuick
import Quillmere.Browse
import Quillmere.Controls
import Quillmere.Media

// The rename dialog of a My Media entry: the base name, a "Display name" field, "Reset to
// original" while it applies, "Cancel" and "Save" (disabled for blanks). The frame around a
// button follows RenameFolderDialogState's focused-button index.
BrowseModalFrame {
    id: dialog

    property RenameFolderDialogState controller

    open: dialog.controller ? dialog.controller.open : false
    panelWidth: Math.min(dialog.width - 32, 348)
    panelHeight: 260
    keyHandler: function(key, autoRepeat, released) {
        return released ? true : dialog.controller.keyPressed(key, autoRepeat)
    }
    // The frame may still be disabled when its own handler runs: take the focus after it.
    onOpenChanged: if (open) Qt.callLater(function() { if (dialog.open) dialog.forceActiveFocus() })
    onBarrierTapped: dialog.controller.cancel()

    Connections {
        target: dialog.controller
        function onFieldTextRequested(text) { if (field.text !== text) field.text = text }
        function onFocusRequested(target) {
            switch (target) {
            case RenameFolderDialogState.CancelButton: cancelButton.forceActiveFocus(); break
            case RenameFolderDialogState.SaveButton: saveButton.forceActiveFocus(); break
            default: Qt.callLater(function() { field.forceActiveFocus() }); break
            }
        }
    }

    Column {
        x: 24
        y: 20
        width: dialog.panel.width - 48
        spacing: 10
        Text {
            objectName: "renameTitle"
            text: dialog.controller ? dialog.controller.title : ""
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 20 * ControlStyle.textScale
            font.weight: Font.Bold
            color: ControlStyle.onSurface
        }
        Text {
            objectName: "renameOriginal"
            width: parent.width
            text: dialog.controller ? dialog.controller.originalText : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: ControlStyle.fontFamily
            font.pixelSize: 12 * ControlStyle.textScale
            color: ControlStyle.onSurfaceVariant
        }
        TvTextFormField {
            id: field
            objectName: "renameField"
            width: parent.width
            labelText: dialog.controller ? dialog.controller.fieldLabel : ""
            onChanged: (text) => dialog.controller.setText(text)
            onFieldSubmitted: dialog.controller.save()
        }
        Row {
            visible: dialog.controller ? dialog.controller.showReset : false
            height: visible ? 28 : 0
            spacing: 6
            MediaIcon { name: "restore"; size: 16; color: ControlStyle.primary; anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "renameReset"
                anchors.verticalCenter: parent.verticalCenter
                text: "Reset to original"
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 13 * ControlStyle.textScale
                color: ControlStyle.primary
                MouseArea { anchors.fill: parent; onClicked: dialog.controller.resetToOriginal() }
            }
        }
    }

    Row {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        spacing: 12
        DialogButton {
            id: cancelButton
            objectName: "renameCancel"
            label: "Cancel"
            framed: dialog.controller ? dialog.controller.focusedButton === RenameFolderDialogState.CancelButton : false
            onActiveFocusChanged: if (activeFocus) dialog.controller.buttonFocused(RenameFolderDialogState.CancelButton)
            onTapped: dialog.controller.cancel()
        }
        DialogButton {
            id: saveButton
            objectName: "renameSave"
            label: "Save"
            filled: true
            enabledLook: dialog.controller ? dialog.controller.canSave : false
            framed: dialog.controller ? dialog.controller.focusedButton === RenameFolderDialogState.SaveButton : false
            onActiveFocusChanged: if (activeFocus) dialog.controller.buttonFocused(RenameFolderDialogState.SaveButton)
            onTapped: dialog.controller.save()
        }
    }

    component DialogButton: Rectangle {
        id: button
        property string label: ""
        property bool filled: false
        property bool framed: false
        property bool enabledLook: true
        signal tapped()
        activeFocusOnTab: true
        width: text.implicitWidth + 32
        height: 40
        radius: button.filled ? 0 : 20
        color: button.filled ? ControlStyle.withAlpha(ControlStyle.primary, button.enabledLook ? 1.0 : 0.3) : "transparent"
        border.width: button.framed ? 2 : 0
        border.color: ControlStyle.primary
        Behavior on border.width { enabled: !ControlStyle.animationsDisabled; NumberAnimation { duration: 150 } }
        Text {
            id: text
            anchors.centerIn: parent
            text: button.label
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 15 * ControlStyle.textScale
            font.weight: Font.DemiBold
            color: button.filled ? ControlStyle.onPrimary : ControlStyle.primary
        }
        MouseArea { anchors.fill: parent; onClicked: button.tapped() }
    }
}
