import QtQuick
import Quillmere.Browse
import Quillmere.Controls
import Quillmere.Support

// "Submit Feedback": a title and a message for the vendor service. Give it a
// FeedbackDialogState and open it with show(); `submitted` follows a report that went out.
BrowseModalFrame {
    id: dialog

    required property FeedbackDialogState controller

    open: dialog.controller.open
    panelWidth: Math.min(dialog.width - 32, 480)
    panelHeight: content.implicitHeight + 48
    keyHandler: (key, autoRepeat, released) => dialog.controller.key(key, autoRepeat, released,
                                                                     titleField.text, messageField.text)
    onBarrierTapped: dialog.controller.close()

    function focusTarget() {
        switch (dialog.controller.focusTarget) {
        case FeedbackDialogState.TitleField: titleField.forceActiveFocus(); break
        case FeedbackDialogState.MessageField: messageField.forceActiveFocus(); break
        default: buttonKeys.forceActiveFocus(); break
        }
    }

    Connections {
        target: dialog.controller
        function onOpenChanged() {
            if (dialog.controller.open) {
                titleField.text = ""
                messageField.text = ""
                Qt.callLater(dialog.focusTarget)
            }
        }
        function onFocusChanged() { if (dialog.controller.open) dialog.focusTarget() }
    }

    // Holds the keyboard focus while a button is the focus target, so the fields let go of
    // it (the frame alone would hand it back to the field that had it); its keys reach the
    // frame's handler.
    Item {
        id: buttonKeys
        objectName: "feedbackButtonKeys"
    }

    Column {
        id: content
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 14

        Row {
            spacing: 10
            SupportIcon { anchors.verticalCenter: parent.verticalCenter; name: "feedback"; size: 26; color: ControlStyle.primary }
            Text {
                objectName: "feedbackTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: "Submit Feedback"
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 20 * ControlStyle.textScale
                font.weight: Font.DemiBold
                color: ControlStyle.onSurface
            }
        }
        Text {
            width: parent.width
            text: "We appreciate your feedback! Let us know how we can improve."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: ControlStyle.fontFamily
            font.pixelSize: 14 * ControlStyle.textScale
            color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.7)
        }
        TvTextFormField {
            id: titleField
            objectName: "feedbackTitleField"
            width: parent.width
            enabled: !dialog.controller.submitting
            labelText: "Title"
            hintText: "Brief summary of your feedback"
            textInputAction: Qt.EnterKeyNext
            onFieldSubmitted: dialog.controller.setFocusTarget(FeedbackDialogState.MessageField)
            onActiveFocusChanged: if (activeFocus) dialog.controller.setFocusTarget(FeedbackDialogState.TitleField)
        }
        TvTextAreaField {
            id: messageField
            objectName: "feedbackMessageField"
            width: parent.width
            lines: 4
            enabled: !dialog.controller.submitting
            labelText: "Message"
            hintText: "Describe your feedback in detail"
            onFieldSubmitted: dialog.controller.submit(titleField.text, messageField.text)
            onActiveFocusChanged: if (activeFocus) dialog.controller.setFocusTarget(FeedbackDialogState.MessageField)
        }
        Rectangle {
            width: parent.width
            visible: dialog.controller.errorText !== ""
            height: errorLine.implicitHeight + 16
            radius: 6
            color: ControlStyle.withAlpha(ControlStyle.error, 0.1)
            Text {
                id: errorLine
                objectName: "feedbackError"
                anchors.centerIn: parent
                width: parent.width - 16
                horizontalAlignment: Text.AlignHCenter
                text: dialog.controller.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: ControlStyle.fontFamily
                font.pixelSize: 13 * ControlStyle.textScale
                color: ControlStyle.error
            }
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12
            SupportButton {
                objectName: "feedbackCancel"
                label: "Cancel"
                enabled: !dialog.controller.submitting
                selected: dialog.controller.focusTarget === FeedbackDialogState.CancelButton
                onTapped: dialog.controller.close()
            }
            SupportButton {
                objectName: "feedbackSubmit"
                primary: true
                label: "Submit"
                busy: dialog.controller.submitting
                enabled: !dialog.controller.submitting
                selected: dialog.controller.focusTarget === FeedbackDialogState.SubmitButton
                onTapped: dialog.controller.submit(titleField.text, messageField.text)
            }
        }
    }
}
