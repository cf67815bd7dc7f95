import QtQuick
import Quillmere.Controls
import Quillmere.Browse

// Grey bars with the loading shimmer while the provider's information loads: `lines` bars,
// the last one 200 wide.
Column {
    id: root

    property int lines: 3

    spacing: 10

    Repeater {
        model: root.lines
        delegate: Rectangle {
            required property int index
            width: index === root.lines - 1 && root.lines > 1 ? Math.min(200, root.width) : root.width
            height: 16
            color: ControlStyle.surfaceContainerHighest
            clip: true
            ShimmerSweep {
                anchors.fill: parent
            }
        }
    }
}
