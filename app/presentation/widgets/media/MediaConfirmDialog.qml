import QtQuick
import Quillmere.Browse
import Quillmere.Controls

// A centred yes-or-no question ("Remove Folder"): "Cancel" and a destructive "Remove". The
// owner moves the key highlight (`focusedButton`: 0 Cancel, 1 Remove) and gets the answer.
BrowseModalFrame {
    id: dialog

    property string title: ""
    property string text: ""
    property int focusedButton: 0
    property string confirmLabel: "Remove"

    signal answered(bool confirmed)

    panelWidth: Math.min(dialog.width - 32, 420)
    panelHeight: body.implicitHeight + 116
    // The frame may still be disabled when its own handler runs: take the focus after it.
    onOpenChanged: if (open) Qt.callLater(function() { if (dialog.open) dialog.forceActiveFocus() })
    onBarrierTapped: dialog.answered(false)

    Column {
        id: body
        x: 24
        y: 20
        width: dialog.panel.width - 48
        spacing: 12
        Text {
            objectName: "confirmTitle"
            text: dialog.title
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 20 * ControlStyle.textScale
            font.weight: Font.Bold
            color: ControlStyle.onSurface
        }
        Text {
            objectName: "confirmText"
            width: parent.width
            text: dialog.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: ControlStyle.fontFamily
            font.pixelSize: 15 * ControlStyle.textScale
            color: ControlStyle.onSurfaceVariant
        }
    }
    Row {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        spacing: 12
        Repeater {
            model: ["Cancel", dialog.confirmLabel]
            Rectangle {
                objectName: "confirmButton_" + modelData
                readonly property bool destructive: index === 1
                readonly property bool lit: dialog.focusedButton === index
                readonly property bool focusedLook: lit
                width: label.implicitWidth + 32
                height: 40
                radius: 20
                color: destructive ? ControlStyle.withAlpha(ControlStyle.error, lit ? 1.0 : 0.75) : ControlStyle.withAlpha(ControlStyle.onSurface, lit ? 0.16 : 0.06)
                border.width: lit ? 2 : 0
                border.color: "white"
                Text {
                    id: label
                    anchors.centerIn: parent
                    text: modelData
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 15 * ControlStyle.textScale
                    font.weight: Font.DemiBold
                    color: parent.destructive ? "white" : ControlStyle.onSurface
                }
                MouseArea { anchors.fill: parent; onClicked: dialog.answered(index === 1) }
            }
        }
    }
}
