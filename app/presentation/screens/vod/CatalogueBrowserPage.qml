import QtQuick
import QtQuick.Window
import Quillmere.Shell
import Quillmere.Controls
import Quillmere.Focus
import Quillmere.Support
import Quillmere.Browse
import Quillmere.Catalogue

// The movie or series browser (VodCategoriesScreen and SeriesCategoriesScreen set the kind).
// The wide form: the sidebar with the back button, the title and the categories; beside it the
// shared search and filter bar (search field, favourites chip, filters chip) over a 5-column
// poster grid and the advertising slot. The phone form: the shared narrow layout in its grid
// form. CatalogueBrowserState holds every decision and text; this view lays out, draws and
// forwards keys and pointer input. In the wide form the keyboard focus stays on one item (only
// the search field and the chips take it while the bar is the zone).
FocusScope {
    id: page

    property AppRouter router
    property var routePage: ({})
    property int kind: CatalogueBrowserState.Movies
    readonly property CatalogueBrowserState controller: browser

    readonly property real textScale: ControlStyle.textScale
    readonly property bool narrow: browser.isNarrow(page.width, page.height)
    readonly property bool series: page.kind === CatalogueBrowserState.Series
    // The design system's sizes: sidebar width by the shortest side and the display scale,
    // category rows by the damped text scale, the title band's share of a tile by the text scale
    // (series: 0.05 more).
    readonly property real shortestSide: Math.min(page.width, page.height)
    readonly property real designSidebarWidth: ControlStyle.dprScale, ControlStyle.sidebarWidthFor(page.shortestSide)
    // In a small window the sidebar gives way (down to a quarter of the width, never narrower
    // than its header or an entry's name of about twelve letters) so that each of the five
    // columns keeps room for its title.
    readonly property real minimumTileWidth: 96 * page.textScale
    readonly property real sidebarWidth: Math.min(page.designSidebarWidth,
                                                  Math.max(page.width / 4, header.implicitWidth + 16, categoryEntry.needed,
                                                           page.width - 5 * page.minimumTileWidth - 2 * grid.inset))
    CategoryEntryMetrics {
        id: categoryEntry
        textScale: page.textScale
    }
    readonly property real categoryRowHeight: ControlStyle.categoryItemHeight
    readonly property real titleBandFactor: page.textScale, ControlStyle.gridTitleOverlayHeightFactorFor(page.shortestSide)
                                                            + (page.series ? 0.05 : 0)
    readonly property int animationMs: ControlStyle.animationsDisabled ? 0 : 150
    readonly property color accent: browser.accentColor
    readonly property int posterKind: page.series ? NetworkImages.SeriesPoster : NetworkImages.VodPoster

    focus: true

    CatalogueBrowserState {
        id: browser
        objectName: "catalogueState"
        kind: page.kind
        router: page.router
        narrow: page.narrow
    }

    readonly property Item keyTarget: page.narrow && narrowForm.item ? narrowForm.item : keyListener
    function takeKeys() {
        // Only while the page is on top: a page pushed over it (a detail page opened from the
        // search dialog) keeps the keys, also when the window changes form meanwhile.
        if (!page.focus)
            return
        if (page.narrow && narrowForm.item)
            narrowForm.item.takeFocus()
        else
            keyListener.forceActiveFocus()
    }
    onNarrowChanged: Qt.callLater(page.takeKeys)
    onKeyTargetChanged: browser.setMainFocusItem(page.keyTarget)
    Component.onCompleted: browser.setMainFocusItem(page.keyTarget)
    Component.onDestruction: browser.dispose()

    ListScrollBehaviour {
        id: scroller
        objectName: "catalogueScroll"
        categoryView: categoryList
        contentView: grid
        sidebarFocused: browser.zone === CatalogueBrowserState.SidebarZone
        categoryItemHeight: page.categoryRowHeight
        gridItemHeight: grid.cellHeight
        gridColumnCount: 5
        onSidebarFocusedChanged: if (!sidebarFocused) scroller.clearPendingSidebarScroll()
    }

    Connections {
        target: browser
        function onScrollGridTo(index, direction) {
            if (!page.narrow)
                scroller.scrollGridToIndex(index, direction)
        }
        function onScrollGridToTop() {
            scroller.clearGridItemKeys()
            grid.positionViewAtBeginning()
        }
        function onScrollCategoryTo(index, direction, repeat) {
            scroller.scrollCategoryToIndex(index, direction, repeat)
        }
        function onKeyFocusReturned() {
            if (topBarScope.activeFocus)
                keyListener.forceActiveFocus()
        }
        function onFilterOverlayChanged() {
            if (browser.filterOverlayOpen && !mobileFilter.controller.open)
                mobileFilter.show(browser.filterState(), browser.filterContentType)
        }
        function onSearchDialogChanged() {
            if (browser.searchDialogOpen && !searchDialog.controller.open)
                searchDialog.show()
        }
    }
    Connections {
        target: topBar.searchField
        function onHasFocusChanged() {
            if (topBar.searchField.hasFocus)
                browser.searchFieldTookFocus()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: ControlStyle.surface
    }

    Item {
        id: keyListener
        objectName: "catalogueKeyListener"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => { event.accepted = browser.keyPressed(event.key, event.isAutoRepeat) }
        Keys.onReleased: (event) => { event.accepted = browser.keyReleased(event.key, event.isAutoRepeat) }

        // ---- wide form -----------------------------------------------------------------------
        Item {
            id: wide
            anchors.fill: parent
            visible: !page.narrow

            Item {
                id: sidebar
                width: page.sidebarWidth
                height: parent.height

                Row {
                    id: header
                    x: 8
                    y: 12
                    height: 56
                    spacing: 8
                    FocusableIconButton {
                        objectName: "catalogueBackButton"
                        anchors.verticalCenter: parent.verticalCenter
                        icon: "arrow_back"
                        tooltip: "Back"
                        color: page.accent
                        canFocus: false
                        forceFocused: browser.zone === CatalogueBrowserState.HeaderZone
                        onPressed: browser.backClicked()
                    }
                    Text {
                        objectName: "catalogueTitle"
                        anchors.verticalCenter: parent.verticalCenter
                        text: browser.title
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 24 * page.textScale
                        font.weight: Font.Bold
                        color: ControlStyle.onSurface
                    }
                }

                ListView {
                    id: categoryList
                    objectName: "catalogueCategoryList"
                    anchors.top: header.bottom
                    anchors.topMargin: 12
                    anchors.bottom: parent.bottom
                    width: parent.width
                    clip: true
                    model: browser.categories
                    boundsBehavior: Flickable.StopAtBounds
                    delegate: CategorySidebarRow {
                        width: categoryList.width
                        height: page.categoryRowHeight
                        accent: page.accent
                        textScale: page.textScale
                        animationMs: page.animationMs
                        selected: index === browser.selectedCategoryIndex
                        focusedEntry: browser.zone === CatalogueBrowserState.SidebarZone
                                      && index === browser.focusedCategoryIndex
                        hovered: index === browser.hoveredCategoryIndex
                        onClicked: browser.categoryClicked(index)
                        onHoverChanged: (inside) => browser.categoryHovered(index, inside)
                    }
                }
                // A failed category list: its text and a retry, never a silent empty sidebar.
                Column {
                    anchors.centerIn: categoryList
                    visible: browser.categoryErrorText.length > 0
                    spacing: 12
                    Text {
                        objectName: "catalogueCategoryError"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: sidebar.width - 32
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: browser.categoryErrorText
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 15 * page.textScale
                        color: ControlStyle.error
                    }
                    // Select in the sidebar runs it, so it is drawn focused there.
                    Rectangle {
                        objectName: "catalogueRetry"
                        readonly property bool focusedEntry: browser.zone === CatalogueBrowserState.SidebarZone
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: retryText.implicitWidth + 32
                        height: 40
                        radius: 8
                        color: page.accent
                        border.width: focusedEntry ? 3 : 0
                        border.color: ControlStyle.onSurface
                        Text {
                            id: retryText
                            anchors.centerIn: parent
                            text: "Retry"
                            textFormat: Text.PlainText
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 14 * page.textScale
                            color: "white"
                        }
                        TapHandler { onTapped: browser.retryCategories() }
                    }
                }
                Rectangle {
                    anchors.right: parent.right
                    width: 1
                    height: parent.height
                    color: ControlStyle.withAlpha(ControlStyle.outline, 0.3)
                }
            }

            Item {
                id: main
                anchors.left: sidebar.right
                anchors.right: parent.right
                height: parent.height

                FocusScope {
                    id: topBarScope
                    width: parent.width
                    height: topBar.implicitHeight

                    SearchFilterBar {
                        id: topBar
                        objectName: "catalogueFilterBar"
                        anchors.fill: parent
                        hintText: browser.searchHint
                        searchQuery: browser.searchQuery
                        filterOptions: browser.filterOptions
                        activeFilters: browser.activeFilters
                        isFocused: !page.narrow && !browser.filterOverlayOpen
                                   && browser.zone === CatalogueBrowserState.FilterBarZone
                        focusedIndex: browser.filterBarFocusIndex
                        accentColor: page.accent
                        onSearchChanged: (text) => browser.setSearchQuery(text)
                        onSearchSubmitted: browser.searchSubmitted()
                        onFilterToggle: (key) => browser.filterToggled(key)
                        onDropdownTap: (key, value) => browser.filterDropdownTapped(key)
                    }
                }

                GridView {
                    id: grid
                    objectName: "catalogueGrid"
                    readonly property real inset: page.series ? 12 : 8
                    readonly property real spacing: page.series ? 8 : 4
                    anchors.top: topBarScope.bottom
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: banner.top
                    anchors.margins: inset
                    visible: !browser.isLoading && browser.titles.count > 0
                    clip: true
                    reuseItems: true
                    cacheBuffer: 600
                    boundsBehavior: Flickable.StopAtBounds
                    cellWidth: Math.floor(width / 5)
                    cellHeight: (cellWidth - spacing) / 0.62 + spacing
                    model: page.narrow ? null : browser.titles
                    onContentYChanged: browser.contentScrolled(contentY - originY, Math.max(0, contentHeight - height))
                    delegate: Component {
                        Item {
                            id: cell
                            required property int index
                            required property string titleId
                            required property string name
                            required property string coverUrl
                            required property var rating
                            required property string releaseDate
                            required property var addedAt
                            required property bool isFavorite
                            readonly property bool focusedTile: browser.zone === CatalogueBrowserState.GridZone
                                                                && index === browser.focusedTileIndex
                            width: grid.cellWidth
                            height: grid.cellHeight
                            Component.onCompleted: scroller.registerGridItem(index, cell)
                            GridView.onReused: scroller.registerGridItem(index, cell)
                            GridView.onPooled: scroller.unregisterGridItem(index, cell)

                            FavouritableGridItem {
                                id: tileItem
                                objectName: "catalogueTile"
                                anchors.fill: parent
                                anchors.margins: grid.spacing / 2
                                favourite: cell.isFavorite
                                focused: cell.focusedTile
                                title: cell.name
                                accentColor: page.accent
                                onToggleRequested: browser.tileFavouriteToggled(cell.index)
                                onTapped: browser.tileClicked(cell.index)
                                onSheetClosed: page.takeKeys()

                                Rectangle {
                                    anchors.fill: parent
                                    color: ControlStyle.surfaceContainerHighest
                                    border.width: cell.focusedTile ? 2 : 1
                                    border.color: cell.focusedTile ? page.accent : ControlStyle.withAlpha(ControlStyle.onSurface, 0.1)
                                    OptimizedNetworkImage {
                                        id: poster
                                        objectName: "cataloguePoster"
                                        anchors.fill: parent
                                        anchors.margins: cell.focusedTile ? 2 : 1
                                        kind: page.posterKind
                                        preset: NetworkImages.PosterMedium
                                        backgroundColor: ControlStyle.surfaceContainerHighest
                                        imageUrl: cell.coverUrl
                                        fadeIn: !browser.gridKeyHeld
                                        // A missing or failed poster shows the picture's own
                                        // symbol: the title is in the band below (written in
                                        // the box as well, it was drawn twice and under the
                                        // badges).
                                    }
                                    Rectangle {
                                        anchors.left: parent.left
                                        anchors.right: parent.right
                                        anchors.bottom: parent.bottom
                                        anchors.margins: cell.focusedTile ? 2 : 1
                                        height: parent.height * page.titleBandFactor
                                        color: Qt.rgba(0, 0, 0, 0.6)
                                        // Two lines fit the band; words are never broken
                                        // inside.
                                        Text {
                                            id: tileName
                                            objectName: "catalogueTileName"
                                            anchors.fill: parent
                                            anchors.margins: 4
                                            text: cell.name
                                            textFormat: Text.PlainText
                                            horizontalAlignment: Text.AlignHCenter
                                            verticalAlignment: Text.AlignVCenter
                                            wrapMode: Text.WordWrap
                                            maximumLineCount: 2
                                            elide: Text.ElideRight
                                            // A word wider than the band makes the type smaller
                                            // rather than cutting the name after a few letters.
                                            fontSizeMode: Text.Fit
                                            minimumPixelSize: 9
                                            font.family: ControlStyle.fontFamily
                                            // Two lines of the face (its line is about 1.3 of its size) within the band.
                                            font.pixelSize: Math.max(9, Math.min(13 * page.textScale, tileName.height / 2.7))
                                            color: "white"
                                        }
                                    }
                                    // Badges show only where they fit the tile: the rating below
                                    // the heart while the heart shows, and below the date when
                                    // the two do not fit side by side; the date below the heart
                                    // when it does not fit beside it.
                                    MediaBadge {
                                        id: mediaBadge
                                        readonly property real heartClearance: tileItem.favourite || tileItem.focused || tileItem.hovered ? 44 : 6
                                        readonly property bool besideDate: !dateBadge.visible
                                                                           || dateBadge.width + mediaBadge.width + 18 <= parent.width
                                        anchors.top: parent.top
                                        anchors.right: parent.right
                                        anchors.margins: 6
                                        anchors.topMargin: mediaBadge.besideDate ? mediaBadge.heartClearance
                                                                                 : Math.max(mediaBadge.heartClearance,
                                                                                            dateBadge.y + dateBadge.height + 4)
                                        visible: mediaBadge.shown && mediaBadge.width <= parent.width - 12
                                        releaseText: cell.releaseDate
                                        rating: cell.rating === undefined ? null : cell.rating
                                    }
                                    DateAddedBadge {
                                        id: dateBadge
                                        // The heart takes 40 pixels of the top right corner.
                                        readonly property bool besideHeart: dateBadge.width + 6 + 4 + 40 <= parent.width
                                        anchors.top: parent.top
                                        anchors.left: parent.left
                                        anchors.margins: 6
                                        anchors.topMargin: dateBadge.besideHeart ? 6 : mediaBadge.heartClearance
                                        visible: cell.addedAt !== undefined && cell.addedAt !== null
                                                 && dateBadge.implicitWidth <= parent.width - 12
                                        addedAt: cell.addedAt !== undefined && cell.addedAt !== null ? cell.addedAt : new Date(0)
                                    }
                                }
                            }
                        }
                    }
                }

                // The advertising slot under the grid (no room taken on the desktop).
                BannerAdWidget {
                    id: banner
                    anchors.bottom: parent.bottom
                    anchors.horizontalCenter: parent.horizontalCenter
                }

                Item {
                    id: gridArea
                    anchors.fill: grid

                    AnimatedLoadingIndicator {
                        objectName: "catalogueLoading"
                        anchors.centerIn: parent
                        visible: browser.isLoading
                        size: 48
                    }
                    Column {
                        anchors.centerIn: parent
                        visible: !browser.isLoading && browser.titles.count === 0
                        spacing: 10
                        BrowseIcon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: page.series ? "tv" : "movie"
                            size: 64
                            color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.3)
                        }
                        Text {
                            objectName: "catalogueEmptyText"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: browser.errorText.length > 0 ? browser.errorText : browser.emptyText
                            textFormat: Text.PlainText
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 16 * page.textScale
                            color: browser.errorText.length > 0 ? ControlStyle.error : ControlStyle.onSurfaceVariant
                        }
                    }
                }
            }
        }

        // ---- phone form ----------------------------------------------------------------------
        Loader {
            id: narrowForm
            objectName: "catalogueNarrowForm"
            anchors.fill: parent
            active: page.narrow
            sourceComponent: MobileCategoryLayout {
                id: narrowLayout
                objectName: "catalogueNarrowLayout"
                title: browser.title
                categoryNames: browser.categoryNames
                categoryCounts: browser.categoryCounts
                selectedCategoryIndex: browser.selectedCategoryIndex
                isLoading: browser.isLoading
                emptyMessage: browser.errorText.length > 0 ? browser.errorText : browser.emptyText
                filterState: browser.mobileFilterState
                contentType: browser.filterContentType
                listInLandscape: false
                gridInPortrait: true
                accentColor: page.accent
                model: browser.titles
                itemCount: browser.titles.count
                gridDelegate: Component {
                    Item {
                        id: phoneCell
                        required property int index
                        required property string name
                        required property string coverUrl
                        readonly property bool current: GridView.isCurrentItem
                                                        && narrowLayout.controller.zone === MobileCategoryLayoutController.Content
                        width: GridView.view ? GridView.view.cellWidth : 0
                        height: GridView.view ? GridView.view.cellHeight : 0
                        Rectangle {
                            anchors.fill: parent
                            anchors.margins: 4
                            clip: true
                            color: ControlStyle.surfaceContainerHighest
                            border.width: phoneCell.current ? 2 : 1
                            border.color: phoneCell.current ? page.accent : ControlStyle.withAlpha(ControlStyle.onSurface, 0.1)
                            OptimizedNetworkImage {
                                anchors.fill: parent
                                anchors.margins: phoneCell.current ? 2 : 1
                                kind: page.posterKind
                                preset: NetworkImages.PosterMedium
                                backgroundColor: ControlStyle.surfaceContainerHighest
                                imageUrl: phoneCell.coverUrl
                            }
                            Rectangle {
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.bottom: parent.bottom
                                height: phoneName.implicitHeight + 16
                                gradient: Gradient {
                                    GradientStop { position: 0; color: "transparent" }
                                    GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.8) }
                                }
                                Text {
                                    id: phoneName
                                    objectName: "cataloguePhoneName"
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    anchors.bottom: parent.bottom
                                    anchors.margins: 6
                                    text: phoneCell.name
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    font.family: ControlStyle.fontFamily
                                    font.pixelSize: 12 * page.textScale
                                    color: "white"
                                }
                            }
                        }
                        TapHandler { onTapped: browser.tileClicked(phoneCell.index) }
                    }
                }
                onCategorySelected: (index) => browser.narrowCategorySelected(index)
                onFilterChanged: (state) => browser.applyMobileFilters(state)
                onSearchPressed: browser.openSearchDialog()
                onBackPressed: browser.backClicked()
                onBackRequested: browser.backClicked()
                onItemActivated: (index) => browser.tileClicked(index)

                Connections {
                    target: narrowLayout.contentView
                    function onContentYChanged() {
                        const view = narrowLayout.contentView
                        browser.contentScrolled(view.contentY - view.originY, Math.max(0, view.contentHeight - view.height))
                    }
                }
            }
        }
    }

    MobileFilterOverlay {
        id: mobileFilter
        objectName: "catalogueFilterOverlay"
        accentColor: page.accent
        onApplied: (state) => browser.applyMobileFilters(state)
    }
    Connections {
        target: mobileFilter.controller
        function onOpenChanged() {
            if (!mobileFilter.controller.open) {
                browser.closeFilterOverlay()
                page.takeKeys()
            }
        }
    }

    CategorySearchDialog {
        id: searchDialog
        objectName: "catalogueSearchDialog"
        title: browser.searchDialogTitle
        hintText: browser.searchDialogHint
        onItemSelected: (item) => browser.searchResultChosen(item)
        Component.onCompleted: browser.attachSearchDialog(searchDialog.controller)
        delegate: Component {
            Item {
                id: hit
                property var modelData: ({})
                implicitHeight: 68
                OptimizedNetworkImage {
                    id: hitPoster
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40
                    height: 60
                    kind: page.posterKind
                    preset: NetworkImages.PosterSmall
                    imageUrl: hit.modelData.posterUrl || ""
                }
                Column {
                    anchors.left: hitPoster.right
                    anchors.leftMargin: 12
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        objectName: "searchHitName"
                        width: parent.width
                        text: hit.modelData.name || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 16 * page.textScale
                        color: ControlStyle.onSurface
                    }
                    Text {
                        visible: text.length > 0
                        text: hit.modelData.subtitle || ""
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 12 * page.textScale
                        color: ControlStyle.onSurfaceVariant
                    }
                }
            }
        }
    }
    Connections {
        target: searchDialog.controller
        function onOpenChanged() {
            if (!searchDialog.controller.open) {
                browser.closeSearchDialog()
                page.takeKeys()
            }
        }
    }
}
