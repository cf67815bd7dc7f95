import QtQuick
import Quillmere.Controls

// The floating message at the bottom of the hub: "success" with a green check on near-black,
// "error" with a red symbol on red at 20 %, "info" plain.
Item {
    id: root

    property bool shown: false
    property string text: ""
    property string kind: "info"

    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    height: box.height + 32
    visible: root.shown
    z: 90

    Rectangle {
        id: box
        objectName: "snackBar"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: Math.min(root.width - 32, 640)
        height: Math.max(48, message.implicitHeight + 28)
        color: root.kind === "error" ? Qt.rgba(0.12, 0.05, 0.05, 1.0) : "#1C1C1E"
        border.width: 1
        border.color: ControlStyle.withAlpha("white", 0.08)

        // Red at 20 % over the dark base for failures.
        Rectangle {
            anchors.fill: parent
            visible: root.kind === "error"
            color: ControlStyle.withAlpha(ControlStyle.error, 0.2)
        }

        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            width: parent.width - 32
            spacing: 12
            HomeIcon {
                id: symbol
                anchors.verticalCenter: parent.verticalCenter
                visible: root.kind !== "info"
                size: 22
                name: root.kind === "error" ? "error" : "check_circle"
                color: root.kind === "error" ? ControlStyle.error : "#22C55E"
            }
            Text {
                id: message
                objectName: "snackText"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - (symbol.visible ? symbol.width + 12 : 0)
                text: root.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: ControlStyle.fontFamily
                font.pixelSize: 15 * ControlStyle.textScale
                color: "white"
            }
        }
    }
}
