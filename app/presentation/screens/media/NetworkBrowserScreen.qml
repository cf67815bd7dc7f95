import QtQuick
import Quillmere.Shell
import Quillmere.Controls
import Quillmere.Media

// A saved network location ("/network-browser/:id"): its folders and files as a grid of
// cards. NetworkBrowserScreenState decides (keys, zones, list, prefetch); this view lays out,
// draws and forwards input. The grid's column count is the state's.
FocusScope {
    id: page
    objectName: "networkBrowserScreen"

    property AppRouter router
    property var routePage: ({})
    readonly property var args: routePage && routePage.arguments ? routePage.arguments : ({})
    readonly property NetworkBrowserScreenState controller: browser
    // The advertising slot under the grid (empty until the advertising layer exists).
    property Component bannerSlot: null

    readonly property bool phonePortrait: width < 600 && width < height
    readonly property bool phoneLandscape: height < 600 && height < width
    readonly property real cardAspect: phonePortrait ? 0.85 : 16 / 9
    property bool searchExpanded: false

    focus: true

    NetworkBrowserScreenState {
        id: browser
        objectName: "networkBrowserState"
        shareId: page.args.id !== undefined ? page.args.id : ""
        isFilePicker: page.args.isFilePicker === true
        allowedExtensions: page.args.allowedExtensions !== undefined ? page.args.allowedExtensions : null
        pageId: page.routePage && page.routePage.id !== undefined ? page.routePage.id : 0
    }

    Component.onCompleted: {
        if (page.router)
            browser.router = page.router
        browser.setMainFocusItem(keyItem)
    }
    Component.onDestruction: browser.dispose()

    ScreenFocusKeeper {
        page: page
        target: keyItem
        onFirstFrame: browser.start()
    }

    function searchField() {
        return page.phonePortrait ? (page.searchExpanded ? compactField : null) : search.field
    }

    Connections {
        target: browser
        function onFocusRequested(target) {
            switch (target) {
            case NetworkBrowserScreenState.SearchTarget: {
                const field = page.searchField()
                if (field)
                    field.forceActiveFocus()
                else
                    keyItem.forceActiveFocus()
                break
            }
            case NetworkBrowserScreenState.BackTarget: backButton.forceActiveFocus(); break
            default: keyItem.forceActiveFocus(); break
            }
        }
        function onScrollRequested(index, direction, instant) {
            grid.reveal(index, direction, instant)
        }
        function onViewChanged() { Qt.callLater(grid.prefetch) }
    }

    Rectangle {
        anchors.fill: parent
        color: ControlStyle.surface
    }

    Item {
        id: keyItem
        objectName: "networkBrowserKeys"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => { event.accepted = browser.keyPressed(event.key, event.isAutoRepeat) }
        Keys.onReleased: (event) => { event.accepted = browser.keyReleased(event.key, event.isAutoRepeat) }

        // Escape and Backspace while a control of the page (the search field, the back arrow)
        // holds the focus and did not take the key.
        Item {
            anchors.fill: parent
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Escape || event.key === Qt.Key_Backspace) {
                    event.accepted = true
                    if (!event.isAutoRepeat)
                        browser.escapePressed()
                }
            }

            Item {
                id: appBar
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: 64

                FocusableIconButton {
                    id: backButton
                    objectName: "networkBrowserBack"
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "arrow_back"
                    tooltip: "Go Back"
                    color: ControlStyle.primary
                    forceFocused: browser.selectedIndex === -1 || browser.focusZone === "back"
                    onPressed: browser.tapBack()
                    onActiveFocusChanged: browser.backFocusChanged(activeFocus)
                }
                Text {
                    objectName: "networkBrowserTitle"
                    anchors.left: backButton.right
                    anchors.leftMargin: 12
                    anchors.right: searchArea.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !(page.phonePortrait && page.searchExpanded)
                    text: browser.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 22 * ControlStyle.textScale
                    font.weight: Font.Bold
                    color: ControlStyle.onSurface
                }
                Item {
                    id: searchArea
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    height: 48
                    // Wider with larger text, so the hint shows whole.
                    readonly property real wideWidth: Math.max(220, 150 * ControlStyle.textScale)
                    width: page.phonePortrait ? (page.searchExpanded ? parent.width - backButton.width - 40 : 48) : searchArea.wideWidth

                    FolderSearchBar {
                        id: search
                        objectName: "networkBrowserSearch"
                        visible: !page.phonePortrait
                        anchors.fill: parent
                        hintText: "Search files..."
                        debounceMs: 300
                        barWidth: searchArea.wideWidth
                        onSearch: (query) => browser.searchChanged(query)
                        Connections {
                            target: search.field
                            function onHasFocusChanged() { browser.searchFocusChanged(search.field.hasFocus) }
                        }
                    }
                    // Phone portrait: a search button that opens a field over the bar.
                    FocusableIconButton {
                        objectName: "networkBrowserSearchButton"
                        visible: page.phonePortrait && !page.searchExpanded
                        anchors.centerIn: parent
                        icon: "search"
                        tooltip: "Search files"
                        canFocus: false
                        forceFocused: browser.focusZone === "search"
                        onPressed: page.searchExpanded = true
                    }
                    TvTextField {
                        id: compactField
                        objectName: "networkBrowserCompactSearch"
                        visible: page.phonePortrait && page.searchExpanded
                        anchors.fill: parent
                        hintText: "Search files..."
                        prefixIcon: "search"
                        horizontalPadding: 12
                        verticalPadding: 8
                        onVisibleChanged: if (visible) forceActiveFocus()
                        onChanged: (text) => browser.searchChanged(text)
                        onHasFocusChanged: browser.searchFocusChanged(compactField.hasFocus)
                        suffix: Component {
                            Item {
                                implicitWidth: 32
                                implicitHeight: 32
                                MediaIcon {
                                    anchors.centerIn: parent
                                    name: "close"
                                    size: 18
                                    color: ControlStyle.onSurfaceVariant
                                }
                                MouseArea {
                                    objectName: "networkBrowserSearchClose"
                                    anchors.fill: parent
                                    onClicked: {
                                        page.searchExpanded = false
                                        compactField.text = ""
                                        browser.searchChanged("")
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Rectangle {
                id: pathStrip
                objectName: "networkBrowserPath"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: appBar.bottom
                height: visible ? 36 : 0
                visible: browser.currentPath !== ""
                color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.05)
                MediaIcon {
                    id: pathIcon
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    name: "folder_open"
                    size: 18
                    color: ControlStyle.onSurfaceVariant
                }
                Text {
                    anchors.left: pathIcon.right
                    anchors.leftMargin: 8
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: browser.currentPath
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 13 * ControlStyle.textScale
                    color: ControlStyle.onSurfaceVariant
                }
            }

            Item {
                id: area
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: pathStrip.bottom
                anchors.bottom: banner.top

                BusySpinner {
                    objectName: "networkBrowserLoading"
                    anchors.centerIn: parent
                    visible: browser.view === "loading"
                    size: 40
                }

                Column {
                    objectName: "networkBrowserError"
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 48, 560)
                    spacing: 16
                    visible: browser.view === "error"
                    MediaIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "error"
                        size: 64
                        color: ControlStyle.error
                    }
                    Text {
                        objectName: "networkBrowserErrorText"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: browser.errorText
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 16 * ControlStyle.textScale
                        color: ControlStyle.onSurface
                    }
                    Rectangle {
                        objectName: "networkBrowserRetry"
                        readonly property bool focusedLook: browser.focusZone === "grid"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: retryText.implicitWidth + 48
                        height: 44
                        radius: 22
                        color: ControlStyle.primary
                        // Select in the grid's place runs it.
                        border.width: browser.focusZone === "grid" ? 3 : 0
                        border.color: ControlStyle.onSurface
                        Text {
                            id: retryText
                            anchors.centerIn: parent
                            text: "Retry"
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 15 * ControlStyle.textScale
                            font.weight: Font.DemiBold
                            color: ControlStyle.onPrimary
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: browser.retry()
                        }
                    }
                }

                Column {
                    objectName: "networkBrowserEmpty"
                    anchors.centerIn: parent
                    spacing: 12
                    visible: browser.view === "empty"
                    MediaIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "folder_open"
                        size: 64
                        color: ControlStyle.onSurfaceVariant
                    }
                    Text {
                        text: "This folder is empty"
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 16 * ControlStyle.textScale
                        color: ControlStyle.onSurfaceVariant
                    }
                }

                GridView {
                    id: grid
                    objectName: "networkBrowserGrid"
                    anchors.fill: parent
                    // Inside the view's clip: room for the focused card's scale and frame.
                    leftMargin: 16
                    topMargin: 16
                    bottomMargin: 16
                    visible: browser.view === "grid"
                    readonly property int columns: browser.columns
                    readonly property real cardWidth: Math.max(1, (page.width - 32 - 16 * (columns - 1)) / columns)
                    readonly property real cardHeight: cardWidth / page.cardAspect
                    cellWidth: cardWidth + 16
                    cellHeight: cardHeight + 16
                    model: browser.files
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    cacheBuffer: cellHeight * 2
                    reuseItems: true
                    NumberAnimation { id: revealAnimation; target: grid; property: "contentY"; duration: 150; easing.type: Easing.OutCubic }

                    function reveal(index, direction, instant) {
                        const maxOffset = Math.max(0, contentHeight + topMargin + bottomMargin - height)
                        const to = browser.scrollTarget(index, direction, cellHeight, topMargin, height, maxOffset) - topMargin
                        revealAnimation.stop()
                        if (instant || ControlStyle.animationsDisabled) {
                            contentY = to
                        } else {
                            revealAnimation.from = contentY
                            revealAnimation.to = to
                            revealAnimation.start()
                        }
                    }
                    function prefetch() {
                        if (browser.view === "grid")
                            browser.prefetchVisible(Math.max(0, contentY + topMargin), height)
                    }
                    onContentYChanged: prefetch()
                    onHeightChanged: Qt.callLater(prefetch)
                    onCountChanged: Qt.callLater(prefetch)

                    delegate: Item {
                        id: cell
                        objectName: "NetworkFile_" + model.name
                        width: grid.cardWidth
                        height: grid.cardHeight
                        readonly property bool selected: browser.focusZone === "grid" && browser.selectedIndex === index
                        readonly property int cellIndex: index
                        readonly property string kind: model.kind
                        readonly property string name: model.name
                        readonly property string sizeText: model.sizeText
                        readonly property string durationText: model.durationText
                        readonly property url thumbnail: model.thumbnail
                        readonly property bool hasThumbnail: model.hasThumbnail
                        readonly property bool loading: model.loading
                        z: selected ? 1 : 0
                        onSelectedChanged: if (selected) page.focusedCell = cell
                        Component.onCompleted: if (selected) page.focusedCell = cell

                        // Only the card of the entry's kind is made.
                        Loader {
                            anchors.fill: parent
                            sourceComponent: cell.kind === "video" ? videoCard : entryCard
                        }
                    }
                }

                Component {
                    id: videoCard
                    VideoCard {
                        readonly property Item cell: parent ? parent.parent : null
                        name: cell ? cell.name : ""
                        sizeText: cell ? cell.sizeText : ""
                        durationText: cell ? cell.durationText : ""
                        thumbnail: cell ? cell.thumbnail : ""
                        hasThumbnail: cell ? cell.hasThumbnail : false
                        loading: cell ? cell.loading : false
                        selected: cell ? cell.selected : false
                        onTapped: if (cell) browser.tapFile(cell.cellIndex)
                    }
                }
                Component {
                    id: entryCard
                    Item {
                        id: entry
                        readonly property Item cell: parent ? parent.parent : null
                        readonly property bool folder: cell ? cell.kind === "folder" : false
                        readonly property bool selected: cell ? cell.selected : false
                        scale: entry.selected ? 1.05 : 1.0
                        Behavior on scale { enabled: !ControlStyle.animationsDisabled; NumberAnimation { duration: 120 } }
                        Rectangle {
                            anchors.fill: parent
                            radius: 8
                            color: entry.selected ? ControlStyle.withAlpha(ControlStyle.primary, 0.08)
                                                  : ControlStyle.withAlpha(ControlStyle.onSurface, 0.06)
                            clip: true
                            Column {
                                anchors.centerIn: parent
                                width: parent.width - 16
                                spacing: 6
                                MediaIcon {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    name: entry.folder ? "folder" : "document"
                                    size: Math.min(48, entry.height * 0.35)
                                    color: entry.folder ? ControlStyle.primary : ControlStyle.onSurfaceVariant
                                }
                                Text {
                                    width: parent.width
                                    horizontalAlignment: Text.AlignHCenter
                                    text: entry.cell ? entry.cell.name : ""
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    maximumLineCount: entry.folder ? 3 : 2
                                    elide: Text.ElideRight
                                    font.family: ControlStyle.fontFamily
                                    font.pixelSize: 13
                                    color: ControlStyle.onSurface
                                }
                                Text {
                                    width: parent.width
                                    horizontalAlignment: Text.AlignHCenter
                                    visible: !entry.folder && text !== ""
                                    text: entry.cell ? entry.cell.sizeText : ""
                                    textFormat: Text.PlainText
                                    font.family: ControlStyle.fontFamily
                                    font.pixelSize: 11
                                    color: ControlStyle.onSurfaceVariant
                                }
                            }
                        }
                        Rectangle {
                            anchors.fill: parent
                            anchors.margins: -3
                            radius: 10
                            visible: entry.selected
                            color: "transparent"
                            border.width: 3
                            border.color: ControlStyle.primary
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: if (entry.cell) browser.tapFile(entry.cell.cellIndex)
                        }
                    }
                }
                // The column count the keys use is the one drawn.
                onWidthChanged: browser.layoutGrid(width, page.phoneLandscape)
                Component.onCompleted: browser.layoutGrid(width, page.phoneLandscape)
                Connections {
                    target: page
                    function onPhoneLandscapeChanged() { browser.layoutGrid(area.width, page.phoneLandscape) }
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

    // The focused card: the snack bar keeps clear of it.
    property Item focusedCell: null
    SnackBar {
        objectName: "networkBrowserSnack"
        avoid: page.focusedCell && page.focusedCell.selected && grid.visible ? page.focusedCell : null
        z: 300
        shown: browser.snackBar.visible
        text: browser.snackBar.text
        kind: browser.snackBar.kind
    }
}
