import QtQuick
import Quillmere.Controls
import Quillmere.Live

// The narrow form's category overlay: a filter field and the matching categories.
Item {
    id: overlay

    required property LiveCategoriesScreenState live
    property real textScale: 1

    visible: live.categoryOverlayOpen
    onVisibleChanged: if (visible) filterInput.forceActiveFocus()

    Rectangle {
        anchors.fill: parent
        color: ControlStyle.surface
    }

    Column {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        Text {
            text: "Categories"
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 18 * overlay.textScale
            font.weight: Font.DemiBold
            color: ControlStyle.onSurface
        }
        Rectangle {
            width: parent.width
            height: 40 * overlay.textScale
            color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.06)
            border.width: 1
            border.color: overlay.live.accentColor
            TextInput {
                id: filterInput
                objectName: "categoryOverlayFilter"
                anchors.fill: parent
                anchors.leftMargin: 10
                verticalAlignment: TextInput.AlignVCenter
                font.family: ControlStyle.fontFamily
                font.pixelSize: 15 * overlay.textScale
                color: ControlStyle.onSurface
                onTextEdited: overlay.live.setOverlayQuery(text)
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Up || event.key === Qt.Key_Down || event.key === Qt.Key_Return
                            || event.key === Qt.Key_Enter || event.key === Qt.Key_Escape)
                        event.accepted = overlay.live.overlayKey(event.key, event.isAutoRepeat)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: parent.text.length === 0
                    text: "Search categories..."
                    textFormat: Text.PlainText
                    font: parent.font
                    color: ControlStyle.onSurfaceVariant
                }
            }
        }
        ListView {
            id: list
            width: parent.width
            height: parent.height - y
            clip: true
            model: overlay.live.overlayEntries
            currentIndex: overlay.live.overlayFocusIndex
            onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
            delegate: Rectangle {
                id: entry
                required property int index
                required property var modelData
                width: list.width
                height: 52 * overlay.textScale
                color: entry.modelData.selected ? ControlStyle.withAlpha(overlay.live.accentColor, 0.18) : "transparent"
                border.width: overlay.live.overlayFocusIndex === entry.index ? 2 : 0
                border.color: overlay.live.accentColor
                Text {
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.right: countText.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.modelData.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 15 * overlay.textScale
                    color: ControlStyle.onSurface
                }
                Text {
                    id: countText
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.modelData.countText
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 13 * overlay.textScale
                    color: ControlStyle.onSurfaceVariant
                }
                MouseArea { anchors.fill: parent; onClicked: overlay.live.overlayChoose(entry.index) }
            }
        }
    }
}
