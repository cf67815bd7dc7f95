import QtQuick
import Quillmere.Controls
import Quillmere.PlayerControls

// The error layer over a player: black at 87 %, the error symbol, the title, the message and
// the three buttons. It takes no focus itself; it handles the keys its buttons pass on (Left
// and Right between them, select runs the focused one). Object names start with `namePrefix`
// ("<prefix>ErrorOverlay", "<prefix>ErrorButton_retry", ...).
Rectangle {
    id: overlay
    objectName: overlay.namePrefix + "ErrorOverlay"

    required property PlayerErrorOverlayController controller
    property string namePrefix: "player"

    color: Qt.rgba(0, 0, 0, 0.87)

    Keys.onPressed: (event) => { event.accepted = overlay.controller.handleKey(event.key, false, event.isAutoRepeat) }

    // Taps on the layer stay on it.
    MouseArea { anchors.fill: parent }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 640)
        spacing: 16

        PlayerIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 64
            name: "error"
            color: ControlStyle.error
        }
        Text {
            objectName: overlay.namePrefix + "ErrorTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: overlay.controller.title
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 24
            font.weight: Font.Bold
        }
        Text {
            objectName: overlay.namePrefix + "ErrorMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            text: overlay.controller.message
            textFormat: Text.PlainText
            color: Qt.rgba(1, 1, 1, 0.75)
            font.pixelSize: 16
        }
        Item { width: 1; height: 8 }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16
            Repeater {
                model: 3
                PlayerErrorButton {
                    required property int index
                    objectName: overlay.namePrefix + "ErrorButton_" + overlay.controller.buttonNames[index]
                    controller: overlay.controller
                    buttonIndex: index
                    label: overlay.controller.buttonLabels[index]
                    icon: overlay.controller.buttonIcons[index]
                }
            }
        }
    }
}
