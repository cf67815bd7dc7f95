import QtQuick
import Quillmere.Shell
import Quillmere.Controls
import Quillmere.Media

// A local folder ("/local-media/:id"): its videos as 16:9 cards, five to a row, and a search
// field. LocalFolderScreenState decides; this view lays out, draws and forwards input.
FocusScope {
    id: page
    objectName: "localFolderScreen"

    property AppRouter router
    property var routePage: ({})
    readonly property var args: routePage && routePage.arguments ? routePage.arguments : ({})
    readonly property LocalFolderScreenState controller: folder
    // The advertising slot under the grid (empty until the advertising layer exists).
    property Component bannerSlot: null

    focus: true

    LocalFolderScreenState {
        id: folder
        objectName: "localFolderState"
        folderId: page.args.id !== undefined ? page.args.id : ""
    }

    Component.onCompleted: {
        if (page.router)
            folder.router = page.router
        folder.setMainFocusItem(keyItem)
    }
    Component.onDestruction: folder.dispose()

    property bool started: false
    // The window's focus item is `item` or one of its descendants.
    function focusInside(item) {
        for (let at = page.Window.activeFocusItem; at; at = at.parent) {
            if (at === item)
                return true
        }
        return false
    }
    Connections {
        target: page.Window.window
        enabled: !page.started
        function onFrameSwapped() {
            page.started = true
            // A key that came before the first frame may already have moved the focus
            // inside the page (to the back arrow): keep it there.
            if (!page.focusInside(keyItem))
                keyItem.forceActiveFocus()
        }
    }
    Connections {
        target: page.Window.window
        function onActiveFocusItemChanged() {
            if (page.started && page.visible && page.Window.activeFocusItem === page)
                keyItem.forceActiveFocus()
        }
    }
    Connections {
        target: folder
        function onFocusRequested(target) {
            switch (target) {
            case LocalFolderScreenState.SearchTarget: search.field.forceActiveFocus(); break
            case LocalFolderScreenState.BackTarget: backButton.forceActiveFocus(); break
            default: keyItem.forceActiveFocus(); break
            }
        }
        function onScrollRequested(index) {
            const target = folder.scrollTarget(index, grid.width, grid.contentY, grid.height)
            if (target === null || target === undefined)
                return
            // The margins keep a focused card's frame inside the view at both ends.
            const maxY = Math.max(-grid.topMargin, grid.contentHeight + grid.bottomMargin - grid.height)
            const to = Math.max(-grid.topMargin, Math.min(maxY, target < grid.contentY ? target - grid.topMargin : target))
            reveal.stop()
            if (ControlStyle.animationsDisabled) {
                grid.contentY = to
            } else {
                reveal.from = grid.contentY
                reveal.to = to
                reveal.start()
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        color: ControlStyle.surface
    }

    Item {
        id: keyItem
        objectName: "localFolderKeys"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => { event.accepted = folder.keyPressed(event.key, event.isAutoRepeat) }
        Keys.onReleased: (event) => { event.accepted = folder.keyReleased(event.key, event.isAutoRepeat) }

        // Escape while a control of the page (the search field, the back arrow) holds the focus.
        Item {
            anchors.fill: parent
            Keys.onEscapePressed: folder.escapePressed()

            Item {
                id: appBar
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: 64

                Rectangle {
                    id: backButton
                    objectName: "localFolderBack"
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40
                    height: 40
                    radius: 20
                    activeFocusOnTab: true
                    readonly property bool lit: activeFocus || backMouse.containsMouse
                    readonly property bool focusedLook: activeFocus
                    color: lit ? ControlStyle.primary : ControlStyle.withAlpha(ControlStyle.onSurface, 0.06)
                    onActiveFocusChanged: folder.backFocusChanged(activeFocus)
                    Keys.onPressed: (event) => { event.accepted = folder.keyPressed(event.key, event.isAutoRepeat) }
                    Keys.onReleased: (event) => { event.accepted = folder.keyReleased(event.key, event.isAutoRepeat) }
                    ControlIcon {
                        anchors.centerIn: parent
                        name: "arrow_back"
                        size: 22
                        color: backButton.lit ? ControlStyle.onPrimary : ControlStyle.onSurface
                    }
                    MouseArea {
                        id: backMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: folder.tapBack()
                    }
                }
                Text {
                    objectName: "localFolderTitle"
                    anchors.left: backButton.right
                    anchors.leftMargin: 16
                    anchors.right: search.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: folder.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 22 * ControlStyle.textScale
                    font.weight: Font.Bold
                    color: ControlStyle.onSurface
                }
                FolderSearchBar {
                    id: search
                    objectName: "localFolderSearch"
                    visible: folder.folderFound
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    hintText: "Search videos..."
                    debounceMs: 300
                    barWidth: 220
                    onSearch: (query) => folder.searchChanged(query)
                    Connections {
                        target: search.field
                        function onHasFocusChanged() { folder.searchFocusChanged(search.field.hasFocus) }
                    }
                }
            }

            Text {
                objectName: "localFolderNotFound"
                anchors.centerIn: parent
                visible: !folder.folderFound
                text: "Folder not found"
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 18 * ControlStyle.textScale
                color: ControlStyle.onSurfaceVariant
            }

            Item {
                id: area
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: appBar.bottom
                anchors.bottom: banner.top
                visible: folder.folderFound

                Text {
                    objectName: "localFolderEmpty"
                    anchors.centerIn: parent
                    width: parent.width - 48
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    visible: folder.count === 0
                    text: folder.emptyText
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 16 * ControlStyle.textScale
                    color: ControlStyle.onSurfaceVariant
                }

                GridView {
                    id: grid
                    objectName: "localFolderGrid"
                    anchors.fill: parent
                    // Inside the view's clip: room for the focused card's scale and frame.
                    leftMargin: 16
                    topMargin: 16
                    bottomMargin: 16
                    visible: folder.count > 0
                    readonly property real cardWidth: folder.cardWidthFor(width)
                    cellWidth: cardWidth + 16
                    cellHeight: cardWidth * 9 / 16 + 16
                    model: folder.videos
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    cacheBuffer: cellHeight * 2
                    reuseItems: true
                    interactive: true
                    NumberAnimation { id: reveal; target: grid; property: "contentY"; duration: 200; easing.type: Easing.OutCubic }

                    delegate: VideoCard {
                        objectName: "VideoCard_" + model.name
                        width: grid.cardWidth
                        height: grid.cardWidth * 9 / 16
                        name: model.name
                        sizeText: model.sizeText
                        durationText: model.durationText
                        thumbnail: model.thumbnail
                        hasThumbnail: model.hasThumbnail
                        // From the model: a move tells only the two cards it changes.
                        selected: model.selected
                        onTapped: folder.tapVideo(index)
                    }
                }
            }

            Loader {
                id: banner
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: item ? item.implicitHeight : 0
                sourceComponent: page.bannerSlot
            }
        }
    }
}
