import QtQuick
import Quillmere.Controls

// A soft glow around its own box: the design system's glow shadow of `color` at `intensity`,
// painted like a box shadow (the box's shape grown by the spread, fading out over the blur).
Item {
    id: root

    property color color: ControlStyle.primary
    property real intensity: 0.5
    property real radius: 0

    GlowPainter {
        objectName: "glowPainter"
        anchors.fill: parent
        anchors.margins: -margin
        visible: root.visible
        color: root.color
        intensity: root.intensity
        radius: root.radius
    }
}
