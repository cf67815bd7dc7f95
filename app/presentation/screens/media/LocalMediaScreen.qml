import QtQuick
import Quillmere.Shell
import Quillmere.Controls
import Quillmere.Media

// The "My Media" hub ("/local-media"): header with the back arrow, title and add actions,
// then the network locations and the local folders as card grids. LocalMediaScreenState holds
// every decision and text; this view lays out, draws and forwards keys and pointer input.
FocusScope {
    id: page
    objectName: "localMediaScreen"

    property AppRouter router
    property var routePage: ({})
    readonly property var args: routePage && routePage.arguments ? routePage.arguments : ({})
    readonly property LocalMediaScreenState controller: hub
    // The advertising slot under the content (empty until the advertising layer exists).
    property Component bannerSlot: null

    focus: true

    LocalMediaScreenState {
        id: hub
        objectName: "localMediaState"
        isFilePicker: page.args.isFilePicker === true
        allowedExtensions: page.args.allowedExtensions === undefined ? null : page.args.allowedExtensions
    }

    Component.onCompleted: {
        if (page.router)
            hub.router = page.router
        page.updateSize()
        hub.setMainFocusItem(keyItem)
    }
    Component.onDestruction: hub.dispose()
    function updateSize() { hub.setViewSize(page.width, page.height, ControlStyle.textScale) }
    onWidthChanged: page.updateSize()
    onHeightChanged: page.updateSize()
    Connections {
        target: ControlStyle
        function onDisplayChanged() { page.updateSize() }
    }

    // The key item takes the focus after the first frame and whenever it falls back to the page.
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
        target: hub
        function onFocusRestoreRequested() {
            if (!hub.options.open && !hub.info.open && !hub.rename.open && !hub.discovery.open && !hub.addShare.open
                    && !hub.confirmOpen)
                keyItem.forceActiveFocus()
        }
        function onScrollRequested(zone, index) {
            const maxY = Math.max(0, scroller.contentHeight - scroller.height)
            const target = hub.scrollTarget(zone, index, scroller.contentY, scroller.height, maxY)
            if (target === null || target === undefined)
                return
            reveal.stop()
            if (ControlStyle.animationsDisabled) {
                scroller.contentY = target
            } else {
                reveal.from = scroller.contentY
                reveal.to = target
                reveal.start()
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        color: ControlStyle.surface
    }

    component HubButton: Rectangle {
        id: button
        property string label: ""
        property string icon: ""
        property bool selected: false
        signal tapped()
        implicitWidth: row.implicitWidth + 24
        implicitHeight: 40
        radius: 20
        color: button.selected ? ControlStyle.primary
             : mouse.containsMouse ? ControlStyle.withAlpha(ControlStyle.primary, 0.18)
             : ControlStyle.withAlpha(ControlStyle.onSurface, 0.06)
        border.width: button.selected ? 2 : 0
        border.color: "white"
        scale: button.selected ? 1.05 : 1.0
        Behavior on scale { enabled: !ControlStyle.animationsDisabled; NumberAnimation { duration: 150 } }
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            MediaIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: button.icon
                size: 20
                color: button.selected ? ControlStyle.onPrimary : ControlStyle.onSurface
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: button.label !== ""
                text: button.label
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 14 * ControlStyle.textScale
                font.weight: Font.DemiBold
                color: button.selected ? ControlStyle.onPrimary : ControlStyle.onSurface
            }
        }
        MouseArea {
            id: mouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: button.tapped()
        }
    }

    Item {
        id: keyItem
        objectName: "localMediaKeys"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => { event.accepted = hub.keyPressed(event.key, event.isAutoRepeat) }
        Keys.onReleased: (event) => { event.accepted = hub.keyReleased(event.key, event.isAutoRepeat) }

        // App bar.
        Item {
            id: appBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 64

            HubButton {
                id: backButton
                objectName: "localMediaBack"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 40
                icon: "arrow_back"
                selected: hub.focusZone === "buttons" && hub.headerIndex === -1
                onTapped: hub.tapBack()
                ControlIcon {
                    anchors.centerIn: parent
                    name: "arrow_back"
                    size: 22
                    color: backButton.selected ? ControlStyle.onPrimary : ControlStyle.onSurface
                }
            }
            Text {
                id: titleText
                objectName: "localMediaTitle"
                anchors.left: backButton.right
                anchors.leftMargin: 16
                anchors.right: actions.left
                anchors.rightMargin: 12 - actions.inset
                anchors.verticalCenter: parent.verticalCenter
                text: hub.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: ControlStyle.fontFamily
                font.pixelSize: 22 * ControlStyle.textScale
                font.weight: Font.Bold
                color: ControlStyle.onSurface
            }
            Item {
                id: actions
                anchors.right: parent.right
                // Room at both ends for the focused button's grown frame inside the clip.
                readonly property real inset: hub.phonePortrait ? 0 : 6
                anchors.rightMargin: 16 - actions.inset
                anchors.verticalCenter: parent.verticalCenter
                width: hub.phonePortrait ? 40 : Math.min(actionRow.implicitWidth + 2 * actions.inset, appBar.width * 0.6)
                height: 44

                Flickable {
                    anchors.fill: parent
                    visible: !hub.phonePortrait
                    contentWidth: actionRow.implicitWidth + 2 * actions.inset
                    contentHeight: height
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    Row {
                        id: actionRow
                        x: actions.inset
                        spacing: 8
                        anchors.verticalCenter: parent.verticalCenter
                        Repeater {
                            model: hub.headerActions
                            HubButton {
                                objectName: "CompactButton_" + modelData.label
                                label: modelData.label
                                icon: modelData.icon
                                selected: hub.focusZone === "buttons" && hub.headerIndex === index
                                onTapped: hub.tapHeaderAction(index)
                            }
                        }
                    }
                }
                HubButton {
                    id: menuButton
                    objectName: hub.isFilePicker ? "browseFilesIconButton" : "addMenuButton"
                    anchors.centerIn: parent
                    visible: hub.phonePortrait
                    implicitWidth: 40
                    icon: hub.isFilePicker ? "file_open" : "add"
                    selected: hub.focusZone === "buttons" && hub.headerIndex >= 0
                    onTapped: hub.isFilePicker ? hub.tapHeaderAction(0) : (addMenu.visible = !addMenu.visible)
                }
            }
        }

        // Content.
        Item {
            id: area
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: appBar.bottom
            anchors.bottom: banner.top

            BusySpinner {
                objectName: "localMediaLoading"
                anchors.centerIn: parent
                visible: hub.loading
                size: 40
                lineWidth: 3
            }

            Column {
                objectName: "localMediaEmpty"
                anchors.centerIn: parent
                visible: !hub.loading && hub.empty
                spacing: 12
                width: Math.min(parent.width - 48, 420)
                MediaIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "folder_open"
                    size: 72
                    color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.4)
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "No Folders Added"
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 20 * ControlStyle.textScale
                    font.weight: Font.Bold
                    color: ControlStyle.onSurface
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Add a folder from your device or network to watch videos"
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 14 * ControlStyle.textScale
                    color: ControlStyle.onSurfaceVariant
                }
            }

            // The clip reaches past the grids by `inset` at both sides: a focused card grows and
            // its frame stays whole at the window's edge.
            Flickable {
                id: scroller
                objectName: "localMediaScroll"
                readonly property real inset: 8
                anchors.fill: parent
                anchors.leftMargin: 16 - scroller.inset
                anchors.rightMargin: 16 - scroller.inset
                visible: !hub.loading && !hub.empty
                contentWidth: width
                contentHeight: content.height + 16
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                NumberAnimation {
                    id: reveal
                    target: scroller
                    property: "contentY"
                    duration: 150
                    easing.type: Easing.OutCubic
                }

                Column {
                    id: content
                    x: scroller.inset
                    width: scroller.width - 2 * scroller.inset
                    Item { width: 1; height: 16 }
                    Column {
                        width: parent.width
                        visible: hub.networkCards.length > 0
                        SectionHeader { icon: "lan"; title: hub.networkHeader; objectName: "networkHeader" }
                        Item { width: 1; height: 12 }
                        CardGrid {
                            objectName: "networkGrid"
                            model: hub.networkCards
                            network: true
                        }
                        Item { width: 1; height: 24 }
                    }
                    Column {
                        width: parent.width
                        visible: hub.localCards.length > 0
                        SectionHeader { icon: "folder"; title: hub.localHeader; objectName: "localHeader" }
                        Item { width: 1; height: 12 }
                        CardGrid {
                            objectName: "localGrid"
                            model: hub.localCards
                            network: false
                        }
                    }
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

    component SectionHeader: Row {
        property string icon: ""
        property string title: ""
        height: 20
        spacing: 8
        MediaIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: parent.icon
            size: 20
            color: ControlStyle.primary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: parent.title
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 16 * ControlStyle.textScale
            font.weight: Font.Bold
            color: ControlStyle.onSurface
        }
    }

    component CardGrid: Grid {
        id: grid
        property var model: []
        property bool network: false
        columns: hub.columns
        rowSpacing: 16
        columnSpacing: 16
        Repeater {
            model: grid.model
            MediaCard {
                objectName: (grid.network ? "NetworkShare_" : "LocalFolder_") + modelData.name
                width: hub.cardWidth
                height: hub.cardHeight
                title: modelData.title
                subtitle: modelData.subtitle
                pinned: modelData.pinned
                networkBadge: grid.network
                iconSize: hub.iconSize
                titleSize: hub.titleFontSize
                subtitleSize: hub.subtitleFontSize
                badgeSize: hub.badgeSize
                highlighted: hub.focusZone === (grid.network ? "network" : "local")
                             && (grid.network ? hub.networkIndex : hub.localIndex) === index
                allowOptions: !hub.isFilePicker
                onTapped: grid.network ? hub.tapNetworkCard(index) : hub.tapLocalCard(index)
                onOptionsRequested: grid.network ? hub.pressAndHoldNetworkCard(index) : hub.pressAndHoldLocalCard(index)
            }
        }
    }

    // The phone-portrait add menu.
    Rectangle {
        id: addMenu
        objectName: "localMediaAddMenu"
        visible: false
        z: 50
        x: page.width - width - 16
        y: appBar.height - 4
        width: 240
        height: menuColumn.implicitHeight + 16
        radius: 8
        color: ControlStyle.surfaceContainerHighest
        border.width: 1
        border.color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.12)
        Column {
            id: menuColumn
            anchors.fill: parent
            anchors.margins: 8
            Repeater {
                model: hub.addMenu
                Rectangle {
                    width: menuColumn.width
                    height: 44
                    radius: 6
                    color: menuMouse.containsMouse ? ControlStyle.withAlpha(ControlStyle.primary, 0.15) : "transparent"
                    Row {
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 12
                        MediaIcon { name: modelData.icon; size: 20; color: ControlStyle.onSurface; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.label
                            textFormat: Text.PlainText
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 15 * ControlStyle.textScale
                            color: ControlStyle.onSurface
                        }
                    }
                    MouseArea {
                        id: menuMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: {
                            addMenu.visible = false
                            hub.chooseAddMenu(index)
                        }
                    }
                }
            }
        }
    }

    SnackBar {
        objectName: "localMediaSnack"
        z: 300
        shown: hub.snackBar.visible
        text: hub.snackBar.text
        kind: hub.snackBar.kind
    }

    FolderOptionsOverlay {
        objectName: "folderOptionsOverlay"
        controller: hub.options
    }
    FolderInfoDialog {
        objectName: "folderInfoDialog"
        controller: hub.info
    }
    RenameFolderDialog {
        objectName: "renameFolderDialog"
        controller: hub.rename
    }
    DlnaDiscoveryDialog {
        objectName: "dlnaDiscoveryDialog"
        controller: hub.discovery
    }
    AddNetworkShareDialog {
        objectName: "addNetworkShareDialog"
        controller: hub.addShare
    }
    MediaConfirmDialog {
        objectName: "removeConfirmDialog"
        open: hub.confirmOpen
        title: hub.confirmTitle
        text: hub.confirmText
        focusedButton: hub.confirmButton
        confirmLabel: hub.confirmLabel
        keyHandler: function(key, autoRepeat, released) { return released ? true : hub.confirmKeyPressed(key, autoRepeat) }
        onAnswered: (remove) => hub.answerConfirm(remove)
    }
}
