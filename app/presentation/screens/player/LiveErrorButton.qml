import QtQuick
import Quillmere.PlayerScreens

// One button of the error overlay: the focused one is orange with a white outline and lifted,
// the others a faint white. Keys are handled by the overlay; a click activates it.
Item {
    id: root

    required property LivePlayerScreenState screen
    required property int buttonIndex
    required property string focusName
    property string label: ""
    property string icon: ""

    width: face.width
    height: 48
    activeFocusOnTab: true

    Component.onCompleted: root.screen.registerFocusNode(root.focusName, root)
    Component.onDestruction: root.screen.unregisterFocusNode(root.focusName, root)

    Rectangle {
        id: shadow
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
        color: root.activeFocus ? root.screen.accentColor : Qt.rgba(1, 1, 1, 0.12)
        border.width: root.activeFocus ? 2 : 0
        border.color: "white"

        Row {
            id: content
            anchors.centerIn: parent
            spacing: 8
            LiveIcon {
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
            root.screen.activateErrorButton(root.buttonIndex)
        }
    }
}
