import QtQuick
import Quillmere.Controls

// Four PIN boxes; box i shows a dot once more than i digits are typed.
Row {
    id: dots
    property int filled: 0
    property bool boxes: true
    spacing: 14
    Repeater {
        model: 4
        delegate: Rectangle {
            required property int index
            readonly property bool on: index < dots.filled
            objectName: "pinDot_" + index
            width: dots.boxes ? 48 : 18
            height: dots.boxes ? 56 : 18
            radius: dots.boxes ? 8 : 9
            color: dots.boxes ? ControlStyle.surfaceContainerHighest : (on ? ControlStyle.primary : "transparent")
            border.width: dots.boxes ? (on ? 2 : 1) : 2
            border.color: on ? ControlStyle.primary : ControlStyle.withAlpha(ControlStyle.onSurface, 0.3)
            Rectangle {
                visible: dots.boxes && parent.on
                anchors.centerIn: parent
                width: 14; height: 14; radius: 7
                color: ControlStyle.onSurface
            }
        }
    }
}
