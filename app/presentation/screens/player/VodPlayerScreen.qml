import QtQuick
import Quillmere.Controls
import Quillmere.PlayerControls
import Quillmere.PlayerScreens
import Quillmere.Support

// The movie and episode player page of "/player/vod": the loading view until the player is
// ready, then the video (scaled by the pinch zoom) with the error overlay, the buffering ring,
// the volume and zoom bubbles, the embedded subtitle text, the controls, the lock overlay, the
// media information and the episode panel, all inside the player's shortcut scope. The
// screen's state object decides everything; this file lays out and forwards input.
FocusScope {
    id: page
    objectName: "vodPlayerScreen"

    // Given by the router view.
    property var router: null
    property var routePage: ({})
    readonly property VodPlayerScreenState screenState: vod

    focus: true

    VodPlayerScreenState {
        id: vod
        objectName: "vodPlayerScreenState"
        routePage: page.routePage
        router: page.router
    }

    Component.onDestruction: vod.dispose()

    // Escape and the remote's Back key that nothing inside handled.
    Keys.onPressed: (event) => { event.accepted = vod.handleOuterKey(event.key, false, event.isAutoRepeat) }
    Keys.onReleased: (event) => { event.accepted = vod.handleOuterKey(event.key, true, event.isAutoRepeat) }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    PlayerFocusScope {
        id: playerScope
        objectName: "vodPlayerScope"
        anchors.fill: parent
        controller: vod.scope

        // --- loading view ---------------------------------------------------------------------
        Item {
            objectName: "vodLoadingView"
            anchors.fill: parent
            visible: !vod.showPlayerView

            Column {
                anchors.centerIn: parent
                spacing: 16

                BusySpinner {
                    color: "white"
                    lineWidth: 4
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: 48
                }
                Text {
                    objectName: "vodLoadingText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: vod.loadingText
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 16
                }
                Text {
                    objectName: "vodLoadingTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    horizontalAlignment: Text.AlignHCenter
                    width: Math.min(implicitWidth, page.width - 64)
                    elide: Text.ElideRight
                    text: vod.title
                    textFormat: Text.PlainText
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.pixelSize: 14
                }
            }
        }

        // --- player view: the main focus node holds the content ---------------------------------
        Item {
            id: mainFocus
            objectName: "vodMainFocus"
            anchors.fill: parent
            visible: vod.showPlayerView
            focus: true
            activeFocusOnTab: false

            Component.onCompleted: vod.registerFocusNode("main", mainFocus)
            Component.onDestruction: vod.unregisterFocusNode("main", mainFocus)

            Keys.onPressed: (event) => { event.accepted = vod.handleDpadKey(event.key, false, event.isAutoRepeat) }
            Keys.onReleased: (event) => { event.accepted = vod.handleDpadKey(event.key, true, event.isAutoRepeat) }

            Rectangle {
                anchors.fill: parent
                color: "black"
            }

            // The video, scaled about its centre by the pinch zoom.
            Item {
                id: videoLayer
                objectName: "vodVideoLayer"
                anchors.fill: parent
                scale: vod.gestures.zoomScale
                Component.onCompleted: vod.setVideoLayer(videoLayer)
            }

            // Taps: one toggles the controls after 250 ms, two seek or pause by thirds; the
            // pointer moving shows the controls.
            MouseArea {
                objectName: "vodTapArea"
                anchors.fill: parent
                hoverEnabled: true
                onPressed: (mouse) => vod.tapAt(mouse.x, width)
                onPositionChanged: (mouse) => vod.pointerMoved(mouse.x, mouse.y)
            }
            PlayerGestureLayer {
                anchors.fill: parent
                binding: vod.gestures
            }

            Loader {
                objectName: "vodErrorLoader"
                anchors.fill: parent
                active: vod.hasError
                sourceComponent: PlayerErrorOverlay { controller: vod.errorOverlay; namePrefix: "vod" }
            }

            BusySpinner {
                color: "white"
                lineWidth: 4
                objectName: "vodBufferingRing"
                anchors.centerIn: parent
                size: 56
                visible: vod.showBufferingRing
            }

            GestureFeedbackOverlay {
                binding: vod.gestures
            }
            ZoomIndicator {
                binding: vod.gestures
            }

            // The video's own subtitle text while the controls are hidden.
            StyledSubtitleOverlay {
                objectName: "vodEmbeddedSubtitle"
                viewWidth: mainFocus.width
                viewHeight: mainFocus.height
                textScale: ControlStyle.textScale
                text: vod.subtitleText
                settings: vod.subtitleSettings
                visible: vod.showEmbeddedSubtitle
            }

            // External subtitles (a SubRip file) instead of the video's own.
            StyledSubtitleOverlay {
                objectName: "vodExternalSubtitle"
                external: true
                viewWidth: mainFocus.width
                viewHeight: mainFocus.height
                textScale: ControlStyle.textScale
                text: vod.externalSubtitleText
                settings: vod.subtitleSettings
                visible: vod.showExternalSubtitle
            }

            PlayerControlsOverlay {
                id: controlsOverlay
                objectName: "vodControlsOverlay"
                anchors.fill: parent
                controller: vod.controls
                visible: vod.showControlsOverlay
            }

            Loader {
                objectName: "vodLockLoader"
                anchors.fill: parent
                active: vod.locked
                sourceComponent: PlayerLockOverlay { controller: vod.lock }
            }

            MediaInfoPanel {
                objectName: "vodMediaInfoPanel"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter; rightMargin: 16 }
                controller: vod.mediaInfo
                visible: vod.mediaInfoShown
            }

            Loader {
                objectName: "vodQuickAdjustLoader"
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                active: vod.subtitleAdjustShown
                sourceComponent: SubtitleQuickAdjustPanel {
                    controller: vod.quickAdjust
                    Component.onCompleted: vod.quickAdjust.viewHeight = Qt.binding(function() { return mainFocus.height })
                }
            }

            Loader {
                objectName: "vodEpisodeLoader"
                anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
                active: vod.episodeListShown
                sourceComponent: EpisodeListPanel { controller: vod.episodePanel }
            }
        }

        TrackDialog {
            objectName: "vodTrackDialog"
            controller: vod.trackDialog
        }

        DiagnosisDialog {
            objectName: "streamDiagnosisDialog"
            anchors.fill: parent
            z: 200
            controller: vod.diagnosis
        }

        SnackBar {
            // Above the bottom controls while they show.
            reservedBottom: controlsOverlay.visible ? controlsOverlay.bottomClearance : 0
            shown: vod.snackBar.visible
            text: vod.snackBar.text
            kind: vod.snackBar.kind
            busy: vod.snackBar.busy
            boxWidth: vod.snackBar.width
            accent: vod.accentColor
        }
    }
}
