import QtQuick
import Quillmere.Controls
import Quillmere.User

// A header button of the account manager: a 48-pixel circle (`circular`) or a pill with an
// icon and an optional label; `primary` fills the pill with the primary colour. The page draws
// the selection (`selected`); a tap runs `tapped`.
FocusableWidget {
    id: button

    property string icon: ""
    property string label: ""
    property bool selected: false
    property bool circular: false
    property bool primary: false
    readonly property bool focusedLook: button.selected

    signal tapped()

    canFocus: false
    customLook: true
    borderRadius: button.circular ? 24 : 24
    width: button.circular ? 48 : pillRow.implicitWidth + 32
    height: 48
    onTap: button.tapped()

    Item {
        width: button.width
        height: button.height

        GlowBox {
            anchors.fill: parent
            visible: button.selected
            color: ControlStyle.primary
            intensity: 0.5
            radius: 24
        }
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: button.selected ? 0 : 2
            anchors.bottomMargin: button.selected ? 0 : -2
            visible: !button.selected && !button.circular
            radius: 24
            color: ControlStyle.withAlpha("black", 0.12)
        }
        Rectangle {
            anchors.fill: parent
            radius: 24
            color: button.primary ? ControlStyle.primary : ControlStyle.surfaceContainerHighest
            gradient: button.primary ? primaryGradient : null
            border.width: button.selected ? 2 : 1
            border.color: button.selected ? (button.primary ? ControlStyle.onPrimary : ControlStyle.primary)
                                          : ControlStyle.withAlpha(ControlStyle.onSurface, 0.12)
            Gradient {
                id: primaryGradient
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: ControlStyle.primary }
                GradientStop { position: 1; color: ControlStyle.withAlpha(ControlStyle.primary, 0.8) }
            }
        }
        UserIcon {
            anchors.centerIn: parent
            visible: button.circular
            name: button.icon
            size: 24
            color: button.selected ? ControlStyle.primary : ControlStyle.onSurface
        }
        Row {
            id: pillRow
            anchors.centerIn: parent
            visible: !button.circular
            spacing: 8
            UserIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: button.icon
                size: 20
                color: button.primary ? ControlStyle.onPrimary : ControlStyle.onSurface
            }
            Text {
                objectName: button.objectName + "Label"
                anchors.verticalCenter: parent.verticalCenter
                visible: button.label !== ""
                text: button.label
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 15 * ControlStyle.textScale
                font.weight: Font.Medium
                color: button.primary ? ControlStyle.onPrimary : ControlStyle.onSurface
            }
        }
    }
}
