import QtQuick
import Quillmere.PlayerControls

// The modal frame of the track dialogs: a dark box 320 wide and at most 400 high over a dimmed
// player, a header (icon, title, close button) and the entries, which scroll when they do not
// fit. Keys stay inside while it is shown; the controller decides what they do.
FocusScope {
    id: root

    required property TrackDialogController controller
    readonly property color accent: controller.accentColor

    anchors.fill: parent
    visible: controller.shown
    z: 100

    Component.onCompleted: root.controller.registerFrame(dialogNode, contentScope)

    // Modal: nothing below sees a key while the dialog is shown.
    Keys.onPressed: (event) => { event.accepted = true }
    Keys.onReleased: (event) => { event.accepted = true }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.5)
        MouseArea {
            anchors.fill: parent
            onClicked: root.controller.close()
        }
    }

    Item {
        id: dialogNode
        objectName: "trackDialogNode"
        anchors.centerIn: parent
        width: 320
        height: Math.min(400, header.height + body.contentHeight + 16)
        activeFocusOnTab: false

        Keys.onPressed: (event) => {
            event.accepted = root.controller.handleFrameKey(event.key, false, event.isAutoRepeat)
        }

        Rectangle {
            anchors.fill: parent
            radius: 12
            color: "#1E1E1E"
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.08)
            clip: true
            MouseArea { anchors.fill: parent } // taps on the box stay in it

            // Header and body: the dialog's content, one focus scope.
            FocusScope {
                id: contentScope
                anchors.fill: parent

                Rectangle {
                    id: header
                    anchors { left: parent.left; right: parent.right; top: parent.top }
                    height: 56
                    radius: 12
                    color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.1)

                    PlayerIcon {
                        id: headerIcon
                        anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
                        size: 22
                        name: root.controller.icon
                        color: root.accent
                    }
                    Text {
                        objectName: "trackDialogTitle"
                        anchors { left: headerIcon.right; leftMargin: 12; right: closeButton.left; rightMargin: 8
                                  verticalCenter: parent.verticalCenter }
                        text: root.controller.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: "white"
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                    }
                    FocusableCloseButton {
                        id: closeButton
                        objectName: "trackDialogClose"
                        anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
                        accentColor: root.accent
                        onActivated: root.controller.close()
                        Component.onCompleted: root.controller.registerCloseButton(this)
                    }
                }

                Flickable {
                    id: body
                    objectName: "trackDialogBody"
                    anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom
                              topMargin: 8; bottomMargin: 8 }
                    contentHeight: column.height
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds

                    NumberAnimation {
                        id: scroller
                        target: body
                        property: "contentY"
                        duration: 150
                        easing.type: Easing.OutCubic
                    }
                    // Centres a focused entry in the list.
                    function centreOn(item) {
                        const target = item.y + item.height / 2 - body.height / 2
                        const limit = Math.max(0, body.contentHeight - body.height)
                        scroller.stop()
                        scroller.to = Math.max(0, Math.min(limit, target))
                        scroller.start()
                    }

                    Item {
                        width: body.width
                        height: column.height

                        Column {
                            id: column
                            width: parent.width

                            Repeater {
                                model: root.controller.entries
                                delegate: Item {
                                    id: entry
                                    required property int index
                                    required property string kind
                                    required property string title
                                    required property string subtitle
                                    required property string icon
                                    required property bool selected
                                    readonly property bool isTile: kind === "tile"
                                    readonly property bool lit: activeFocus || selected
                                    readonly property bool focusedEntry: activeFocus

                                    objectName: "trackEntry_" + index
                                    width: column.width
                                    height: isTile ? (subtitle !== "" ? 60 : 48) : 9
                                    activeFocusOnTab: isTile

                                    Component.onCompleted: if (isTile) root.controller.registerEntry(index, entry)
                                    Component.onDestruction: root.controller.unregisterEntry(index, entry)
                                    onActiveFocusChanged: if (activeFocus) body.centreOn(entry)

                                    Keys.onPressed: (event) => {
                                        event.accepted = root.controller.handleEntryKey(entry.index, event.key, false,
                                                                                       event.isAutoRepeat)
                                    }

                                    Rectangle {
                                        visible: !entry.isTile
                                        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter
                                                  leftMargin: 16; rightMargin: 16 }
                                        height: 1
                                        color: Qt.rgba(1, 1, 1, 0.12)
                                    }

                                    Rectangle {
                                        visible: entry.isTile
                                        anchors { fill: parent; leftMargin: 8; rightMargin: 8; topMargin: 2; bottomMargin: 2 }
                                        radius: 8
                                        color: entry.selected ? Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.15)
                                             : entry.activeFocus ? Qt.rgba(1, 1, 1, 0.1) : "transparent"
                                        border.width: entry.activeFocus ? 2 : 0
                                        border.color: root.accent
                                        Behavior on color { ColorAnimation { duration: 150 } }

                                        Item {
                                            id: mark
                                            anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                                            width: 22
                                            height: 22
                                            readonly property color tint: entry.lit ? root.accent : Qt.rgba(1, 1, 1, 0.54)

                                            PlayerIcon {
                                                visible: entry.icon !== ""
                                                anchors.centerIn: parent
                                                size: 22
                                                name: entry.icon
                                                color: mark.tint
                                            }
                                            Rectangle {
                                                objectName: "radioMark"
                                                visible: entry.icon === ""
                                                anchors.centerIn: parent
                                                width: 20
                                                height: 20
                                                radius: 10
                                                color: "transparent"
                                                border.width: 2
                                                border.color: mark.tint
                                                Rectangle {
                                                    anchors.centerIn: parent
                                                    visible: entry.selected
                                                    width: 10
                                                    height: 10
                                                    radius: 5
                                                    color: mark.tint
                                                }
                                            }
                                        }
                                        Column {
                                            anchors { left: mark.right; leftMargin: 14; right: parent.right; rightMargin: 12
                                                      verticalCenter: parent.verticalCenter }
                                            spacing: 2
                                            Text {
                                                width: parent.width
                                                text: entry.title
                                                textFormat: Text.PlainText
                                                elide: Text.ElideRight
                                                color: entry.lit ? "white" : Qt.rgba(1, 1, 1, 0.7)
                                                font.pixelSize: 15
                                                font.weight: entry.lit ? Font.DemiBold : Font.Normal
                                            }
                                            Text {
                                                visible: entry.subtitle !== ""
                                                width: parent.width
                                                text: entry.subtitle
                                                textFormat: Text.PlainText
                                                elide: Text.ElideRight
                                                color: Qt.rgba(1, 1, 1, 0.54)
                                                font.pixelSize: 12
                                            }
                                        }
                                        MouseArea {
                                            anchors.fill: parent
                                            cursorShape: Qt.PointingHandCursor
                                            onClicked: root.controller.activate(entry.index)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
