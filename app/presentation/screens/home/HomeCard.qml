import QtQuick
import QtQuick.Shapes
import Quillmere.Controls
import Quillmere.Home

// One card of the hub's grid: symbol tile, title and the line that fits the section's state
// (count and last sync, download progress, queued, failed, not yet downloaded), badges in the
// top-right corner. The hub keeps the keyboard focus; the card only shows whether it is the
// focused one and forwards taps, long presses and hovering.
FocusableWidget {
    id: card

    required property int index
    required property string title
    required property string subtitle
    required property string icon
    required property color cardColor
    required property string countText
    required property string syncText
    required property bool cardFocused
    required property bool needsDownload
    required property bool syncing
    required property bool downloading
    required property real progress
    required property string lineKind
    required property string lineText
    required property string badge
    required property bool spinner
    required property string debugLabel

    required property HomeScreenState home
    // Not compact: the large layout.
    property bool largeLayout: true
    property bool compactPortrait: false
    // Lines every card of the grid keeps for its subtitle, so that the titles line up.
    property int subtitleLines: 1
    readonly property int subtitleLineCount: card.lineKind === "subtitle" ? subtitleText.lineCount : 1

    readonly property real textScale: ControlStyle.textScale
    readonly property bool lit: card.cardFocused || card.hovered

    customLook: true
    canFocus: false
    autofocus: false
    enableScale: false
    showBorder: false
    activateOnKeyUp: false
    disableAnimation: true
    borderRadius: 0
    forceFocused: card.cardFocused
    showGlow: card.cardFocused
    focusColor: card.cardColor
    debugLabel: card.debugLabel
    objectName: "homeCard" + card.index

    onTap: card.home.cardTapped(card.index)
    onLongPress: card.home.cardLongPressed(card.index)
    onHover: (hovered) => card.home.cardHovered(card.index, hovered)

    // Everything below is drawn in the card's own box.
    Item {
        id: body
        width: card.width
        height: card.height

        // Shadow and glow.
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 3
            anchors.bottomMargin: -3
            color: ControlStyle.withAlpha("black", card.lit ? 0.35 : 0.2)
            visible: !card.lit
        }
        Loader {
            anchors.fill: parent
            active: card.lit
            sourceComponent: GlowBox {
                color: card.cardColor
                intensity: card.cardFocused ? 0.6 : 0.3
                radius: 0
            }
        }

        // Background: the surface, shading to the card colour at 15 % when lit.
        Rectangle {
            anchors.fill: parent
            color: ControlStyle.surfaceContainerHighest
        }
        Shape {
            anchors.fill: parent
            visible: card.lit
            // The software scene graph paints a shape lying wholly outside its clip (a card
            // scrolled out of the hub) with no clip at all; as a layer it is clipped.
            layer.enabled: ControlStyle.softwareScene
            ShapePath {
                strokeWidth: -1
                strokeColor: "transparent"
                fillGradient: LinearGradient {
                    x1: 0; y1: 0
                    x2: body.width; y2: body.height
                    GradientStop { position: 0.0; color: ControlStyle.surface }
                    GradientStop { position: 1.0; color: ControlStyle.withAlpha(card.cardColor, 0.15) }
                }
                startX: 0; startY: 0
                PathLine { x: body.width; y: 0 }
                PathLine { x: body.width; y: body.height }
                PathLine { x: 0; y: body.height }
                PathLine { x: 0; y: 0 }
            }
        }

        // Frame.
        Rectangle {
            objectName: "cardFrame"
            anchors.fill: parent
            color: "transparent"
            border.width: card.cardFocused ? 3 : card.hovered ? 2 : 1
            border.color: card.cardFocused ? card.cardColor
                        : card.hovered ? ControlStyle.withAlpha(card.cardColor, 0.5)
                        : ControlStyle.withAlpha(ControlStyle.onSurface, 0.1)
        }

        Item {
            id: content
            anchors.fill: parent
            anchors.leftMargin: card.largeLayout ? 24 : 16
            anchors.rightMargin: card.largeLayout ? 24 : 16
            anchors.topMargin: card.largeLayout ? 24 : 16
            anchors.bottomMargin: card.largeLayout ? 24 : (card.compactPortrait ? 16 : 8)

            readonly property real tileSize: height > 150 ? 48 : height > 100 ? 32 : 25.6
            // Height the title and its line need, estimated from the type sizes.
            readonly property real lineEstimate: {
                switch (card.lineKind) {
                case "progress": return 8 + 13 * card.textScale * 1.4
                case "compact": return (13 + 11) * card.textScale * 1.4
                case "subtitle": return 16 * card.textScale * 1.4 * Math.max(1, card.subtitleLines)
                }
                return 14 * card.textScale * 1.4
            }
            readonly property real stackEstimate: 26 * card.textScale * 1.25 + 4 + lineEstimate
            // Too low for the tile above the title, with a gap between them: the tile goes
            // beside it.
            readonly property bool tileBeside: tileSize + 12 + stackEstimate > height
            // Room kept free at the title's right end when the title runs under the badges.
            readonly property real badgeRoom: {
                if (!badges.active)
                    return 0
                const badgeBottom = badges.y + badges.height - content.y
                const badgeLeft = badges.x - content.x
                const titleTop = stack.y + titleRow.y
                if (titleTop >= badgeBottom + 2)
                    return 0
                return Math.max(0, content.width - badgeLeft + 4)
            }

            Item {
                id: tile
                objectName: "cardTile"
                width: content.tileSize
                height: content.tileSize
                x: 0
                y: content.tileBeside ? titleRow.y + stack.y + (titleText.height - height) / 2 : 0
                opacity: card.needsDownload ? 0.5 : 1.0

                Loader {
                    anchors.fill: parent
                    active: card.lit
                    sourceComponent: GlowBox { color: card.cardColor; intensity: 0.4; radius: 0 }
                }
                Rectangle {
                    anchors.fill: parent
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: card.cardColor }
                        GradientStop { position: 1.0; color: ControlStyle.withAlpha(card.cardColor, 0.7) }
                    }
                }
                HomeIcon {
                    anchors.centerIn: parent
                    size: content.tileSize / 2
                    name: card.icon
                    color: "white"
                }
            }

            Column {
                id: stack
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                spacing: 4

                Item {
                    id: titleRow
                    width: parent.width
                    height: titleText.height
                    Text {
                        id: titleText
                        objectName: "cardTitle"
                        x: content.tileBeside ? content.tileSize + 10 : 0
                        width: parent.width - x - content.badgeRoom
                        text: card.title
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 26 * card.textScale
                        font.weight: Font.Bold
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 11
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: ControlStyle.onSurface
                        opacity: card.needsDownload ? 0.5 : 1.0
                    }
                }

                // Running download or sync.
                Column {
                    visible: card.lineKind === "progress"
                    width: parent.width
                    spacing: 4
                    Rectangle {
                        objectName: "cardProgressTrack"
                        width: parent.width
                        height: 4
                        color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.1)
                        clip: true
                        Rectangle {
                            objectName: "cardProgressBar"
                            visible: !card.syncing
                            height: parent.height
                            width: parent.width * Math.max(0, Math.min(1, card.progress))
                            color: card.cardColor
                        }
                        // Without a value: a segment running across.
                        Rectangle {
                            id: runner
                            visible: card.syncing
                            height: parent.height
                            width: parent.width * 0.35
                            color: card.cardColor
                            NumberAnimation on x {
                                running: runner.visible && !ControlStyle.animationsDisabled
                                from: -runner.width; to: runner.parent.width
                                duration: 1400
                                loops: Animation.Infinite
                            }
                        }
                    }
                    Text {
                        objectName: "cardLine"
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 9
                        width: parent.width
                        text: card.lineKind === "progress" ? card.lineText : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 13 * card.textScale
                        color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.7)
                    }
                }

                // Queued, failed or not yet downloaded: a symbol and a short text.
                Row {
                    visible: card.lineKind === "queued" || card.lineKind === "failed" || card.lineKind === "needsDownload"
                    width: parent.width
                    spacing: 6
                    readonly property color tint: card.lineKind === "failed" ? ControlStyle.error
                                                : card.lineKind === "queued" ? ControlStyle.withAlpha(card.cardColor, 0.7)
                                                : card.cardColor
                    HomeIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        size: 16 * card.textScale
                        name: card.lineKind === "failed" ? "error" : card.lineKind === "queued" ? "hourglass" : "download"
                        color: parent.tint
                    }
                    Text {
                        objectName: "cardStateLine"
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 9
                        width: parent.width - 22 * card.textScale
                        text: card.lineKind === "progress" ? "" : card.lineText
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 14 * card.textScale
                        font.weight: Font.Medium
                        color: parent.tint
                    }
                }

                // The subtitle (large layout, or a card without count and sync texts). The last
                // sync ("Today at 4:37 AM") is not broken inside: the line breaks before it, and
                // in a line too narrow for it the type gets smaller (to three quarters); below
                // that it breaks between its words, the time kept whole.
                TextMetrics {
                    id: syncMetrics
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: subtitleText.fullSize
                    text: {
                        const parts = card.lineText.split(" \u2022 ")
                        return parts.length === 2 ? parts[1].replace(/ /g, "\u00a0") : ""
                    }
                }
                Text {
                    id: subtitleText
                    objectName: "cardSubtitle"
                    readonly property real fullSize: 16 * card.textScale
                    readonly property real fitSize: syncMetrics.advanceWidth > width && width > 0
                        ? Math.max(Math.round(fullSize * 0.75), Math.floor(fullSize * width / syncMetrics.advanceWidth))
                        : fullSize
                    visible: card.lineKind === "subtitle"
                    width: parent.width
                    height: Math.max(implicitHeight, card.subtitleLines * implicitHeight / Math.max(1, lineCount))
                    verticalAlignment: Text.AlignTop
                    text: {
                        const parts = card.lineText.split(" \u2022 ")
                        if (parts.length !== 2)
                            return card.lineText
                        const fits = syncMetrics.advanceWidth * subtitleText.fitSize / subtitleText.fullSize <= subtitleText.width
                        const sync = fits ? parts[1].replace(/ /g, "\u00a0") : parts[1].replace(/ (AM|PM)$/i, "\u00a0$1")
                        return parts[0] + " \u2022 " + sync
                    }
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: subtitleText.fitSize
                    color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.6)
                }

                // Compact window: count and last sync on two lines.
                Column {
                    visible: card.lineKind === "compact"
                    width: parent.width
                    Text {
                        objectName: "cardCountText"
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 9
                        width: parent.width
                        text: card.countText
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 13 * card.textScale
                        font.weight: Font.Medium
                        color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.7)
                    }
                    Text {
                        objectName: "cardSyncText"
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 9
                        width: parent.width
                        text: card.syncText
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 11 * card.textScale
                        color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.5)
                    }
                }
            }
        }

        // Badges, 8 from the top and right edges; the spinner on top of any other.
        Item {
            id: badges
            readonly property bool active: card.badge !== "" || card.spinner
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: 8
            anchors.rightMargin: 8
            width: 28
            height: 28

            Rectangle {
                objectName: "cardBadge"
                anchors.fill: parent
                visible: card.badge !== ""
                color: ControlStyle.withAlpha(card.cardColor, 0.15)
                HomeIcon {
                    anchors.centerIn: parent
                    size: 18
                    name: card.badge === "retry" ? "refresh" : card.badge === "queued" ? "hourglass" : "download"
                    color: card.badge === "retry" ? ControlStyle.error
                         : card.badge === "queued" ? ControlStyle.withAlpha(card.cardColor, 0.7)
                         : card.cardColor
                }
            }
            BusySpinner {
                objectName: "cardSpinner"
                anchors.centerIn: parent
                visible: card.spinner
                size: 24
                color: card.cardColor
            }
        }
    }
}
