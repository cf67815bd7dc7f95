import QtQuick
import Quillmere.Controls
import Quillmere.Focus

// A control of the guide's bars: an icon with an optional label, a tooltip while focused, and a
// target of the bar's directional traversal. `style` picks the look: "plain", "primary"
// (primary text and border), "accent" (a dot and accent text and border) or "toggle" (filled
// with a primary tint while `active`). `compact` stacks a small label under the icon.
FocusableWidget {
    id: button

    property string icon: ""
    property string label: ""
    property string style: "plain"
    property bool active: false
    property bool compact: false
    // A circle around the icon (the back control).
    property bool round: false
    property color accent: "#F59E0B"
    property real textScale: 1
    property string targetId: ""

    signal activated()

    readonly property color tint: button.style === "accent" ? button.accent : ControlStyle.primary
    readonly property bool emphasised: button.style === "primary" || button.style === "accent"
                                   || (button.style === "toggle" && button.active)
    readonly property color foreground: button.emphasised ? button.tint : ControlStyle.onSurface

    implicitWidth: button.compact ? Math.max(64, compactColumn.implicitWidth + 16)
                                  : (button.label === "" ? (button.round ? 40 : 44) : wideRow.implicitWidth + 24)
    implicitHeight: button.compact ? 52 : 40
    borderRadius: button.round ? 20 : 0
    focusColor: ControlStyle.primary
    // Below the bar: beside the control it would cover its neighbours, the date and the title.
    tooltipPosition: TooltipPosition.Below
    onTap: button.activated()

    EpgFocusTarget {
        targetId: button.targetId
        box: button
    }

    Rectangle {
        anchors.fill: parent
        radius: button.round ? width / 2 : 0
        color: button.style === "toggle" && button.active ? ControlStyle.withAlpha(ControlStyle.primary, 0.2)
                                                          : (button.round ? ControlStyle.withAlpha(ControlStyle.onSurface, 0.08)
                                                                          : "transparent")
        border.width: button.emphasised ? 1 : 0
        border.color: button.tint

        Row {
            id: wideRow
            visible: !button.compact
            anchors.centerIn: parent
            spacing: 6
            EpgIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: button.icon !== ""
                name: button.icon
                size: 20
                color: button.foreground
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: button.label !== ""
                text: button.label
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 14 * button.textScale
                font.weight: button.emphasised ? Font.DemiBold : Font.Normal
                color: button.foreground
            }
        }
        Column {
            id: compactColumn
            visible: button.compact
            anchors.centerIn: parent
            spacing: 2
            EpgIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: button.icon
                size: 20
                color: button.foreground
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: button.label
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 11 * button.textScale
                color: button.foreground
            }
        }
    }
}
