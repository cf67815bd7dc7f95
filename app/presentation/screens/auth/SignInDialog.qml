import QtQuick
import Quillmere.Controls
import Quillmere.Auth

// The modal question of a sign-in form: a title row, three paragraphs and two buttons, over a
// dimmed page. Taps beside it do nothing; the form's controller holds the question, the focused
// button (left and right move it) and the answer (back answers no).
Item {
    id: dialog
    objectName: "signInDialog"

    property QtObject form: null
    readonly property bool open: form !== null && form.dialogOpen
    readonly property bool isWarning: open && form.dialogKind === SignInDialogKind.HttpWarning

    visible: open
    z: 20

    function focusButton() {
        if (!dialog.open)
            return
        if (form.dialogFocus === 1)
            confirmButton.forceActiveFocus()
        else
            cancelButton.forceActiveFocus()
    }

    onOpenChanged: if (open) Qt.callLater(dialog.focusButton)
    Connections {
        target: dialog.form
        function onChanged() { if (dialog.open) dialog.focusButton() }
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.55)
    }
    // Modal: no pointer input reaches the page below.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => { wheel.accepted = true }
    }

    Rectangle {
        id: card
        objectName: "signInDialogCard"
        anchors.centerIn: parent
        width: Math.min(480, dialog.width - 48)
        height: content.implicitHeight + 48
        radius: 24
        color: ControlStyle.surfaceContainerHighest

        Column {
            id: content
            x: 24
            y: 24
            width: card.width - 48
            spacing: 16

            Row {
                spacing: 12
                width: parent.width
                SignInIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: dialog.isWarning ? "warning" : "lock"
                    size: 26
                    color: dialog.isWarning ? ControlStyle.error : ControlStyle.primary
                }
                Text {
                    objectName: "signInDialogTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 38
                    text: dialog.form ? dialog.form.dialogTitle : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 22 * ControlStyle.textScale
                    font.weight: Font.DemiBold
                    color: ControlStyle.onSurface
                }
            }

            Text {
                objectName: "signInDialogText"
                width: parent.width
                text: dialog.form ? dialog.form.dialogParagraphs.join("\n\n") : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: ControlStyle.fontFamily
                font.pixelSize: 14 * ControlStyle.textScale
                lineHeight: 1.2
                color: ControlStyle.onSurfaceVariant
            }

            Item {
                width: parent.width
                height: buttons.height
                Flow {
                    id: buttons
                    anchors.right: parent.right
                    width: parent.width
                    layoutDirection: Qt.RightToLeft
                    spacing: 12

                    SignInButton {
                        id: confirmButton
                        objectName: "dialogConfirmButton"
                        targetId: "dialog_confirm_button"
                        group: "dialog"
                        implicitHeight: 44
                        radius: 22
                        fontSize: 14
                        text: dialog.form ? dialog.form.dialogConfirmText : ""
                        fillColor: dialog.isWarning ? ControlStyle.error : ControlStyle.primary
                        contentColor: dialog.isWarning ? "white" : ControlStyle.onPrimary
                        frameColor: ControlStyle.onSurface
                        tracksIndex: false
                        focusedLook: dialog.open && dialog.form.dialogFocus === 1
                        onActivated: dialog.form.answerDialog(true)
                    }
                    SignInButton {
                        id: cancelButton
                        objectName: "dialogCancelButton"
                        targetId: "dialog_cancel_button"
                        group: "dialog"
                        implicitHeight: 44
                        radius: 22
                        fontSize: 14
                        text: dialog.form ? dialog.form.dialogCancelText : ""
                        fillColor: "transparent"
                        contentColor: ControlStyle.primary
                        frameColor: ControlStyle.primary
                        tracksIndex: false
                        focusedLook: dialog.open && dialog.form.dialogFocus === 0
                        onActivated: dialog.form.answerDialog(false)
                    }
                }
            }
        }
    }
}
