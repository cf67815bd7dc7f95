import QtQuick
import Quillmere.Controls
import Quillmere.EpgGrid

// The guide's bar along the top of the screen: the full bar from 600 pixels wide (back, title,
// day navigation, today, favourites, now, prime time, zoom, search), the compact bar below
// that (back, title and day navigation over a row of five feature buttons). Every control
// takes the keyboard focus; the direction keys move between them by directional traversal.
FocusScope {
    id: bar

    required property EpgGridScreenState grid
    property color accent: "#F59E0B"
    property real textScale: 1

    implicitHeight: bar.grid.fullBar ? 68 : 112
    height: implicitHeight

    // Keeps a focused control of a scrolling row in view.
    function reveal(flick, item) {
        if (!item || !flick)
            return
        const p = item.mapToItem(flick.contentItem, 0, 0)
        const first = -flick.leftMargin
        const last = Math.max(first, flick.contentWidth + flick.rightMargin - flick.width)
        if (p.x < flick.contentX)
            flick.contentX = Math.max(first, p.x - 8)
        else if (p.x + item.width > flick.contentX + flick.width)
            flick.contentX = Math.min(last, p.x + item.width - flick.width + 8)
    }

    Rectangle {
        anchors.fill: parent
        color: ControlStyle.surfaceContainerHighest
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: ControlStyle.withAlpha(ControlStyle.outline, 0.3)
    }

    // ---- full bar --------------------------------------------------------------------------
    Item {
        id: full
        objectName: "epgFullBar"
        anchors.fill: parent
        visible: bar.grid.fullBar

        EpgBarButton {
            id: fullBack
            objectName: "epgBackButton"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            targetId: "epg_full_back"
            round: true
            icon: "arrow_back"
            tooltip: "Go Back"
            textScale: bar.textScale
            onActivated: bar.grid.backClicked()
        }
        Text {
            id: fullTitle
            objectName: "epgTitle"
            anchors.left: fullBack.right
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: bar.grid.title
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 22 * bar.textScale
            font.weight: Font.Bold
            color: ControlStyle.onSurface
        }

        Flickable {
            id: fullFlick
            anchors.left: fullTitle.right
            anchors.leftMargin: 20
            anchors.right: parent.right
            anchors.rightMargin: 12
            height: parent.height
            contentWidth: fullRow.width
            contentHeight: height
            // Room at both ends for a focused control's grown frame.
            leftMargin: 6
            rightMargin: 6
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentWidth > width
            clip: true

            Row {
                id: fullRow
                height: parent.height
                spacing: 8

                EpgBarButton {
                    objectName: "epgPreviousDay"
                    anchors.verticalCenter: parent.verticalCenter
                    targetId: "epg_full_previous_day"
                    icon: "chevron_left"
                    tooltip: "Previous Day"
                    textScale: bar.textScale
                    onActivated: bar.grid.previousDay()
                    onActiveFocusChanged: if (activeFocus) bar.reveal(fullFlick, this)
                }
                Text {
                    objectName: "epgDateLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(implicitWidth, 110 * bar.textScale)
                    horizontalAlignment: Text.AlignHCenter
                    text: bar.grid.dateLabel
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 16 * bar.textScale
                    font.weight: Font.DemiBold
                    color: ControlStyle.onSurface
                }
                EpgBarButton {
                    objectName: "epgNextDay"
                    anchors.verticalCenter: parent.verticalCenter
                    targetId: "epg_full_next_day"
                    icon: "chevron_right"
                    tooltip: "Next Day"
                    textScale: bar.textScale
                    onActivated: bar.grid.nextDay()
                    onActiveFocusChanged: if (activeFocus) bar.reveal(fullFlick, this)
                }
                EpgBarButton {
                    objectName: "epgToday"
                    anchors.verticalCenter: parent.verticalCenter
                    targetId: "epg_full_today"
                    label: "Today"
                    style: "primary"
                    tooltip: "Jump to Today"
                    textScale: bar.textScale
                    onActivated: bar.grid.goToToday()
                    onActiveFocusChanged: if (activeFocus) bar.reveal(fullFlick, this)
                }
                Item { width: 8; height: 1 }
                EpgBarButton {
                    objectName: "epgFavorites"
                    anchors.verticalCenter: parent.verticalCenter
                    targetId: "epg_full_favorites"
                    icon: bar.grid.favoritesOnly ? "star" : "star_border"
                    label: "Favorites"
                    style: "toggle"
                    active: bar.grid.favoritesOnly
                    tooltip: "Toggle Favorites"
                    textScale: bar.textScale
                    onActivated: bar.grid.toggleFavorites()
                    onActiveFocusChanged: if (activeFocus) bar.reveal(fullFlick, this)
                }
                Item { width: 8; height: 1 }
                EpgBarButton {
                    objectName: "epgNow"
                    anchors.verticalCenter: parent.verticalCenter
                    targetId: "epg_full_now"
                    icon: "dot"
                    label: "Now"
                    style: "accent"
                    accent: bar.accent
                    tooltip: "Jump to Now"
                    textScale: bar.textScale
                    onActivated: bar.grid.jumpToNow()
                    onActiveFocusChanged: if (activeFocus) bar.reveal(fullFlick, this)
                }
                EpgBarButton {
                    objectName: "epgPrimeTime"
                    anchors.verticalCenter: parent.verticalCenter
                    targetId: "epg_full_prime_time"
                    icon: "moon"
                    label: "8 PM"
                    tooltip: "Jump to Prime Time (8 PM)"
                    textScale: bar.textScale
                    onActivated: bar.grid.jumpToPrimeTime()
                    onActiveFocusChanged: if (activeFocus) bar.reveal(fullFlick, this)
                }
                Item { width: 8; height: 1 }
                EpgBarButton {
                    objectName: "epgZoomOut"
                    anchors.verticalCenter: parent.verticalCenter
                    targetId: "epg_full_zoom_out"
                    icon: "remove"
                    tooltip: "Zoom Out"
                    textScale: bar.textScale
                    onActivated: bar.grid.zoomOut()
                    onActiveFocusChanged: if (activeFocus) bar.reveal(fullFlick, this)
                }
                Text {
                    objectName: "epgZoomLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(implicitWidth, 32 * bar.textScale)
                    horizontalAlignment: Text.AlignHCenter
                    text: bar.grid.zoomLabel
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 15 * bar.textScale
                    font.weight: Font.DemiBold
                    color: ControlStyle.onSurface
                }
                EpgBarButton {
                    objectName: "epgZoomIn"
                    anchors.verticalCenter: parent.verticalCenter
                    targetId: "epg_full_zoom_in"
                    icon: "add"
                    tooltip: "Zoom In"
                    textScale: bar.textScale
                    onActivated: bar.grid.zoomIn()
                    onActiveFocusChanged: if (activeFocus) bar.reveal(fullFlick, this)
                }
                Item { width: 8; height: 1 }
                EpgBarButton {
                    objectName: "epgSearch"
                    anchors.verticalCenter: parent.verticalCenter
                    targetId: "epg_full_search"
                    icon: "search"
                    label: "Search"
                    tooltip: "Search"
                    textScale: bar.textScale
                    onActivated: bar.grid.openSearch()
                    onActiveFocusChanged: if (activeFocus) bar.reveal(fullFlick, this)
                }
            }
        }
    }

    // ---- compact bar -----------------------------------------------------------------------
    Item {
        id: compact
        objectName: "epgCompactBar"
        anchors.fill: parent
        visible: !bar.grid.fullBar

        Item {
            id: compactTop
            width: parent.width
            height: 56

            EpgBarButton {
                id: compactBack
                objectName: "epgCompactBackButton"
                x: 6
                anchors.verticalCenter: parent.verticalCenter
                targetId: "epg_compact_back"
                round: true
                icon: "arrow_back"
                tooltip: "Go Back"
                textScale: bar.textScale
                onActivated: bar.grid.backClicked()
            }
            Text {
                id: compactTitle
                anchors.left: compactBack.right
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: bar.grid.compactTitle
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 20 * bar.textScale
                font.weight: Font.Bold
                color: ControlStyle.onSurface
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                EpgBarButton {
                    objectName: "epgCompactPreviousDay"
                    anchors.verticalCenter: parent.verticalCenter
                    targetId: "epg_compact_previous_day"
                    icon: "chevron_left"
                    tooltip: "Previous Day"
                    textScale: bar.textScale
                    onActivated: bar.grid.previousDay()
                }
                Text {
                    objectName: "epgCompactDateLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: bar.grid.compactDateLabel
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 14 * bar.textScale
                    font.weight: Font.DemiBold
                    color: ControlStyle.onSurface
                }
                EpgBarButton {
                    objectName: "epgCompactNextDay"
                    anchors.verticalCenter: parent.verticalCenter
                    targetId: "epg_compact_next_day"
                    icon: "chevron_right"
                    tooltip: "Next Day"
                    textScale: bar.textScale
                    onActivated: bar.grid.nextDay()
                }
            }
        }

        Flickable {
            id: compactFlick
            anchors.top: compactTop.bottom
            x: 6
            width: parent.width - 12
            height: 54
            contentWidth: compactRow.width
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentWidth > width
            clip: true

            Row {
                id: compactRow
                spacing: 6
                Repeater {
                    model: [
                        { "key": "favorites", "icon": "star", "label": "Favorites" },
                        { "key": "now", "icon": "schedule", "label": "Now" },
                        { "key": "prime", "icon": "moon", "label": "Prime" },
                        { "key": "search", "icon": "search", "label": "Search" },
                        { "key": "today", "icon": "calendar", "label": "Today" }
                    ]
                    EpgBarButton {
                        required property var modelData
                        objectName: "epgFeature_" + modelData.key
                        targetId: "epg_compact_" + modelData.key
                        compact: true
                        icon: modelData.key === "favorites" && !bar.grid.favoritesOnly ? "star_border" : modelData.icon
                        label: modelData.label
                        tooltip: modelData.label
                        style: modelData.key === "favorites" ? "toggle" : "plain"
                        active: modelData.key === "favorites" && bar.grid.favoritesOnly
                        textScale: bar.textScale
                        onActiveFocusChanged: if (activeFocus) bar.reveal(compactFlick, this)
                        onActivated: {
                            switch (modelData.key) {
                            case "favorites": bar.grid.toggleFavorites(); break
                            case "now": bar.grid.jumpToNow(); break
                            case "prime": bar.grid.jumpToPrimeTime(); break
                            case "search": bar.grid.openSearch(); break
                            case "today": bar.grid.goToToday(); break
                            }
                        }
                    }
                }
            }
        }
    }
}
