import QtQuick
import Quillmere.Browse
import Quillmere.Controls

// One button of a detail page's action row: an icon and a label, primary (filled with the
// primary colour), toggled (its toggled colour at 15 %) or plain. The owner draws the remote
// focus through `focused`; gaining the keyboard focus (pointer, spatial move) is reported.
FocusableWidget {
    id: button

    property string icon: ""
    property string label: ""
    property bool primary: false
    property bool focused: false
    property bool toggled: false
    property color toggledColor: ControlStyle.error

    signal pressed()
    signal focusGained()

    readonly property color background: button.primary ? ControlStyle.primary
                                       : button.toggled ? ControlStyle.withAlpha(button.toggledColor, 0.15)
                                       : ControlStyle.surfaceContainerHighest
    readonly property color foreground: button.primary ? ControlStyle.onPrimary
                                       : button.toggled ? button.toggledColor : ControlStyle.onSurface

    // A primary button is filled with the primary colour: its focus frame takes the text
    // colour, a primary frame would vanish on the fill.
    focusColor: button.primary ? ControlStyle.onSurface : ControlStyle.primary
    forceFocused: button.focused
    borderRadius: 0
    // A click focuses the button too, so the owner hears where the focus went.
    onTap: {
        if (button.canFocus && !button.activeFocus)
            button.forceActiveFocus(Qt.MouseFocusReason)
        button.pressed()
    }
    onFocusChange: (gained) => { if (gained) button.focusGained() }

    Rectangle {
        implicitWidth: row.implicitWidth + 40
        implicitHeight: button.primary ? 52 : 46
        color: button.background
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            BrowseIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: button.icon
                size: button.primary ? 24 : 20
                color: button.foreground
            }
            Text {
                objectName: "actionButtonLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: button.label
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: (button.primary ? 16 : 14) * ControlStyle.textScale
                font.weight: button.primary ? Font.DemiBold : Font.Medium
                color: button.foreground
            }
        }
    }
}
