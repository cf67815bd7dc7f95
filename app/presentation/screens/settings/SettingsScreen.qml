import QtQuick
import Quillmere.Shell
import Quillmere.Controls
import Quillmere.Browse
import Quillmere.Support
import Quillmere.Settings

// The settings page ("/settings"): the app bar, the account block and the sections of tiles,
// and the page's dialogs. SettingsScreenState holds every decision and text; this view lays
// out, draws, scrolls and forwards keys and taps.
FocusScope {
    id: page
    objectName: "settingsScreen"

    property AppRouter router
    property var routePage: ({})
    readonly property SettingsScreenState controller: settings
    readonly property bool compact: page.width < 600
    property var tileItems: ({})

    focus: true

    SettingsScreenState {
        id: settings
        objectName: "settingsState"
        onGraphicsReleaseRequested: if (page.Window.window) page.Window.window.releaseResources()
    }

    Component.onCompleted: {
        settings.setViewSize(page.width, page.height)
        settings.setMainFocusItem(keyItem)
    }
    Component.onDestruction: settings.dispose()
    onWidthChanged: settings.setViewSize(page.width, page.height)
    onHeightChanged: settings.setViewSize(page.width, page.height)

    property bool started: false
    Connections {
        target: page.Window.window
        enabled: !page.started
        function onFrameSwapped() {
            page.started = true
            keyItem.forceActiveFocus()
            settings.start()
        }
    }
    // The keys come back to the page when the focus falls to it or a dialog closes.
    function takeKeys() { keyItem.forceActiveFocus() }
    Connections {
        target: page.Window.window
        function onActiveFocusItemChanged() {
            if (page.started && page.Window.activeFocusItem === page && !pinDialog.open && !diagnosisDialog.open)
                keyItem.forceActiveFocus()
        }
    }
    Connections {
        target: settings
        function onScrollToTile(index) { page.reveal(index) }
        function onPinDialogRequested(mode, pinHash) { pinDialog.show(mode, pinHash) }
        function onDialogChanged() {
            if (!settings.choiceOpen && !settings.logoutOpen && !settings.aboutOpen)
                keyItem.forceActiveFocus()
        }
    }
    Connections {
        target: settings.diagnosis
        function onOpenChanged() { if (!settings.diagnosis.open) keyItem.forceActiveFocus() }
    }

    // The item drawn for a tile index: the account block is index 0 while there is an account.
    // The map of the tiles' cells is filled as they are made; a cell made before the account
    // was known (its tiles counted from 0) may still stand under index 0 there.
    function tileItem(index) {
        if (index === 0 && settings.hasAccount)
            return accountBlock
        const item = page.tileItems[index]
        return item && item.modelData && item.modelData.index === index ? item : null
    }

    // Brings a tile into view with a margin above and below. Measured against where a running
    // scroll ends, not where it is now, so quick presses do not stop short.
    function reveal(index) {
        const item = page.tileItem(index)
        if (!item)
            return
        const from = scroll.running ? scroll.to : list.contentY
        const top = item.mapToItem(list.contentItem, 0, 0).y - 24
        const bottom = top + item.height + 48
        let target = from
        if (top < from)
            target = top
        else if (bottom > from + list.height)
            target = bottom - list.height
        target = Math.max(0, Math.min(target, Math.max(0, list.contentHeight - list.height)))
        if (target === from && !scroll.running && list.contentY === target)
            return
        scroll.stop()
        if (ControlStyle.animationsDisabled) {
            list.contentY = target
            return
        }
        scroll.from = list.contentY
        scroll.to = target
        scroll.start()
    }
    // A new layout (rows added or gone, another window shape) brings the focused tile back.
    function revealFocusLater() {
        if (page.started)
            Qt.callLater(page.revealFocus)
    }
    function revealFocus() { page.reveal(settings.focusedIndex) }

    Rectangle {
        anchors.fill: parent
        color: ControlStyle.surface
    }

    Item {
        id: keyItem
        objectName: "settingsKeys"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => { event.accepted = settings.keyPressed(event.key, event.isAutoRepeat) }
        Keys.onReleased: (event) => { event.accepted = settings.keyReleased(event.key, event.isAutoRepeat) }

        // App bar.
        Item {
            id: appBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 64
            Rectangle {
                id: backButton
                objectName: "settingsBack"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 44
                height: 44
                radius: 22
                color: backArea.containsMouse ? ControlStyle.withAlpha(ControlStyle.onSurface, 0.08) : "transparent"
                SettingsIcon { anchors.centerIn: parent; name: "arrow_back"; size: 24; color: ControlStyle.onSurface }
                MouseArea {
                    id: backArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: settings.tapBack()
                }
            }
            Text {
                objectName: "settingsTitle"
                anchors.left: backButton.right
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: settings.texts.title
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 22 * ControlStyle.textScale
                font.weight: Font.Bold
                color: ControlStyle.onSurface
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.08)
            }
        }

        Flickable {
            id: list
            objectName: "settingsList"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: appBar.bottom
            anchors.bottom: parent.bottom
            clip: true
            contentWidth: width
            contentHeight: content.height + 48
            boundsBehavior: Flickable.StopAtBounds
            onHeightChanged: page.revealFocusLater()
            onMovementStarted: scroll.stop()
            NumberAnimation {
                id: scroll
                target: list
                property: "contentY"
                duration: 180
                easing.type: Easing.OutCubic
            }

            Column {
                id: content
                y: 24
                onHeightChanged: page.revealFocusLater()
                width: Math.min(list.width - 2 * (page.compact ? 16 : 32), 1200)
                x: (list.width - width) / 2
                spacing: 12

                // The account block (focusable; selecting it does nothing).
                Rectangle {
                    id: accountBlock
                    objectName: "settingsAccount"
                    visible: settings.hasAccount
                    width: content.width
                    height: visible ? Math.max(88, accountTexts.implicitHeight + 24) : 0
                    radius: 16
                    readonly property bool focused: settings.hasAccount && settings.focusedIndex === 0
                    color: ControlStyle.withAlpha(ControlStyle.primary, focused ? 0.14 : 0.07)
                    border.width: focused ? 2 : 1
                    border.color: focused ? ControlStyle.primary : ControlStyle.withAlpha(ControlStyle.primary, 0.25)
                    Rectangle {
                        id: avatar
                        anchors.left: parent.left
                        anchors.leftMargin: 20
                        anchors.verticalCenter: parent.verticalCenter
                        width: 52
                        height: 52
                        radius: 26
                        color: ControlStyle.withAlpha(ControlStyle.primary, 0.2)
                        SettingsIcon { anchors.centerIn: parent; name: "person"; size: 30; color: ControlStyle.primary }
                    }
                    Column {
                        id: accountTexts
                        anchors.left: avatar.right
                        anchors.leftMargin: 16
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 3
                        Text {
                            objectName: "settingsAccountName"
                            width: parent.width
                            text: settings.account.name || ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 18 * ControlStyle.textScale
                            font.weight: Font.DemiBold
                            color: ControlStyle.onSurface
                        }
                        Text {
                            objectName: "settingsAccountType"
                            text: settings.account.typeText || ""
                            textFormat: Text.PlainText
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 13 * ControlStyle.textScale
                            color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.7)
                        }
                        Text {
                            objectName: "settingsAccountExpiry"
                            visible: text !== ""
                            text: settings.account.expiryText || ""
                            textFormat: Text.PlainText
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 12 * ControlStyle.textScale
                            color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.55)
                        }
                    }
                }

                Repeater {
                    model: settings.sections
                    delegate: Column {
                        id: section
                        required property var modelData
                        width: content.width
                        spacing: 10
                        Item { width: 1; height: 8 }
                        Text {
                            objectName: "settingsSection"
                            text: section.modelData.header
                            textFormat: Text.PlainText
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 12 * ControlStyle.textScale
                            font.weight: Font.DemiBold
                            font.letterSpacing: 1.2
                            color: ControlStyle.primary
                        }
                        Repeater {
                            model: section.modelData.rows
                            delegate: Row {
                                id: line
                                required property var modelData
                                readonly property int cells: line.modelData.length
                                spacing: 12
                                Repeater {
                                    model: line.modelData
                                    delegate: Item {
                                        id: cell
                                        required property var modelData
                                        objectName: cell.modelData ? "settingTile_" + cell.modelData.key : "settingEmptyCell"
                                        width: (section.width - (line.cells - 1) * line.spacing) / line.cells
                                        height: tileView.visible ? tileView.implicitHeight : 1
                                        SettingTile {
                                            id: tileView
                                            visible: !!cell.modelData
                                            anchors.fill: parent
                                            tile: cell.modelData ? cell.modelData : ({})
                                            focused: !!cell.modelData && settings.focusedIndex === cell.modelData.index
                                            onTapped: settings.tapTile(cell.modelData.index)
                                            onSwitched: (value) => settings.toggleTile(cell.modelData.index, value)
                                        }
                                        onModelDataChanged: if (cell.modelData) page.tileItems[cell.modelData.index] = cell
                                        Component.onCompleted: if (cell.modelData) page.tileItems[cell.modelData.index] = cell
                                    }
                                }
                            }
                        }
                    }
                }

                Item { width: 1; height: 12 }
                BannerAdWidget { anchors.horizontalCenter: parent.horizontalCenter }
                Item { width: 1; height: 12 }
            }
        }
    }

    // The choice dialog: one entry per option, the ticked one marked.
    BrowseModalFrame {
        id: choiceDialog
        objectName: "settingsChoiceDialog"
        open: settings.choiceOpen
        panelWidth: Math.min(page.width - 32, 420)
        panelHeight: Math.min(page.height - 64, choiceList.y + choiceColumn.implicitHeight + 16)
        keyHandler: (key, autoRepeat, released) => released ? settings.keyReleased(key, autoRepeat)
                                                            : settings.keyPressed(key, autoRepeat)
        onBarrierTapped: settings.closeChoice()
        Text {
            id: choiceTitle
            objectName: "settingsChoiceTitle"
            x: 24
            y: 20
            width: parent.width - 48
            text: settings.choiceTitle
            textFormat: Text.PlainText
            // The whole title, on two lines where one does not hold it.
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.family: ControlStyle.fontFamily
            font.pixelSize: 18 * ControlStyle.textScale
            font.weight: Font.DemiBold
            color: ControlStyle.onSurface
        }
        Flickable {
            id: choiceList
            x: 16
            y: choiceTitle.y + choiceTitle.height + 16
            width: parent.width - 32
            height: parent.height - y - 16
            clip: true
            contentHeight: choiceColumn.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            // The focused entry whole in view, also after the list changed its height (the
            // dialog grows as it opens).
            function reveal() {
                const entry = choiceRepeater.itemAt(settings.choiceFocused)
                if (!entry)
                    return
                const most = Math.max(0, choiceList.contentHeight - choiceList.height)
                if (entry.y < choiceList.contentY)
                    choiceList.contentY = entry.y
                else if (entry.y + entry.height > choiceList.contentY + choiceList.height)
                    choiceList.contentY = Math.min(most, entry.y + entry.height - choiceList.height)
                else if (choiceList.contentY > most)
                    choiceList.contentY = most
            }
            onHeightChanged: choiceList.reveal()
            Column {
                id: choiceColumn
                width: choiceList.width
                spacing: 8
                Repeater {
                    id: choiceRepeater
                    model: settings.choiceLabels
                    delegate: Rectangle {
                        id: entry
                        required property string modelData
                        required property int index
                        objectName: "settingsChoice" + index
                        readonly property bool ticked: settings.choiceTicked === index
                        readonly property bool focusedEntry: settings.choiceFocused === index
                        width: choiceColumn.width
                        height: 48
                        radius: 10
                        color: entry.ticked ? ControlStyle.withAlpha(ControlStyle.primary, 0.08)
                                            : (entry.focusedEntry ? ControlStyle.withAlpha(ControlStyle.onSurface, 0.06) : "transparent")
                        border.width: entry.focusedEntry ? 2 : 1
                        border.color: entry.focusedEntry || entry.ticked ? ControlStyle.primary
                                                                          : ControlStyle.withAlpha(ControlStyle.onSurface, 0.12)
                        onFocusedEntryChanged: if (entry.focusedEntry) choiceList.reveal()
                        Text {
                            anchors.left: parent.left
                            anchors.leftMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.modelData
                            textFormat: Text.PlainText
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 15 * ControlStyle.textScale
                            font.weight: entry.ticked ? Font.DemiBold : Font.Normal
                            color: entry.ticked ? ControlStyle.primary : ControlStyle.onSurface
                        }
                        ControlIcon {
                            visible: entry.ticked
                            anchors.right: parent.right
                            anchors.rightMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            name: "check_circle"
                            size: 20
                            color: ControlStyle.primary
                        }
                        MouseArea { anchors.fill: parent; onClicked: settings.chooseOption(entry.index) }
                    }
                }
            }
        }
    }

    // The logout question.
    BrowseModalFrame {
        objectName: "settingsLogoutDialog"
        open: settings.logoutOpen
        panelWidth: Math.min(page.width - 32, 420)
        // As tall as the question and the buttons need (the texts grow with the text scale).
        panelHeight: Math.min(page.height - 32, logoutColumn.y + logoutColumn.height + 20 + logoutButtons.height + 16)
        keyHandler: (key, autoRepeat, released) => released ? settings.keyReleased(key, autoRepeat)
                                                            : settings.keyPressed(key, autoRepeat)
        onBarrierTapped: settings.closeLogout()
        Column {
            id: logoutColumn
            x: 24
            y: 20
            width: parent.width - 48
            spacing: 12
            Text {
                text: settings.texts.logoutTitle
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 18 * ControlStyle.textScale
                font.weight: Font.DemiBold
                color: ControlStyle.onSurface
            }
            Text {
                objectName: "settingsLogoutText"
                width: parent.width
                text: settings.texts.logoutText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: ControlStyle.fontFamily
                font.pixelSize: 14 * ControlStyle.textScale
                color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.75)
            }
        }
        Row {
            id: logoutButtons
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            spacing: 12
            Repeater {
                model: [settings.texts.cancel, settings.texts.logout]
                delegate: Rectangle {
                    id: button
                    required property string modelData
                    required property int index
                    readonly property bool focusedButton: settings.logoutFocused === index
                    readonly property color tone: index === 1 ? ControlStyle.error : ControlStyle.onSurface
                    width: Math.max(96, label.implicitWidth + 32)
                    height: Math.max(40, label.implicitHeight + 14)
                    radius: 8
                    color: button.focusedButton ? ControlStyle.withAlpha(button.tone, 0.1) : "transparent"
                    border.width: button.focusedButton ? 2 : 0
                    border.color: button.tone
                    Text {
                        id: label
                        anchors.centerIn: parent
                        text: button.modelData
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 14 * ControlStyle.textScale
                        font.weight: Font.Medium
                        color: button.tone
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: button.index === 1 ? settings.confirmLogout() : settings.closeLogout()
                    }
                }
            }
        }
    }

    // About.
    BrowseModalFrame {
        objectName: "settingsAboutDialog"
        open: settings.aboutOpen
        panelWidth: Math.min(page.width - 32, 440)
        // As tall as the texts and the button need (the texts grow with the text scale).
        panelHeight: Math.min(page.height - 32, aboutColumn.y + aboutColumn.height + 20 + aboutClose.height + 16)
        keyHandler: (key, autoRepeat, released) => released ? settings.keyReleased(key, autoRepeat)
                                                            : settings.keyPressed(key, autoRepeat)
        onBarrierTapped: settings.closeAbout()
        Row {
            id: aboutTitle
            x: 24
            y: 20
            spacing: 12
            Image {
                objectName: "settingsAboutLogo"
                width: 32
                height: 32
                source: "qrc:/qt/qml/Quillmere/Shell/assets/images/logo.png"
                sourceSize: Qt.size(64, 64)
                fillMode: Image.PreserveAspectFit
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: settings.texts.productName
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 18 * ControlStyle.textScale
                font.weight: Font.DemiBold
                color: ControlStyle.onSurface
            }
        }
        Column {
            id: aboutColumn
            x: 24
            y: aboutTitle.y + Math.max(32, aboutTitle.height) + 16
            width: parent.width - 48
            spacing: 8
            Text {
                objectName: "settingsAboutVersion"
                text: "Version " + settings.versionText
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 14 * ControlStyle.textScale
                color: ControlStyle.onSurface
            }
            Text {
                objectName: "settingsAboutText"
                width: parent.width
                text: settings.texts.aboutText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: ControlStyle.fontFamily
                font.pixelSize: 13 * ControlStyle.textScale
                color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.7)
            }
        }
        // The dialog's one action (Select closes it): always drawn focused.
        Rectangle {
            id: aboutClose
            readonly property bool focusedLook: true
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            width: Math.max(96, closeLabel.implicitWidth + 32)
            height: Math.max(40, closeLabel.implicitHeight + 14)
            radius: 8
            color: ControlStyle.withAlpha(ControlStyle.primary, 0.1)
            border.width: 2
            border.color: ControlStyle.primary
            Text {
                id: closeLabel
                anchors.centerIn: parent
                text: settings.texts.close
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 14 * ControlStyle.textScale
                color: ControlStyle.primary
            }
            MouseArea { anchors.fill: parent; onClicked: settings.closeAbout() }
        }
    }

    PinDialog {
        id: pinDialog
        objectName: "settingsPinDialog"
        onFinished: (success, pinHash) => settings.pinDialogFinished(success, pinHash)
        onOpenChanged: if (!open) page.takeKeys()
    }

    DiagnosisDialog {
        id: diagnosisDialog
        objectName: "settingsDiagnosisDialog"
        anchors.fill: parent
        z: 200
        controller: settings.diagnosis
    }

    SnackBar {
        avoid: settings.focusedIndex, page.tileItem(settings.focusedIndex)
        topMargin: 80
        shown: settings.snackBar.visible
        text: settings.snackBar.text
        kind: settings.snackBar.kind
        bottomMargin: 24
    }
}
