import QtQuick
import Quillmere.Browse
import Quillmere.Controls
import Quillmere.User

// "Add Account": the three sign-in ways side by side as a bottom sheet.
BrowseModalFrame {
    id: sheet

    required property AddAccountSheetState controller
    property var texts: ({})

    open: sheet.controller.open
    bottomSheet: true
    panelHeight: content.implicitHeight + 24 + 16
    keyHandler: (key, autoRepeat, released) => sheet.controller.key(key, autoRepeat, released)
    onBarrierTapped: sheet.controller.dismiss()

    function tileColor(name) {
        if (name === "primary")
            return ControlStyle.primary
        if (name === "tertiary")
            return ControlStyle.tertiary
        return ControlStyle.secondary
    }

    Column {
        id: content
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 8

        Text {
            objectName: "addSheetTitle"
            text: sheet.texts.sheetTitle || ""
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 22 * ControlStyle.textScale
            font.weight: Font.DemiBold
            color: ControlStyle.onSurface
        }
        Text {
            text: sheet.texts.sheetSubtitle || ""
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 14 * ControlStyle.textScale
            color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.6)
        }
        Item { width: 1; height: 12 }
        Row {
            id: tiles
            width: parent.width
            spacing: 12
            Repeater {
                model: sheet.controller.options
                delegate: FocusableWidget {
                    id: tile
                    required property var modelData
                    required property int index
                    readonly property bool selected: sheet.controller.selectedIndex === tile.index
                    readonly property bool focusedLook: tile.selected
                    readonly property color tint: sheet.tileColor(tile.modelData.color)
                    objectName: "addSheetTile" + tile.index
                    canFocus: false
                    customLook: true
                    borderRadius: 16
                    width: (tiles.width - 2 * tiles.spacing) / 3
                    height: tileColumn.implicitHeight + 32
                    onTap: sheet.controller.choose(tile.index)

                    Item {
                        width: tile.width
                        height: tile.height
                        GlowBox {
                            anchors.fill: parent
                            visible: tile.selected
                            color: tile.tint
                            intensity: 0.3
                            radius: 16
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 16
                            color: ControlStyle.surfaceContainerHighest
                            border.width: tile.selected ? 2 : 1
                            border.color: tile.selected ? tile.tint : ControlStyle.withAlpha(ControlStyle.onSurface, 0.1)
                        }
                        Column {
                            id: tileColumn
                            anchors.centerIn: parent
                            width: parent.width - 16
                            spacing: 8
                            Rectangle {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: 48
                                height: 48
                                radius: 12
                                gradient: Gradient {
                                    GradientStop { position: 0; color: tile.tint }
                                    GradientStop { position: 1; color: ControlStyle.withAlpha(tile.tint, 0.7) }
                                }
                                UserIcon { anchors.centerIn: parent; name: tile.modelData.icon; size: 24; color: "white" }
                            }
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: tile.modelData.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.family: ControlStyle.fontFamily
                                font.pixelSize: 14 * ControlStyle.textScale
                                font.weight: Font.Medium
                                color: ControlStyle.onSurface
                            }
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: tile.modelData.subtitle
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.family: ControlStyle.fontFamily
                                font.pixelSize: 12 * ControlStyle.textScale
                                color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.6)
                            }
                        }
                    }
                }
            }
        }
    }
}
