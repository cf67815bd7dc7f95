import QtQuick
import Quillmere.Controls
import Quillmere.Media

// A video of a folder: the thumbnail (decoded off the UI thread at card size), a play mark,
// the duration badge and a strip with the name and size. `selected` draws the key highlight.
Item {
    id: card

    property string name: ""
    property string sizeText: ""
    property string durationText: ""
    property url thumbnail
    property bool hasThumbnail: false
    // Its thumbnail is being made (a small spinner instead of the movie symbol).
    property bool loading: false
    property bool selected: false

    signal tapped()

    scale: card.selected ? 1.05 : 1.0
    z: card.selected ? 1 : 0
    Behavior on scale { enabled: !ControlStyle.animationsDisabled; NumberAnimation { duration: 120 } }

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 8
        // Nothing to blend under a loaded thumbnail.
        color: image.visible ? "transparent" : ControlStyle.withAlpha(ControlStyle.onSurface, 0.06)
        clip: true

        Image {
            id: image
            anchors.fill: parent
            visible: card.hasThumbnail && status === Image.Ready
            source: card.hasThumbnail ? card.thumbnail : ""
            asynchronous: true
            cache: false
            fillMode: Image.PreserveAspectCrop
            // Drawn at its decoded size: filtering only while the card is scaled.
            smooth: card.scale !== 1.0
            sourceSize.width: Math.ceil(card.width)
            sourceSize.height: Math.ceil(card.height)
        }
        Loader {
            anchors.centerIn: parent
            active: card.loading && !card.hasThumbnail
            sourceComponent: BusySpinner { size: 20 }
        }
        // The symbols sit in the room above the name strip.
        MediaIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(0, (card.height - nameBand.height - height) / 2)
            visible: !card.loading && (!card.hasThumbnail || image.status === Image.Error)
            name: card.hasThumbnail ? "broken_image" : "movie"
            size: Math.max(12, Math.min(32, card.height * 0.4, card.height - nameBand.height - 8))
            color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.4)
        }
        MediaIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            y: (card.height - nameBand.height - height) / 2
            // Small cards (narrow windows) keep the name readable instead.
            visible: card.height - nameBand.height >= 48
            name: "play_circle"
            size: 40
            color: ControlStyle.withAlpha("white", 0.85)
        }
        Rectangle {
            objectName: "durationBadge"
            visible: card.durationText !== ""
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 6
            width: duration.implicitWidth + 10
            height: duration.implicitHeight + 4
            radius: 4
            color: ControlStyle.withAlpha("black", 0.75)
            Text {
                id: duration
                anchors.centerIn: parent
                text: card.durationText
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 11
                color: "white"
            }
        }
        Rectangle {
            id: nameBand
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: strip.implicitHeight + 10
            color: ControlStyle.withAlpha("black", 0.7)
            Column {
                id: strip
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                Text {
                    width: parent.width
                    text: card.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: "white"
                }
                Text {
                    width: parent.width
                    visible: card.height >= 60
                    text: card.sizeText
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 11
                    color: ControlStyle.withAlpha("white", 0.7)
                }
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: -3
        radius: 10
        visible: card.selected
        color: "transparent"
        border.width: 3
        border.color: ControlStyle.primary
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: card.tapped()
    }
}
