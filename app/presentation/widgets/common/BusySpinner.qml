import QtQuick
import QtQuick.Shapes
import Quillmere.Controls

// A circular progress indicator without a value.
Item {
    id: root

    property color color: ControlStyle.primary
    property real size: 24
    property real lineWidth: 2.5

    implicitWidth: size
    implicitHeight: size
    // The software scene graph paints a shape lying wholly outside its clip with no clip at
    // all; as a layer it is an image, clipped as such.
    layer.enabled: ControlStyle.softwareScene

    Shape {
        id: arc
        anchors.fill: parent
        antialiasing: true
        ShapePath {
            strokeColor: root.color
            strokeWidth: root.lineWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: root.size / 2; centerY: root.size / 2
                radiusX: (root.size - root.lineWidth) / 2; radiusY: (root.size - root.lineWidth) / 2
                startAngle: -90
                sweepAngle: 270
            }
        }
        RotationAnimator on rotation {
            from: 0; to: 360
            duration: 1000
            loops: Animation.Infinite
            running: root.visible && !ControlStyle.animationsDisabled
        }
    }
}
