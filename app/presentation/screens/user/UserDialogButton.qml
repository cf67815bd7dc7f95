import QtQuick
import Quillmere.Controls

// A button of the account manager's dialogs: a label in the button colour (error when
// destructive, primary when primary, else the text colour); selected adds a tint and a frame.
FocusableWidget {
    id: button

    property string label: ""
    property bool selected: false
    // The owner's focus on this button.
    readonly property bool focusedLook: selected
    property bool primary: false
    property bool destructive: false

    readonly property color buttonColor: button.destructive ? ControlStyle.error
                                         : (button.primary ? ControlStyle.primary : ControlStyle.onSurface)
    signal tapped()

    canFocus: false
    customLook: true
    borderRadius: 8
    width: Math.max(88, labelText.implicitWidth + 32)
    height: 40
    onTap: button.tapped()

    Rectangle {
        width: button.width
        height: button.height
        radius: 8
        color: button.selected ? ControlStyle.withAlpha(button.buttonColor, button.primary || button.destructive ? 0.1 : 0.05)
                               : "transparent"
        border.width: button.selected ? 1 : 0
        border.color: button.buttonColor
        Text {
            id: labelText
            anchors.centerIn: parent
            text: button.label
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 12 * ControlStyle.textScale
            font.weight: Font.Medium
            color: button.buttonColor
        }
    }
}
