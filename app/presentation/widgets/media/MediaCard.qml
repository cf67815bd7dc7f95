import QtQuick
import Quillmere.Controls
import Quillmere.Media

// A card of the My Media grids: the folder icon (with a network badge for a location), the
// name and a subtitle, a pin badge for pinned entries. Drawn focused by `highlighted` (the
// hub's virtual focus); a tap opens, a long press or right click asks for the options.
Rectangle {
    id: card

    property string title: ""
    property string subtitle: ""
    property bool pinned: false
    property bool networkBadge: false
    property bool highlighted: false
    property bool allowOptions: true
    property real iconSize: 64
    property real titleSize: 16
    property real subtitleSize: 12
    property real badgeSize: 22

    signal tapped()
    signal optionsRequested()

    radius: 12
    color: card.highlighted ? ControlStyle.withAlpha(ControlStyle.primary, 0.22)
         : mouse.containsMouse ? ControlStyle.withAlpha(ControlStyle.onSurface, 0.10)
         : ControlStyle.withAlpha(ControlStyle.onSurface, 0.05)
    border.width: card.highlighted ? 3 : 1
    border.color: card.highlighted ? ControlStyle.primary : ControlStyle.withAlpha(ControlStyle.onSurface, 0.08)
    scale: card.highlighted ? 1.04 : 1.0
    z: card.highlighted ? 1 : 0
    Behavior on scale { enabled: !ControlStyle.animationsDisabled; NumberAnimation { duration: 150 } }

    Column {
        anchors.centerIn: parent
        width: parent.width - 16
        spacing: 6
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: card.iconSize
            height: card.iconSize
            MediaIcon {
                anchors.fill: parent
                name: "folder"
                size: card.iconSize
                color: ControlStyle.primary
            }
            MediaIcon {
                visible: card.networkBadge
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                name: "lan"
                size: card.badgeSize
                color: ControlStyle.onSurface
            }
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: card.title
            textFormat: Text.PlainText
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            font.family: ControlStyle.fontFamily
            font.pixelSize: card.titleSize
            font.weight: Font.Bold
            color: ControlStyle.onSurface
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: card.subtitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: ControlStyle.fontFamily
            font.pixelSize: card.subtitleSize
            color: ControlStyle.onSurfaceVariant
        }
    }

    MediaIcon {
        objectName: "pinBadge"
        visible: card.pinned
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        name: "pin_filled"
        size: card.badgeSize
        color: ControlStyle.primary
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        acceptedButtons: card.allowOptions ? (Qt.LeftButton | Qt.RightButton) : Qt.LeftButton
        pressAndHoldInterval: 500
        property bool held: false
        onPressed: held = false
        onPressAndHold: {
            if (card.allowOptions) {
                held = true
                card.optionsRequested()
            }
        }
        onClicked: (mouse) => {
            if (held)
                return
            if (mouse.button === Qt.RightButton)
                card.optionsRequested()
            else
                card.tapped()
        }
    }
}
