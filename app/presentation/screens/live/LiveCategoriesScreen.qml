import QtQuick
import Quillmere.Shell
import Quillmere.Controls
import Quillmere.Focus
import Quillmere.Live
import Quillmere.Support
import Quillmere.Browse

// The live TV browser ("/live"). The wide form: the sidebar with the back button, the title and
// the categories; beside it the shared search and filter bar (guide button, search field,
// favourites chip, filters chip) over the channel list. The narrow form: the shared narrow
// layout (title bar, category, filter and guide buttons, the list). LiveCategoriesScreenState
// holds every decision and text; this view lays out, draws and forwards keys and pointer input.
// In the wide form the keyboard focus stays on one item (only the search field takes it while
// its place has the focus); the narrow layout moves it between its own bars and list.
FocusScope {
    id: page
    objectName: "liveCategoriesScreen"

    property AppRouter router
    property var routePage: ({})
    readonly property LiveCategoriesScreenState controller: live

    readonly property real textScale: ControlStyle.textScale
    // The display scale with the user's interface scale.
    readonly property real dprScale: ControlStyle.dprScale
    readonly property bool narrow: live.isNarrow(page.width, page.height)
    readonly property real designSidebarWidth: {
        const shortest = Math.min(page.width, page.height)
        return (shortest >= 500 && shortest < 720 ? 320 : 360) * page.dprScale
    }
    // In a small window, or with large text, the sidebar gives way (never narrower than its
    // header, a quarter of the window or an entry's name of about twelve letters) so that a
    // channel row keeps room for its name and its guide line.
    readonly property real minimumListWidth: 32 + 78 * page.dprScale + 130 + 280 * page.textScale
    readonly property real sidebarWidth: Math.min(page.designSidebarWidth,
                                                  Math.max(page.width / 4, header.implicitWidth + 16, categoryEntry.needed,
                                                           page.width - page.minimumListWidth))
    CategoryEntryMetrics {
        id: categoryEntry
        textScale: page.textScale
    }
    readonly property real categoryRowHeight: {
        const f = page.textScale
        return 72 * (f > 1 ? 1 + (f - 1) * 0.8 : f)
    }
    readonly property int animationMs: ControlStyle.animationsDisabled ? 0 : 150
    readonly property color accent: live.accentColor

    focus: true

    LiveCategoriesScreenState {
        id: live
        objectName: "liveState"
        router: page.router
        narrow: page.narrow
    }

    // The item that takes the keys: the narrow layout while it is shown, else the listener.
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
    onKeyTargetChanged: live.setMainFocusItem(page.keyTarget)

    Component.onCompleted: live.setMainFocusItem(page.keyTarget)
    Component.onDestruction: live.dispose()

    // The wide form's scrolling: single steps keep a look-ahead margin and animate, held keys
    // jump, and a centring pass follows 350 ms after the last move.
    ListScrollBehaviour {
        id: scroller
        objectName: "liveScroll"
        categoryView: categoryList
        contentView: channelList
        sidebarFocused: live.zone === LiveCategoriesScreenState.SidebarZone
        categoryItemHeight: page.categoryRowHeight
        // A channel row: the logo's square (78 at the display scale) and its margins.
        contentItemHeight: 78 * page.dprScale + 20
        onSidebarFocusedChanged: if (!sidebarFocused) scroller.clearPendingSidebarScroll()
    }

    Connections {
        target: live
        function onScrollContentTo(index, direction, repeat) {
            if (!page.narrow)
                scroller.scrollContentToIndex(index, direction, repeat)
        }
        function onScrollContentToTop() {
            channelList.positionViewAtBeginning()
        }
        function onScrollCategoryTo(index, direction, repeat) {
            scroller.scrollCategoryToIndex(index, direction, repeat)
        }
        function onKeyFocusReturned() {
            if (topBarScope.activeFocus)
                keyListener.forceActiveFocus()
        }
        function onFilterOverlayChanged() {
            if (live.filterOverlayOpen && !mobileFilter.controller.open)
                mobileFilter.show(live.filterState(), ContentFilterType.Live)
        }
        function onSearchDialogChanged() {
            if (live.searchDialogOpen && !searchDialog.controller.open)
                searchDialog.show()
        }
    }

    // A click or tap that puts the keyboard focus into the search field moves the remote focus
    // there too, so the keys that follow act on the field's place.
    Connections {
        target: topBar.searchField
        function onHasFocusChanged() {
            if (topBar.searchField.hasFocus)
                live.searchFieldTookFocus()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: ControlStyle.surface
    }

    // Holds the keyboard focus and hands every key to the controller.
    Item {
        id: keyListener
        objectName: "liveKeyListener"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => { event.accepted = live.keyPressed(event.key, event.isAutoRepeat) }
        Keys.onReleased: (event) => { event.accepted = live.keyReleased(event.key, event.isAutoRepeat) }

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
                        objectName: "liveBackButton"
                        anchors.verticalCenter: parent.verticalCenter
                        icon: "arrow_back"
                        tooltip: "Go Back"
                        color: page.accent
                        canFocus: false
                        forceFocused: live.zone === LiveCategoriesScreenState.HeaderZone && live.headerFocusIndex === 0
                        onPressed: live.backClicked()
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: live.title
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 24 * page.textScale
                        font.weight: Font.Bold
                        color: ControlStyle.onSurface
                    }
                }

                ListView {
                    id: categoryList
                    objectName: "liveCategoryList"
                    anchors.top: header.bottom
                    anchors.topMargin: 12
                    anchors.bottom: parent.bottom
                    width: parent.width
                    clip: true
                    model: live.categories
                    boundsBehavior: Flickable.StopAtBounds
                    delegate: CategorySidebarRow {
                        width: categoryList.width
                        height: page.categoryRowHeight
                        accent: page.accent
                        textScale: page.textScale
                        animationMs: page.animationMs
                        selected: index === live.selectedCategoryIndex
                        focusedEntry: live.zone === LiveCategoriesScreenState.SidebarZone
                                      && index === live.focusedCategoryIndex
                        hovered: index === live.hoveredCategoryIndex
                        onClicked: live.categoryClicked(index)
                        onHoverChanged: (inside) => live.categoryHovered(index, inside)
                    }
                }
                Column {
                    anchors.centerIn: categoryList
                    visible: live.categories.count === 0
                    spacing: 8
                    LiveIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "folder_off"
                        size: 40
                        color: ControlStyle.onSurfaceVariant
                    }
                    Text {
                        text: live.noCategoriesText
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 15 * page.textScale
                        color: ControlStyle.onSurfaceVariant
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

                // The top bar: the shared search and filter bar. The state keeps the search
                // text, the active filter keys and the remote position; the bar turns the position
                // into keyboard focus (search field or chip) and never takes a key itself, so every
                // key it leaves reaches keyListener.
                FocusScope {
                    id: topBarScope
                    width: parent.width
                    height: topBar.implicitHeight

                    SearchFilterBar {
                        id: topBar
                        objectName: "liveFilterBar"
                        anchors.fill: parent
                        hintText: live.searchHint
                        searchQuery: live.searchQuery
                        filterOptions: live.filterOptions
                        activeFilters: live.activeFilters
                        // Not while the filter overlay holds the keys.
                        isFocused: !page.narrow && !live.filterOverlayOpen
                                   && live.zone === LiveCategoriesScreenState.FilterBarZone
                        focusedIndex: live.filterBarFocusIndex
                        accentColor: page.accent
                        leading: Component {
                            FocusableIconButton {
                                objectName: "liveGuideButton"
                                icon: "grid_view"
                                tooltip: "EPG Grid"
                                color: page.accent
                                canFocus: false
                                forceFocused: topBar.leadingFocused
                                onPressed: live.guideClicked()
                            }
                        }
                        onSearchChanged: (text) => live.setSearchQuery(text)
                        onSearchSubmitted: live.searchSubmitted()
                        onFilterToggle: (key) => live.filterToggled(key)
                        onDropdownTap: (key, value) => live.filterDropdownTapped(key)
                    }
                }

                ListView {
                    id: channelList
                    objectName: "liveChannelList"
                    anchors.top: topBarScope.bottom
                    anchors.topMargin: 12
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.bottom: liveBanner.top
                    visible: !live.isLoading && live.channels.count > 0
                    clip: true
                    reuseItems: true
                    cacheBuffer: 400
                    boundsBehavior: Flickable.StopAtBounds
                    model: page.narrow ? null : live.channels
                    onContentYChanged: live.contentScrolled(contentY - originY, Math.max(0, contentHeight - height))
                    delegate: LiveChannelRow {
                        id: wideRow
                        width: channelList.width
                        // The scrolling measures the rows that are built.
                        Component.onCompleted: scroller.registerContentItem(index, wideRow)
                        ListView.onReused: scroller.registerContentItem(index, wideRow)
                        ListView.onPooled: scroller.unregisterContentItem(index, wideRow)
                        accent: page.accent
                        scaleFactor: page.dprScale
                        textScale: page.textScale
                        epg: live.epg
                        focusedRow: live.zone === LiveCategoriesScreenState.ContentZone
                                    && index === live.focusedChannelIndex
                        heartFocused: focusedRow && live.favouriteButtonFocused
                        onFocusedRowChanged: if (focusedRow) page.focusedRowItem = wideRow
                        onClicked: live.channelClicked(index)
                        onPressAndHold: live.channelLongPressed(index)
                        onHeartClicked: live.heartClicked(index)
                    }
                }

                // The advertising slot under the channel list (no room on the desktop).
                BannerAdWidget {
                    id: liveBanner
                    anchors.bottom: parent.bottom
                    anchors.horizontalCenter: parent.horizontalCenter
                }
            }
        }

        // ---- narrow form ---------------------------------------------------------------------
        // The shared narrow layout in its list form: title bar (back, search), the category,
        // filter and guide buttons, the count line and the channels. It takes the keys while it
        // is shown; what it leaves (S, G) reaches the screen.
        Loader {
            id: narrowForm
            objectName: "liveNarrowForm"
            anchors.fill: parent
            active: page.narrow
            sourceComponent: MobileCategoryLayout {
                id: narrowLayout
                objectName: "liveNarrowLayout"
                title: live.title
                categoryNames: live.categoryNames
                categoryCounts: live.categoryCounts
                selectedCategoryIndex: live.selectedCategoryIndex
                isLoading: live.isLoading
                emptyMessage: live.errorText.length > 0 ? live.errorText : live.emptyText
                filterState: live.mobileFilterState
                contentType: ContentFilterType.Live
                hasGridButton: true
                listInLandscape: true
                gridInPortrait: false
                accentColor: page.accent
                model: live.channels
                itemCount: live.channels.count
                delegate: LiveChannelRow {
                    width: ListView.view ? ListView.view.width : 0
                    accent: page.accent
                    scaleFactor: Math.min(page.dprScale, 1.0)
                    textScale: page.textScale
                    epg: live.epg
                    showHeart: false
                    focusedRow: narrowLayout.controller.zone === MobileCategoryLayoutController.Content
                                && ListView.isCurrentItem
                    onClicked: live.channelClicked(index)
                    onPressAndHold: live.channelLongPressed(index)
                }
                onCategorySelected: (index) => live.narrowCategorySelected(index)
                onFilterChanged: (state) => live.applyMobileFilters(state)
                onSearchPressed: live.openSearchDialog()
                onGridPressed: live.guideClicked()
                onBackPressed: live.narrowBackClicked()
                onBackRequested: live.backClicked()
                onItemActivated: (index) => live.channelClicked(index)
                onItemLongPressed: (index) => live.channelLongPressed(index)

                Connections {
                    target: narrowLayout.contentView
                    function onContentYChanged() {
                        const view = narrowLayout.contentView
                        live.contentScrolled(view.contentY - view.originY, Math.max(0, view.contentHeight - view.height))
                    }
                }
            }
        }

        // ---- the wide form's loading, empty and error texts -----------------------------------
        Item {
            id: listArea
            visible: !page.narrow
            x: main.x + channelList.x
            y: channelList.y
            width: channelList.width
            height: channelList.height

            AnimatedLoadingIndicator {
                objectName: "liveLoading"
                anchors.centerIn: parent
                visible: live.isLoading
                size: 48
            }
            Column {
                anchors.centerIn: parent
                visible: !live.isLoading && live.channels.count === 0
                spacing: 10
                LiveIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "live_tv"
                    size: 48
                    color: ControlStyle.onSurfaceVariant
                }
                Text {
                    objectName: "liveEmptyText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: live.errorText.length > 0 ? live.errorText : live.emptyText
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 16 * page.textScale
                    color: live.errorText.length > 0 ? ControlStyle.error : ControlStyle.onSurfaceVariant
                }
            }
        }
    }

    // The filter sheet of the top bar's "filters" chip (the narrow layout has its own);
    // "Apply Filters" sets the filters and the sort.
    MobileFilterOverlay {
        id: mobileFilter
        objectName: "liveMobileFilterOverlay"
        accentColor: page.accent
        onApplied: (state) => live.applyMobileFilters(state)
    }
    Connections {
        target: mobileFilter.controller
        function onOpenChanged() {
            if (!mobileFilter.controller.open) {
                live.closeFilterOverlay()
                page.takeKeys()
            }
        }
    }

    // The narrow form's channel search; a chosen result starts through the gate like a row.
    CategorySearchDialog {
        id: searchDialog
        objectName: "liveSearchDialog"
        title: "Search Channels"
        hintText: "Search by channel name..."
        onItemSelected: (item) => live.searchResultChosen(item)
        Component.onCompleted: live.attachSearchDialog(searchDialog.controller)
        delegate: Component {
            Item {
                id: hit
                property var modelData: ({})
                implicitHeight: 48
                OptimizedNetworkImage {
                    id: hitLogo
                    objectName: "searchHitLogo"
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40
                    height: 40
                    kind: NetworkImages.ChannelLogo
                    preset: NetworkImages.IconSmall
                    fit: NetworkImages.Contain
                    imageUrl: hit.modelData.iconUrl || ""
                }
                Column {
                    anchors.left: hitLogo.right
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
                        text: "Live TV"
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
                live.closeSearchDialog()
                page.takeKeys()
            }
        }
    }

    // The parental gate's PIN prompt; the keys come back to the screen when it closes.
    PinDialogWithRemember {
        objectName: "livePinDialog"
        anchors.fill: parent
        controller: live.parentalGate ? live.parentalGate.dialog : null
        onOpenChanged: if (!open) page.takeKeys()
    }

    // The snackbar of the favourite toggles.
    // The focused channel row: the snack bar keeps clear of it.
    property Item focusedRowItem: null
    SnackBar {
        avoid: page.focusedRowItem && page.focusedRowItem.focusedRow ? page.focusedRowItem : null
        topMargin: 88
        shown: live.snackBar.visible
        text: live.snackBar.text
        kind: live.snackBar.kind
        borderColor: ControlStyle.withAlpha(page.accent, 0.6)
        bottomMargin: 24
    }
}
