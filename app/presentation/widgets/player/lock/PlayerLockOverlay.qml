import QtQuick
import Quillmere.PlayerControls

// Covers the locked player: catches every tap, takes the focus, and shows the unlock hint
// (fading over 300 ms) while the controller says so.
FocusScope {
    id: root

    required property PlayerLockController controller

    anchors.fill: parent
    focus: true

    Component.onCompleted: {
        root.controller.start()
        root.forceActiveFocus()
    }

    Keys.onPressed: (event) => {
        event.accepted = root.controller.handleKey(event.key, false, event.isAutoRepeat)
    }

    MouseArea {
        objectName: "lockTapArea"
        anchors.fill: parent
        onClicked: root.controller.tap()
    }

    Column {
        objectName: "lockHint"
        anchors.centerIn: parent
        spacing: 16
        opacity: root.controller.showHint ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 300 } }

        Rectangle {
            objectName: "lockBadge"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 72
            height: 72
            radius: 36
            color: Qt.rgba(0, 0, 0, 0.6)
            border.width: 2
            border.color: Qt.rgba(1, 1, 1, 0.8)
            scale: root.controller.badgeScale
            Behavior on scale {
                NumberAnimation { duration: root.controller.unlockAnimationMs; easing.type: Easing.OutCubic }
            }
            PlayerIcon {
                anchors.centerIn: parent
                size: 36
                name: "lock_open"
                color: "white"
            }
        }

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: captions.width + 32
            height: captions.height + 20
            radius: 8
            color: Qt.rgba(0, 0, 0, 0.75)

            Column {
                id: captions
                anchors.centerIn: parent
                spacing: 6
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 6
                    PlayerIcon { size: 16; name: "lock"; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: root.controller.titleText
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                    }
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.controller.tapText
                    textFormat: Text.PlainText
                    color: Qt.rgba(1, 1, 1, 0.85)
                    font.pixelSize: 13
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.controller.keyText
                    textFormat: Text.PlainText
                    color: Qt.rgba(1, 1, 1, 0.6)
                    font.pixelSize: 12
                }
            }
        }
    }
}
