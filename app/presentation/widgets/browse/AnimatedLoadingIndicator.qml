import QtQuick
import QtQuick.Shapes
import Quillmere.Browse
import Quillmere.Controls

// The loading state of a catalogue screen. `fullScreen` fills its parent and centres the
// indicator (size 48, spinning, stroke 3). With reduced motion the plain spinner shows.
Item {
    id: root

    property bool fullScreen: false
    property real size: 48
    property int style: LoadingIndicatorStyle.Spinning
    property real strokeWidth: 3
    readonly property int drawing: LoadingIndicatorStyle.drawingFor(root.style, ControlStyle.animationsDisabled)

    anchors.fill: root.fullScreen && parent ? parent : undefined
    implicitWidth: root.drawing === LoadingIndicatorStyle.DotsDrawing ? 3 * 20 : root.size
    implicitHeight: root.size

    // 0..1..0 over 1200 ms each way, for the pulse and the dots.
    property real phase: 0
    SequentialAnimation on phase {
        running: root.visible
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 1200; easing.type: Easing.Linear }
        NumberAnimation { from: 1; to: 0; duration: 1200; easing.type: Easing.Linear }
    }

    component Spinner: Item {
        id: spin
        property real diameter: 48
        property real stroke: 3
        property color tint: ControlStyle.primary
        property bool turning: true
        width: diameter
        height: diameter
        Shape {
            anchors.fill: parent
            antialiasing: true
            ShapePath {
                strokeColor: spin.tint
                strokeWidth: spin.stroke
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathAngleArc {
                    centerX: spin.diameter / 2
                    centerY: spin.diameter / 2
                    radiusX: (spin.diameter - spin.stroke) / 2
                    radiusY: radiusX
                    startAngle: 0
                    sweepAngle: 270
                }
            }
        }
        RotationAnimation on rotation {
            running: spin.visible && spin.turning
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
        }
    }

    Item {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        width: root.implicitWidth
        height: root.implicitHeight

        Spinner {
            objectName: "loadingSpinner"
            anchors.centerIn: parent
            visible: root.drawing === LoadingIndicatorStyle.StaticSpinner
                     || root.drawing === LoadingIndicatorStyle.SpinnerDrawing
            diameter: root.size
            stroke: root.strokeWidth
            // The toolkit's indeterminate spinner keeps turning even with reduced motion.
        }

        Rectangle {
            objectName: "loadingPulse"
            visible: root.drawing === LoadingIndicatorStyle.PulseDrawing
            anchors.centerIn: parent
            width: root.size
            height: root.size
            radius: root.size / 2
            scale: 0.9 + 0.2 * root.phase
            gradient: Gradient {
                GradientStop { position: 0; color: ControlStyle.primary }
                GradientStop { position: 1; color: ControlStyle.withAlpha(ControlStyle.primary, 0.3) }
            }
            Spinner {
                anchors.centerIn: parent
                diameter: root.size * 0.6
                stroke: root.strokeWidth
                tint: ControlStyle.withAlpha("white", 0.9)
            }
        }

        Row {
            objectName: "loadingDots"
            visible: root.drawing === LoadingIndicatorStyle.DotsDrawing
            anchors.centerIn: parent
            Repeater {
                model: 3
                Item {
                    required property int index
                    width: 20
                    height: 12
                    Rectangle {
                        anchors.centerIn: parent
                        width: 12
                        height: 12
                        radius: 6
                        color: ControlStyle.primary
                        scale: LoadingIndicatorStyle.dotScale(index, root.phase)
                    }
                }
            }
        }
    }
}
