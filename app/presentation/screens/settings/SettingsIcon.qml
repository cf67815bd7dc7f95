import QtQuick
import QtQuick.Shapes
import Quillmere.Controls

// The settings page's symbols, drawn as vector paths in a 24-unit box scaled to `size`. An
// unknown name draws a small dot.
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

    readonly property string ring: "M12 2 A10 10 0 1 0 12 22 A10 10 0 1 0 12 2 Z M12 4 A8 8 0 1 1 12 20 A8 8 0 1 1 12 4 Z"
    readonly property var paths: ({
        "arrow_back": "M20 11 L7.8 11 L13.4 5.4 L12 4 L4 12 L12 20 L13.4 18.6 L7.8 13 L20 13 Z",
        "chevron_right": "M9.4 6 L8 7.4 L12.6 12 L8 16.6 L9.4 18 L15.4 12 Z",
        "arrow_drop_down": "M7 10 L12 15 L17 10 Z",
        "refresh": "M17.6 6.4 A8 8 0 1 0 19.7 14 H17.6 A6 6 0 1 1 16.2 7.8 L13 11 H20 V4 Z",
        "logout": "M10 17 L11.4 18.4 L17.8 12 L11.4 5.6 L10 7 L13.6 10.6 H3 V13.4 H13.6 Z M19 3 H12 V5 H19 V19 H12 V21 H19 A2 2 0 0 0 21 19 V5 A2 2 0 0 0 19 3 Z",
        "hourglass": "M6 2 H18 V8 L14 12 L18 16 V22 H6 V16 L10 12 L6 8 Z M8 4 V7.5 L12 11.5 L16 7.5 V4 Z",
        "speed": "M12 4 A10 10 0 0 0 3.3 19 H20.7 A10 10 0 0 0 12 4 Z M12 6 A8 8 0 0 1 19.5 17 H4.5 A8 8 0 0 1 12 6 Z M11 15 L16 9 L13 16 Z",
        "aspect_ratio": "M3 5 H21 V19 H3 Z M5 7 V17 H19 V7 Z M6 8 H10 V10 H8 V12 H6 Z M18 16 H14 V14 H16 V12 H18 Z",
        "voice": "M12 14 A3 3 0 0 0 15 11 V5 A3 3 0 0 0 9 5 V11 A3 3 0 0 0 12 14 Z M17 11 A5 5 0 0 1 7 11 H5 A7 7 0 0 0 11 17.9 V21 H13 V17.9 A7 7 0 0 0 19 11 Z",
        "subtitles": "M3 4 H21 V20 H3 Z M5 6 V18 H19 V6 Z M6 12 H10 V14 H6 Z M12 12 H18 V14 H12 Z M6 15 H14 V17 H6 Z M16 15 H18 V17 H16 Z",
        "fast_forward": "M4 18 L12.5 12 L4 6 Z M13 6 V18 L21.5 12 Z",
        "live_tv": "M3 6 H21 V19 H3 Z M5 8 V17 H19 V8 Z M8 2 L12 5.5 L16 2 L17 3 L14 6 H10 L7 3 Z M10 10 L15 12.5 L10 15 Z",
        "movie": "M4 5 H20 V19 H4 Z M6 7 V17 H18 V7 Z M6 5 L8 9 H10 L8 5 Z M11 5 L13 9 H15 L13 5 Z M16 5 L18 9 H20 L18 5 Z",
        "stream": "M12 10 A2 2 0 1 0 12 14 A2 2 0 1 0 12 10 Z M7.8 7.8 L6.4 6.4 A8 8 0 0 0 6.4 17.6 L7.8 16.2 A6 6 0 0 1 7.8 7.8 Z M16.2 7.8 A6 6 0 0 1 16.2 16.2 L17.6 17.6 A8 8 0 0 0 17.6 6.4 Z",
        "sync_problem": root.ring + " M11 7 H13 V13 H11 Z M11 15 H13 V17 H11 Z",
        "query_stats": "M3 19 H21 V21 H3 Z M5 12 H8 V18 H5 Z M10 7 H13 V18 H10 Z M15 10 H18 V18 H15 Z",
        "visibility_off": "M12 6 C7 6 3 9 1.5 12 C3 15 7 18 12 18 C17 18 21 15 22.5 12 C21 9 17 6 12 6 Z M12 8.5 A3.5 3.5 0 1 1 12 15.5 A3.5 3.5 0 1 1 12 8.5 Z M3.4 2 L2 3.4 L20.6 22 L22 20.6 Z",
        "access_time": root.ring + " M11 7 H13 V12.2 L16.5 14.3 L15.5 16 L11 13.3 Z",
        "lock": "M6 10 H18 V21 H6 Z M8 10 V7 A4 4 0 0 1 16 7 V10 H14 V7 A2 2 0 0 0 10 7 V10 Z M11 14 H13 V17 H11 Z",
        "pin": "M3 7 H21 V17 H3 Z M5 9 V15 H19 V9 Z M6.5 11 H8.5 V13 H6.5 Z M11 11 H13 V13 H11 Z M15.5 11 H17.5 V13 H15.5 Z",
        "play_arrow": "M8 5 V19 L19 12 Z",
        "high_quality": "M3 5 H21 V19 H3 Z M5 7 V17 H19 V7 Z M7 9 H9 V11 H11 V9 H13 V15 H11 V13 H9 V15 H7 Z M14 9 H17 V15 H14 Z M15 10.5 V13.5 H16 V10.5 Z",
        "palette": root.ring + " M8 9 A1.5 1.5 0 1 0 8 12 A1.5 1.5 0 1 0 8 9 Z M12 6 A1.5 1.5 0 1 0 12 9 A1.5 1.5 0 1 0 12 6 Z M16 9 A1.5 1.5 0 1 0 16 12 A1.5 1.5 0 1 0 16 9 Z",
        "animation": "M9 4 A5 5 0 1 0 9 14 A5 5 0 1 0 9 4 Z M15 10 A5 5 0 1 0 15 20 A5 5 0 1 0 15 10 Z",
        "swap_horiz": "M7 11 L3 15 L7 19 V16 H14 V14 H7 Z M21 9 L17 5 V8 H10 V10 H17 V13 Z",
        "list": "M4 6 H6 V8 H4 Z M8 6 H20 V8 H8 Z M4 11 H6 V13 H4 Z M8 11 H20 V13 H8 Z M4 16 H6 V18 H4 Z M8 16 H20 V18 H8 Z",
        "accessibility": "M12 2 A2 2 0 1 0 12 6 A2 2 0 1 0 12 2 Z M3 7 H21 V9 H15 V22 H13 V16 H11 V22 H9 V9 H3 Z",
        "update": root.ring + " M11 7 H13 V12 H16 L12 16 L8 12 H11 Z",
        "storage": "M3 4 H21 V8 H3 Z M3 10 H21 V14 H3 Z M3 16 H21 V20 H3 Z M5 5.5 H7 V6.5 H5 Z M5 11.5 H7 V12.5 H5 Z M5 17.5 H7 V18.5 H5 Z",
        "info": root.ring + " M11 10.5 H13 V17 H11 Z M11 6.5 H13 V8.5 H11 Z",
        "person": "M12 4 A4 4 0 1 0 12 12 A4 4 0 1 0 12 4 Z M4 20 C4 16 8 14 12 14 C16 14 20 16 20 20 Z"
    })
    readonly property string pathData: paths[name] !== undefined ? paths[name] : "M10 10 H14 V14 H10 Z"

    Shape {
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
