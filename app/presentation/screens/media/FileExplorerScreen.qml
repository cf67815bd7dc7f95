import QtQuick
import Quillmere.Shell
import Quillmere.Controls
import Quillmere.Media

// The file explorer ("/file-explorer"): the shown folder's sub-folders and (in file picker
// mode) its matching files. FileExplorerScreenState decides; this view draws and forwards.
FocusScope {
    id: page
    objectName: "fileExplorerScreen"

    property AppRouter router
    property var routePage: ({})
    readonly property var args: routePage && routePage.arguments ? routePage.arguments : ({})
    readonly property FileExplorerScreenState controller: explorer
    // The advertising slot under the list (empty until the advertising layer exists).
    property Component bannerSlot: null

    focus: true

    FileExplorerScreenState {
        id: explorer
        objectName: "fileExplorerState"
        isFilePicker: page.args.isFilePicker === true
        allowedExtensions: page.args.allowedExtensions === undefined ? null : page.args.allowedExtensions
    }

    Component.onCompleted: {
        if (page.router)
            explorer.router = page.router
        explorer.setMainFocusItem(keyItem)
        explorer.start(page.args.initialPath === undefined ? null : page.args.initialPath)
    }
    Component.onDestruction: explorer.dispose()

    property bool started: false
    // Nothing to choose (the file picker in an empty or unreadable folder): the back arrow takes
    // the focus, so the focus is seen and Select leads out.
    readonly property bool nothingToChoose: page.started && explorer.isFilePicker && !explorer.loading
                                            && explorer.entryCount === 0
    onNothingToChooseChanged: if (page.nothingToChoose && page.focus && !backButton.activeFocus) backButton.forceActiveFocus()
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
        target: explorer
        function onFocusRequested(target) {
            if (target === 1)
                backButton.forceActiveFocus()
            else
                keyItem.forceActiveFocus()
        }
        function onScrollRequested() {
            const target = explorer.scrollTarget(list.contentY, list.height)
            if (target === null || target === undefined)
                return
            const maxY = Math.max(0, list.contentHeight - list.height)
            const to = Math.max(0, Math.min(maxY, target))
            scroll.stop()
            if (ControlStyle.animationsDisabled) {
                list.contentY = to
            } else {
                scroll.from = list.contentY
                scroll.to = to
                scroll.start()
            }
        }
        function onScrolledToTop() { list.contentY = 0 }
    }

    Rectangle {
        anchors.fill: parent
        color: ControlStyle.surface
    }

    Item {
        id: keyItem
        objectName: "fileExplorerKeys"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => { event.accepted = explorer.keyPressed(event.key, event.isAutoRepeat) }
        Keys.onReleased: (event) => { event.accepted = explorer.keyReleased(event.key, event.isAutoRepeat) }

        Item {
            id: appBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 64

            Rectangle {
                id: backButton
                objectName: "BackButton"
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
                border.width: activeFocus ? 2 : 0
                border.color: "white"
                onActiveFocusChanged: explorer.backFocusChanged(activeFocus)
                Keys.onPressed: (event) => { event.accepted = explorer.keyPressed(event.key, event.isAutoRepeat) }
                Keys.onReleased: (event) => { event.accepted = explorer.keyReleased(event.key, event.isAutoRepeat) }
                ControlIcon {
                    anchors.centerIn: parent
                    // On the places it closes the explorer.
                    name: explorer.atPlaces ? "close" : "arrow_back"
                    size: 22
                    color: backButton.lit ? ControlStyle.onPrimary : ControlStyle.onSurface
                }
                MouseArea {
                    id: backMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: explorer.tapBack()
                }
            }
            Text {
                objectName: "fileExplorerTitle"
                anchors.left: backButton.right
                anchors.leftMargin: 16
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: explorer.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: "Inter"
                font.weight: Font.DemiBold
                font.pixelSize: 22 * ControlStyle.textScale
                color: ControlStyle.onSurface
            }
        }

        Item {
            id: pathLine
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: appBar.bottom
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            visible: explorer.currentPath !== ""
            height: visible ? pathText.implicitHeight + 8 : 0
            Text {
                id: pathText
                objectName: "fileExplorerPath"
                width: parent.width
                text: explorer.currentPath
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font.family: ControlStyle.fontFamily
                font.pixelSize: 13 * ControlStyle.textScale
                color: ControlStyle.onSurfaceVariant
            }
        }

        Rectangle {
            id: folderRow
            objectName: "selectCurrentFolder"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: pathLine.bottom
            anchors.margins: explorer.isFilePicker || explorer.atPlaces ? 0 : 12
            visible: !explorer.isFilePicker && !explorer.atPlaces
            height: visible ? Math.max(52, folderLabel.implicitHeight + 20) : 0
            radius: 10
            readonly property bool lit: explorer.selectedIndex === 0 && !explorer.backFocused
            readonly property bool focusedLook: lit
            color: lit ? ControlStyle.primary : ControlStyle.withAlpha(ControlStyle.primary, 0.15)
            border.width: lit ? 2 : 0
            border.color: "white"
            Text {
                id: folderLabel
                anchors.centerIn: parent
                text: "Select Current Folder"
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.weight: Font.Bold
                font.pixelSize: 16 * ControlStyle.textScale
                color: folderRow.lit ? ControlStyle.onPrimary : ControlStyle.onSurface
            }
            MouseArea { anchors.fill: parent; onClicked: explorer.tapSelectCurrentFolder() }
        }

        Item {
            id: body
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: folderRow.bottom
            anchors.topMargin: 8
            anchors.bottom: banner.top

            BusySpinner {
                objectName: "fileExplorerLoading"
                anchors.centerIn: parent
                visible: explorer.loading
                size: 40
                lineWidth: 3
            }
            Column {
                objectName: "fileExplorerError"
                anchors.centerIn: parent
                visible: !explorer.loading && explorer.errorText !== ""
                spacing: 12
                MediaIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "error"; size: 40; color: ControlStyle.error }
                Text {
                    text: explorer.errorText
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 15 * ControlStyle.textScale
                    color: ControlStyle.onSurface
                }
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.max(96, retryLabel.implicitWidth + 40)
                    height: Math.max(40, retryLabel.implicitHeight + 16)
                    radius: height / 2
                    color: ControlStyle.primary
                    Text {
                        id: retryLabel
                        anchors.centerIn: parent
                        text: "Retry"
                        textFormat: Text.PlainText
                        color: ControlStyle.onPrimary
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 15 * ControlStyle.textScale
                    }
                    MouseArea { anchors.fill: parent; onClicked: explorer.retry() }
                }
            }
            Text {
                objectName: "fileExplorerEmpty"
                anchors.centerIn: parent
                visible: !explorer.loading && explorer.errorText === "" && explorer.entryCount === 0
                text: explorer.emptyText
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 15 * ControlStyle.textScale
                color: ControlStyle.onSurfaceVariant
            }
            ListView {
                id: list
                objectName: "fileExplorerList"
                anchors.fill: parent
                visible: !explorer.loading && explorer.errorText === "" && explorer.entryCount > 0
                model: explorer.entries
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                reuseItems: true
                NumberAnimation { id: scroll; target: list; property: "contentY"; duration: 100; easing.type: Easing.OutCubic }
                property int hovered: -1
                delegate: Rectangle {
                    id: row
                    objectName: "entry_" + model.name
                    readonly property int keyIndex: explorer.isFilePicker || explorer.atPlaces ? index : index + 1
                    readonly property bool selected: explorer.selectedIndex === keyIndex
                    readonly property bool focusedRow: row.selected && !explorer.backFocused
                    width: list.width
                    height: explorer.rowPitch
                    color: selected ? ControlStyle.withAlpha(ControlStyle.primary, 0.18)
                         : list.hovered === index ? ControlStyle.withAlpha(ControlStyle.primary, 0.06) : "transparent"
                    border.width: selected ? 2 : 0
                    border.color: ControlStyle.primary
                    radius: 8
                    MediaIcon {
                        id: rowIcon
                        anchors.left: parent.left
                        anchors.leftMargin: 20
                        anchors.verticalCenter: parent.verticalCenter
                        name: model.icon !== "" ? model.icon : model.isFolder ? "folder" : "document"
                        size: 26
                        color: row.selected ? ControlStyle.primary : ControlStyle.onSurfaceVariant
                    }
                    Column {
                        anchors.left: rowIcon.right
                        anchors.leftMargin: 16
                        anchors.right: chevron.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            width: parent.width
                            text: model.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 16 * ControlStyle.textScale
                            font.weight: row.selected ? Font.DemiBold : Font.Normal
                            color: row.selected ? ControlStyle.onSurface : ControlStyle.withAlpha(ControlStyle.onSurface, 0.8)
                        }
                        // A place's path and free space.
                        Text {
                            objectName: "placeDetail"
                            width: parent.width
                            visible: model.detail !== ""
                            text: model.detail
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 13 * ControlStyle.textScale
                            color: ControlStyle.onSurfaceVariant
                        }
                    }
                    MediaIcon {
                        id: chevron
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron_right"
                        size: 20
                        color: ControlStyle.onSurfaceVariant
                    }
                    MouseArea {
                        anchors.fill: parent
                        hoverEnabled: true
                        onEntered: list.hovered = index
                        onExited: if (list.hovered === index) list.hovered = -1
                        onClicked: explorer.tapEntry(index)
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

    SnackBar {
        objectName: "fileExplorerSnack"
        z: 300
        shown: explorer.snackBar.visible
        text: explorer.snackBar.text
        kind: explorer.snackBar.kind
    }
}
