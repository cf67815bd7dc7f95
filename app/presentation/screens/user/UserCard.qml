import QtQuick
import Quillmere.Controls
import Quillmere.User

// One account: avatar, name, type (with the active badge), expiry, then rename and delete.
// `card` is one entry of UserManagerScreenState.cards; the page sets the selection flags.
FocusableWidget {
    id: root

    property var card: ({})
    property bool selected: false
    property bool editSelected: false
    property bool deleteSelected: false
    property bool wide: true
    // The page's focus on this card (its frame), or on one of its buttons.
    readonly property bool focusedLook: root.selected

    readonly property color green: "#22C55E"
    readonly property color typeColor: root.card.isXtream ? ControlStyle.primary : ControlStyle.secondary
    readonly property color borderColor: root.selected ? (root.card.active ? root.green : root.typeColor)
                                                       : (root.card.active ? ControlStyle.withAlpha(root.green, 0.5)
                                                                           : ControlStyle.withAlpha(ControlStyle.onSurface, 0.1))
    signal switchRequested()
    signal renameRequested()
    signal deleteRequested()

    canFocus: false
    customLook: true
    borderRadius: 16
    height: body.implicitHeight + 32
    onTap: root.switchRequested()

    Item {
        width: root.width
        height: root.height

        GlowBox {
            anchors.fill: parent
            visible: root.selected
            color: root.borderColor
            intensity: 0.3
            radius: 16
        }
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 1
            anchors.bottomMargin: -1
            visible: !root.selected
            radius: 16
            color: ControlStyle.withAlpha("black", 0.05)
        }
        Rectangle {
            objectName: "userCardFrame"
            anchors.fill: parent
            radius: 16
            color: ControlStyle.surfaceContainerHighest
            border.width: root.selected ? 2 : 1
            border.color: root.borderColor
        }

        Row {
            id: body
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            width: parent.width - 32
            spacing: 16

            Rectangle {
                id: avatar
                anchors.verticalCenter: parent.verticalCenter
                width: root.wide ? 64 : 56
                height: width
                radius: width / 2
                gradient: Gradient {
                    GradientStop { position: 0; color: root.typeColor }
                    GradientStop { position: 1; color: ControlStyle.withAlpha(root.typeColor, 0.7) }
                }
                Text {
                    objectName: "userAvatar"
                    anchors.centerIn: parent
                    text: root.card.avatar || "?"
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: (root.wide ? 26 : 22) * ControlStyle.textScale
                    font.weight: Font.Bold
                    color: "white"
                }
            }

            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - avatar.width - actions.width - 2 * parent.spacing
                spacing: 4
                Text {
                    objectName: "userCardName"
                    width: parent.width
                    text: root.card.name || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 18 * ControlStyle.textScale
                    font.weight: Font.DemiBold
                    color: ControlStyle.onSurface
                }
                Row {
                    spacing: 6
                    Rectangle {
                        objectName: "activeBadge"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: root.card.active === true
                        width: 18
                        height: 18
                        radius: 9
                        color: root.green
                        UserIcon { anchors.centerIn: parent; name: "check"; size: 12; color: "white" }
                    }
                    Text {
                        objectName: "userCardType"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.card.typeText || ""
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 14 * ControlStyle.textScale
                        color: root.typeColor
                    }
                }
                Row {
                    visible: (root.card.expiryText || "") !== ""
                    spacing: 6
                    readonly property color lineColor: root.card.expired ? ControlStyle.error
                                                                         : ControlStyle.withAlpha(ControlStyle.onSurface, 0.5)
                    UserIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "schedule"
                        size: 14
                        color: parent.lineColor
                    }
                    Text {
                        objectName: "userCardExpiry"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.card.expiryText || ""
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 13 * ControlStyle.textScale
                        color: parent.lineColor
                    }
                }
            }

            Row {
                id: actions
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                UserActionIconButton {
                    objectName: "userCardEdit"
                    icon: "edit"
                    selected: root.editSelected
                    onTapped: root.renameRequested()
                }
                UserActionIconButton {
                    objectName: "userCardDelete"
                    icon: "delete"
                    destructive: true
                    selected: root.deleteSelected
                    onTapped: root.deleteRequested()
                }
            }
        }
    }
}
