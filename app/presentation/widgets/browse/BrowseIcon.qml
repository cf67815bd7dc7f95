import QtQuick
import QtQuick.Shapes

// The small symbols of the browsing controls, drawn as vector paths in a 24-unit box scaled to
// `size`. An unknown name draws nothing and keeps its space.
Item {
    id: root

    property string name: ""
    property real size: 24
    property color color: "white"

    implicitWidth: size
    implicitHeight: size

    readonly property var paths: ({
        "live_tv": "M2 6 H22 V19 H2 Z M4 8 V17 H20 V8 Z M8 2 L12 6 L16 2 L17 3 L13.5 6 H10.5 L7 3 Z M10 10 L15 12.5 L10 15 Z",
        "movie": "M3 4 H21 V20 H3 Z M5 6 V8 H7 V6 Z M17 6 V8 H19 V6 Z M5 11 V13 H7 V11 Z M17 11 V13 H19 V11 Z M5 16 V18 H7 V16 Z M17 16 V18 H19 V16 Z M9 6 V18 H15 V6 Z",
        "tv": "M2 5 H22 V18 H2 Z M4 7 V16 H20 V7 Z M8 19 H16 V21 H8 Z",
        "play_circle": "M12 2 A10 10 0 1 0 12.01 2 Z M12 4 A8 8 0 1 1 11.99 4 Z M10 8 L16 12 L10 16 Z",
        "search": "M10 3 A7 7 0 1 0 14.2 15.6 L19.6 21 L21 19.6 L15.6 14.2 A7 7 0 0 0 10 3 Z M10 5 A5 5 0 1 1 10 15 A5 5 0 1 1 10 5 Z",
        "search_off": "M10 3 A7 7 0 1 0 14.2 15.6 L19.6 21 L21 19.6 L15.6 14.2 A7 7 0 0 0 10 3 Z M10 5 A5 5 0 1 1 10 15 A5 5 0 1 1 10 5 Z M7 8.4 L8.4 7 L13 11.6 L11.6 13 Z",
        "close": "M5.4 4 L12 10.6 L18.6 4 L20 5.4 L13.4 12 L20 18.6 L18.6 20 L12 13.4 L5.4 20 L4 18.6 L10.6 12 L4 5.4 Z",
        "tune": "M3 5 H13 V7 H3 Z M17 5 H21 V7 H17 Z M13 3 H15 V9 H13 Z M3 17 H7 V19 H3 Z M11 17 H21 V19 H11 Z M7 15 H9 V21 H7 Z M3 11 H9 V13 H3 Z M13 11 H21 V13 H13 Z M9 9 H11 V15 H9 Z",
        "category": "M12 2 L17.5 11 H6.5 Z M17.5 13 A4.5 4.5 0 1 0 17.51 13 Z M3 13.5 H11 V21.5 H3 Z",
        "expand": "M7.4 8.6 L12 13.2 L16.6 8.6 L18 10 L12 16 L6 10 Z",
        "dropdown": "M7 10 L12 15 L17 10 Z",
        "grid_view": "M3 3 h8 v8 h-8 Z M13 3 h8 v8 h-8 Z M3 13 h8 v8 h-8 Z M13 13 h8 v8 h-8 Z",
        "arrow_back": "M20 11 L7.8 11 L13.4 5.4 L12 4 L4 12 L12 20 L13.4 18.6 L7.8 13 L20 13 Z",
        "inbox": "M3 3 H21 V21 H3 Z M5 5 V13 H9 A3 3 0 0 0 15 13 H19 V5 Z",
        "heart": "M12 21 L10.6 19.7 C5.4 15 2 12 2 8.2 C2 5.1 4.4 2.7 7.5 2.7 C9.2 2.7 10.9 3.5 12 4.8 C13.1 3.5 14.8 2.7 16.5 2.7 C19.6 2.7 22 5.1 22 8.2 C22 12 18.6 15 13.4 19.7 Z",
        "hd": "M3 4 H21 V20 H3 Z M6 8 V16 H7.5 V12.8 H9.5 V16 H11 V8 H9.5 V11.3 H7.5 V8 Z M12.5 8 V16 H16 A2 2 0 0 0 18 14 V10 A2 2 0 0 0 16 8 Z M14 9.5 H16.5 V14.5 H14 Z",
        "guide": "M3 4 H21 V20 H3 Z M5 6 V8 H19 V6 Z M5 10 V12 H12 V10 Z M14 10 V12 H19 V10 Z M5 14 V16 H9 V14 Z M11 14 V16 H19 V14 Z",
        "star": "M12 2 L15 8.6 L22 9.3 L16.8 14 L18.2 21 L12 17.4 L5.8 21 L7.2 14 L2 9.3 L9 8.6 Z",
        "calendar": "M4 4 H20 V21 H4 Z M6 9 V19 H18 V9 Z M7 2 H9 V6 H7 Z M15 2 H17 V6 H15 Z M8 11 H11 V14 H8 Z",
        "sort": "M3 6 H21 V8 H3 Z M3 11 H15 V13 H3 Z M3 16 H9 V18 H3 Z",
        "chevron_right": "M8.6 7.4 L13.2 12 L8.6 16.6 L10 18 L16 12 L10 6 Z",
        "check": "M9 16.2 L4.8 12 L3.4 13.4 L9 19 L21 7 L19.6 5.6 Z",
        "lock": "M6 10 H18 V21 H6 Z M8 10 V7 A4 4 0 0 1 16 7 V10 H14 V7 A2 2 0 0 0 10 7 V10 Z",
        "add": "M11 5 H13 V11 H19 V13 H13 V19 H11 V13 H5 V11 H11 Z",
        "remove": "M5 11 H19 V13 H5 Z",
        "heart_outline": "M12 21 L10.6 19.7 C5.4 15 2 12 2 8.2 C2 5.1 4.4 2.7 7.5 2.7 C9.2 2.7 10.9 3.5 12 4.8 C13.1 3.5 14.8 2.7 16.5 2.7 C19.6 2.7 22 5.1 22 8.2 C22 12 18.6 15 13.4 19.7 Z M12 18.3 L11.3 17.7 C6.6 13.4 4 11 4 8.2 C4 6.2 5.5 4.7 7.5 4.7 C8.8 4.7 10.1 5.4 10.8 6.5 H13.2 C13.9 5.4 15.2 4.7 16.5 4.7 C18.5 4.7 20 6.2 20 8.2 C20 11 17.4 13.4 12.7 17.7 Z",
        "info": "M12 2 A10 10 0 1 0 12.01 2 Z M12 4 A8 8 0 1 1 11.99 4 Z M11 10 H13 V17 H11 Z M11 7 H13 V9 H11 Z",
        "play": "M8 5 V19 L19 12 Z",
        "person": "M12 3 A4 4 0 1 0 12.01 3 Z M12 5 A2 2 0 1 1 11.99 5 Z M4 20 C4 15.5 8 14 12 14 C16 14 20 15.5 20 20 Z M6.1 18 C6.6 16.8 8.7 16 12 16 C15.3 16 17.4 16.8 17.9 18 Z"
    })
    readonly property string pathData: paths[name] !== undefined ? paths[name] : ""

    Shape {
        anchors.fill: parent
        visible: root.pathData !== ""
        antialiasing: true
        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillColor: root.color
            fillRule: ShapePath.OddEvenFill
            scale: Qt.size(root.size / 24, root.size / 24)
            PathSvg { path: root.pathData }
        }
    }
}
