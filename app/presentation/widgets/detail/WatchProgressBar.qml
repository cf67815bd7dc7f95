import QtQuick
import Quillmere.Browse
import Quillmere.Controls

// The watch progress strip under a poster or an episode still: nothing at 0, the watched
// colour from 0.95, and (when asked for) a "Resume" badge above it between 0.05 and 0.95.
Item {
    id: root

    property real progress: 0
    property real barHeight: 5
    property bool showResumeBadge: false

    readonly property bool shown: CatalogueMarks.progressShown(root.progress)
    readonly property bool watched: CatalogueMarks.progressWatched(root.progress)
    readonly property bool badgeShown: CatalogueMarks.progressBadge(root.progress, root.showResumeBadge)
    readonly property color fillColor: root.watched ? ControlStyle.tertiary : ControlStyle.primary

    visible: shown
    implicitHeight: shown ? (badgeShown ? badge.height + 4 : 0) + root.barHeight : 0
    height: implicitHeight

    Rectangle {
        id: badge
        objectName: "resumeBadge"
        visible: root.badgeShown
        x: 0
        y: 0
        width: badgeRow.implicitWidth + 12
        height: badgeRow.implicitHeight + 4
        color: ControlStyle.primary
        Row {
            id: badgeRow
            anchors.centerIn: parent
            spacing: 3
            BrowseIcon { anchors.verticalCenter: parent.verticalCenter; name: "play"; size: 11; color: ControlStyle.onPrimary }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Resume"
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 10 * ControlStyle.textScale
                font.weight: Font.DemiBold
                color: ControlStyle.onPrimary
            }
        }
    }

    Rectangle {
        id: track
        objectName: "progressTrack"
        anchors.bottom: parent.bottom
        width: parent.width
        height: root.barHeight
        color: ControlStyle.withAlpha(ControlStyle.surfaceContainerHighest, 0.8)
        // Rounded ends (a radius of 8, no more than the strip allows).
        radius: Math.min(8, height / 2)
        Rectangle {
            objectName: "progressFill"
            height: parent.height
            width: parent.width * Math.max(0, Math.min(1, root.progress))
            color: root.fillColor
            radius: track.radius
        }
    }
}
