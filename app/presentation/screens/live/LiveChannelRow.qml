import QtQuick
import Quillmere.Controls
import Quillmere.Epg
import Quillmere.Browse

// One channel row: logo, name with the "HD" badge, the now/next line, and the heart.
Item {
    id: row

    required property int index
    required property string name
    required property string iconUrl
    required property bool isHd
    required property bool isFavorite
    required property string guideId
    required property double streamId

    property bool focusedRow: false
    property bool heartFocused: false
    property color accent: "#F59E0B"
    property real scaleFactor: 1
    property real textScale: 1
    property var epg: null
    property bool showHeart: true

    signal clicked()
    signal pressAndHold()
    signal heartClicked()

    readonly property real logoSize: 78 * row.scaleFactor
    height: logoSize + 20

    Rectangle {
        id: card
        anchors.fill: parent
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        color: row.focusedRow && !row.heartFocused ? ControlStyle.withAlpha(row.accent, 0.15)
                                                   : ControlStyle.withAlpha(ControlStyle.surfaceContainerHighest, 0.6)
        border.width: row.focusedRow && !row.heartFocused ? 2 : 1
        border.color: row.focusedRow && !row.heartFocused ? row.accent : ControlStyle.withAlpha(ControlStyle.outline, 0.2)

        MouseArea {
            anchors.fill: parent
            onClicked: row.clicked()
            onPressAndHold: row.pressAndHold()
        }

        // The logo at the channel-logo preset; without one (or when it fails) the shared
        // placeholder and fallback icon.
        OptimizedNetworkImage {
            id: logoBox
            objectName: "channelLogo"
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            width: row.logoSize - 8
            height: width
            kind: NetworkImages.ChannelLogo
            preset: NetworkImages.IconMedium
            fit: NetworkImages.Contain
            imageUrl: row.iconUrl
            backgroundColor: ControlStyle.withAlpha(ControlStyle.onSurface, 0.06)
        }

        Column {
            anchors.left: logoBox.right
            anchors.leftMargin: 14
            anchors.right: heart.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            Row {
                width: parent.width
                spacing: 8
                Text {
                    objectName: "channelName"
                    width: Math.min(implicitWidth, parent.width - (hd.visible ? hd.width + 8 : 0))
                    text: row.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 17 * row.textScale
                    font.weight: Font.Medium
                    color: ControlStyle.onSurface
                }
                Rectangle {
                    id: hd
                    visible: row.isHd
                    anchors.verticalCenter: parent.verticalCenter
                    width: hdText.implicitWidth + 10
                    height: hdText.implicitHeight + 4
                    color: ControlStyle.withAlpha(row.accent, 0.2)
                    border.color: row.accent
                    border.width: 1
                    Text {
                        id: hdText
                        anchors.centerIn: parent
                        text: "HD"
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 11 * row.textScale
                        font.weight: Font.Bold
                        color: row.accent
                    }
                }
            }
            ChannelEpgInfoWidget {
                width: parent.width
                guideId: row.guideId
                streamId: row.streamId
                notifier: row.epg
                fontSize: 12 * row.textScale
                textColor: ControlStyle.onSurface
                primaryColor: ControlStyle.primary
            }
        }

        Rectangle {
            id: heart
            visible: row.showHeart
            width: row.showHeart ? 44 : 0
            height: 44
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            color: row.heartFocused ? ControlStyle.withAlpha(row.accent, 0.2) : "transparent"
            border.width: row.heartFocused ? 2 : 0
            border.color: row.accent
            Text {
                objectName: "channelHeart"
                anchors.centerIn: parent
                text: row.isFavorite ? "\u2665" : "\u2661"
                textFormat: Text.PlainText
                font.pixelSize: 26
                color: row.isFavorite ? "#E53935" : ControlStyle.withAlpha(ControlStyle.onSurface, 0.45)
            }
            MouseArea {
                anchors.fill: parent
                onClicked: row.heartClicked()
            }
        }
    }
}
