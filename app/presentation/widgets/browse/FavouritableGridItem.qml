import QtQuick
import Quillmere.Browse
import Quillmere.Controls

// A poster tile with its favourite heart: a favourite always shows a filled heart, which can
// be tapped only while the tile is hovered or has the remote focus; a tile that is no favourite
// shows an outlined heart then. A toggle pulses the heart and asks the owner once
// (toggleRequested); the owner passes the new flag in. A tap asks for the details, a long press
// opens the action sheet (favourite, "View Details").
//
//   FavouritableGridItem { favourite: model.isFavorite; focused: index === current; title: model.name
//                          onToggleRequested: owner.toggle(index); onTapped: owner.open(index)
//                          Poster { ... } }
Item {
    id: item

    default property alias content: holder.data
    property bool favourite: false
    property bool focused: false
    property string title: ""
    property color accentColor: ControlStyle.primary
    readonly property bool hovered: area.containsMouse || heartArea.containsMouse
    readonly property var layers: CatalogueMarks.heartLayers(item.favourite, item.hovered, item.focused)
    readonly property bool animated: !ControlStyle.animationsDisabled
    property real pulse: 1.0

    signal toggleRequested()
    signal tapped()
    // The action sheet closed: the owner takes the keys back.
    signal sheetClosed()

    function toggleFavourite() {
        pulseAnimation.restart()
        HapticFeedback.requestLightImpact()
        item.toggleRequested()
    }

    // The sheet lives on the window's content, above every page; it goes when it closes.
    property var actionSheet: null
    function showActionSheet() {
        const host = item.Window.window ? item.Window.window.contentItem : null
        if (!host || item.actionSheet)
            return
        const sheet = sheetComponent.createObject(host, { "accentColor": item.accentColor })
        item.actionSheet = sheet
        sheet.controller.toggleChosen.connect(item.toggleFavourite)
        sheet.controller.detailsChosen.connect(item.tapped)
        sheet.controller.changed.connect(function() {
            if (sheet.controller.open)
                return
            item.actionSheet = null
            sheet.destroy()
            item.sheetClosed()
        })
        sheet.controller.openFor(item.title, item.favourite)
    }
    Component.onDestruction: if (item.actionSheet) item.actionSheet.destroy()

    Item {
        id: holder
        anchors.fill: parent
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: item.tapped()
        onPressAndHold: item.showActionSheet()
    }

    SequentialAnimation {
        id: pulseAnimation
        NumberAnimation { target: item; property: "pulse"; to: 1.3; duration: item.animated ? 200 : 0; easing.type: Easing.OutBack }
        NumberAnimation { target: item; property: "pulse"; to: 1.0; duration: item.animated ? 200 : 0; easing.type: Easing.OutBack }
    }

    Rectangle {
        id: heart
        objectName: "favouriteHeart"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        width: 32
        height: 32
        radius: 8
        visible: item.layers.filledBadge || item.layers.outlineButton
        opacity: item.layers.filledBadge || item.layers.outlineButton ? 1 : 0
        color: item.favourite ? Qt.rgba(0, 0, 0, 0.6) : Qt.rgba(0, 0, 0, 0.5)
        border.width: item.favourite ? 0 : 1
        border.color: Qt.rgba(1, 1, 1, 0.2)
        scale: item.favourite ? item.pulse : 1.0
        // The outline fades in; a favourite's heart is there at once.
        Behavior on opacity { enabled: item.animated && !item.favourite; NumberAnimation { duration: 150 } }
        BrowseIcon {
            anchors.centerIn: parent
            name: item.favourite ? "heart" : "heart_outline"
            size: 20
            color: item.favourite ? item.accentColor : ControlStyle.onSurface
        }
        // Tappable only while the tile is hovered or focused.
        MouseArea {
            id: heartArea
            objectName: "favouriteHeartButton"
            anchors.fill: parent
            hoverEnabled: true
            enabled: item.layers.filledButton || item.layers.outlineButton
            onClicked: item.toggleFavourite()
        }
    }

    Component {
        id: sheetComponent
        GridItemActionSheet { }
    }
}
