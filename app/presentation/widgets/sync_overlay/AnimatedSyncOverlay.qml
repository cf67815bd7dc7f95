import QtQuick
import Quillmere.Controls
import Quillmere.Auth

// The first-sync overlay: an almost opaque backdrop over the form's body and a centred card
// with the stage's badge, the form's title, the sync's message, a progress bar, the percent and
// a Cancel control. It shows the sync state its form hands it and starts or stops nothing: the
// only call outward is `cancel`. Without animations (reduce motion, speed off) it shows at once,
// the badge neither pulses nor glows and the bar is plain; the message still cross-fades.
Item {
    id: overlay
    objectName: "syncOverlay"

    property int stage: 0
    property real progress: 0
    property string message: ""
    property string title: ""
    property color accentColor: ControlStyle.primary
    property bool animated: !ControlStyle.animationsDisabled
    readonly property alias cancelItem: cancelControl

    signal cancel()

    AnimatedSyncOverlayState {
        id: overlayState
        stage: overlay.stage
        progress: overlay.progress
        onCancelRequested: overlay.cancel()
    }

    function withAlpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    opacity: overlay.animated ? fade.value : 1
    QtObject {
        id: fade
        property real value: 0
    }
    NumberAnimation {
        running: true
        target: fade; property: "value"; from: 0; to: 1
        duration: 300; easing.type: Easing.OutQuad
    }

    // The backdrop: pointer input does not reach the form below.
    Rectangle {
        anchors.fill: parent
        color: overlay.withAlpha(ControlStyle.surface, 0.95)
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => { wheel.accepted = true }
    }

    // Pulse (badge scale and glow) and shimmer (a light band across the bar's filled part).
    property real pulse: 0
    SequentialAnimation on pulse {
        loops: Animation.Infinite
        running: true
        NumberAnimation { from: 0; to: 1; duration: 1500; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1; to: 0; duration: 1500; easing.type: Easing.InOutQuad }
    }
    property real shimmer: -1
    NumberAnimation on shimmer {
        loops: Animation.Infinite
        running: true
        from: -1; to: 2; duration: 1500; easing.type: Easing.InOutQuad
    }

    Rectangle {
        id: card
        objectName: "syncOverlayCard"
        anchors.centerIn: parent
        width: Math.min(400, overlay.width - 48)
        height: column.implicitHeight + 64
        radius: 24
        color: ControlStyle.surfaceContainerHighest
        border.width: 1
        border.color: overlay.withAlpha(overlay.accentColor, 0.3)

        // The card's glow.
        Repeater {
            model: 4
            delegate: Rectangle {
                required property int index
                readonly property real reach: 4 + index * 6
                z: -1
                x: -reach; y: -reach
                width: card.width + 2 * reach
                height: card.height + 2 * reach
                radius: card.radius + reach
                color: overlay.withAlpha(overlay.accentColor, 0.05)
            }
        }

        Column {
            id: column
            x: 32
            y: 32
            width: card.width - 64

            // Stage badge.
            Item {
                id: badgeBox
                anchors.horizontalCenter: parent.horizontalCenter
                width: 64
                height: 64
                Rectangle {
                    objectName: "syncOverlayGlow"
                    visible: overlay.animated
                    anchors.centerIn: parent
                    width: 64 + 2 * (5 + 10)
                    height: width
                    radius: width / 2
                    color: overlay.withAlpha(overlay.accentColor, 0.2 + 0.3 * overlay.pulse)
                    opacity: 0.45
                }
                Rectangle {
                    id: badge
                    objectName: "syncOverlayBadge"
                    anchors.fill: parent
                    radius: 32
                    scale: overlay.animated ? 1.0 + 0.08 * overlay.pulse : 1.0
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0.0; color: overlay.accentColor }
                        GradientStop { position: 1.0; color: overlay.withAlpha(overlay.accentColor, 0.7) }
                    }
                    SignInIcon {
                        id: stageIcon
                        objectName: "syncOverlayIcon"
                        anchors.centerIn: parent
                        name: overlayState.iconName
                        size: 32
                        color: ControlStyle.onPrimary
                        Behavior on name {
                            enabled: overlay.animated
                            SequentialAnimation {
                                NumberAnimation { target: stageIcon; property: "opacity"; to: 0; duration: 150 }
                                PropertyAction { target: stageIcon; property: "name" }
                                NumberAnimation { target: stageIcon; property: "opacity"; to: 1; duration: 150 }
                            }
                        }
                    }
                }
            }

            Item { width: 1; height: 24 }
            Text {
                objectName: "syncOverlayTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: overlay.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: ControlStyle.fontFamily
                font.pixelSize: 22 * ControlStyle.textScale
                font.weight: Font.DemiBold
                color: ControlStyle.onSurface
            }

            Item { width: 1; height: 8 }
            Text {
                id: messageText
                objectName: "syncOverlayMessage"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: overlay.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: ControlStyle.fontFamily
                font.pixelSize: 14 * ControlStyle.textScale
                color: overlay.withAlpha(ControlStyle.onSurface, 0.7)
                // A new message cross-fades in (with or without animations).
                Behavior on text {
                    SequentialAnimation {
                        NumberAnimation { target: messageText; property: "opacity"; to: 0; duration: 100 }
                        PropertyAction { target: messageText; property: "text" }
                        NumberAnimation { target: messageText; property: "opacity"; to: 1; duration: 100 }
                    }
                }
            }

            Item { width: 1; height: 24 }
            // Progress bar: 6 high, square ends.
            Rectangle {
                id: track
                objectName: "syncOverlayTrack"
                width: parent.width
                height: 6
                color: overlay.withAlpha(ControlStyle.onSurface, 0.1)
                Rectangle {
                    objectName: "syncOverlayFill"
                    width: track.width * overlayState.fillFraction
                    height: track.height
                    color: overlay.accentColor
                    gradient: overlay.animated ? shimmerGradient : null
                    Gradient {
                        id: shimmerGradient
                        orientation: Gradient.Horizontal
                        GradientStop { position: Math.max(0, Math.min(1, overlay.shimmer - 0.3)); color: overlay.accentColor }
                        GradientStop { position: Math.max(0, Math.min(1, overlay.shimmer)); color: overlay.withAlpha(overlay.accentColor, 0.7) }
                        GradientStop { position: Math.max(0, Math.min(1, overlay.shimmer + 0.3)); color: overlay.accentColor }
                    }
                }
            }

            Item { width: 1; height: 8 }
            Text {
                objectName: "syncOverlayPercent"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: overlayState.percentText
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 12 * ControlStyle.textScale
                color: overlay.withAlpha(ControlStyle.onSurface, 0.5)
            }

            Item { width: 1; height: 24 }
            // Cancel: takes the focus; arrows stay on it; Enter, Select and Space cancel.
            FocusScope {
                id: cancelControl
                objectName: "syncOverlayCancel"
                readonly property bool focusedLook: cancelControl.activeFocus
                anchors.horizontalCenter: parent.horizontalCenter
                width: cancelRow.implicitWidth + 48
                height: cancelRow.implicitHeight + 24
                activeFocusOnTab: true

                Keys.onPressed: (event) => {
                    if (overlayState.handleCancelKey(event.key, false, event.isAutoRepeat))
                        event.accepted = true
                }

                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: cancelControl.activeFocus ? overlay.withAlpha(ControlStyle.error, 0.2)
                                                     : ControlStyle.surfaceContainerHighest
                    border.width: cancelControl.activeFocus ? 2 : 1
                    border.color: cancelControl.activeFocus ? ControlStyle.error
                                                            : overlay.withAlpha(ControlStyle.onSurface, 0.3)
                    Behavior on color {
                        enabled: overlay.animated
                        ColorAnimation { duration: 150 }
                    }
                }
                Row {
                    id: cancelRow
                    anchors.centerIn: parent
                    spacing: 8
                    SignInIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "close"
                        size: 18
                        color: cancelControl.activeFocus ? ControlStyle.error : ControlStyle.onSurface
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: overlayState.cancelText
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 14 * ControlStyle.textScale
                        font.weight: Font.Medium
                        color: cancelControl.activeFocus ? ControlStyle.error : ControlStyle.onSurface
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: overlay.cancel()
                }
            }
        }
    }
}
