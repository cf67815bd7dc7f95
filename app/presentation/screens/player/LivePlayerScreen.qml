import QtQuick
import Quillmere.Controls
import Quillmere.PlayerControls
import Quillmere.PlayerScreens
import Quillmere.Support

// The live player page of "/player/live": the loading view until the stream plays, then the
// video with the error overlay, the buffering ring, the volume bubble, the controls, the
// lock overlay and the media information, all inside the player's shortcut scope. The
// screen's state object decides everything; this file lays out and forwards input.
FocusScope {
    id: page
    objectName: "livePlayerScreen"

    // Given by the router view.
    property var router: null
    property var routePage: ({})
    readonly property LivePlayerScreenState screenState: liveState

    focus: true

    LivePlayerScreenState {
        id: liveState
        objectName: "livePlayerScreenState"
        routePage: page.routePage
        router: page.router
    }

    Component.onDestruction: liveState.dispose()

    // Escape and the remote's Back key that nothing inside handled.
    Keys.onPressed: (event) => { event.accepted = liveState.handleOuterKey(event.key, false, event.isAutoRepeat) }
    Keys.onReleased: (event) => { event.accepted = liveState.handleOuterKey(event.key, true, event.isAutoRepeat) }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    PlayerFocusScope {
        id: playerScope
        objectName: "livePlayerScope"
        anchors.fill: parent
        controller: liveState.scope

        // --- loading view: until the player exists and while a stream opens, over the (still
        // black) video layer ------------------------------------------------------------------
        Column {
            objectName: "liveLoadingView"
            anchors.centerIn: parent
            z: 1
            spacing: 16
            visible: liveState.showLoadingView

            BusySpinner {
                color: "white"
                lineWidth: 4
                anchors.horizontalCenter: parent.horizontalCenter
                size: 48
            }
            Text {
                objectName: "liveLoadingText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: liveState.loadingText
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 16
            }
            Text {
                objectName: "liveLoadingChannel"
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                width: Math.min(implicitWidth, page.width - 64)
                elide: Text.ElideRight
                text: liveState.channelName
                textFormat: Text.PlainText
                color: Qt.rgba(1, 1, 1, 0.7)
                font.pixelSize: 14
            }
        }

        // --- player view: the main focus node holds the content ---------------------------------
        Item {
            id: mainFocus
            objectName: "liveMainFocus"
            anchors.fill: parent
            visible: liveState.showPlayerView
            focus: true
            activeFocusOnTab: false

            Component.onCompleted: liveState.registerFocusNode("main", mainFocus)
            Component.onDestruction: liveState.unregisterFocusNode("main", mainFocus)

            Keys.onPressed: (event) => { event.accepted = liveState.handleDpadKey(event.key, false, event.isAutoRepeat) }
            Keys.onReleased: (event) => { event.accepted = liveState.handleDpadKey(event.key, true, event.isAutoRepeat) }

            Rectangle {
                anchors.fill: parent
                color: "black"
            }

            Item {
                id: videoLayer
                objectName: "liveVideoLayer"
                anchors.fill: parent
                Component.onCompleted: liveState.setVideoLayer(videoLayer)
            }

            // Taps toggle the controls (on press); the pointer moving shows them.
            MouseArea {
                objectName: "liveTapArea"
                anchors.fill: parent
                hoverEnabled: true
                onPressed: liveState.tap()
                onPositionChanged: (mouse) => liveState.pointerMoved(mouse.x, mouse.y)
            }
            PlayerGestureLayer {
                anchors.fill: parent
                binding: liveState.gestures
            }

            Loader {
                objectName: "liveErrorLoader"
                anchors.fill: parent
                active: liveState.hasError
                sourceComponent: PlayerErrorOverlay { controller: liveState.errorOverlay; namePrefix: "live" }
            }

            BusySpinner {
                color: "white"
                lineWidth: 4
                objectName: "liveBufferingRing"
                anchors.centerIn: parent
                size: 56
                visible: liveState.showBufferingRing
            }

            GestureFeedbackOverlay {
                binding: liveState.gestures
            }

            PlayerControlsOverlay {
                id: controlsOverlay
                objectName: "liveControlsOverlay"
                anchors.fill: parent
                controller: liveState.controls
                visible: liveState.showControlsOverlay
            }

            Loader {
                objectName: "liveLockLoader"
                anchors.fill: parent
                active: liveState.locked
                sourceComponent: PlayerLockOverlay { controller: liveState.lock }
            }

            MediaInfoPanel {
                objectName: "liveMediaInfoPanel"
                anchors { right: parent.right; top: parent.top; rightMargin: 16; topMargin: 72 }
                controller: liveState.mediaInfo
                visible: liveState.mediaInfoShown
            }
        }

        TrackDialog {
            objectName: "liveTrackDialog"
            controller: liveState.trackDialog
        }

        DiagnosisDialog {
            objectName: "streamDiagnosisDialog"
            anchors.fill: parent
            z: 200
            controller: liveState.diagnosis
        }

        SnackBar {
            // Above the bottom controls while they show.
            reservedBottom: controlsOverlay.visible ? controlsOverlay.bottomClearance : 0
            shown: liveState.snackBar.visible
            text: liveState.snackBar.text
            kind: liveState.snackBar.kind
            busy: liveState.snackBar.busy
            boxWidth: liveState.snackBar.width
            bottomMargin: 32
        }
    }
}
