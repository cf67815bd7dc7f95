import QtQuick
import Quillmere.Controls
import Quillmere.EpgGrid

// The category selector's menu: every live category of the profile by name, 40 pixels below
// the selector. Up and Down move, select chooses, back or a tap outside dismisses.
FocusScope {
    id: menu

    required property EpgGridScreenState grid
    // Where the selector sits, in this item's coordinates.
    property point anchorPoint: Qt.point(0, 0)
    property real scaleFactor: 1
    property real textScale: 1

    objectName: "epgCategoryMenu"
    anchors.fill: parent
    visible: menu.grid.categoryMenuOpen
    enabled: visible
    z: 90

    onVisibleChanged: if (visible) { menu.forceActiveFocus(); list.positionViewAtIndex(menu.grid.menuIndex, ListView.Contain) }

    Keys.onPressed: (event) => { event.accepted = menu.grid.menuKeyPressed(event.key, event.isAutoRepeat) }
    Keys.onReleased: (event) => { event.accepted = true }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onClicked: menu.grid.closeCategoryMenu()
        onWheel: (wheel) => { wheel.accepted = true }
    }

    Rectangle {
        objectName: "epgCategoryMenuPanel"
        x: Math.min(menu.anchorPoint.x, Math.max(0, menu.width - width - 8))
        y: menu.anchorPoint.y + 40
        width: Math.min(320 * menu.scaleFactor, menu.width - 16)
        height: Math.min(list.contentHeight + 8, menu.height - y - 16)
        color: ControlStyle.surfaceContainerHighest
        border.width: 1
        border.color: ControlStyle.withAlpha(ControlStyle.outline, 0.4)

        ListView {
            id: list
            anchors.fill: parent
            anchors.margins: 4
            clip: true
            model: menu.grid.categoryNames
            currentIndex: menu.grid.menuIndex
            onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
            boundsBehavior: Flickable.StopAtBounds
            delegate: Rectangle {
                id: entry
                required property string modelData
                required property int index
                objectName: "epgCategoryEntry_" + index
                width: list.width
                height: 48 * menu.scaleFactor
                readonly property bool focusedEntry: entry.index === menu.grid.menuIndex
                color: entry.focusedEntry ? ControlStyle.withAlpha(ControlStyle.primary, 0.15) : "transparent"
                border.width: entry.focusedEntry ? 2 : 0
                border.color: ControlStyle.primary
                Text {
                    x: 14
                    width: parent.width - 28
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.modelData
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 15 * menu.textScale * menu.scaleFactor
                    font.weight: entry.index === menu.grid.selectedCategoryIndex ? Font.Bold : Font.Normal
                    color: ControlStyle.onSurface
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: menu.grid.chooseCategory(entry.index)
                }
            }
        }
    }
}
