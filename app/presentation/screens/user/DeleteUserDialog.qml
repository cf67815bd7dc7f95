import QtQuick
import Quillmere.Browse
import Quillmere.Controls
import Quillmere.User

// "Delete Account": the question and its notes, "Cancel" (selected first) and "Delete"; while
// the deletion runs, a progress circle over "Deleting account..." and no buttons.
BrowseModalFrame {
    id: dialog

    required property DeleteUserDialogState controller
    property var texts: ({})

    open: dialog.controller.open
    panelWidth: Math.min(dialog.width - 32, 480)
    panelHeight: content.implicitHeight + 48
    keyHandler: (key, autoRepeat, released) => dialog.controller.key(key, autoRepeat, released)
    onBarrierTapped: dialog.controller.cancel()

    Column {
        id: content
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 12

        Text {
            objectName: "deleteDialogTitle"
            text: dialog.texts.deleteTitle || ""
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 20 * ControlStyle.textScale
            font.weight: Font.DemiBold
            color: ControlStyle.onSurface
        }

        Column {
            width: parent.width
            spacing: 12
            visible: dialog.controller.deleting
            BusySpinner {
                objectName: "deleteProgress"
                anchors.horizontalCenter: parent.horizontalCenter
                size: 36
                lineWidth: 3
                color: ControlStyle.error
            }
            Text {
                objectName: "deletingText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: dialog.texts.deleting || ""
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 15 * ControlStyle.textScale
                color: ControlStyle.onSurface
            }
        }

        Column {
            width: parent.width
            spacing: 12
            visible: !dialog.controller.deleting
            Text {
                objectName: "deleteQuestion"
                width: parent.width
                text: dialog.controller.question
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: ControlStyle.fontFamily
                font.pixelSize: 15 * ControlStyle.textScale
                color: ControlStyle.onSurface
            }
            Text {
                width: parent.width
                text: dialog.texts.deleteNote || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: ControlStyle.fontFamily
                font.pixelSize: 13 * ControlStyle.textScale
                color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.6)
            }
            Rectangle {
                objectName: "lastAccountNote"
                readonly property bool shown: dialog.controller.lastAccount || dialog.controller.activeAccount
                readonly property color tint: dialog.controller.lastAccount ? ControlStyle.error : ControlStyle.tertiary
                visible: shown
                width: parent.width
                height: noteRow.implicitHeight + 20
                radius: 8
                color: ControlStyle.withAlpha(tint, 0.1)
                Row {
                    id: noteRow
                    anchors.verticalCenter: parent.verticalCenter
                    x: 10
                    width: parent.width - 20
                    spacing: 8
                    UserIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: dialog.controller.lastAccount ? "warning" : "info"
                        size: 20
                        color: parent.parent.tint
                    }
                    Text {
                        objectName: "deleteAccountNote"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 28
                        text: dialog.controller.lastAccount ? (dialog.texts.lastAccountNote || "")
                                                            : (dialog.texts.activeAccountNote || "")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 13 * ControlStyle.textScale
                        color: parent.parent.tint
                    }
                }
            }
            Text {
                objectName: "deleteFailure"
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
                UserDialogButton {
                    objectName: "deleteCancel"
                    label: dialog.texts.cancel || ""
                    selected: dialog.controller.selectedButton === 0
                    onTapped: dialog.controller.cancel()
                }
                UserDialogButton {
                    objectName: "deleteConfirm"
                    label: dialog.texts.deleteButton || ""
                    destructive: true
                    selected: dialog.controller.selectedButton === 1
                    onTapped: dialog.controller.confirm()
                }
            }
        }
    }
}
