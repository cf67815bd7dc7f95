import QtQuick
import Quillmere.Controls
import Quillmere.Browse

// The metadata chips of a detail page: {icon, text} records (rating, year, duration, added,
// genre, seasons, episodes), wrapping, 12 apart and 8 between rows; with `centred` each row is
// centred in the width (the compact layout).
Item {
    id: root

    property var chips: []
    property bool centred: false
    readonly property real spacing: 12
    readonly property real rowSpacing: 8
    readonly property real chipHeight: 28

    implicitHeight: layoutHeight
    height: implicitHeight
    property real layoutHeight: 0

    readonly property var icons: ({
        "rating": "star", "year": "calendar", "duration": "guide", "added": "check",
        "genre": "category", "seasons": "grid_view", "episodes": "play_circle"
    })

    // Rows filled left to right while they fit; each row starts at 0, or centred.
    function relayout() {
        const rows = []
        let row = []
        let rowWidth = 0
        for (let i = 0; i < repeater.count; ++i) {
            const item = repeater.itemAt(i)
            if (!item)
                continue
            const w = item.implicitWidth
            if (row.length > 0 && rowWidth + spacing + w > width) {
                rows.push({ items: row, width: rowWidth })
                row = []
                rowWidth = 0
            }
            rowWidth += (row.length > 0 ? spacing : 0) + w
            row.push(item)
        }
        if (row.length > 0)
            rows.push({ items: row, width: rowWidth })
        let y = 0
        for (const r of rows) {
            let x = centred ? Math.max(0, (width - r.width) / 2) : 0
            for (const item of r.items) {
                item.x = x
                item.y = y
                x += item.implicitWidth + spacing
            }
            y += chipHeight + rowSpacing
        }
        layoutHeight = rows.length > 0 ? y - rowSpacing : 0
    }

    onWidthChanged: relayout()
    onCentredChanged: relayout()

    Repeater {
        id: repeater
        model: root.chips
        onItemAdded: Qt.callLater(root.relayout)
        onItemRemoved: Qt.callLater(root.relayout)
        delegate: Row {
            required property var modelData
            required property int index
            objectName: "detailChip_" + modelData.icon
            spacing: 6
            height: root.chipHeight
            onImplicitWidthChanged: Qt.callLater(root.relayout)
            BrowseIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: root.icons[modelData.icon] || ""
                size: 18
                color: modelData.icon === "rating" ? "#F5B400" : ControlStyle.onSurfaceVariant
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: modelData.text
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 16 * ControlStyle.textScale
                color: ControlStyle.onSurfaceVariant
            }
        }
    }
}
