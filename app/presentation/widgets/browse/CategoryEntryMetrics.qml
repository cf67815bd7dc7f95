import QtQuick
import Quillmere.Controls

// The width a category sidebar needs for an entry of CategorySidebarRow: a name of about
// twelve letters and a count, with the entry's margins.
Item {
    id: root

    property real textScale: 1
    readonly property real needed: 8 + 16 + name.advanceWidth + 8 + count.advanceWidth + 16 + 8

    TextMetrics {
        id: name
        text: "Documentary "
        font.family: ControlStyle.fontFamily
        font.pixelSize: 16 * root.textScale
        font.weight: Font.DemiBold
    }
    TextMetrics {
        id: count
        text: "(1234)"
        font.family: ControlStyle.fontFamily
        font.pixelSize: 13 * root.textScale
    }
}
