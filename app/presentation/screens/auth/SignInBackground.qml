import QtQuick
import QtQuick.Shapes
import Quillmere.Controls

// The sign-in pages' background: a diagonal gradient from the surface through the primary
// colour at 5 % to the secondary colour at 5 %, both over the surface.
Item {
    id: root

    function tint(base, over, alpha) {
        return Qt.rgba(base.r * (1 - alpha) + over.r * alpha, base.g * (1 - alpha) + over.g * alpha,
                       base.b * (1 - alpha) + over.b * alpha, 1)
    }

    Rectangle {
        anchors.fill: parent
        color: ControlStyle.surface
    }

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: root.width; y2: root.height
                GradientStop { position: 0.0; color: ControlStyle.surface }
                GradientStop { position: 0.5; color: root.tint(ControlStyle.surface, ControlStyle.primary, 0.05) }
                GradientStop { position: 1.0; color: root.tint(ControlStyle.surface, ControlStyle.secondary, 0.05) }
            }
            startX: 0; startY: 0
            PathLine { x: root.width; y: 0 }
            PathLine { x: root.width; y: root.height }
            PathLine { x: 0; y: root.height }
            PathLine { x: 0; y: 0 }
        }
    }
}
