import QtQuick
import Quillmere.Controls

// A button of the support dialogs and pages: filled (primary) or outlined, with an optional
// progress circle in place of its text; the owner draws the selection (`selected`).
FocusableWidget {
    id: button

    property string label: ""
    property bool selected: false
    property bool primary: false
    property bool busy: false
    property color accent: ControlStyle.primary
    // The owner's focus on this button.
    readonly property bool focusedLook: button.selected

    signal tapped()

    canFocus: false
    customLook: true
    width: Math.max(96, labelText.implicitWidth + 36)
    height: 42
    onTap: if (button.enabled) button.tapped()

    Item {
        width: button.width
        height: button.height
        GlowBox {
            anchors.fill: parent
            visible: button.selected
            color: button.accent
            intensity: 0.4
            radius: 8
        }
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: button.primary ? button.accent : "transparent"
            opacity: button.enabled ? 1 : 0.5
            border.width: button.selected ? 2 : 1
            border.color: button.selected ? (button.primary ? ControlStyle.onSurface : button.accent)
                                          : (button.primary ? button.accent : ControlStyle.withAlpha(ControlStyle.onSurface, 0.3))
        }
        BusySpinner {
            anchors.centerIn: parent
            visible: button.busy
            size: 20
            color: button.primary ? ControlStyle.onPrimary : button.accent
        }
        Text {
            id: labelText
            anchors.centerIn: parent
            visible: !button.busy
            text: button.label
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 14 * ControlStyle.textScale
            font.weight: Font.DemiBold
            color: button.primary ? ControlStyle.onPrimary : ControlStyle.onSurface
        }
    }
}
