import QtQuick
import Quillmere.PlayerControls

// One button of the error layer: the focused one takes the screen's accent with a white
// outline and is lifted, the others a faint white. Keys are handled by the layer; a click
// runs it.
Item {
    id: root

    required property PlayerErrorOverlayController controller
    required property int buttonIndex
    property string label: ""
    property string icon: ""

    width: face.width
    height: 48
    activeFocusOnTab: true
    readonly property bool focusedLook: root.activeFocus

    Component.onCompleted: root.controller.registerButton(root.buttonIndex, root)
    Component.onDestruction: root.controller.unregisterButton(root.buttonIndex, root)

    Rectangle {
        anchors.fill: face
        anchors.topMargin: 4
        radius: face.radius
        color: Qt.rgba(0, 0, 0, 0.5)
        visible: root.activeFocus
    }
    Rectangle {
        id: face
        objectName: "errorButtonFace"
        width: content.implicitWidth + 40
        height: parent.height
        y: root.activeFocus ? -2 : 0
        radius: 8
        color: root.activeFocus ? root.controller.accentColor : Qt.rgba(1, 1, 1, 0.12)
        border.width: root.activeFocus ? 2 : 0
        border.color: "white"

        Row {
            id: content
            anchors.centerIn: parent
            spacing: 8
            PlayerIcon {
                anchors.verticalCenter: parent.verticalCenter
                size: 20
                name: root.icon
                color: "white"
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.label
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            root.forceActiveFocus()
            root.controller.activate(root.buttonIndex)
        }
    }
}
