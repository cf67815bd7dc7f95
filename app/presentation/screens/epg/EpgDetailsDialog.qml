import QtQuick
import Quillmere.Controls
import Quillmere.Browse
import Quillmere.EpgGrid

// A programme's details: a "LIVE" badge while it airs, the title, the channel, the times and the
// description, with "Close" and, while it airs, "Watch Now". Left and Right move between the two,
// select acts, back or a tap outside closes.
BrowseModalFrame {
    id: dialog

    required property EpgGridScreenState grid
    property color accent: "#F59E0B"
    property real textScale: 1

    objectName: "epgDetailsDialog"
    open: dialog.grid.detailsOpen
    panelWidth: Math.min(520, dialog.width - 32)
    panelHeight: Math.min(content.implicitHeight + 40, dialog.height - 32)
    keyHandler: (key, autoRepeat, released) => released ? false : dialog.grid.detailsKeyPressed(key, autoRepeat)
    onBarrierTapped: dialog.grid.closeDetails()

    Column {
        id: content
        x: 20
        y: 20
        width: parent.width - 40
        spacing: 12

        Row {
            width: parent.width
            spacing: 10
            Rectangle {
                id: badge
                objectName: "epgDetailsLive"
                visible: dialog.grid.detailsLive
                anchors.verticalCenter: parent.verticalCenter
                width: badgeText.implicitWidth + 12
                height: badgeText.implicitHeight + 6
                color: dialog.accent
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: "LIVE"
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 12 * dialog.textScale
                    font.weight: Font.Bold
                    color: "white"
                }
            }
            Text {
                objectName: "epgDetailsTitle"
                width: parent.width - (badge.visible ? badge.width + parent.spacing : 0)
                text: dialog.grid.detailsTitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: ControlStyle.fontFamily
                font.pixelSize: 20 * dialog.textScale
                font.weight: Font.Bold
                color: ControlStyle.onSurface
            }
        }
        Text {
            objectName: "epgDetailsChannel"
            width: parent.width
            text: dialog.grid.detailsChannel
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: ControlStyle.fontFamily
            font.pixelSize: 15 * dialog.textScale
            color: ControlStyle.primary
        }
        Row {
            spacing: 6
            EpgIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "schedule"
                size: 16
                color: ControlStyle.onSurfaceVariant
            }
            Text {
                objectName: "epgDetailsTime"
                anchors.verticalCenter: parent.verticalCenter
                text: dialog.grid.detailsTime
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 14 * dialog.textScale
                color: ControlStyle.onSurfaceVariant
            }
        }
        Text {
            objectName: "epgDetailsDescription"
            visible: text.length > 0
            width: parent.width
            text: dialog.grid.detailsDescription
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 5
            elide: Text.ElideRight
            font.family: ControlStyle.fontFamily
            font.pixelSize: 14 * dialog.textScale
            color: ControlStyle.onSurface
        }
        Row {
            anchors.right: parent.right
            spacing: 10
            EpgBarButton {
                objectName: "epgDetailsClose"
                canFocus: false
                forceFocused: dialog.grid.detailsFocus === "close"
                label: "Close"
                textScale: dialog.textScale
                onActivated: dialog.grid.closeDetails()
            }
            EpgBarButton {
                objectName: "epgDetailsWatch"
                visible: dialog.grid.detailsLive
                canFocus: false
                forceFocused: dialog.grid.detailsFocus === "watch"
                icon: "play"
                label: "Watch Now"
                style: "primary"
                textScale: dialog.textScale
                onActivated: dialog.grid.watchNow()
            }
        }
    }
}
