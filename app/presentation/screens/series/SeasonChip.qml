import QtQuick
import Quillmere.Controls
import Quillmere.Browse

// One season chip: the season's cover, its name, its rating and the number of its episodes.
// Filled with the accent while it is the selected season; framed while the remote highlights it
// (on the selected chip's fill the frame takes the text colour, an accent frame would vanish
// there). It keeps its size, so the row's clip never cuts the frame.
FocusableWidget {
    id: root

    property var season: ({})
    property bool selected: false
    property bool highlighted: false
    property color accent: "#3B82F6"

    signal tapped()

    height: 64
    canFocus: false
    forceFocused: root.highlighted
    enableScale: false
    focusColor: root.selected ? ControlStyle.onSurface : root.accent
    onTap: root.tapped()

    Rectangle {
        implicitWidth: row.implicitWidth + 24
        implicitHeight: 64
        color: root.selected ? root.accent : ControlStyle.surfaceContainerHighest
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            OptimizedNetworkImage {
                anchors.verticalCenter: parent.verticalCenter
                visible: (root.season.cover || "").length > 0
                width: 30
                height: 44
                kind: NetworkImages.Custom
                imageUrl: root.season.cover || ""
                cacheWidth: 30
                cacheHeight: 44
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.season.name || ""
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 16 * ControlStyle.textScale
                font.weight: Font.DemiBold
                color: root.selected ? "white" : ControlStyle.onSurface
            }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                visible: (root.season.rating || "").length > 0
                spacing: 2
                BrowseIcon { name: "star"; size: 14; color: "#F5B400"; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: root.season.rating || ""
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 13 * ControlStyle.textScale
                    color: root.selected ? "white" : ControlStyle.onSurfaceVariant
                }
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: countText.implicitWidth + 12
                height: 22
                radius: 11
                color: root.selected ? ControlStyle.withAlpha("white", 0.25) : ControlStyle.surfaceContainerHighest
                Text {
                    id: countText
                    anchors.centerIn: parent
                    text: root.season.count !== undefined ? String(root.season.count) : ""
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 12 * ControlStyle.textScale
                    color: root.selected ? "white" : ControlStyle.onSurfaceVariant
                }
            }
        }
    }
}
