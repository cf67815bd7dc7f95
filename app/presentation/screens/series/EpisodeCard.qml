import QtQuick
import Quillmere.Controls
import Quillmere.Browse

// One episode card: the still with its progress strip, the name with the "Resume" mark, the
// plot (two lines), a line of duration, rating and episode number, and a play icon. Reads the
// roles of the page's episode model; highlighted (3 px accent frame) by the remote's zone.
FocusableWidget {
    id: root

    required property string name
    required property string plot
    required property string coverUrl
    required property string durationText
    required property string ratingText
    required property string episodeLabel
    required property real progress
    required property bool resuming
    property bool highlighted: false
    property color accent: "#3B82F6"

    signal tapped()

    canFocus: false
    forceFocused: root.highlighted
    focusColor: root.accent
    onTap: root.tapped()

    Rectangle {
        implicitWidth: root.width
        // Grows with its texts (large type): a fixed height let them run into the next card.
        implicitHeight: Math.max(112, episodeTexts.implicitHeight + 32)
        color: ControlStyle.withAlpha(ControlStyle.surfaceContainerHighest, 0.9)
        border.width: root.highlighted ? 3 : 1
        border.color: root.highlighted ? ControlStyle.withAlpha(root.accent, 0.5)
                                       : ControlStyle.withAlpha(ControlStyle.outline, 0.3)

        Row {
            anchors.fill: parent
            anchors.margins: 16
            spacing: 16

            Item {
                width: 140
                height: 80
                anchors.verticalCenter: parent.verticalCenter
                OptimizedNetworkImage {
                    objectName: "episodeStill"
                    anchors.fill: parent
                    kind: NetworkImages.EpisodeThumbnail
                    imageUrl: root.coverUrl
                }
                WatchProgressBar {
                    objectName: "episodeProgress"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    progress: root.progress
                    barHeight: 3
                    showResumeBadge: false
                }
            }

            Column {
                id: episodeTexts
                width: parent.width - 140 - 32 - 32
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Row {
                    width: parent.width
                    spacing: 8
                    Text {
                        objectName: "episodeName"
                        width: Math.min(implicitWidth, parent.width - (resumeMark.visible ? resumeMark.width + 8 : 0))
                        text: root.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 18 * ControlStyle.textScale
                        font.weight: Font.DemiBold
                        color: ControlStyle.onSurface
                    }
                    Rectangle {
                        id: resumeMark
                        objectName: "episodeResume"
                        visible: root.resuming
                        width: resumeText.implicitWidth + 12
                        height: Math.max(20, resumeText.implicitHeight + 4)
                        color: ControlStyle.primary
                        Text {
                            id: resumeText
                            anchors.centerIn: parent
                            text: "Resume"
                            textFormat: Text.PlainText
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 11 * ControlStyle.textScale
                            font.weight: Font.DemiBold
                            color: ControlStyle.onPrimary
                        }
                    }
                }
                Text {
                    width: parent.width
                    visible: root.plot.length > 0
                    text: root.plot
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 14 * ControlStyle.textScale
                    color: ControlStyle.onSurfaceVariant
                }
                Row {
                    spacing: 12
                    Row {
                        visible: root.durationText.length > 0
                        spacing: 4
                        BrowseIcon { name: "guide"; size: 14; color: ControlStyle.onSurfaceVariant; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            text: root.durationText
                            textFormat: Text.PlainText
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 13 * ControlStyle.textScale
                            color: ControlStyle.onSurfaceVariant
                        }
                    }
                    Row {
                        visible: root.ratingText.length > 0
                        spacing: 4
                        BrowseIcon { name: "star"; size: 14; color: "#F5B400"; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            text: root.ratingText
                            textFormat: Text.PlainText
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 13 * ControlStyle.textScale
                            color: ControlStyle.onSurfaceVariant
                        }
                    }
                    Text {
                        text: root.episodeLabel
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 13 * ControlStyle.textScale
                        color: ControlStyle.onSurfaceVariant
                    }
                }
            }

            BrowseIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "play_circle"
                size: 32
                color: root.highlighted ? root.accent : ControlStyle.onSurfaceVariant
            }
        }
    }
}
