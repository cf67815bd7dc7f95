import QtQuick
import Quillmere.Browse
import Quillmere.Controls

// The narrow-screen form of a catalogue browser: title bar (back, title, search), control bar
// (category, filters, optional guide grid), "<n> items" with "Clear filters", and the owner's
// items as a list or a grid. The owner passes the inputs and hears of every choice through
// the signals; the category and filter sheets open from here.
//
// Keys: the two bars move with the arrows; Down from the control bar enters the items, Up from
// the first row comes back; select on an item gives itemActivated(index) on its release, or
// itemLongPressed(index) when held for 500 ms; a back key anywhere gives backRequested() on its
// release. The focus is never left on the items while they are hidden.
FocusScope {
    id: layout

    property alias title: controller.title
    property alias categoryNames: controller.categoryNames
    property alias categoryCounts: controller.categoryCounts
    property alias selectedCategoryIndex: controller.selectedCategoryIndex
    property alias isLoading: controller.isLoading
    property alias emptyMessage: controller.emptyMessage
    property alias filterState: controller.filterState
    property alias contentType: controller.contentType
    property alias listInLandscape: controller.listInLandscape
    property alias gridInPortrait: controller.gridInPortrait
    property alias portraitColumns: controller.portraitColumns
    property alias landscapeColumns: controller.landscapeColumns
    property bool hasGridButton: false
    property color accentColor: ControlStyle.primary
    // The items: any model a ListView takes; `itemCount` is its length.
    property var model: []
    property int itemCount: 0
    property Component delegate: null
    property Component gridDelegate: null
    property real listItemHeight: 88
    readonly property alias controller: controller
    readonly property alias categoryOverlay: categoryOverlay
    readonly property alias filterOverlay: filterOverlay
    readonly property Item contentView: controller.listMode ? listView : gridView
    readonly property int currentItem: controller.listMode ? listView.currentIndex : gridView.currentIndex

    signal categorySelected(int index)
    signal filterChanged(var state)
    signal searchPressed()
    signal gridPressed()
    // The title bar's back arrow.
    signal backPressed()
    // A back key pressed and released in the layout.
    signal backRequested()
    signal itemActivated(int index)
    signal itemLongPressed(int index)

    // Gives the layout the keys: the items when they hold the remote focus, else the bars.
    function takeFocus() {
        if (controller.zone === MobileCategoryLayoutController.Content && layout.contentView.visible)
            layout.contentView.forceActiveFocus()
        else
            bars.forceActiveFocus()
    }

    MobileCategoryLayoutController {
        id: controller
        itemCount: layout.itemCount
        hasGridButton: layout.hasGridButton
        portrait: layout.width < layout.height
        onCategoryOverlayRequested: categoryOverlay.show(controller.categoryNames, controller.categoryCounts,
                                                         controller.selectedCategoryIndex)
        onFilterOverlayRequested: filterOverlay.show(controller.filterState, controller.contentType)
        onContentFocusRequested: {
            layout.contentView.currentIndex = Math.max(0, layout.contentView.currentIndex)
            layout.contentView.forceActiveFocus()
        }
        onFocusChanged: if (controller.zone !== MobileCategoryLayoutController.Content && layout.activeFocus) bars.forceActiveFocus()
        onCategorySelected: (index) => layout.categorySelected(index)
        onFilterChanged: (state) => layout.filterChanged(state)
        onSearchPressed: layout.searchPressed()
        onGridPressed: layout.gridPressed()
        onBackPressed: layout.backPressed()
        onBackRequested: layout.backRequested()
        onItemActivated: (index) => layout.itemActivated(index)
        onItemLongPressed: (index) => layout.itemLongPressed(index)
    }

    Component.onCompleted: bars.forceActiveFocus()

    component BarButton: Rectangle {
        property bool marked: false
        property bool tinted: false
        signal activated()
        radius: 10
        color: tinted ? ControlStyle.withAlpha(layout.accentColor, 0.15)
                      : marked ? ControlStyle.withAlpha(layout.accentColor, 0.1) : ControlStyle.surfaceContainerHighest
        border.width: marked ? 2 : 1
        border.color: marked || tinted ? layout.accentColor : ControlStyle.withAlpha(ControlStyle.onSurface, 0.12)
        TapHandler { onTapped: parent.activated() }
    }

    Rectangle {
        anchors.fill: parent
        color: ControlStyle.surface
    }

    // The bars' keys; also those that reach the layout itself (after a sheet closed).
    Keys.onPressed: (event) => { event.accepted = controller.handleKey(event.key, event.isAutoRepeat, false) }
    Keys.onReleased: (event) => { event.accepted = controller.handleKey(event.key, event.isAutoRepeat, true) }

    FocusScope {
        id: bars
        width: parent.width
        height: titleBar.height + controlBar.height

        Item {
            id: titleBar
            width: parent.width
            height: 56
            readonly property bool zoneFocused: controller.zone === MobileCategoryLayoutController.TitleBar
            BarButton {
                objectName: "layoutBack"
                x: 8; width: 44; height: 44
                anchors.verticalCenter: parent.verticalCenter
                marked: titleBar.zoneFocused && controller.focusedButton === 0
                color: marked ? ControlStyle.withAlpha(layout.accentColor, 0.1) : "transparent"
                border.width: marked ? 2 : 0
                onActivated: controller.pressBack()
                BrowseIcon { anchors.centerIn: parent; name: "arrow_back"; color: ControlStyle.onSurface }
            }
            Text {
                objectName: "layoutTitle"
                anchors.centerIn: parent
                width: parent.width - 2 * 64
                horizontalAlignment: Text.AlignHCenter
                text: controller.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: ControlStyle.fontFamily
                font.pixelSize: 20 * ControlStyle.textScale
                font.weight: Font.DemiBold
                color: ControlStyle.onSurface
            }
            BarButton {
                objectName: "layoutSearch"
                anchors.right: parent.right
                anchors.rightMargin: 8
                width: 44; height: 44
                anchors.verticalCenter: parent.verticalCenter
                marked: titleBar.zoneFocused && controller.focusedButton === 1
                color: marked ? ControlStyle.withAlpha(layout.accentColor, 0.1) : "transparent"
                border.width: marked ? 2 : 0
                onActivated: controller.pressSearch()
                BrowseIcon { anchors.centerIn: parent; name: "search"; color: ControlStyle.onSurface }
            }
        }

        Rectangle {
            id: controlBar
            y: titleBar.height
            width: parent.width
            height: 72
            color: ControlStyle.surface
            readonly property bool zoneFocused: controller.zone === MobileCategoryLayoutController.ControlBar
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.12) }
            Row {
                anchors.fill: parent
                anchors.margins: 10
                spacing: 8
                BarButton {
                    id: categoryButton
                    objectName: "layoutCategoryButton"
                    width: parent.width - 52 - (layout.hasGridButton ? 52 : 0) - (layout.hasGridButton ? 2 : 1) * parent.spacing
                    height: 52
                    marked: controlBar.zoneFocused && controller.focusedButton === 0
                    onActivated: controller.pressCategory()
                    BrowseIcon { x: 12; anchors.verticalCenter: parent.verticalCenter; name: "category"; color: layout.accentColor }
                    Column {
                        x: 48
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 48 - 36
                        Text {
                            text: "Category"
                            textFormat: Text.PlainText
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 11 * ControlStyle.textScale
                            color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.6)
                        }
                        Text {
                            objectName: "layoutCategoryName"
                            width: parent.width
                            text: controller.categoryButtonText
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 15 * ControlStyle.textScale
                            font.weight: Font.DemiBold
                            color: ControlStyle.onSurface
                        }
                    }
                    BrowseIcon { anchors.right: parent.right; anchors.rightMargin: 8; anchors.verticalCenter: parent.verticalCenter; name: "expand"; color: ControlStyle.onSurfaceVariant }
                }
                BarButton {
                    objectName: "layoutFilterButton"
                    width: 52; height: 52
                    marked: controlBar.zoneFocused && controller.focusedButton === 1
                    tinted: controller.hasActiveFilters
                    onActivated: controller.pressFilter()
                    BrowseIcon { anchors.centerIn: parent; name: "tune"; color: controller.hasActiveFilters ? layout.accentColor : ControlStyle.onSurface }
                    Rectangle {
                        objectName: "layoutFilterDot"
                        visible: controller.hasActiveFilters
                        x: parent.width - 10; y: -2
                        width: 12; height: 12; radius: 6
                        color: layout.accentColor
                        border.width: 2
                        border.color: ControlStyle.surface
                    }
                }
                BarButton {
                    objectName: "layoutGridButton"
                    visible: layout.hasGridButton
                    width: 52; height: 52
                    marked: controlBar.zoneFocused && controller.focusedButton === 2
                    onActivated: controller.pressGrid()
                    BrowseIcon { anchors.centerIn: parent; name: "grid_view"; color: layout.accentColor }
                }
            }
        }
    }

    Item {
        id: countLine
        y: bars.height
        width: parent.width
        height: 36
        Text {
            objectName: "layoutCount"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: controller.countText
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 13 * ControlStyle.textScale
            color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.6)
        }
        Text {
            objectName: "layoutClearFilters"
            visible: controller.hasActiveFilters
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "Clear filters"
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 13 * ControlStyle.textScale
            color: layout.accentColor
            TapHandler { onTapped: controller.clearFilters() }
        }
    }

    Item {
        id: content
        y: countLine.y + countLine.height
        width: parent.width
        height: parent.height - y

        AnimatedLoadingIndicator {
            objectName: "layoutLoading"
            fullScreen: true
            visible: controller.isLoading
        }

        Column {
            objectName: "layoutEmpty"
            anchors.centerIn: parent
            spacing: 12
            visible: !controller.isLoading && layout.itemCount === 0
            BrowseIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "inbox"; size: 56; color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.4) }
            Text {
                objectName: "layoutEmptyMessage"
                anchors.horizontalCenter: parent.horizontalCenter
                text: controller.emptyMessage
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 16 * ControlStyle.textScale
                color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.7)
            }
            Rectangle {
                objectName: "layoutEmptyClear"
                visible: controller.hasActiveFilters
                anchors.horizontalCenter: parent.horizontalCenter
                width: clearText.implicitWidth + 32; height: 40; radius: 8
                color: layout.accentColor
                Text { id: clearText; anchors.centerIn: parent; text: "Clear filters"; textFormat: Text.PlainText; color: ControlStyle.onPrimary; font.family: ControlStyle.fontFamily; font.pixelSize: 14 * ControlStyle.textScale }
                TapHandler { onTapped: controller.clearFilters() }
            }
        }

        ListView {
            id: listView
            objectName: "layoutList"
            anchors.fill: parent
            anchors.margins: 8
            visible: !controller.isLoading && layout.itemCount > 0 && controller.listMode
            clip: true
            spacing: 8
            model: controller.listMode ? layout.model : null
            delegate: layout.delegate
            highlightMoveDuration: 0
            keyNavigationEnabled: true
            Keys.onPressed: (event) => { event.accepted = controller.handleContentKey(event.key, event.isAutoRepeat, false, currentIndex) }
            Keys.onReleased: (event) => { event.accepted = controller.handleContentKey(event.key, event.isAutoRepeat, true, currentIndex) }
        }

        GridView {
            id: gridView
            objectName: "layoutGrid"
            anchors.fill: parent
            anchors.margins: 8
            visible: !controller.isLoading && layout.itemCount > 0 && !controller.listMode
            clip: true
            cellWidth: width / Math.max(1, controller.columns)
            cellHeight: cellWidth / 0.68
            model: controller.listMode ? null : layout.model
            delegate: layout.gridDelegate !== null ? layout.gridDelegate : layout.delegate
            highlightMoveDuration: 0
            keyNavigationEnabled: true
            Keys.onPressed: (event) => { event.accepted = controller.handleContentKey(event.key, event.isAutoRepeat, false, currentIndex) }
            Keys.onReleased: (event) => { event.accepted = controller.handleContentKey(event.key, event.isAutoRepeat, true, currentIndex) }
        }
    }

    MobileCategoryOverlay {
        id: categoryOverlay
        accentColor: layout.accentColor
        onCategorySelected: (index) => controller.chooseCategory(index)
        onOpenChanged: if (!open) Qt.callLater(() => { if (!filterOverlay.open) bars.forceActiveFocus() })
    }
    MobileFilterOverlay {
        id: filterOverlay
        accentColor: layout.accentColor
        onApplied: (state) => controller.applyFilters(state)
        onOpenChanged: if (!open) Qt.callLater(() => { if (!categoryOverlay.open) bars.forceActiveFocus() })
    }
}
