import QtQuick
import Quillmere.Controls

// The 40-unit circular face of the icon and header buttons: filled and outlined by the
// button's focused and hovered looks, with its symbol at 20.
Rectangle {
    id: face

    property bool effectiveFocused: false
    property bool hovered: false
    property color accent: ControlStyle.primary
    property string symbol: ""
    property url symbolSource: ""

    width: 40
    height: 40
    radius: 20
    color: effectiveFocused ? ControlStyle.withAlpha(accent, 0.2)
         : hovered ? ControlStyle.withAlpha(accent, 0.1)
         : ControlStyle.surfaceContainerHighest
    border.width: effectiveFocused ? 2 : hovered ? 1 : 0
    border.color: effectiveFocused ? accent
                : hovered ? ControlStyle.withAlpha(accent, 0.5)
                : "transparent"

    ControlIcon {
        objectName: "faceSymbol"
        anchors.centerIn: parent
        size: 20
        name: face.symbol
        source: face.symbolSource
        color: face.effectiveFocused ? face.accent : ControlStyle.onSurface
    }
}
