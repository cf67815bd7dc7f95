import QtQuick
import Quillmere.PlayerControls

// The media-information panel, 350 wide: a header (information icon, title, close button) and
// the "Video" and "Audio" sections of label/value rows.
FocusScope {
    id: root

    required property MediaInfoPanelController controller
    readonly property color accent: controller.accentColor

    width: controller.panelWidth
    height: box.height

    Rectangle {
        id: box
        width: parent.width
        height: content.height + 24
        radius: 12
        color: Qt.rgba(0, 0, 0, 0.88)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.1)

        Column {
            id: content
            x: 16
            y: 12
            width: parent.width - 32
            spacing: 10

            Item {
                width: parent.width
                height: 36
                PlayerIcon {
                    id: infoIcon
                    anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                    size: 22
                    name: "info"
                    color: root.accent
                }
                Text {
                    objectName: "mediaInfoTitle"
                    anchors { left: infoIcon.right; leftMargin: 10; right: closeButton.left; rightMargin: 8
                              verticalCenter: parent.verticalCenter }
                    text: root.controller.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: "white"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                }
                FocusableCloseButton {
                    id: closeButton
                    objectName: "mediaInfoClose"
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    accentColor: root.accent
                    size: 20
                    focus: true
                    onActivated: root.controller.requestClose()
                }
            }

            Repeater {
                model: root.controller.sections
                delegate: Column {
                    id: section
                    required property var modelData
                    required property int index
                    width: content.width
                    spacing: 6

                    Rectangle {
                        visible: section.index > 0
                        width: parent.width
                        height: 1
                        color: Qt.rgba(1, 1, 1, 0.12)
                    }
                    Row {
                        spacing: 8
                        PlayerIcon { size: 18; name: section.modelData.icon; color: root.accent }
                        Text {
                            text: section.modelData.title
                            textFormat: Text.PlainText
                            color: root.accent
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                        }
                    }
                    Repeater {
                        model: section.modelData.rows
                        delegate: Item {
                            required property var modelData
                            objectName: "mediaInfoRow_" + modelData.label
                            width: section.width
                            // A long value (the player's words for an error) wraps.
                            height: modelData.wrap ? Math.max(22, rowValue.implicitHeight + 4) : 22
                            Text {
                                anchors.left: parent.left
                                text: parent.modelData.label
                                textFormat: Text.PlainText
                                color: Qt.rgba(1, 1, 1, 0.6)
                                font.pixelSize: 13
                            }
                            Text {
                                id: rowValue
                                anchors.right: parent.right
                                width: parent.width * 0.62
                                horizontalAlignment: parent.modelData.wrap ? Text.AlignLeft : Text.AlignRight
                                wrapMode: parent.modelData.wrap ? Text.Wrap : Text.NoWrap
                                maximumLineCount: parent.modelData.wrap ? 8 : 1
                                elide: Text.ElideRight
                                text: parent.modelData.value
                                textFormat: Text.PlainText
                                color: "white"
                                font.pixelSize: 13
                            }
                        }
                    }
                }
            }
        }
    }
}
