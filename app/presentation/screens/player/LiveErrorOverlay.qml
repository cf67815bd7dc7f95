import QtQuick
import Quillmere.Controls
import Quillmere.PlayerScreens

// The error layer over the player: black at 87 %, the error icon, "Playback Error", the
// message and the three buttons. It takes no focus itself; it handles the keys its buttons
// pass on (Left and Right between them, select runs the focused one).
Rectangle {
    id: overlay
    objectName: "liveErrorOverlay"

    required property LivePlayerScreenState screen
    readonly property var focusNames: ["tryAgain", "diagnose", "goBack"]

    color: Qt.rgba(0, 0, 0, 0.87)

    Keys.onPressed: (event) => {
        event.accepted = overlay.screen.handleErrorOverlayKey(event.key, false, event.isAutoRepeat,
                                                              overlay.screen.focusedErrorButton())
    }

    // Taps on the layer stay on it.
    MouseArea { anchors.fill: parent }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 640)
        spacing: 16

        LiveIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 64
            name: "error"
            color: ControlStyle.error
        }
        Text {
            objectName: "liveErrorTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: overlay.screen.errorTitle
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 24
            font.weight: Font.Bold
        }
        Text {
            objectName: "liveErrorMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            text: overlay.screen.errorMessage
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
                LiveErrorButton {
                    required property int index
                    objectName: "liveErrorButton_" + overlay.focusNames[index]
                    screen: overlay.screen
                    buttonIndex: index
                    focusName: overlay.focusNames[index]
                    label: overlay.screen.errorButtonLabels[index]
                    icon: overlay.screen.errorButtonIcons[index]
                }
            }
        }
    }
}
