import QtQuick
import Quillmere.Focus
import Quillmere.PlayerControls

// The control layer over the video: the top bar (Back, title, actions), the centre row
// (previous, skip back, play/pause, skip forward, next) and the bottom band (the seek bar with
// its times, or the live programme line, above the track buttons and the volume slider).
// Everything it shows, and what a press does, comes from the controller.
Item {
    id: root

    required property PlayerControlsController controller
    readonly property color accent: controller.accentColor
    // The height the bottom controls take from the bottom edge (a message stays above it).
    readonly property real bottomClearance: bottomBand.height + 16

    // The screen focuses play/pause when it shows the overlay.
    function focusPlayPause() { return root.controller.focusNode("playPause") }

    Binding { target: root.controller; property: "viewWidth"; value: root.width }
    Binding { target: root.controller; property: "viewHeight"; value: root.height }

    // Every key-down no control handled is reported to the screen, then passed on.
    Keys.onPressed: (event) => {
        root.controller.reportKey(event.key, false, event.isAutoRepeat)
        event.accepted = false
    }

    component TopAction: FocusablePlayerButton {
        focusGraph: root.controller
        accentColor: root.accent
        size: root.controller.topButtonSize
        tooltipPosition: TooltipPosition.Below
        onActivated: root.controller.activate(nodeId)
        Component.onCompleted: root.controller.registerNode(nodeId, this)
        Component.onDestruction: root.controller.unregisterNode(nodeId, this)
    }
    component CentreButton: FocusablePlayerButton {
        focusGraph: root.controller
        accentColor: root.accent
        size: root.controller.sideButtonSize
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        onActivated: root.controller.activate(nodeId)
        Component.onCompleted: root.controller.registerNode(nodeId, this)
        Component.onDestruction: root.controller.unregisterNode(nodeId, this)
    }
    component TrackButton: FocusablePlayerButtonCompact {
        focusGraph: root.controller
        accentColor: root.accent
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        onActivated: root.controller.activate(nodeId)
        Component.onCompleted: root.controller.registerNode(nodeId, this)
        Component.onDestruction: root.controller.unregisterNode(nodeId, this)
    }

    // Shades behind the bands keep the controls readable over bright video.
    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: topBar.height + 40
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.7) }
            GradientStop { position: 1; color: "transparent" }
        }
    }
    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: bottomBand.height + 60
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.75) }
        }
    }

    // --- top bar --------------------------------------------------------------------------
    Item {
        id: topBar
        objectName: "playerTopBar"
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        height: root.controller.topButtonSize + 8

        FocusablePlayerButton {
            id: backButton
            objectName: "control_back"
            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
            icon: "arrow_back"
            tooltip: root.controller.backTooltip
            tooltipPosition: TooltipPosition.Below
            activateOnKeyUp: true
            size: root.controller.topButtonSize
            accentColor: root.accent
            focusGraph: root.controller
            nodeId: "back"
            onActivated: root.controller.activate("back")
            Component.onCompleted: root.controller.registerNode("back", this)
            Component.onDestruction: root.controller.unregisterNode("back", this)
        }

        Text {
            objectName: "playerTitle"
            anchors { left: backButton.right; right: actions.left; leftMargin: 12; rightMargin: 12
                      verticalCenter: parent.verticalCenter }
            text: root.controller.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: "white"
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }

        Row {
            id: actions
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            spacing: 8

            TopAction {
                objectName: "control_favorite"
                nodeId: "favorite"
                visible: root.controller.showFavorite
                icon: root.controller.favoriteIcon
                isActive: root.controller.favoriteActive
                tooltip: root.controller.favoriteTooltip
            }
            TopAction {
                objectName: "control_list"
                nodeId: "list"
                visible: root.controller.showList
                icon: "list"
                tooltip: root.controller.listTooltip
            }
            TopAction {
                objectName: "control_aspect"
                nodeId: "aspect"
                icon: "aspect_ratio"
                tooltip: root.controller.aspectTooltip
            }
            TopAction {
                objectName: "control_fullscreen"
                nodeId: "fullscreen"
                icon: root.controller.fullscreenIcon
                tooltip: root.controller.fullscreenTooltip
            }
            TopAction {
                objectName: "control_mediaInfo"
                nodeId: "mediaInfo"
                visible: root.controller.showMediaInfo
                icon: "info"
                tooltip: root.controller.mediaInfoTooltip
            }
            TopAction {
                objectName: "control_diagnose"
                nodeId: "diagnose"
                icon: "network_check"
                tooltip: root.controller.diagnoseTooltip
            }
        }
    }

    // --- centre row: the free height is shared 3 : 2 above and below -------------------------
    Item {
        id: centre
        objectName: "playerCentreRow"
        readonly property real free: Math.max(0, root.height - topBar.height - 32 - height - bottomBand.height - 16)
        x: 0
        y: topBar.y + topBar.height + free * 3 / 5
        width: root.width
        height: root.controller.centerButtonSize + 16

        Row {
            anchors.centerIn: parent
            height: parent.height
            spacing: 24

            CentreButton {
                objectName: "control_previous"
                nodeId: "previous"
                visible: root.controller.showPrevious
                icon: "skip_previous"
                tooltip: root.controller.previousTooltip
            }
            CentreButton {
                objectName: "control_skipBack"
                nodeId: "skipBack"
                visible: root.controller.showSkipBack
                icon: "fast_rewind"
                tooltip: root.controller.skipBackTooltip
            }
            Item {
                width: root.controller.centerButtonSize
                height: width
                anchors.verticalCenter: parent.verticalCenter

                // A progress ring 12 larger than the button while buffering.
                Item {
                    objectName: "bufferingRing"
                    anchors.centerIn: parent
                    width: parent.width + 12
                    height: width
                    visible: root.controller.isBuffering
                    opacity: 0.7
                    Rectangle {
                        anchors.fill: parent
                        radius: width / 2
                        color: "transparent"
                        border.width: 3
                        border.color: Qt.rgba(1, 1, 1, 0.15)
                    }
                    Rectangle {
                        width: 10; height: 10; radius: 5
                        color: root.accent
                        x: parent.width / 2 - 5
                        y: -3
                    }
                    RotationAnimator on rotation {
                        running: root.controller.isBuffering
                        from: 0; to: 360; duration: 1000
                        loops: Animation.Infinite
                    }
                }

                FocusablePlayerButton {
                    id: playPause
                    objectName: "control_playPause"
                    anchors.fill: parent
                    size: root.controller.centerButtonSize
                    icon: root.controller.playPauseIcon
                    tooltip: root.controller.playPauseTooltip
                    accentColor: root.accent
                    focusGraph: root.controller
                    nodeId: "playPause"
                    autofocus: true
                    onActivated: root.controller.activate("playPause")
                    Component.onCompleted: root.controller.registerNode("playPause", this)
                    Component.onDestruction: root.controller.unregisterNode("playPause", this)
                }
            }
            CentreButton {
                objectName: "control_skipForward"
                nodeId: "skipForward"
                visible: root.controller.showSkipForward
                icon: "fast_forward"
                tooltip: root.controller.skipForwardTooltip
            }
            CentreButton {
                objectName: "control_next"
                nodeId: "next"
                visible: root.controller.showNext
                icon: "skip_next"
                tooltip: root.controller.nextTooltip
            }
        }
    }

    // --- bottom band ------------------------------------------------------------------------
    Column {
        id: bottomBand
        objectName: "playerBottomBand"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
        spacing: root.controller.trackGap

        // Movies and episodes: the seek bar and its times.
        Column {
            width: parent.width
            visible: !root.controller.isLive
            spacing: 2

            FocusableSlider {
                id: seekBar
                objectName: "control_seekBar"
                width: parent.width
                value: root.controller.progressValue
                bufferedValue: root.controller.bufferedValue
                step: root.controller.seekKeyStep
                accentColor: root.accent
                focusGraph: root.controller
                nodeId: "seekBar"
                onChangeRequested: (value) => root.controller.seekToFraction(value)
                Component.onCompleted: root.controller.registerNode("seekBar", this)
                Component.onDestruction: root.controller.unregisterNode("seekBar", this)
            }
            Item {
                width: parent.width
                height: 18
                Text {
                    objectName: "positionText"
                    anchors.left: parent.left
                    anchors.leftMargin: 8
                    text: root.controller.positionText
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 13
                }
                Text {
                    objectName: "durationText"
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    text: root.controller.durationText
                    textFormat: Text.PlainText
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.pixelSize: 13
                }
            }
        }

        // Live TV: the programme on air.
        Item {
            objectName: "liveIndicator"
            visible: root.controller.isLive
            width: parent.width
            height: visible ? liveColumn.height : 0

            Column {
                id: liveColumn
                anchors.horizontalCenter: parent.horizontalCenter
                width: parent.width * 0.4
                spacing: 4
                visible: root.controller.showProgramme

                Text {
                    objectName: "programmeTitle"
                    width: parent.width
                    text: root.controller.programmeTitle
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: "white"
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                }
                Rectangle {
                    visible: root.controller.showProgrammeTimes
                    width: parent.width
                    height: 4
                    radius: 2
                    color: Qt.rgba(1, 1, 1, 0.24)
                    Rectangle {
                        objectName: "programmeProgress"
                        width: parent.width * root.controller.programmeProgress
                        height: parent.height
                        radius: 2
                        color: root.accent
                    }
                }
                Item {
                    visible: root.controller.showProgrammeTimes
                    width: parent.width
                    height: 22
                    Text {
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.controller.programmeStartText
                        textFormat: Text.PlainText
                        color: Qt.rgba(1, 1, 1, 0.8)
                        font.pixelSize: 12
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: liveText.implicitWidth + 12
                        height: 18
                        radius: 3
                        color: "#E53935"
                        Text {
                            id: liveText
                            anchors.centerIn: parent
                            text: root.controller.liveBadgeText
                            textFormat: Text.PlainText
                            color: "white"
                            font.pixelSize: 11
                            font.weight: Font.Bold
                        }
                    }
                    Text {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.controller.programmeEndText
                        textFormat: Text.PlainText
                        color: Qt.rgba(1, 1, 1, 0.8)
                        font.pixelSize: 12
                    }
                }
            }
        }

        // The track row, centred.
        Item {
            width: parent.width
            height: 44
            Row {
                anchors.centerIn: parent
                spacing: 12
                height: parent.height

                TrackButton {
                    objectName: "control_audio"
                    nodeId: "audio"
                    visible: root.controller.showAudio
                    icon: "audiotrack"
                    tooltip: root.controller.audioTooltip
                }
                TrackButton {
                    objectName: "control_subtitles"
                    nodeId: "subtitles"
                    visible: root.controller.showSubtitles
                    icon: "closed_caption"
                    tooltip: root.controller.subtitlesTooltip
                    onLongPressed: root.controller.longPress("subtitles")
                }
                TrackButton {
                    objectName: "control_quality"
                    nodeId: "quality"
                    visible: root.controller.showQuality
                    icon: "high_quality"
                    tooltip: root.controller.qualityTooltip
                }
                FocusableVolumeSlider {
                    objectName: "control_volume"
                    anchors.verticalCenter: parent.verticalCenter
                    volume: root.controller.volume
                    accentColor: root.accent
                    focusGraph: root.controller
                    nodeId: "volume"
                    onChangeRequested: (volume) => root.controller.changeVolume(volume)
                    Component.onCompleted: root.controller.registerNode("volume", this)
                    Component.onDestruction: root.controller.unregisterNode("volume", this)
                }
            }
        }
    }
}
