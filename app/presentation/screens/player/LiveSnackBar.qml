import QtQuick
import Quillmere.PlayerScreens

// The floating message at the bottom: black at 87 %, an optional small progress circle.
Rectangle {
    id: bar
    objectName: "liveSnackBar"

    required property LivePlayerScreenState screen

    visible: screen.snackVisible
    width: screen.snackWidth > 0 ? screen.snackWidth : Math.min(row.implicitWidth + 32, parent ? parent.width - 48 : 600)
    height: 48
    radius: 6
    color: Qt.rgba(0, 0, 0, 0.87)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 12
        PlayerBusyRing {
            anchors.verticalCenter: parent.verticalCenter
            visible: bar.screen.snackSpinner
            size: 18
            lineWidth: 2
        }
        Text {
            objectName: "liveSnackText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, bar.width - 32 - (bar.screen.snackSpinner ? 30 : 0))
            elide: Text.ElideRight
            text: bar.screen.snackText
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 14
        }
    }
}
