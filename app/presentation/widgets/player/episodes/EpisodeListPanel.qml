import QtQuick
import Quillmere.PlayerControls

// The episode side panel: a header with the title, "Episodes (n)" and a close button, then the
// list of episodes (the one that plays marked). 360 wide and as tall as the player.
FocusScope {
    id: root

    required property EpisodeListPanelController controller
    readonly property color accent: controller.accentColor

    width: controller.panelWidth
    focus: true

    Component.onCompleted: {
        root.controller.registerCloseButton(closeButton)
        root.controller.registerList(list)
        Qt.callLater(root.controller.takeInitialFocus)
    }

    Keys.onPressed: (event) => {
        event.accepted = root.controller.handlePanelKey(event.key, false, event.isAutoRepeat)
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: 12
        color: Qt.rgba(0, 0, 0, 0.95)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.1)
        clip: true

        Rectangle {
            id: header
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 1 }
            height: 64
            color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.1)

            PlayerIcon {
                id: headerIcon
                anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
                size: 24
                name: "list"
                color: root.accent
            }
            Column {
                anchors { left: headerIcon.right; leftMargin: 12; right: closeButton.left; rightMargin: 8
                          verticalCenter: parent.verticalCenter }
                spacing: 2
                Text {
                    width: parent.width
                    text: root.controller.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Qt.rgba(1, 1, 1, 0.6)
                    font.pixelSize: 12
                }
                Text {
                    objectName: "episodeCount"
                    text: root.controller.countText
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                }
            }
            FocusableCloseButton {
                id: closeButton
                objectName: "episodePanelClose"
                anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                accentColor: root.accent
                onActivated: root.controller.requestClose()
                Keys.onPressed: (event) => {
                    event.accepted = root.controller.handleCloseButtonKey(event.key, false, event.isAutoRepeat)
                }
            }
        }

        ListView {
            id: list
            objectName: "episodeList"
            anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom
                      topMargin: 8; bottomMargin: 8 }
            clip: true
            activeFocusOnTab: true
            keyNavigationEnabled: false
            model: root.controller.episodes
            currentIndex: root.controller.focusedIndex
            highlightMoveDuration: 150
            Keys.onPressed: (event) => {
                event.accepted = root.controller.handleListKey(event.key, false, event.isAutoRepeat)
            }

            delegate: Rectangle {
                id: tile
                required property int index
                required property string title
                required property string label
                required property bool isCurrent
                readonly property bool focusedTile: list.activeFocus && index === root.controller.focusedIndex

                width: ListView.view.width
                height: 56
                color: tile.isCurrent ? Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.2)
                     : tile.focusedTile ? Qt.rgba(1, 1, 1, 0.1) : "transparent"
                border.width: tile.focusedTile ? 2 : 0
                border.color: root.accent
                Behavior on color { ColorAnimation { duration: 150 } }

                Text {
                    id: labelText
                    anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
                    width: 56
                    text: tile.label
                    textFormat: Text.PlainText
                    color: tile.isCurrent ? root.accent : Qt.rgba(1, 1, 1, 0.6)
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                Text {
                    anchors { left: labelText.right; right: parent.right; rightMargin: 14
                              verticalCenter: parent.verticalCenter }
                    text: tile.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: tile.isCurrent || tile.focusedTile ? "white" : Qt.rgba(1, 1, 1, 0.8)
                    font.pixelSize: 14
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.controller.select(tile.index)
                }
            }
        }
    }
}
