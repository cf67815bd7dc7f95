import QtQuick
import Quillmere.Focus
import Quillmere.PlayerControls

// A player page for the tests: the pieces a player screen composes, over a video layer the
// test may fill. The test's screen object wires the controllers to each other.
Rectangle {
    id: page
    color: "#101418"

    property bool locked: false
    property bool controlsVisible: true
    property bool showEpisodes: false
    property bool showMediaInfo: false
    property real zoom: gestures.zoomScale

    PlayerFocusScopeController {
        id: scopeController
        objectName: "scopeController"
        isLocked: page.locked
        isPanelOpen: page.showEpisodes || page.showMediaInfo
    }
    PlayerControlsController { id: controls; objectName: "controls"; accentColor: "#9C27B0" }
    PlayerLockController { id: lock; objectName: "lock" }
    TrackDialogController { id: dialog; objectName: "dialog" }
    MediaInfoPanelController { id: mediaInfo; objectName: "mediaInfo"; shown: page.showMediaInfo; accentColor: "#9C27B0" }
    EpisodeListPanelController { id: episodes; objectName: "episodes"; accentColor: "#2196F3" }
    PlayerGestureBinding { id: gestures; objectName: "gestures"; accentColor: "#9C27B0" }
    NavigationScope { scopeId: "player_controls_test" }

    FocusTooltipOverlay {
        anchors.fill: parent

        PlayerFocusScope {
            objectName: "playerScope"
            anchors.fill: parent
            controller: scopeController

            Item {
                id: videoLayer
                objectName: "videoLayer"
                anchors.fill: parent
                scale: page.zoom
            }
            PlayerGestureLayer {
                objectName: "gestureLayer"
                anchors.fill: parent
                binding: gestures
            }
            PlayerControlsOverlay {
                objectName: "overlay"
                anchors.fill: parent
                controller: controls
                visible: page.controlsVisible && !page.locked
            }
            MediaInfoPanel {
                objectName: "mediaInfoPanel"
                anchors { right: parent.right; top: parent.top; rightMargin: 16; topMargin: 72 }
                controller: mediaInfo
                visible: page.showMediaInfo
            }
            Loader {
                objectName: "episodeLoader"
                anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
                active: page.showEpisodes
                sourceComponent: EpisodeListPanel { objectName: "episodePanel"; controller: episodes }
            }
            GestureFeedbackOverlay { binding: gestures }
            ZoomIndicator { binding: gestures }
            Loader {
                objectName: "lockLoader"
                anchors.fill: parent
                active: page.locked
                sourceComponent: PlayerLockOverlay { objectName: "lockOverlay"; controller: lock }
            }
            TrackDialog {
                objectName: "trackDialog"
                controller: dialog
            }
        }
    }
}
