import QtQuick
import Quillmere.Shell
import Quillmere.Controls
import Quillmere.Focus
import Quillmere.Browse
import Quillmere.Support
import Quillmere.Catalogue

// The series detail page ("/series/:id"). SeriesDetailScreenState holds the zones, the chips,
// the episodes and every text; this view lays them out, draws the forced highlight of the
// focused control, scrolls after each move and forwards keys and taps. The page itself keeps
// the keyboard focus; only the search field takes it, while its zone is the highlight. The page
// scrolls as one list: the title bar, the information and the season block are its header, the
// episode cards its rows, made only near the view (a season may have a thousand episodes).
FocusScope {
    id: page
    objectName: "seriesDetailScreen"

    property AppRouter router
    property var routePage: ({})
    readonly property SeriesDetailScreenState controller: series

    readonly property color accent: "#3B82F6"
    readonly property bool compact: Math.min(page.width, page.height) < 500
    readonly property real textScale: ControlStyle.textScale
    readonly property int zone: series.focusZone
    // Cards are at least this high (taller with large text), 12 apart (EpisodeCard).
    readonly property real cardHeight: 112
    readonly property real cardSpacing: 12
    readonly property real sideMargin: page.compact ? 16 : 24

    focus: true

    SeriesDetailScreenState {
        id: series
        objectName: "seriesState"
        router: page.router
        itemId: page.routePage && page.routePage.arguments && page.routePage.arguments.id
                ? page.routePage.arguments.id : ""
        onScrollRequested: (what) => scroller.request(what)
        onSearchFocusRequested: {
            if (flick.headerItem)
                flick.headerItem.searchField.inputItem.forceActiveFocus()
        }
        onKeyFocusReturned: keyCatcher.forceActiveFocus()
    }
    Component.onDestruction: series.dispose()

    Rectangle {
        anchors.fill: parent
        color: ControlStyle.surface
    }

    // Keys of the page: arrows, select and media keys on press, back keys on release.
    Item {
        id: keyCatcher
        objectName: "seriesKeys"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => { event.accepted = series.handleKey(event.key, false, event.isAutoRepeat) }
        Keys.onReleased: (event) => { event.accepted = series.handleKey(event.key, true, event.isAutoRepeat) }

        AnimatedLoadingIndicator {
            objectName: "seriesLoading"
            anchors.centerIn: parent
            visible: series.loading
            fullScreen: true
            size: 48
        }

        // Not found: the title bar's back button and "Back to Series" go to "/series".
        Item {
            objectName: "seriesNotFound"
            anchors.fill: parent
            visible: !series.loading && !series.found
            FocusableHeaderButton {
                x: 16
                y: 8
                color: page.accent
                onPressed: series.goToSeries()
            }
            Column {
                anchors.centerIn: parent
                spacing: 12
                BrowseIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "tv"
                    size: 64
                    color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.3)
                }
                Text {
                    objectName: "seriesNotFoundText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: series.notFoundText
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 22 * page.textScale
                    color: ControlStyle.onSurface
                }
                Text {
                    objectName: "seriesNotFoundDetail"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: text.length > 0
                    text: series.notFoundDetail
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 16 * page.textScale
                    color: ControlStyle.onSurfaceVariant
                }
                FocusableWidget {
                    objectName: "backToSeries"
                    anchors.horizontalCenter: parent.horizontalCenter
                    focusColor: page.accent
                    onTap: series.goToSeries()
                    Text {
                        leftPadding: 20
                        rightPadding: 20
                        topPadding: 10
                        bottomPadding: 10
                        text: "Back to Series"
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 16 * page.textScale
                        color: page.accent
                    }
                }
            }
        }

        // The page.
        Item {
            id: body
            anchors.fill: parent
            visible: !series.loading && series.found

            // Backdrop: decoded at 800 px width, fading into the surface.
            OptimizedNetworkImage {
                objectName: "seriesBackdrop"
                anchors.fill: parent
                visible: series.backdropUrl.length > 0
                kind: NetworkImages.Custom
                imageUrl: series.backdropUrl
                cacheWidth: 800
                cacheHeight: -1
                fit: NetworkImages.Cover
                fallbackIcon: ""
                backgroundColor: ControlStyle.surface
            }
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0; color: ControlStyle.withAlpha(ControlStyle.surface, 0) }
                    GradientStop { position: 0.25; color: ControlStyle.withAlpha(ControlStyle.surface, 0.4) }
                    GradientStop { position: 0.5; color: ControlStyle.withAlpha(ControlStyle.surface, 0.85) }
                    GradientStop { position: 0.7; color: ControlStyle.surface }
                }
            }

            ListView {
                id: flick
                objectName: "seriesScroll"
                anchors { left: parent.left; right: parent.right; top: parent.top; bottom: seriesBanner.top }
                anchors.margins: 16
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                // The page keeps the keys; the list only scrolls.
                keyNavigationEnabled: false
                highlightFollowsCurrentItem: false
                spacing: page.cardSpacing
                model: series.episodes

                Behavior on contentY {
                    id: scrollAnimation
                    enabled: !ControlStyle.animationsDisabled
                    NumberAnimation { duration: 300; easing.type: Easing.OutCubic }
                }

                header: Item {
                    id: head
                    readonly property alias searchField: searchField
                    readonly property alias seasonSection: seasonSection
                    readonly property alias chipRow: chipRow
                    width: flick.width
                    // The gap to the first card.
                    height: column.height + (series.episodes.count > 0 ? page.cardSpacing + 4 : 0)
                    // A taller header (texts arrived, another text scale) moves the list's origin,
                    // not its position: while the focus is in the top part, the top stays in view.
                    onHeightChanged: if (page.zone === SeriesDetailScreenState.Header
                                         || page.zone === SeriesDetailScreenState.Actions) scroller.request("top")

                    Column {
                        id: column
                        width: parent.width
                        spacing: 16

                        // The title bar: the back button only.
                        Item {
                            width: parent.width
                            height: Math.max(56, flick.height * 0.25)
                            FocusableHeaderButton {
                                objectName: "seriesBackButton"
                                y: 8
                                isFocused: page.zone === SeriesDetailScreenState.Header
                                color: page.accent
                                onPressed: series.back()
                            }
                        }

                        // Information block.
                        Grid {
                            id: info
                            x: page.sideMargin
                            width: parent.width - 2 * x
                            columns: page.compact ? 1 : 2
                            columnSpacing: 24
                            rowSpacing: 16
                            horizontalItemAlignment: page.compact ? Grid.AlignHCenter : Grid.AlignLeft

                            OptimizedNetworkImage {
                                objectName: "seriesPoster"
                                width: page.compact ? 140 : 150
                                height: page.compact ? 210 : 225
                                kind: NetworkImages.SeriesPoster
                                preset: NetworkImages.PosterLarge
                                imageUrl: series.posterUrl
                            }

                            Column {
                                width: page.compact ? info.width : info.width - 150 - info.columnSpacing
                                spacing: 12

                                Text {
                                    objectName: "seriesTitle"
                                    width: parent.width
                                    text: series.title
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    horizontalAlignment: page.compact ? Text.AlignHCenter : Text.AlignLeft
                                    font.family: ControlStyle.fontFamily
                                    font.pixelSize: 32 * page.textScale
                                    font.weight: Font.Bold
                                    color: ControlStyle.onSurface
                                }

                                DetailChips {
                                    objectName: "seriesChips"
                                    width: parent.width
                                    chips: series.chips
                                    centred: page.compact
                                }

                                ActionButton {
                                    objectName: "seriesFavorite"
                                    toggled: series.isFavorite
                                    toggledColor: ControlStyle.error
                                    icon: series.isFavorite ? "heart" : "heart_outline"
                                    label: series.isFavorite ? "Favorited" : "Favorite"
                                    focused: page.zone === SeriesDetailScreenState.Actions
                                    onPressed: series.toggleFavorite()
                                }

                                // Plot and information card: provider-API profiles.
                                DetailPlaceholder {
                                    objectName: "seriesPlotPlaceholder"
                                    width: parent.width
                                    visible: series.isProviderProfile && series.loadingExtended && series.plot.length > 0
                                    lines: 3
                                }
                                ExpandableText {
                                    objectName: "seriesPlot"
                                    width: parent.width
                                    visible: series.showsPlot && !series.loadingExtended
                                    text: series.plot
                                    maxLines: 3
                                    moreLabel: "Read More"
                                    lessLabel: "Read Less"
                                }
                                DetailPlaceholder {
                                    objectName: "seriesInfoPlaceholder"
                                    width: parent.width
                                    visible: series.isProviderProfile && series.loadingExtended
                                    lines: 2
                                }
                                MediaInfoCard {
                                    objectName: "seriesInfoCard"
                                    width: parent.width
                                    visible: series.isProviderProfile && !series.loadingExtended
                                    cast: series.cast
                                    director: series.director
                                    genre: series.genre
                                    releaseDate: series.releaseDate
                                }
                            }
                        }

                        // Search and seasons.
                        Column {
                            id: seasonSection
                            objectName: "seriesSeasonSection"
                            x: page.sideMargin
                            width: parent.width - 2 * x
                            spacing: 12

                            TvTextField {
                                id: searchField
                                objectName: "seriesSearch"
                                width: Math.min(parent.width, 480)
                                hintText: "Search episodes..."
                                prefixIcon: "search"
                                textInputAction: Qt.EnterKeySearch
                                onChanged: (text) => series.searchQuery = text
                                Connections {
                                    target: series
                                    function onChanged() {
                                        if (searchField.text !== series.searchQuery)
                                            searchField.text = series.searchQuery
                                    }
                                }
                            }

                            Text {
                                text: "Seasons"
                                textFormat: Text.PlainText
                                font.family: ControlStyle.fontFamily
                                font.pixelSize: 20 * page.textScale
                                font.weight: Font.DemiBold
                                color: ControlStyle.onSurface
                            }

                            ListView {
                                id: chipRow
                                objectName: "seriesSeasonChips"
                                width: parent.width
                                height: 64
                                visible: count > 0
                                orientation: ListView.Horizontal
                                spacing: 8
                                clip: true
                                boundsBehavior: Flickable.StopAtBounds
                                keyNavigationEnabled: false
                                model: series.seasons
                                Behavior on contentX {
                                    enabled: !ControlStyle.animationsDisabled
                                    NumberAnimation { duration: 200; easing.type: Easing.OutCubic }
                                }
                                delegate: SeasonChip {
                                    required property var modelData
                                    required property int index
                                    objectName: "seasonChip_" + index
                                    season: modelData
                                    selected: modelData.number === series.selectedSeason
                                    highlighted: page.zone === SeriesDetailScreenState.Seasons
                                                 && index === series.focusedSeasonIndex
                                    accent: page.accent
                                    onTapped: series.tapSeason(index)
                                }
                            }

                            Text {
                                objectName: "seriesSeasonOverview"
                                width: parent.width
                                visible: text.length > 0
                                text: series.seasonOverview
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 3
                                elide: Text.ElideRight
                                font.family: ControlStyle.fontFamily
                                font.pixelSize: 16 * page.textScale
                                color: ControlStyle.onSurfaceVariant
                            }
                        }

                        // No episodes (none, or none matching the search).
                        Item {
                            objectName: "seriesEmpty"
                            width: parent.width
                            height: 160
                            visible: series.episodes.count === 0
                            Column {
                                anchors.centerIn: parent
                                spacing: 8
                                BrowseIcon {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    name: series.searchQuery.length > 0 ? "search_off" : "movie"
                                    size: 48
                                    color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.4)
                                }
                                Text {
                                    objectName: "seriesEmptyText"
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    text: series.emptyText
                                    textFormat: Text.PlainText
                                    font.family: ControlStyle.fontFamily
                                    font.pixelSize: 16 * page.textScale
                                    color: ControlStyle.onSurfaceVariant
                                }
                            }
                        }
                    }
                }

                // The episodes: a card per listed episode, made as it comes near the view.
                delegate: EpisodeCard {
                    required property int index
                    objectName: "episodeCard_" + index
                    x: page.sideMargin
                    width: flick.width - 2 * page.sideMargin
                    highlighted: page.zone === SeriesDetailScreenState.Episodes
                                 && index === series.focusedEpisodeIndex
                    accent: page.accent
                    onTapped: series.playEpisodeAt(index)
                }

                footer: Item {
                    width: flick.width
                    height: 32
                }
            }

            // The advertising slot below the page (no room on the desktop).
            BannerAdWidget {
                id: seriesBanner
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
            }

            // Scrolls after the next frame, on the layout the change produced. Offsets are
            // measured from the top of the header (the list's origin).
            QtObject {
                id: scroller
                property var pending: []
                function request(what) {
                    scroller.pending.push(what)
                    Qt.callLater(scroller.run)
                }
                function run() {
                    const list = scroller.pending
                    scroller.pending = []
                    for (const what of list)
                        scroller.scroll(what)
                }
                function maxOffset() { return Math.max(0, flick.contentHeight - flick.height) }
                function offset() { return flick.contentY - flick.originY }
                function scrollTo(offset) {
                    flick.contentY = flick.originY + Math.max(0, Math.min(scroller.maxOffset(), offset))
                }
                function scroll(what) {
                    const head = flick.headerItem
                    if (!series || !body.visible || !head)
                        return
                    if (what === "top") {
                        scroller.scrollTo(0)
                    } else if (what === "seasonSection") {
                        const y = head.seasonSection.mapToItem(flick.contentItem, 0, 0).y - flick.originY
                        scroller.scrollTo(y - flick.height * 0.15)
                    } else if (what === "focusedEpisode") {
                        const index = series.focusedEpisodeIndex
                        if (index < 0 || index >= flick.count)
                            return
                        // Cards not made yet have their place all the same.
                        const card = flick.itemAtIndex(index)
                        const y = card ? card.y : index * (page.cardHeight + page.cardSpacing)
                        const top = y - flick.contentY
                        const target = series.episodeScrollTarget(scroller.offset(), top, top + (card ? card.height : page.cardHeight),
                                                                  flick.height, scroller.maxOffset())
                        if (target !== undefined)
                            scroller.scrollTo(target)
                    } else if (what === "focusedSeason") {
                        const chipRow = head.chipRow
                        const chip = chipRow.itemAtIndex(series.focusedSeasonIndex)
                        if (!chip)
                            return
                        const left = chip.x - chipRow.contentX
                        const target = series.seasonScrollTarget(chipRow.contentX, left, left + chip.width,
                                                                 chipRow.width,
                                                                 Math.max(0, chipRow.contentWidth - chipRow.width))
                        if (target !== undefined)
                            chipRow.contentX = target
                    }
                }
            }
        }
    }

    PinDialogWithRemember {
        objectName: "seriesPinDialog"
        anchors.fill: parent
        controller: series.parentalGate ? series.parentalGate.dialog : null
        onOpenChanged: if (!open) keyCatcher.forceActiveFocus()
    }

    SnackBar {
        shown: series.snackBar.visible
        text: series.snackBar.text
        kind: series.snackBar.kind
        borderColor: ControlStyle.withAlpha(page.accent, 0.6)
        bottomMargin: 24
    }
}
