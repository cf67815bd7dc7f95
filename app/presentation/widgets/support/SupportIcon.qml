import QtQuick
import QtQuick.Shapes
import Quillmere.Controls

// The symbols of the support dialogs and pages, line drawings on a 24-unit grid scaled to
// `size`. An unknown name draws nothing and keeps its space.
Item {
    id: root

    property string name: ""
    property real size: 24
    property color color: "white"

    implicitWidth: size
    implicitHeight: size

    // The software scene graph paints a shape lying wholly outside its clip (a list row's icon
    // scrolled under a bar or below a dialog) with no clip at all; as a layer it is an image,
    // clipped as such.
    layer.enabled: ControlStyle.softwareScene

    readonly property string circle: "M21 12 A9 9 0 1 1 3 12 A9 9 0 1 1 21 12"
    readonly property var strokes: ({
        "analytics": "M4 20 H20 M7 16 V11 M12 16 V6 M17 16 V9",
        "error": root.circle + " M12 7 V13 M12 16.5 V16.6",
        "warning": "M12 3.5 L22 20.5 H2 Z M12 9.5 V14 M12 17 V17.1",
        "check_circle": root.circle + " M8 12.5 L11 15.5 L16.5 9.5",
        "radio_unchecked": root.circle,
        "radio_checked": root.circle,
        "feedback": "M4 4 H20 V16 H8.5 L4 20 Z M12 7.5 V11 M12 13.5 V13.6",
        "refresh": "M19.5 12 A7.5 7.5 0 1 1 17.3 6.7 M19.5 3.5 V8.5 H14.5",
        "star": "M12 3 L14.7 8.6 L20.8 9.3 L16.3 13.5 L17.5 19.6 L12 16.6 L6.5 19.6 L7.7 13.5 L3.2 9.3 L9.3 8.6 Z"
    })
    readonly property var fills: ({
        "radio_checked": "M16 12 A4 4 0 1 1 8 12 A4 4 0 1 1 16 12"
    })
    readonly property string strokeData: strokes[root.name] !== undefined ? strokes[root.name] : ""
    readonly property string fillData: fills[root.name] !== undefined ? fills[root.name] : ""

    Shape {
        anchors.fill: parent
        visible: root.strokeData !== "" || root.fillData !== ""
        antialiasing: true
        ShapePath {
            scale: Qt.size(root.size / 24, root.size / 24)
            strokeColor: root.strokeData !== "" ? root.color : "transparent"
            strokeWidth: Math.max(1, 2 * root.size / 24)
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: root.strokeData !== "" ? root.strokeData : "M0 0" }
        }
        ShapePath {
            scale: Qt.size(root.size / 24, root.size / 24)
            strokeColor: "transparent"
            strokeWidth: -1
            fillColor: root.fillData !== "" ? root.color : "transparent"
            PathSvg { path: root.fillData !== "" ? root.fillData : "M0 0" }
        }
    }
}
