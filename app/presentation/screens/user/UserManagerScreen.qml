import QtQuick
import Quillmere.Shell
import Quillmere.Controls
import Quillmere.User
import Quillmere.Support

// The account manager ("/user-manager"): the header, the account cards, the hint bar and the
// overlays. UserManagerScreenState holds every decision and text; this view lays out, draws,
// scrolls and forwards keys and taps.
FocusScope {
    id: page
    objectName: "userManagerScreen"

    property AppRouter router
    property var routePage: ({})
    readonly property UserManagerScreenState controller: manager
    readonly property bool wide: !manager.compact

    focus: true

    UserManagerScreenState {
        id: manager
        objectName: "userManagerState"
    }

    Component.onCompleted: {
        if (page.router)
            manager.router = page.router
        manager.setViewSize(page.width, page.height)
        manager.setMainFocusItem(keyItem)
    }
    Component.onDestruction: manager.dispose()
    onWidthChanged: manager.setViewSize(page.width, page.height)
    onHeightChanged: manager.setViewSize(page.width, page.height)

    property bool started: false
    Connections {
        target: page.Window.window
        enabled: !page.started
        function onFrameSwapped() {
            page.started = true
            keyItem.forceActiveFocus()
            manager.start()
        }
    }

    // The page's keys always reach its key item: when the focus falls back to the page itself
    // (an item inside it went away), the key item takes it again.
    Connections {
        target: page.Window.window
        function onActiveFocusItemChanged() {
            if (page.started && page.Window.activeFocusItem === page && !manager.addSheet.open
                    && !manager.editDialog.open && !manager.deleteDialog.open)
                keyItem.forceActiveFocus()
        }
    }
    Connections {
        target: manager
        function onScrollToSelected(index) { page.reveal(index) }
    }
    // Overlays give the keyboard focus back to the page when they close.
    Connections {
        target: manager.addSheet
        function onOpenChanged() { if (!manager.addSheet.open) keyItem.forceActiveFocus() }
    }
    Connections {
        target: manager.editDialog
        function onOpenChanged() { if (!manager.editDialog.open) keyItem.forceActiveFocus() }
    }
    Connections {
        target: manager.deleteDialog
        function onOpenChanged() { if (!manager.deleteDialog.open) keyItem.forceActiveFocus() }
    }

    // Brings a card into view with the card's top 30 % down the free space.
    function reveal(index) {
        const card = cardRepeater.itemAt(index)
        if (!card)
            return
        const free = list.height - card.height
        const maxY = Math.max(0, list.contentHeight - list.height)
        const target = Math.max(0, Math.min(maxY, card.y - 0.3 * free))
        scrollAnimation.stop()
        if (ControlStyle.animationsDisabled) {
            list.contentY = target
        } else {
            scrollAnimation.from = list.contentY
            scrollAnimation.to = target
            scrollAnimation.start()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: ControlStyle.surface
    }

    Item {
        id: keyItem
        objectName: "userManagerKeys"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => { event.accepted = manager.keyPressed(event.key, event.isAutoRepeat) }
        Keys.onReleased: (event) => { event.accepted = manager.keyReleased(event.key, event.isAutoRepeat) }

        // Header.
        Item {
            id: header
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            // The title block grows with the text scale: the header grows with it.
            height: Math.max(88, titleBlock.implicitHeight + 24)

            UserHeaderButton {
                id: backButton
                objectName: "userManagerBack"
                anchors.left: parent.left
                anchors.leftMargin: page.wide ? 24 : 16
                anchors.verticalCenter: parent.verticalCenter
                circular: true
                icon: "arrow_back"
                selected: manager.focusZone === UserManagerScreenState.Header && manager.focusedHeaderIndex === 0
                onTapped: manager.tapBack()
            }
            Column {
                id: titleBlock
                anchors.left: backButton.right
                anchors.leftMargin: 16
                anchors.right: addButton.left
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    objectName: "userManagerTitle"
                    width: parent.width
                    text: manager.texts.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: (page.wide ? 24 : 20) * ControlStyle.textScale
                    font.weight: Font.Bold
                    color: ControlStyle.onSurface
                }
                Text {
                    width: parent.width
                    text: manager.texts.subtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 14 * ControlStyle.textScale
                    color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.6)
                }
            }
            UserHeaderButton {
                id: addButton
                objectName: "userManagerAdd"
                anchors.right: parent.right
                anchors.rightMargin: page.wide ? 24 : 16
                anchors.verticalCenter: parent.verticalCenter
                primary: true
                icon: "add"
                label: page.wide ? manager.texts.addAccount : ""
                selected: manager.focusZone === UserManagerScreenState.Header && manager.focusedHeaderIndex === 1
                onTapped: manager.tapAddAccount()
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.08)
            }
        }

        // Accounts.
        Item {
            id: area
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: header.bottom
            anchors.bottom: banner.top

            BusySpinner {
                objectName: "userListLoading"
                anchors.centerIn: parent
                visible: manager.loading
                size: 36
                lineWidth: 3
            }
            Text {
                objectName: "userListError"
                anchors.centerIn: parent
                width: parent.width - 48
                horizontalAlignment: Text.AlignHCenter
                visible: manager.errorText !== ""
                text: manager.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: ControlStyle.fontFamily
                font.pixelSize: 15 * ControlStyle.textScale
                color: ControlStyle.error
            }
            Column {
                objectName: "userListEmpty"
                anchors.centerIn: parent
                width: parent.width - 48
                spacing: 12
                visible: !manager.loading && manager.errorText === "" && manager.count === 0
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 96
                    height: 96
                    radius: 48
                    color: ControlStyle.withAlpha(ControlStyle.primary, 0.1)
                    UserIcon { anchors.centerIn: parent; name: "person_add"; size: 44; color: ControlStyle.primary }
                }
                Text {
                    objectName: "emptyTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: manager.texts.emptyTitle
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 20 * ControlStyle.textScale
                    font.weight: Font.DemiBold
                    color: ControlStyle.onSurface
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: manager.texts.emptyText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 14 * ControlStyle.textScale
                    color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.6)
                }
            }

            Flickable {
                id: list
                objectName: "userList"
                anchors.fill: parent
                visible: manager.count > 0
                clip: true
                contentWidth: width
                contentHeight: cards.height + 2 * inset
                boundsBehavior: Flickable.StopAtBounds
                readonly property real inset: page.wide ? 24 : 16

                NumberAnimation {
                    id: scrollAnimation
                    target: list
                    property: "contentY"
                    duration: 200
                    easing.type: Easing.OutCubic
                }

                Column {
                    id: cards
                    x: list.inset
                    y: list.inset
                    width: list.width - 2 * list.inset
                    spacing: 12
                    Repeater {
                        id: cardRepeater
                        model: manager.cards
                        delegate: UserCard {
                            required property var modelData
                            required property int index
                            objectName: "userCard" + index
                            width: cards.width
                            card: modelData
                            wide: page.wide
                            selected: manager.focusZone !== UserManagerScreenState.Header && manager.selectedUserIndex === index
                            editSelected: selected && manager.focusZone === UserManagerScreenState.ActionButtons
                                          && manager.focusedActionButton === UserManagerScreenState.EditButton
                            deleteSelected: selected && manager.focusZone === UserManagerScreenState.ActionButtons
                                            && manager.focusedActionButton === UserManagerScreenState.DeleteButton
                            onSwitchRequested: manager.tapCard(index)
                            onRenameRequested: manager.tapEdit(index)
                            onDeleteRequested: manager.tapDelete(index)
                        }
                    }
                }
            }
        }

        // The advertising slot (no room on the desktop).
        BannerAdWidget {
            id: banner
            anchors.bottom: hintBar.top
            anchors.horizontalCenter: parent.horizontalCenter
        }

        // Hint bar.
        Rectangle {
            id: hintBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: Math.max(44, hintRow.implicitHeight + 16)
            color: "transparent"
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: 1
                color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.08)
            }
            Row {
                id: hintRow
                objectName: "userManagerHints"
                anchors.centerIn: parent
                spacing: 16
                Repeater {
                    model: manager.hints
                    delegate: UserKeyHint {
                        required property var modelData
                        label: modelData.label
                        keyCaption: modelData.key
                    }
                }
            }
        }
    }

    // While a switch runs: the page dims and shows its progress.
    Rectangle {
        objectName: "switchingOverlay"
        anchors.fill: parent
        visible: manager.switching
        color: ControlStyle.withAlpha("black", 0.45)
        z: 50
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }
        Column {
            anchors.centerIn: parent
            spacing: 16
            BusySpinner {
                objectName: "switchingProgress"
                anchors.horizontalCenter: parent.horizontalCenter
                size: 48
                lineWidth: 4
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: manager.texts.switching
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 16 * ControlStyle.textScale
                color: "white"
            }
        }
    }

    // Above the key hints, and clear of the chosen card.
    SnackBar {
        reservedBottom: hintBar.height
        avoid: manager.focusZone !== UserManagerScreenState.Header ? cardRepeater.itemAt(manager.selectedUserIndex) : null
        shown: manager.snackBar.visible
        text: manager.snackBar.text
        kind: manager.snackBar.kind
    }

    AddAccountSheet {
        objectName: "addAccountSheet"
        controller: manager.addSheet
        texts: manager.texts
    }
    EditUserDialog {
        objectName: "editUserDialog"
        controller: manager.editDialog
        texts: manager.texts
    }
    DeleteUserDialog {
        objectName: "deleteUserDialog"
        controller: manager.deleteDialog
        texts: manager.texts
    }
}
