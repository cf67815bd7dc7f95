import QtQuick
import Quillmere.Controls

// One entry of a browser's category sidebar (live, movies, series): the name (semi-bold when
// selected) and, once loaded, "(count)".
Item {
    id: row

    required property int index
    required property string name
    required property string countText
    property bool selected: false
    property bool focusedEntry: false
    property bool hovered: false
    property color accent: "#F59E0B"
    property real textScale: 1
    property int animationMs: 150

    signal clicked()
    signal hoverChanged(bool inside)

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 3
        anchors.bottomMargin: 3
        color: row.selected ? ControlStyle.withAlpha(row.accent, row.focusedEntry ? 0.30 : 0.15)
                            : row.hovered ? ControlStyle.withAlpha(row.accent, 0.06) : "transparent"
        border.width: row.focusedEntry ? 2 : row.hovered ? 1 : 0
        border.color: row.focusedEntry ? row.accent : ControlStyle.withAlpha(row.accent, 0.5)
        Behavior on color { ColorAnimation { duration: row.animationMs } }

        Text {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: count.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: row.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: ControlStyle.fontFamily
            font.pixelSize: 16 * row.textScale
            font.weight: row.selected ? Font.DemiBold : Font.Normal
            color: ControlStyle.onSurface
        }
        Text {
            id: count
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: row.countText
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 13 * row.textScale
            color: ControlStyle.onSurfaceVariant
        }
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.clicked()
        onContainsMouseChanged: row.hoverChanged(containsMouse)
    }
}
