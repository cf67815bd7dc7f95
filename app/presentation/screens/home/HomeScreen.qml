import QtQuick
import QtQuick.Shapes
import Quillmere.Shell
import Quillmere.Controls
import Quillmere.Home
import Quillmere.Support

// The home hub ("/home"): a header panel with the greeting and three round buttons, below it
// one card per place to go. HomeScreenState holds every decision and text; this view lays out,
// draws and forwards keys and pointer input.
FocusScope {
    id: page
    objectName: "homeScreen"

    property AppRouter router
    property var routePage: ({})
    readonly property HomeScreenState controller: home

    focus: true

    HomeScreenState {
        id: home
        objectName: "homeState"
        pageId: page.routePage && page.routePage.id !== undefined ? page.routePage.id : 0
    }

    Component.onCompleted: {
        if (page.router)
            home.router = page.router
        home.setViewportSize(page.width, page.height)
        home.setMainFocusItem(page.focusPlace)
    }
    // Where the focus engine gives the keys back when a page above closes: the marked header
    // button, else the key listener (the cards).
    readonly property Item focusPlace: home.userButtonFocused ? userButton
                                       : home.feedbackButtonFocused ? feedbackButton
                                       : home.exitButtonFocused ? exitButton : keyListener
    onFocusPlaceChanged: home.setMainFocusItem(page.focusPlace)
    Component.onDestruction: home.dispose()
    onWidthChanged: home.setViewportSize(page.width, page.height)
    onHeightChanged: home.setViewportSize(page.width, page.height)

    // The start-up work begins after the first frame (at the latest a second after creation).
    Connections {
        target: page.Window.window
        enabled: !home.started
        function onFrameSwapped() { home.start() }
    }
    Timer {
        interval: 1000
        running: !home.started
        onTriggered: home.start()
    }

    Connections {
        target: home
        function onFocusRequested(target) {
            switch (target) {
            case HomeScreenState.UserButton: userButton.forceActiveFocus(); break
            case HomeScreenState.FeedbackButton: feedbackButton.forceActiveFocus(); break
            case HomeScreenState.ExitButton: exitButton.forceActiveFocus(); break
            default: keyListener.forceActiveFocus(); break
            }
        }
        function onRevealCard(index) {
            const card = cardRepeater.itemAt(index)
            if (!card || card.height <= 0)
                return
            const top = card.mapToItem(scroller, 0, 0).y
            const maxOffset = Math.max(0, scroller.contentHeight - scroller.height)
            const target = home.revealOffset(top, card.height, scroller.height, scroller.contentY, maxOffset)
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

    // Background: surface, primary at 5 %, surface, from the top left to the bottom right.
    Rectangle {
        anchors.fill: parent
        color: ControlStyle.surface
    }
    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: page.width; y2: page.height
                GradientStop { position: 0.0; color: ControlStyle.surface }
                GradientStop { position: 0.5; color: ControlStyle.withAlpha(ControlStyle.primary, 0.05) }
                GradientStop { position: 1.0; color: ControlStyle.surface }
            }
            startX: 0; startY: 0
            PathLine { x: page.width; y: 0 }
            PathLine { x: page.width; y: page.height }
            PathLine { x: 0; y: page.height }
            PathLine { x: 0; y: 0 }
        }
    }

    // Holds the keyboard focus while a card is focused; also sees what a header button leaves.
    Item {
        id: keyListener
        objectName: "homeKeyListener"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => { event.accepted = home.keyPressed(event.key, event.isAutoRepeat) }
        Keys.onReleased: (event) => { event.accepted = home.keyReleased(event.key, event.isAutoRepeat) }
        onActiveFocusChanged: if (activeFocus) Qt.callLater(home.keyListenerFocused)

        Item {
            id: safeArea
            anchors.fill: parent
            anchors.margins: 16

            Flickable {
                id: scroller
                objectName: "homeScroll"
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: banner.top
                contentWidth: width
                contentHeight: content.height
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
                    width: scroller.width

                    // Header panel.
                    Item {
                        id: heroBox
                        readonly property real margin: home.shortWindow ? 8 : 16
                        readonly property real inner: home.shortWindow ? 12 : 16
                        width: parent.width
                        height: hero.height + 2 * heroBox.margin

                        Rectangle {
                            anchors.fill: hero
                            anchors.topMargin: 4
                            anchors.bottomMargin: -4
                            color: ControlStyle.withAlpha("black", 0.18)
                        }
                        Rectangle {
                            id: hero
                            objectName: "homeHero"
                            // Too narrow for the greeting beside the buttons: the greeting goes
                            // under them.
                            readonly property bool stacked: hero.width < 480
                            x: heroBox.margin
                            y: heroBox.margin
                            width: heroBox.width - 2 * heroBox.margin
                            height: hero.stacked
                                    ? buttons.height + 12 + greetingFlow.height + 2 * heroBox.inner
                                    : Math.max(greetingFlow.height, buttons.height) + 2 * heroBox.inner
                            color: ControlStyle.surface
                            Rectangle {
                                anchors.fill: parent
                                gradient: Gradient {
                                    orientation: Gradient.Horizontal
                                    GradientStop { position: 0.0; color: ControlStyle.withAlpha(ControlStyle.primary, 0.15) }
                                    GradientStop { position: 1.0; color: ControlStyle.withAlpha(ControlStyle.secondary, 0.15) }
                                }
                                border.width: 2
                                border.color: ControlStyle.withAlpha(ControlStyle.primary, 0.3)
                            }

                            // The greeting, the name and the expiry; each goes to the next line
                            // when the line is full.
                            Flow {
                                id: greetingFlow
                                x: heroBox.inner
                                y: hero.stacked ? heroBox.inner + buttons.height + 12 : (hero.height - height) / 2
                                width: hero.stacked ? hero.width - 2 * heroBox.inner
                                                    : hero.width - 2 * heroBox.inner - buttons.width - 16
                                spacing: 0
                                readonly property real lineHeight: Math.max(greetingText.implicitHeight, nameText.implicitHeight)

                                Text {
                                    id: greetingText
                                    objectName: "homeGreeting"
                                    height: greetingFlow.lineHeight
                                    width: Math.min(implicitWidth, greetingFlow.width)
                                    verticalAlignment: Text.AlignBottom
                                    elide: Text.ElideRight
                                    text: home.greeting
                                    textFormat: Text.PlainText
                                    font.family: ControlStyle.fontFamily
                                    font.pixelSize: 20 * ControlStyle.textScale
                                    color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.7)
                                }
                                Text {
                                    id: nameText
                                    objectName: "homeUserName"
                                    visible: text !== ""
                                    height: greetingFlow.lineHeight
                                    width: Math.min(implicitWidth, greetingFlow.width)
                                    verticalAlignment: Text.AlignBottom
                                    elide: Text.ElideRight
                                    text: home.userName
                                    textFormat: Text.PlainText
                                    font.family: ControlStyle.fontFamily
                                    font.pixelSize: (home.shortWindow ? 20 : 24) * ControlStyle.textScale
                                    font.weight: Font.Bold
                                    color: ControlStyle.onSurface
                                }
                                // 16 before the expiry when it stays on the line.
                                Item {
                                    visible: expiryText.visible
                                    width: 16
                                    height: 1
                                }
                                Text {
                                    id: expiryText
                                    objectName: "homeExpiry"
                                    visible: text !== ""
                                    height: greetingFlow.lineHeight
                                    width: Math.min(implicitWidth, greetingFlow.width)
                                    verticalAlignment: Text.AlignBottom
                                    bottomPadding: 2
                                    elide: Text.ElideRight
                                    text: home.expiryLabel
                                    textFormat: Text.PlainText
                                    font.family: ControlStyle.fontFamily
                                    font.pixelSize: 16 * ControlStyle.textScale
                                    color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.6)
                                }
                            }

                            Row {
                                id: buttons
                                x: hero.width - heroBox.inner - width
                                y: hero.stacked ? heroBox.inner : (hero.height - height) / 2
                                spacing: 12

                                HomeHeaderButton {
                                    id: userButton
                                    objectName: "userButton"
                                    home: home
                                    button: HomeScreenState.UserButton
                                    symbol: "person"
                                    accent: ControlStyle.primary
                                    marked: home.userButtonFocused
                                    Accessible.name: home.userTooltip
                                }
                                HomeHeaderButton {
                                    id: feedbackButton
                                    objectName: "feedbackButton"
                                    home: home
                                    button: HomeScreenState.FeedbackButton
                                    symbol: "feedback"
                                    accent: "#3B82F6"
                                    marked: home.feedbackButtonFocused
                                    Accessible.name: home.feedbackTooltip
                                }
                                HomeHeaderButton {
                                    id: exitButton
                                    objectName: "exitButton"
                                    home: home
                                    button: HomeScreenState.ExitButton
                                    symbol: "power"
                                    accent: ControlStyle.error
                                    marked: home.exitButtonFocused
                                    Accessible.name: home.exitTooltip
                                }
                            }
                        }
                    }

                    // The card grid, inset by 16.
                    Item {
                        width: parent.width
                        height: grid.height + 32
                        Grid {
                            id: grid
                            objectName: "homeGrid"
                            x: 16
                            y: 16
                            width: parent.width - 32
                            columns: home.columnCount
                            rowSpacing: 12
                            columnSpacing: 12
                            readonly property real cardWidth: Math.max(0, (width - (columns - 1) * columnSpacing) / columns)
                            // The design's ratio, lower where the header and every row would not
                            // fit the window (large text): the hub scrolls only when the cards
                            // cannot be lower.
                            readonly property int rows: Math.ceil(cardRepeater.count / Math.max(1, grid.columns))
                            readonly property real fitHeight: grid.rows > 0
                                ? (scroller.height - heroBox.height - 32 - 16 - (grid.rows - 1) * grid.rowSpacing) / grid.rows
                                : grid.cardWidth
                            readonly property real cardHeight: Math.min(cardWidth / home.cardAspectRatio,
                                                                        Math.max(grid.fitHeight, 90 * ControlStyle.textScale))
                            // The subtitle lines of the card that needs most: every card keeps as
                            // many, so the titles line up.
                            readonly property int subtitleLines: {
                                let most = 1
                                for (let i = 0; i < cardRepeater.count; ++i) {
                                    const card = cardRepeater.itemAt(i)
                                    if (card && card.subtitleLineCount > most)
                                        most = card.subtitleLineCount
                                }
                                return most
                            }

                            Repeater {
                                id: cardRepeater
                                model: home.cards
                                delegate: HomeCard {
                                    width: grid.cardWidth
                                    height: grid.cardHeight
                                    home: home
                                    largeLayout: !home.compact
                                    compactPortrait: home.compactPortrait
                                    subtitleLines: grid.subtitleLines
                                }
                            }
                        }
                    }

                    // The house card: shown only while advertising is enabled (never here).
                    NativeAdCard {
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: adState.enabled
                    }

                    Item { width: 1; height: 16 }
                }
            }

            // The advertising slot takes no space: the desktop shows no advertising.
            BannerAdWidget {
                id: banner
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
            }
        }
    }

    SnackBar {
        shown: home.snackBar.visible
        text: home.snackBar.text
        kind: home.snackBar.kind
    }

    // Exit dialog: focus on "No".
    HomeDialogFrame {
        id: exitDialog
        objectName: "exitDialog"
        open: home.exitDialogOpen
        keyHandler: function(key, autoRepeat, released) { return home.exitDialogKey(key, autoRepeat, released) }

        Text {
            objectName: "exitDialogTitle"
            width: parent.width
            text: home.exitDialogTitle
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 22 * ControlStyle.textScale
            font.weight: Font.DemiBold
            color: ControlStyle.onSurface
        }
        Text {
            objectName: "exitDialogText"
            width: parent.width
            wrapMode: Text.Wrap
            text: home.exitDialogText
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 15 * ControlStyle.textScale
            color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.8)
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            HomeDialogButton {
                objectName: "exitNoButton"
                label: "No"
                marked: home.exitDialogFocusedButton === 0
                onClicked: home.answerExitDialog(false)
            }
            HomeDialogButton {
                objectName: "exitYesButton"
                label: "Yes"
                marked: home.exitDialogFocusedButton === 1
                onClicked: home.answerExitDialog(true)
            }
        }
    }

    // "Submit Feedback".
    FeedbackDialog {
        objectName: "feedbackDialog"
        controller: home.feedbackDialog
    }

    ValidationDialog {
        host: home.validationDialogs
    }
}
