import QtQuick
import QtQuick.Shapes
import Quillmere.Controls

// A symbol of the controls' small icon set, drawn as a vector path in a 24-unit box scaled to
// `size`: "arrow_back", "keyboard", "text_fields", "grid_view", "search", "close",
// "check_circle", "error", "info". An
// unknown name, or "", draws nothing and keeps its space. `source` shows an image instead.
Item {
    id: root

    property string name: ""
    property url source: ""
    property real size: 24
    property color color: "white"

    implicitWidth: size
    implicitHeight: size

    // The software scene graph paints a shape lying wholly outside its clip (a list row's icon
    // scrolled under a bar or below a dialog) with no clip at all; as a layer it is an image,
    // clipped as such.
    layer.enabled: ControlStyle.softwareScene

    readonly property var paths: ({
        "arrow_back": "M20 11 L7.8 11 L13.4 5.4 L12 4 L4 12 L12 20 L13.4 18.6 L7.8 13 L20 13 Z",
        "keyboard": "M2 5 H22 V19 H2 Z M4 7 V17 H20 V7 Z "
                    + "M5.5 8.5 h3.5 v3 h-3.5 Z M10.25 8.5 h3.5 v3 h-3.5 Z M15 8.5 h3.5 v3 h-3.5 Z "
                    + "M7 13 h10 v2.5 h-10 Z",
        "text_fields": "M2.5 4 V7 H7.5 V19 H10.5 V7 H15.5 V4 Z M21.5 9 H12.5 V12 H15.5 V19 H18.5 V12 H21.5 Z",
        "grid_view": "M3 3 h8 v8 h-8 Z M13 3 h8 v8 h-8 Z M3 13 h8 v8 h-8 Z M13 13 h8 v8 h-8 Z",
        "search": "M10 3 A7 7 0 1 0 14.2 15.6 L19.6 21 L21 19.6 L15.6 14.2 A7 7 0 0 0 10 3 Z "
                  + "M10 5 A5 5 0 1 1 10 15 A5 5 0 1 1 10 5 Z",
        "close": "M5.4 4 L12 10.6 L18.6 4 L20 5.4 L13.4 12 L20 18.6 L18.6 20 L12 13.4 L5.4 20 "
                 + "L4 18.6 L10.6 12 L4 5.4 Z",
        "check_circle": root.ring + " M10.5 16.2 L6.6 12.3 L8 10.9 L10.5 13.4 L16 7.9 L17.4 9.3 Z",
        "error": root.ring + " M11 7 H13 V13.5 H11 Z M11 15.5 H13 V17.5 H11 Z",
        "info": root.ring + " M11 10.5 H13 V17 H11 Z M11 6.5 H13 V8.5 H11 Z"
    })
    // A circle of width 2 (the inside stays open under the odd-even rule).
    readonly property string ring: "M12 2 A10 10 0 1 0 12 22 A10 10 0 1 0 12 2 Z M12 4 A8 8 0 1 1 12 20 A8 8 0 1 1 12 4 Z"
    readonly property string pathData: paths[name] !== undefined ? paths[name] : ""

    Image {
        anchors.fill: parent
        visible: String(root.source) !== ""
        source: root.source
        sourceSize.width: root.size * 2
        sourceSize.height: root.size * 2
        fillMode: Image.PreserveAspectFit
        smooth: true
    }

    Shape {
        visible: String(root.source) === "" && root.pathData !== ""
        anchors.fill: parent
        antialiasing: true
        ShapePath {
            // The paths are drawn on a 24-unit grid.
            scale: Qt.size(root.size / 24, root.size / 24)
            fillColor: root.color
            fillRule: ShapePath.OddEvenFill
            strokeWidth: -1
            strokeColor: "transparent"
            PathSvg { path: root.pathData }
        }
    }
}
