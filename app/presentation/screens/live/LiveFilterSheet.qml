import QtQuick
import Quillmere.Controls
import Quillmere.Live

// The wide form's filter sheet: switches for favourites, HD and guide, the sort keys and
// "Apply". Keys go to the controller.
Item {
    id: sheet

    required property LiveCategoriesScreenState live
    property real textScale: 1

    visible: live.filterSheetOpen && !live.filterSheetNarrow
    focus: visible

    Keys.onPressed: (event) => { event.accepted = sheet.live.sheetKey(event.key, event.isAutoRepeat) }
    Keys.onReleased: (event) => { event.accepted = true }

    Rectangle {
        anchors.fill: parent
        color: ControlStyle.withAlpha("black", 0.55)
        MouseArea { anchors.fill: parent; onClicked: sheet.live.closeFilterSheet() }
    }

    Rectangle {
        objectName: "filterSheetPanel"
        width: Math.min(parent.width, 480)
        height: content.implicitHeight + 32
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        color: ControlStyle.surfaceContainerHighest
        MouseArea { anchors.fill: parent }

        Column {
            id: content
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 4

            Text {
                text: "Filters & Sort"
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 18 * sheet.textScale
                font.weight: Font.DemiBold
                color: ControlStyle.onSurface
                bottomPadding: 8
            }

            Repeater {
                model: sheet.live.sheetRows
                delegate: Rectangle {
                    id: entry
                    required property int index
                    required property string modelData
                    readonly property bool isApply: index === sheet.live.sheetRows.length - 1
                    readonly property bool isSort: index >= 3 && !isApply
                    readonly property bool checked: {
                        if (isApply) return false
                        if (index === 0) return sheet.live.sheetFavourites
                        if (index === 1) return sheet.live.sheetHdOnly
                        if (index === 2) return sheet.live.sheetHasEpg
                        const keys = ["channel_num", "name", "name_desc"]
                        return keys[index - 3] === sheet.live.sheetSortBy
                    }
                    width: content.width
                    height: 44 * sheet.textScale
                    color: isApply ? sheet.live.accentColor
                                   : sheet.live.filterSheetFocusIndex === index
                                     ? ControlStyle.withAlpha(sheet.live.accentColor, 0.18) : "transparent"
                    border.width: sheet.live.filterSheetFocusIndex === index ? 2 : 0
                    border.color: isApply ? ControlStyle.onSurface : sheet.live.accentColor

                    Text {
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.modelData
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 15 * sheet.textScale
                        font.weight: entry.isApply ? Font.DemiBold : Font.Normal
                        color: entry.isApply ? "black" : ControlStyle.onSurface
                    }
                    Rectangle {
                        visible: !entry.isApply
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 18
                        radius: entry.isSort ? 9 : 0
                        color: entry.checked ? sheet.live.accentColor : "transparent"
                        border.width: 2
                        border.color: entry.checked ? sheet.live.accentColor : ControlStyle.onSurfaceVariant
                    }
                    MouseArea { anchors.fill: parent; onClicked: sheet.live.sheetActivate(entry.index) }
                }
            }
        }
    }
}
