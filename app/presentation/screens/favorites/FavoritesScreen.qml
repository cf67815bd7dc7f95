import QtQuick
import Quillmere.Shell
import Quillmere.Controls
import Quillmere.Browse
import Quillmere.Favorites

// "/favorites": the active profile's favourite channels, movies and series in three tabs.
// FavoritesScreenState decides; this lays out, draws and forwards keys and pointer input. The
// keyboard focus stays on one item; the highlighted entry is drawn from the state and kept in
// view.
FocusScope {
    id: page
    objectName: "favoritesScreen"

    property AppRouter router
    property var routePage: ({})
    readonly property FavoritesScreenState controller: favorites
    readonly property real textScale: ControlStyle.textScale
    readonly property var accents: ["#F59E0B", "#8B5CF6", "#3B82F6"]

    focus: true

    FavoritesScreenState {
        id: favorites
        objectName: "favoritesState"
        router: page.router
    }

    Component.onCompleted: favorites.setMainFocusItem(keyListener)
    Component.onDestruction: favorites.dispose()
    // Shown again when the page above it closed: the lists are read again.
    onVisibleChanged: if (page.visible) favorites.shownAgain()

    Connections {
        target: favorites
        function onScrollTo(tab, index, direction) {
            if (tab === FavoritesScreenState.LiveTab)
                liveScroll.scrollContentToIndex(index, direction)
            else if (tab === FavoritesScreenState.MoviesTab)
                movieScroll.scrollGridToIndex(index, direction)
            else
                seriesScroll.scrollGridToIndex(index, direction)
        }
    }

    ListScrollBehaviour { id: liveScroll; contentView: liveList; contentItemHeight: 80 }
    ListScrollBehaviour { id: movieScroll; contentView: movieGrid; gridColumnCount: 4; gridItemHeight: movieGrid.cellHeight }
    ListScrollBehaviour { id: seriesScroll; contentView: seriesGrid; gridColumnCount: 4; gridItemHeight: seriesGrid.cellHeight }

    Rectangle {
        anchors.fill: parent
        color: ControlStyle.surface
    }

    Item {
        id: keyListener
        objectName: "favoritesKeyListener"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => { event.accepted = favorites.keyPressed(event.key, event.isAutoRepeat) }
        Keys.onReleased: (event) => { event.accepted = favorites.keyReleased(event.key, event.isAutoRepeat) }

        // ---- app bar: back, title, tabs ---------------------------------------------------
        Column {
            id: appBar
            width: parent.width
            Item {
                width: parent.width
                height: 64
                FocusableIconButton {
                    objectName: "favoritesBackButton"
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "arrow_back"
                    tooltip: "Go Back"
                    canFocus: false
                    onPressed: favorites.backClicked()
                }
                Text {
                    objectName: "favoritesTitle"
                    x: 72
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Favorites"
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 22 * page.textScale
                    font.weight: Font.DemiBold
                    color: ControlStyle.onSurface
                }
            }
            Row {
                id: tabBar
                width: parent.width
                height: 52
                Repeater {
                    model: 3
                    delegate: Item {
                        id: tabItem
                        required property int index
                        readonly property bool selected: favorites.tab === index
                        // A tab without entries has nothing to highlight: the tab itself is
                        // drawn focused (Left and Right lead to the other tabs).
                        readonly property bool focusedLook: tabItem.selected && !favorites.isLoading
                            && [favorites.channels, favorites.movies, favorites.series][tabItem.index].count === 0
                        objectName: "favoritesTab" + index
                        width: tabBar.width / 3
                        height: tabBar.height
                        Row {
                            anchors.centerIn: parent
                            spacing: 8
                            BrowseIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: ["live_tv", "movie", "tv"][tabItem.index]
                                size: 22
                                color: tabItem.selected ? ControlStyle.primary : ControlStyle.withAlpha(ControlStyle.onSurface, 0.6)
                            }
                            Text {
                                objectName: "favoritesTabLabel" + tabItem.index
                                anchors.verticalCenter: parent.verticalCenter
                                text: favorites.tabLabels[tabItem.index]
                                textFormat: Text.PlainText
                                font.family: ControlStyle.fontFamily
                                font.pixelSize: 16 * page.textScale
                                font.weight: Font.DemiBold
                                color: tabItem.selected ? ControlStyle.primary : ControlStyle.withAlpha(ControlStyle.onSurface, 0.6)
                            }
                        }
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 3
                            visible: tabItem.selected
                            color: ControlStyle.primary
                        }
                        Rectangle {
                            anchors.fill: parent
                            anchors.margins: 4
                            visible: tabItem.focusedLook
                            color: ControlStyle.withAlpha(ControlStyle.primary, 0.1)
                            border.width: 2
                            border.color: ControlStyle.primary
                        }
                        TapHandler { onTapped: favorites.tabClicked(tabItem.index) }
                    }
                }
            }
            Rectangle { width: parent.width; height: 1; color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.1) }
        }

        // ---- body -------------------------------------------------------------------------
        Item {
            id: body
            anchors.top: appBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 16

            AnimatedLoadingIndicator {
                objectName: "favoritesLoading"
                fullScreen: true
                visible: favorites.isLoading
            }

            Item {
                id: errorLine
                width: parent.width
                visible: !favorites.isLoading && favorites.errorText !== ""
                height: visible ? errorText.implicitHeight + 12 : 0
                Text {
                    id: errorText
                    objectName: "favoritesError"
                    width: parent.width
                    text: favorites.errorText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 16 * page.textScale
                    color: ControlStyle.error
                }
            }

            Item {
                id: pages
                anchors.top: errorLine.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                visible: !favorites.isLoading

                // Live: one card per channel.
                ListView {
                    id: liveList
                    objectName: "favoritesLiveList"
                    anchors.fill: parent
                    visible: favorites.tab === FavoritesScreenState.LiveTab && count > 0
                    clip: true
                    spacing: 8
                    reuseItems: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: favorites.channels
                    delegate: FocusableWidget {
                        id: card
                        required property int index
                        required property string name
                        required property string imageUrl
                        readonly property bool highlighted: favorites.tab === FavoritesScreenState.LiveTab
                                                            && index === favorites.focusedIndex
                        width: liveList.width
                        height: 72
                        canFocus: false
                        customLook: true
                        focusColor: page.accents[0]
                        onTap: favorites.entryClicked(FavoritesScreenState.LiveTab, index)
                        Component.onCompleted: liveScroll.registerContentItem(index, card)
                        ListView.onReused: liveScroll.registerContentItem(index, card)
                        ListView.onPooled: liveScroll.unregisterContentItem(index, card)
                        Rectangle {
                            anchors.fill: parent
                            color: ControlStyle.withAlpha(ControlStyle.surfaceContainerHighest, 0.6)
                            border.width: card.highlighted ? 2 : 1
                            border.color: card.highlighted ? page.accents[0] : ControlStyle.withAlpha(ControlStyle.onSurface, 0.1)
                            OptimizedNetworkImage {
                                id: logo
                                objectName: "favoriteChannelLogo"
                                x: 12
                                anchors.verticalCenter: parent.verticalCenter
                                width: 48
                                height: 48
                                kind: NetworkImages.ChannelLogo
                                preset: NetworkImages.IconSmall
                                fit: NetworkImages.Cover
                                backgroundColor: ControlStyle.surfaceContainerHighest
                                imageUrl: card.imageUrl
                            }
                            Text {
                                objectName: "favoriteName"
                                anchors.left: logo.right
                                anchors.leftMargin: 16
                                anchors.right: playMark.left
                                anchors.rightMargin: 12
                                anchors.verticalCenter: parent.verticalCenter
                                text: card.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.family: ControlStyle.fontFamily
                                font.pixelSize: 17 * page.textScale
                                font.weight: Font.Medium
                                color: ControlStyle.onSurface
                            }
                            BrowseIcon {
                                id: playMark
                                anchors.right: parent.right
                                anchors.rightMargin: 16
                                anchors.verticalCenter: parent.verticalCenter
                                visible: card.highlighted
                                name: "play_circle"
                                size: 28
                                color: page.accents[0]
                            }
                        }
                    }
                }

                component PosterGrid: GridView {
                    id: grid
                    property int tabIndex: 1
                    property int posterKind: NetworkImages.VodPoster
                    property ListScrollBehaviour scroller: null
                    anchors.fill: parent
                    visible: favorites.tab === tabIndex && count > 0
                    clip: true
                    reuseItems: true
                    boundsBehavior: Flickable.StopAtBounds
                    cellWidth: width / 4
                    cellHeight: (cellWidth - 12) / 0.65 + 12
                    // An explicit component: an inline component's view takes no implicit one.
                    delegate: Component {
                        FocusableWidget {
                            id: tile
                            required property int index
                            required property string name
                            required property string imageUrl
                            readonly property bool highlighted: favorites.tab === grid.tabIndex && index === favorites.focusedIndex
                            width: grid.cellWidth - 12
                            height: grid.cellHeight - 12
                            canFocus: false
                            customLook: true
                            focusColor: page.accents[grid.tabIndex]
                            onTap: favorites.entryClicked(grid.tabIndex, index)
                            Component.onCompleted: if (grid.scroller) grid.scroller.registerGridItem(index, tile)
                            GridView.onReused: if (grid.scroller) grid.scroller.registerGridItem(index, tile)
                            GridView.onPooled: if (grid.scroller) grid.scroller.unregisterGridItem(index, tile)
                            Rectangle {
                                anchors.fill: parent
                                color: "transparent"
                                border.width: tile.highlighted ? 2 : 1
                                border.color: tile.highlighted ? page.accents[grid.tabIndex] : ControlStyle.withAlpha(ControlStyle.onSurface, 0.1)
                                Column {
                                    anchors.fill: parent
                                    anchors.margins: 2
                                    spacing: 6
                                    OptimizedNetworkImage {
                                        objectName: "favoritePoster"
                                        width: parent.width
                                        height: parent.height - title.height - 6
                                        kind: grid.posterKind
                                        preset: NetworkImages.PosterMedium
                                        backgroundColor: ControlStyle.surfaceContainerHighest
                                        imageUrl: tile.imageUrl
                                    }
                                    Text {
                                        id: title
                                        objectName: "favoriteName"
                                        width: parent.width
                                        height: 2 * 18 * page.textScale + 4
                                        text: tile.name
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 2
                                        elide: Text.ElideRight
                                        font.family: ControlStyle.fontFamily
                                        font.pixelSize: 14 * page.textScale
                                        color: ControlStyle.onSurface
                                    }
                                }
                            }
                        }
                    }
                }

                PosterGrid {
                    id: movieGrid
                    objectName: "favoritesMovieGrid"
                    tabIndex: FavoritesScreenState.MoviesTab
                    posterKind: NetworkImages.VodPoster
                    scroller: movieScroll
                    model: favorites.movies
                }
                PosterGrid {
                    id: seriesGrid
                    objectName: "favoritesSeriesGrid"
                    tabIndex: FavoritesScreenState.SeriesTab
                    posterKind: NetworkImages.SeriesPoster
                    scroller: seriesScroll
                    model: favorites.series
                }

                // The empty state of the current tab.
                Column {
                    objectName: "favoritesEmpty"
                    anchors.centerIn: parent
                    spacing: 12
                    readonly property var current: [favorites.channels, favorites.movies, favorites.series][favorites.tab]
                    visible: current.count === 0
                    BrowseIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: ["live_tv", "movie", "tv"][favorites.tab]
                        size: 72
                        color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.3)
                    }
                    Text {
                        objectName: "favoritesEmptyText"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: ["No favorite channels", "No favorite movies", "No favorite series"][favorites.tab]
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 18 * page.textScale
                        color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.6)
                    }
                }
            }
        }
    }

    // The parental gate's PIN prompt; the keys come back to the screen when it closes.
    PinDialogWithRemember {
        objectName: "favoritesPinDialog"
        anchors.fill: parent
        controller: favorites.parentalGate ? favorites.parentalGate.dialog : null
        onOpenChanged: if (!open) keyListener.forceActiveFocus()
    }
}
