import QtQuick
import Quillmere.Browse
import Quillmere.Controls

// The long-press sheet of a poster tile, from the bottom of the window: the title, the
// favourite entry and "View Details". GridItemSheetController decides.
BrowseModalFrame {
    id: sheet

    property color accentColor: ControlStyle.primary
    readonly property alias controller: controller

    open: controller.open
    bottomSheet: true
    panelHeight: column.implicitHeight + 24
    keyHandler: (key, autoRepeat, released) => controller.handleKey(key, autoRepeat, released)
    onBarrierTapped: controller.close()

    GridItemSheetController { id: controller }

    component Entry: Rectangle {
        id: entry
        property int index: 0
        property string icon: ""
        property color iconColor: ControlStyle.onSurface
        property string label: ""
        readonly property bool focusedEntry: controller.focusedEntry === index
        width: parent.width
        height: 56
        color: focusedEntry ? ControlStyle.withAlpha(sheet.accentColor, 0.12) : "transparent"
        border.width: focusedEntry ? 2 : 0
        border.color: sheet.accentColor
        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: 20
            spacing: 16
            BrowseIcon { anchors.verticalCenter: parent.verticalCenter; name: entry.icon; size: 24; color: entry.iconColor }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: entry.label
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 16 * ControlStyle.textScale
                color: ControlStyle.onSurface
            }
        }
        TapHandler { onTapped: controller.choose(entry.index) }
    }

    Column {
        id: column
        objectName: "gridItemSheet"
        width: parent.width
        y: 8
        spacing: 6
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40; height: 4; radius: 2
            color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.3)
        }
        Text {
            objectName: "gridItemSheetTitle"
            width: parent.width - 48
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: controller.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.family: ControlStyle.fontFamily
            font.pixelSize: 18 * ControlStyle.textScale
            font.weight: Font.DemiBold
            color: ControlStyle.onSurface
        }
        Rectangle { width: parent.width; height: 1; color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.12) }
        Entry {
            objectName: "gridItemSheetFavourite"
            index: GridItemSheetController.FavouriteEntry
            icon: controller.favourite ? "heart" : "heart_outline"
            iconColor: controller.favourite ? sheet.accentColor : ControlStyle.onSurface
            label: controller.favouriteLabel
        }
        Entry {
            objectName: "gridItemSheetDetails"
            index: GridItemSheetController.DetailsEntry
            icon: "info"
            label: "View Details"
        }
    }
}
