import QtQuick
import Quillmere.Shell
import Quillmere.Controls
import Quillmere.Focus
import Quillmere.Browse
import Quillmere.EpgGrid

// The programme guide ("/live/epg"): the bar on top and below it the grid region with the
// category selector, the time line and one row per channel (channel cell and programme blocks).
// EpgGridScreenState holds every decision; this view lays out, draws and forwards input. The
// grid region owns the grid's keys; keys that no control takes reach the focus engine, which
// moves the focus between the bar's controls and the grid by directional traversal.
FocusScope {
    id: page
    objectName: "epgGridScreen"

    property AppRouter router
    property var routePage: ({})
    // A fixed display scale (tests); 0 follows the display.
    property real scaleOverride: 0

    readonly property EpgGridScreenState controller: grid
    // The display scale with the user's interface scale.
    readonly property real baseScale: page.scaleOverride > 0 ? page.scaleOverride : ControlStyle.dprScale
    // In a small window, or with large text, the guide gives way so that about seven rows
    // (five with large text) show below its bar: its sizes and its text take a smaller share
    // of the display scale, never a larger one. A fixed scale (tests) is kept as it is.
    readonly property int rowsWanted: Math.max(5, Math.min(7, Math.round(10.5 / ControlStyle.textScale)))
    readonly property real giveWay: {
        if (page.scaleOverride > 0 || page.height <= 0 || page.baseScale <= 0)
            return 1
        const narrow = page.width < 600
        const needed = ((narrow ? 64 : 72) * page.rowsWanted + (narrow ? 48 : 60)) * page.baseScale
        return Math.max(0.5, Math.min(1, (page.height - bar.height) / needed))
    }
    readonly property real dprScale: page.baseScale * page.giveWay
    readonly property real textScale: ControlStyle.textScale * page.giveWay
    readonly property bool animated: !ControlStyle.animationsDisabled
    readonly property color accent: grid.accentColor
    readonly property real hOffset: timeFlick.contentX

    focus: true

    EpgGridScreenState {
        id: grid
        objectName: "epgGridState"
        router: page.router
        viewWidth: page.width
        viewHeight: page.height
        scale: page.dprScale
        gridFocused: gridRegion.activeFocus
    }

    // The load of the opening runs on the database thread while the first frame is drawn.
    Component.onCompleted: {
        grid.setGridFocusItem(gridKeys)
        GlobalFocusEngine.focusAfterNextFrame(gridKeys)
        Qt.callLater(grid.opened)
    }
    Component.onDestruction: grid.dispose()

    // Back on top (the page pushed over it closed): when no control of the guide has the keys,
    // the grid takes them.
    function takeFocusBack() {
        if (page.focus && (!page.activeFocus || page.Window.activeFocusItem === page))
            gridKeys.forceActiveFocus()
    }
    onFocusChanged: if (page.focus) Qt.callLater(page.takeFocusBack)

    Connections {
        target: grid
        function onEnsureRowVisible(row, jump) { page.showRow(row, jump) }
        function onFocusGrid() { gridKeys.forceActiveFocus() }
        function onFocusSelector() { selector.forceActiveFocus() }
    }

    // Keys no control took: Go Back leaves; the rest goes to the focus engine (directional
    // traversal; Escape does nothing here).
    Keys.onPressed: (event) => { event.accepted = grid.systemBackKey(event.key, false, event.isAutoRepeat) || GlobalFocusEngine.handleKey(event.key, false, event.isAutoRepeat) }
    Keys.onReleased: (event) => { event.accepted = grid.systemBackKey(event.key, true, event.isAutoRepeat) || GlobalFocusEngine.handleKey(event.key, true, event.isAutoRepeat) }

    // A row to bring into view once the rows are shown (after a load).
    property int pendingRow: -1

    function showRow(row, jump) {
        if (!rowsView.visible || rowsView.height <= 0) {
            page.pendingRow = row
            return
        }
        page.pendingRow = -1
        // Rows that came in or changed height since the last frame are laid out first: until
        // then the list's length and positions are estimates, and a row seen in view there can
        // be out of view once the list lays them out.
        rowsView.forceLayout()
        const offset = rowsView.contentY - rowsView.originY
        const maxOffset = Math.max(0, rowsView.contentHeight - rowsView.height)
        const target = grid.scrollTarget(row, offset, rowsView.height, maxOffset)
        if (target < 0)
            return
        scrollAnimation.stop()
        if (jump || !page.animated) {
            rowsView.contentY = target + rowsView.originY
        } else {
            scrollAnimation.to = target + rowsView.originY
            scrollAnimation.start()
        }
    }

    NumberAnimation {
        id: scrollAnimation
        target: rowsView
        property: "contentY"
        duration: 150
        easing.type: Easing.OutCubic
    }

    Rectangle {
        anchors.fill: parent
        color: ControlStyle.surface
    }

    EpgGridBar {
        id: bar
        objectName: "epgGridBar"
        width: page.width
        grid: grid
        accent: page.accent
        textScale: page.textScale
    }

    // ---- grid region -----------------------------------------------------------------------
    FocusScope {
        id: gridRegion
        objectName: "epgGridRegion"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        focus: true

        Keys.onPressed: (event) => { event.accepted = grid.gridKeyPressed(event.key, event.modifiers, event.isAutoRepeat) }

        // The grid's focus node.
        Item {
            id: gridKeys
            objectName: "epgGridKeys"
            anchors.fill: parent
            focus: true
        }
        EpgFocusTarget {
            targetId: "epg_grid"
            box: gridRegion
            node: gridKeys
        }

        AnimatedLoadingIndicator {
            objectName: "epgLoading"
            anchors.centerIn: parent
            visible: grid.isLoading
            size: 48
        }

        Column {
            objectName: "epgEmpty"
            anchors.centerIn: parent
            visible: !grid.isLoading && !grid.hasChannels
            spacing: 10
            EpgIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "live_tv"
                size: 48
                color: ControlStyle.onSurfaceVariant
            }
            Text {
                objectName: "epgEmptyText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: grid.emptyText
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 16 * page.textScale
                color: ControlStyle.onSurfaceVariant
            }
        }

        Item {
            id: gridBody
            objectName: "epgGridBody"
            anchors.fill: parent
            visible: !grid.isLoading && grid.hasChannels

            // The time line follows the programme area's horizontal offset; it can be dragged.
            Flickable {
                id: timeFlick
                objectName: "epgTimeline"
                x: grid.channelColumnWidth
                width: parent.width - x
                height: grid.timelineHeight
                contentWidth: grid.contentWidth
                contentHeight: height
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentWidth > width
                clip: true
                onContentXChanged: grid.programsScrolled(contentX, Math.max(0, contentWidth - width), width)
                onWidthChanged: grid.programsScrolled(contentX, Math.max(0, contentWidth - width), width)
                onContentWidthChanged: {
                    if (contentX > Math.max(0, contentWidth - width))
                        contentX = Math.max(0, contentWidth - width)
                    grid.programsScrolled(contentX, Math.max(0, contentWidth - width), width)
                }

                // Counts as models: a window move changes the cells' texts, not the cells.
                readonly property var cells: grid.slotCells
                readonly property var labels: grid.timeLabels
                // Labels far enough apart not to touch: every half hour, every hour, or every
                // second hour (the first label starts at the left edge: half a label more).
                readonly property real labelWidth: labelMetrics.width + 8
                readonly property int labelStep: grid.slotWidth >= labelWidth * 1.5 + 12 ? 1
                                               : 2 * grid.slotWidth >= labelWidth * 1.5 + 12 ? 2 : 4
                TextMetrics {
                    id: labelMetrics
                    text: "00:00"
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: grid.labelSize * page.textScale
                    font.weight: Font.Bold
                }

                Repeater {
                    model: timeFlick.cells.length
                    Item {
                        required property int index
                        readonly property var modelData: timeFlick.cells[index] || ({})
                        x: index * grid.slotWidth
                        width: grid.slotWidth
                        height: timeFlick.height
                        Rectangle {
                            anchors.right: parent.right
                            width: 1
                            height: parent.height
                            color: ControlStyle.withAlpha(ControlStyle.onSurface, modelData.hour ? 0.2 : 0.05)
                        }
                    }
                }
                Repeater {
                    model: timeFlick.labels.length
                    Text {
                        id: timeLabel
                        required property int index
                        readonly property var modelData: timeFlick.labels[index] || ({ x: 0, text: "", hour: false })
                        // Where its time is on the line.
                        readonly property real at: timeLabel.index * grid.slotWidth
                        objectName: "epgTimeLabel"
                        visible: timeFlick.labelStep === 1
                                 || (modelData.hour && (timeFlick.labelStep === 2
                                                        || Number(String(modelData.text).substring(0, 2)) % 2 === 0))
                        // The first label would be cut in half at the left edge: it starts there.
                        x: Math.max(0, timeLabel.at - width / 2)
                        width: timeFlick.labelWidth
                        height: timeFlick.height
                        horizontalAlignment: timeLabel.at - width / 2 < 0 ? Text.AlignLeft : Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: modelData.text
                        renderType: Text.NativeRendering
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: grid.labelSize * page.textScale
                        font.weight: modelData.hour ? Font.Bold : Font.Normal
                        color: ControlStyle.onSurface
                        opacity: modelData.hour ? 0.9 : 0.5
                    }
                }
                Rectangle {
                    objectName: "epgNowLine"
                    visible: grid.nowX >= 0
                    x: grid.nowX - 1
                    width: 2
                    height: timeFlick.height
                    color: page.accent
                }
            }
            Rectangle {
                y: grid.timelineHeight - 1
                width: parent.width
                height: 1
                color: ControlStyle.withAlpha(ControlStyle.outline, 0.3)
            }

            ListView {
                id: rowsView
                objectName: "epgRows"
                y: grid.timelineHeight
                width: parent.width
                height: parent.height - y
                clip: true
                model: grid.rows
                reuseItems: true
                boundsBehavior: Flickable.StopAtBounds
                flickableDirection: Flickable.VerticalFlick
                onContentYChanged: grid.rowsScrolled(contentY - originY, height)
                // A row asked for before the view had its height comes into view now; a shorter
                // view (the bar above grew) keeps the focused row whole in view.
                onHeightChanged: {
                    grid.rowsScrolled(contentY - originY, height)
                    if (page.pendingRow >= 0)
                        page.showRow(page.pendingRow, true)
                    else if (grid.gridFocused && grid.focusedRow >= 0)
                        page.showRow(grid.focusedRow, true)
                }
                onVisibleChanged: {
                    if (!visible)
                        return
                    if (page.pendingRow >= 0)
                        page.showRow(page.pendingRow, true)
                    grid.rowsScrolled(contentY - originY, height)
                }
                delegate: EpgProgramRow {
                    width: rowsView.width
                    height: grid.rowHeight
                    grid: page.controller
                    focusedRow: grid.gridFocused && index === grid.focusedRow
                    hOffset: page.hOffset
                    accent: page.accent
                    textScale: page.textScale
                }

                WheelHandler {
                    // A horizontal wheel scrolls the programmes.
                    orientation: Qt.Horizontal
                    onWheel: (event) => {
                        const max = Math.max(0, timeFlick.contentWidth - timeFlick.width)
                        timeFlick.contentX = Math.max(0, Math.min(max, timeFlick.contentX - event.angleDelta.x / 2))
                    }
                }
            }

            // A time without guide data says so instead of showing blank rows (after a moment:
            // a window move shows the old range's programmes until its own arrive).
            Timer {
                id: emptyDelay
                interval: 400
                running: grid.windowEmpty
            }
            Rectangle {
                objectName: "epgNoGuide"
                readonly property real area: parent.width - grid.channelColumnWidth
                visible: grid.windowEmpty && !emptyDelay.running
                x: grid.channelColumnWidth + (area - width) / 2
                y: grid.timelineHeight + Math.max(16, (rowsView.height - height) / 3)
                width: Math.min(area - 32, noGuideText.implicitWidth + 48)
                height: noGuideText.height + 32
                color: ControlStyle.surfaceContainerHighest
                border.width: 1
                border.color: ControlStyle.withAlpha(ControlStyle.outline, 0.3)
                Text {
                    id: noGuideText
                    objectName: "epgNoGuideText"
                    anchors.centerIn: parent
                    width: parent.width - 48
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: grid.noGuideText
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 16 * page.textScale
                    color: ControlStyle.onSurfaceVariant
                }
            }

            // Narrow windows: fades where the programmes continue.
            Rectangle {
                objectName: "epgFadeLeft"
                x: grid.channelColumnWidth
                y: grid.timelineHeight
                width: 20
                height: rowsView.height
                visible: opacity > 0
                opacity: grid.narrow && grid.canScrollLeft ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: page.animated ? 150 : 0 } }
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: ControlStyle.surface }
                    GradientStop { position: 1; color: ControlStyle.withAlpha(ControlStyle.surface, 0) }
                }
            }
            Rectangle {
                objectName: "epgFadeRight"
                x: parent.width - width
                y: grid.timelineHeight
                width: 20
                height: rowsView.height
                visible: opacity > 0
                opacity: grid.narrow && grid.canScrollRight ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: page.animated ? 150 : 0 } }
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: ControlStyle.withAlpha(ControlStyle.surface, 0) }
                    GradientStop { position: 1; color: ControlStyle.surface }
                }
            }
        }

        // Corner cell: the category selector; also over an empty list, so another category
        // can still be chosen.
        FocusableWidget {
            id: selector
            objectName: "epgCategorySelector"
            visible: !grid.isLoading && (grid.hasChannels || grid.categoryNames.length > 0)
            width: grid.channelColumnWidth
            height: grid.timelineHeight
            tooltip: "Select Category"
            // Over the time line beside it: below, it covered the first row.
            tooltipPosition: TooltipPosition.Right
            borderRadius: 0
            enableScale: false
            keyHandler: function(key, kind, text) {
                return kind !== "up" && grid.selectorKeyPressed(key, kind === "repeat")
            }
            onTap: grid.openCategoryMenu()
            Item {
                anchors.fill: parent
                Row {
                    x: 10
                    width: parent.width - 20
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    EpgIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "filter_list"
                        size: 18 * page.dprScale
                        color: ControlStyle.primary
                    }
                    Text {
                        objectName: "epgCategoryText"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 2 * 18 * page.dprScale - 2 * parent.spacing
                        text: grid.categoryText
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 14 * page.textScale * page.dprScale
                        font.weight: Font.DemiBold
                        color: ControlStyle.onSurface
                    }
                    EpgIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "arrow_drop_down"
                        size: 18 * page.dprScale
                        color: ControlStyle.onSurface
                    }
                }
            }
        }
        EpgFocusTarget {
            targetId: "epg_category_selector"
            box: selector
        }
    }

    EpgCategoryMenu {
        id: categoryMenu
        grid: grid
        anchorPoint: selector.mapToItem(page, 0, 0)
        scaleFactor: page.dprScale
        textScale: page.textScale
        onVisibleChanged: if (!visible && !grid.searchOpen && !grid.detailsOpen) selector.forceActiveFocus()
    }

    EpgSearchPanel {
        grid: grid
        textScale: ControlStyle.textScale
    }

    EpgDetailsDialog {
        grid: grid
        accent: page.accent
        textScale: ControlStyle.textScale
    }

    // The parental gate's PIN prompt; the keys come back to the grid when it closes.
    PinDialogWithRemember {
        objectName: "epgPinDialog"
        anchors.fill: parent
        controller: grid.parentalGate ? grid.parentalGate.dialog : null
        onOpenChanged: if (!open) gridKeys.forceActiveFocus()
    }
}
