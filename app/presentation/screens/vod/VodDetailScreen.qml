import QtQuick
import Quillmere.Shell
import Quillmere.Controls
import Quillmere.Focus
import Quillmere.Browse
import Quillmere.Support
import Quillmere.Catalogue

// The movie detail page ("/vod/:id"). VodDetailScreenState holds the movie, its chips, Play or
// Resume, the favourite mark and the zones; DetailNavigationBehaviour moves through the zones
// (header, actions, info) and reports activations. The page keeps the keyboard focus on its
// key item; the buttons draw the focus of the zone.
FocusScope {
    id: page
    objectName: "vodDetailScreen"

    property AppRouter router
    property var routePage: ({})
    readonly property VodDetailScreenState controller: movie

    readonly property color accent: "#8B5CF6"
    readonly property bool compact: Math.min(page.width, page.height) < 500
    readonly property real textScale: ControlStyle.textScale
    readonly property int zone: nav.currentZone

    focus: true

    VodDetailScreenState {
        id: movie
        objectName: "vodState"
        router: page.router
        itemId: page.routePage && page.routePage.arguments && page.routePage.arguments.id
                ? page.routePage.arguments.id : ""
    }
    Component.onDestruction: movie.dispose()

    DetailNavigationBehaviour {
        id: nav
        zones: movie.zones
        initialZone: DetailNavigationZone.Actions
        actionItemCount: 2
        focusItem: keyCatcher
        onItemActivated: (zone, index) => movie.activate(zone, index)
        onPlayRequested: movie.play()
        onCurrentZoneChanged: {
            // Into the info zone the plot and card come into view; back up, the page's top.
            if (nav.currentZone === DetailNavigationZone.Info)
                flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height,
                                                      infoSection.mapToItem(content, 0, 0).y - 24))
            else
                flick.contentY = 0
        }
    }

    Rectangle {
        anchors.fill: parent
        color: ControlStyle.surface
    }

    Item {
        id: keyCatcher
        objectName: "vodKeys"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => {
            if (movie.handleBackKey(event.key, false, event.isAutoRepeat)) {
                event.accepted = true
                return
            }
            event.accepted = movie.found && nav.handleKey(event.key, false, event.isAutoRepeat)
        }
        Keys.onReleased: (event) => {
            event.accepted = movie.handleBackKey(event.key, true, event.isAutoRepeat)
        }

        AnimatedLoadingIndicator {
            objectName: "vodLoading"
            anchors.centerIn: parent
            visible: movie.loading
            fullScreen: true
            size: 48
        }

        // Not found: the back button and "Back to Movies" go to "/vod".
        Item {
            objectName: "vodNotFound"
            anchors.fill: parent
            visible: !movie.loading && !movie.found
            FocusableHeaderButton {
                x: 16
                y: 8
                color: page.accent
                onPressed: movie.goToMovies()
            }
            Column {
                anchors.centerIn: parent
                spacing: 12
                BrowseIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "movie"
                    size: 64
                    color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.3)
                }
                Text {
                    objectName: "vodNotFoundText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: movie.notFoundText
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 22 * page.textScale
                    color: ControlStyle.onSurface
                }
                Text {
                    objectName: "vodNotFoundDetail"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: text.length > 0
                    text: movie.notFoundDetail
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 16 * page.textScale
                    color: ControlStyle.onSurfaceVariant
                }
                FocusableWidget {
                    id: backToMovies
                    objectName: "backToMovies"
                    anchors.horizontalCenter: parent.horizontalCenter
                    focusColor: page.accent
                    onTap: movie.goToMovies()
                    Text {
                        leftPadding: 20
                        rightPadding: 20
                        topPadding: 10
                        bottomPadding: 10
                        text: "Back to Movies"
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 16 * page.textScale
                        color: page.accent
                    }
                }
            }
        }

        Item {
            id: body
            anchors.fill: parent
            visible: !movie.loading && movie.found

            OptimizedNetworkImage {
                objectName: "vodBackdrop"
                anchors.fill: parent
                visible: movie.backdropUrl.length > 0
                kind: NetworkImages.Custom
                imageUrl: movie.backdropUrl
                cacheWidth: 800
                cacheHeight: -1
                fit: NetworkImages.Cover
                fallbackIcon: ""
                backgroundColor: ControlStyle.surface
            }
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0; color: ControlStyle.withAlpha(ControlStyle.surface, 0.1) }
                    GradientStop { position: 0.45; color: ControlStyle.withAlpha(ControlStyle.surface, 0.8) }
                    GradientStop { position: 0.75; color: ControlStyle.surface }
                }
            }

            Flickable {
                id: flick
                objectName: "vodScroll"
                anchors { left: parent.left; right: parent.right; top: parent.top; bottom: vodBanner.top }
                contentWidth: width
                contentHeight: content.height + 32
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Behavior on contentY {
                    enabled: !ControlStyle.animationsDisabled
                    NumberAnimation { duration: 300; easing.type: Easing.OutCubic }
                }

                Column {
                    id: content
                    width: flick.width
                    spacing: 16

                    Item {
                        width: parent.width
                        height: Math.max(56, flick.height * (page.compact ? 0.25 : 0.15))
                        FocusableHeaderButton {
                            objectName: "vodBackButton"
                            x: 16
                            y: 8
                            isFocused: page.zone === DetailNavigationZone.Header
                            color: page.accent
                            onPressed: movie.back()
                        }
                    }

                    Grid {
                        id: info
                        x: page.compact ? 16 : 32
                        width: parent.width - 2 * x
                        columns: page.compact ? 1 : 2
                        columnSpacing: 32
                        rowSpacing: 16
                        horizontalItemAlignment: page.compact ? Grid.AlignHCenter : Grid.AlignLeft

                        Item {
                            width: page.compact ? 160 : 180
                            height: page.compact ? 240 : 270
                            OptimizedNetworkImage {
                                objectName: "vodPoster"
                                anchors.fill: parent
                                kind: NetworkImages.VodPoster
                                preset: NetworkImages.PosterLarge
                                imageUrl: movie.posterUrl
                            }
                            WatchProgressBar {
                                objectName: "vodProgress"
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.bottom: parent.bottom
                                progress: movie.watchProgress
                                barHeight: 5
                                showResumeBadge: movie.resuming
                            }
                        }

                        Column {
                            id: infoColumn
                            width: page.compact ? info.width : info.width - 180 - info.columnSpacing
                            spacing: 16

                            Text {
                                objectName: "vodTitle"
                                width: parent.width
                                text: movie.title
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                horizontalAlignment: page.compact ? Text.AlignHCenter : Text.AlignLeft
                                font.family: ControlStyle.fontFamily
                                font.pixelSize: 34 * page.textScale
                                font.weight: Font.Bold
                                color: ControlStyle.onSurface
                            }

                            DetailChips {
                                objectName: "vodChips"
                                width: parent.width
                                chips: movie.chips
                                centred: page.compact
                            }

                            // Play or Resume and the favourite; framed while the actions zone has the focus.
                            Rectangle {
                                objectName: "vodActionsFrame"
                                width: actions.width + 16
                                height: actions.height + 16
                                x: page.compact ? (parent.width - width) / 2 : -8
                                color: "transparent"
                                border.width: page.zone === DetailNavigationZone.Actions ? 2 : 0
                                border.color: ControlStyle.withAlpha(page.accent, 0.6)
                                ActionButtonRow {
                                    id: actions
                                    objectName: "vodActions"
                                    anchors.centerIn: parent
                                    favourite: movie.isFavorite
                                    resuming: movie.resuming
                                    focusedIndex: page.zone === DetailNavigationZone.Actions ? nav.zoneItemIndex : -1
                                    onPlay: movie.play()
                                    onToggleFavourite: movie.toggleFavorite()
                                    onFocusReported: (index) => nav.zoneItemIndex = index
                                }
                            }

                            Column {
                                id: infoSection
                                objectName: "vodInfoSection"
                                width: parent.width
                                spacing: 16
                                visible: movie.isProviderProfile

                                DetailPlaceholder {
                                    objectName: "vodPlotPlaceholder"
                                    width: parent.width
                                    visible: movie.loadingExtended && movie.showsPlot
                                    lines: 3
                                }
                                Text {
                                    objectName: "vodPlot"
                                    width: parent.width
                                    visible: !movie.loadingExtended && movie.showsPlot && !page.compact
                                    text: movie.plot
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    lineHeight: 1.5
                                    font.family: ControlStyle.fontFamily
                                    font.pixelSize: 18 * page.textScale
                                    color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.8)
                                }
                                ExpandableText {
                                    objectName: "vodPlotExpandable"
                                    width: parent.width
                                    visible: !movie.loadingExtended && movie.showsPlot && page.compact
                                    text: movie.plot
                                    maxLines: 4
                                    moreLabel: "Read More"
                                    lessLabel: "Read Less"
                                }
                                DetailPlaceholder {
                                    objectName: "vodInfoPlaceholder"
                                    width: parent.width
                                    visible: movie.loadingExtended
                                    lines: 4
                                }
                                MediaInfoCard {
                                    objectName: "vodInfoCard"
                                    width: parent.width
                                    visible: !movie.loadingExtended
                                    cast: movie.cast
                                    director: movie.director
                                    genre: movie.genre
                                    releaseDate: movie.releaseDate
                                    duration: movie.durationText
                                }
                            }
                        }
                    }
                }
            }

            // The advertising slot below the page (no room on the desktop).
            BannerAdWidget {
                id: vodBanner
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
            }
        }
    }

    PinDialogWithRemember {
        objectName: "vodPinDialog"
        anchors.fill: parent
        controller: movie.parentalGate ? movie.parentalGate.dialog : null
        onOpenChanged: if (!open) keyCatcher.forceActiveFocus()
    }

    SnackBar {
        shown: movie.snackBar.visible
        text: movie.snackBar.text
        kind: movie.snackBar.kind
        borderColor: ControlStyle.withAlpha(page.accent, 0.6)
        bottomMargin: 24
    }
}
