import QtQuick
import Quillmere.Controls
import Quillmere.Home

// The account validation dialog on top of the hub, drawn from ValidationDialogHost: the symbol
// in its accent colour on a tinted circle, the title, the texts and the buttons in one row.
HomeDialogFrame {
    id: dialog
    objectName: "validationDialog"

    required property ValidationDialogHost host
    readonly property color amber: "#F59E0B"
    readonly property color accent: dialog.host.errorAccent ? ControlStyle.error : dialog.amber

    open: dialog.host.open
    keyHandler: function(key, autoRepeat, released) { return dialog.host.handleKey(key, autoRepeat, released) }
    onBarrierTapped: dialog.host.dismiss()

    // A dialog that covers another one takes the focus again.
    Connections {
        target: dialog.host
        function onChanged() { dialog.takeFocus() }
    }

    Item {
        width: parent.width
        height: 80
        Rectangle {
            anchors.centerIn: parent
            width: 80
            height: 80
            radius: 40
            color: ControlStyle.withAlpha(dialog.accent, 0.1)
            HomeIcon {
                objectName: "validationIcon"
                anchors.centerIn: parent
                size: 48
                name: dialog.host.icon
                color: dialog.accent
            }
        }
    }

    Text {
        objectName: "validationTitle"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: dialog.host.title
        textFormat: Text.PlainText
        font.family: ControlStyle.fontFamily
        font.pixelSize: 20 * ControlStyle.textScale
        font.weight: Font.DemiBold
        color: ControlStyle.onSurface
    }

    Repeater {
        model: dialog.host.lines
        delegate: Item {
            id: line
            required property var modelData
            required property int index
            readonly property bool isStatus: line.modelData.kind === "status"
            width: parent ? parent.width : 0
            height: lineText.implicitHeight + (line.isStatus ? 16 : 0)
            Rectangle {
                anchors.fill: parent
                visible: line.isStatus
                color: ControlStyle.withAlpha(ControlStyle.error, 0.3)
            }
            Text {
                id: lineText
                objectName: "validationLine" + line.index
                anchors.verticalCenter: parent.verticalCenter
                x: line.isStatus ? 12 : 0
                width: parent.width - 2 * x
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: line.modelData.text
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: (line.modelData.kind === "detail" ? 13 : 15) * ControlStyle.textScale
                font.weight: line.isStatus ? Font.Medium : Font.Normal
                color: line.isStatus ? ControlStyle.error
                     : line.modelData.kind === "detail" ? ControlStyle.withAlpha(ControlStyle.onSurface, 0.6)
                     : ControlStyle.onSurface
            }
        }
    }

    Item { width: 1; height: 4 }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12
        Repeater {
            model: dialog.host.buttons
            delegate: HomeDialogButton {
                required property var modelData
                required property int index
                objectName: "validationButton" + index
                label: modelData.label
                kind: modelData.style
                marked: dialog.host.focusedButton === index
                onClicked: dialog.host.activate(index)
            }
        }
    }
}
