import QtQuick
import Quillmere.Controls
import Quillmere.Browse

// The metadata chips of a detail page: {icon, text} records (rating, year, duration, added,
// genre, seasons, episodes), wrapping, 12 apart and 8 between rows.
Flow {
    id: root

    property var chips: []
    property bool centred: false

    spacing: 12
    layoutDirection: Qt.LeftToRight

    readonly property var icons: ({
        "rating": "star", "year": "calendar", "duration": "guide", "added": "check",
        "genre": "category", "seasons": "grid_view", "episodes": "play_circle"
    })

    Repeater {
        model: root.chips
        delegate: Row {
            required property var modelData
            required property int index
            objectName: "detailChip_" + modelData.icon
            spacing: 6
            height: 28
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
