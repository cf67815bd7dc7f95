import QtQuick
import Quillmere.PlayerControls

// The zoom bubble: a zoom icon and the zoom factor in percent, centred 100 from the top.
Item {
    id: root

    required property PlayerGestureBinding binding

    anchors.fill: parent
    visible: binding.zoomVisible

    Rectangle {
        objectName: "zoomBubble"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 100
        width: row.width + 24
        height: 40
        radius: 20
        color: Qt.rgba(0, 0, 0, 0.7)
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            PlayerIcon { size: 20; name: "zoom_in"; color: root.binding.accentColor; anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "zoomText"
                anchors.verticalCenter: parent.verticalCenter
                text: root.binding.zoomText
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 15
            }
        }
    }
}
