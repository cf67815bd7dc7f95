import QtQuick
import QtQuick.Shapes
import Quillmere.Controls

// The symbols of the sign-in screens and the first-sync overlay, drawn as vector paths on a
// 24-unit grid scaled to `size`. An unknown name draws nothing and keeps its space.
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

    readonly property var paths: ({
        "arrow_back": "M20 11 L7.8 11 L13.4 5.4 L12 4 L4 12 L12 20 L13.4 18.6 L7.8 13 L20 13 Z",
        "arrow_forward": "M4 11 L16.2 11 L10.6 5.4 L12 4 L20 12 L12 20 L10.6 18.6 L16.2 13 L4 13 Z",
        "close": "M5.4 4 L12 10.6 L18.6 4 L20 5.4 L13.4 12 L20 18.6 L18.6 20 L12 13.4 L5.4 20 L4 18.6 L10.6 12 L4 5.4 Z",
        "folder_open": "M2 5 H9.5 L11.5 7 H20 V9 H22 L19.5 19 H2 Z M4 9.5 V15.5 L5.6 9.5 Z M7.2 11 L5.2 17 H17.9 L19.4 11 Z",
        "cloud": "M6.5 19 A4.5 4.5 0 0 1 5.9 10.04 A6.5 6.5 0 0 1 18.2 9.1 A5 5 0 0 1 18 19 Z "
                 + "M6.5 17 H18 A3 3 0 0 0 18 11 H16.6 L16.4 9.9 A4.5 4.5 0 0 0 7.7 10.7 L7.5 12 H6.5 A2.5 2.5 0 0 0 6.5 17 Z",
        "playlist_play": "M3 6 H15 V8 H3 Z M3 10 H15 V12 H3 Z M3 14 H11 V16 H3 Z M15 13 L21 16.5 L15 20 Z",
        "key": "M10.7 10.5 A4.5 4.5 0 1 0 10.7 13.5 H15.5 V16.5 H18 V13.5 H19.5 V15.5 H22 V10.5 Z "
               + "M6.5 10.2 A1.8 1.8 0 1 1 6.5 13.8 A1.8 1.8 0 1 1 6.5 10.2 Z",
        "label": "M3 5 H15.5 L21.5 12 L15.5 19 H3 Z M5 7 V17 H14.6 L18.9 12 L14.6 7 Z",
        "dns": "M3 3 H21 V10 H3 Z M5 5 V8 H19 V5 Z M6 6 H8 V7 H6 Z "
               + "M3 14 H21 V21 H3 Z M5 16 V19 H19 V16 Z M6 17 H8 V18 H6 Z",
        "person": "M12 4 A4 4 0 1 1 12 12 A4 4 0 1 1 12 4 Z M12 6 A2 2 0 1 0 12 10 A2 2 0 1 0 12 6 Z "
                  + "M4 20 V18.5 C4 15.5 9 14 12 14 C15 14 20 15.5 20 18.5 V20 Z "
                  + "M6 18 H18 C17.6 16.9 14.7 16 12 16 C9.3 16 6.4 16.9 6 18 Z",
        "lock": "M5 9.5 H19 V21 H5 Z M7 11.5 V19 H17 V11.5 Z M11 14 H13 V16.5 H11 Z "
                + "M7.5 9.5 V7 A4.5 4.5 0 0 1 16.5 7 V9.5 H14.5 V7 A2.5 2.5 0 0 0 9.5 7 V9.5 Z",
        "link": "M3 12 A4.5 4.5 0 0 1 7.5 7.5 H11 V9.5 H7.5 A2.5 2.5 0 0 0 7.5 14.5 H11 V16.5 H7.5 A4.5 4.5 0 0 1 3 12 Z "
                + "M13 7.5 H16.5 A4.5 4.5 0 0 1 16.5 16.5 H13 V14.5 H16.5 A2.5 2.5 0 0 0 16.5 9.5 H13 Z M8 11 H16 V13 H8 Z",
        "calendar": "M3 5 H21 V21 H3 Z M5 10 V19 H19 V10 Z M7 2 H9 V6 H7 Z M15 2 H17 V6 H15 Z M7 12 H10 V15 H7 Z",
        "error": "M12 2 A10 10 0 1 1 12 22 A10 10 0 1 1 12 2 Z M12 4 A8 8 0 1 0 12 20 A8 8 0 1 0 12 4 Z "
                 + "M11 7 H13 V13 H11 Z M11 15 H13 V17 H11 Z",
        "check_circle": "M12 2 A10 10 0 1 1 12 22 A10 10 0 1 1 12 2 Z M12 4 A8 8 0 1 0 12 20 A8 8 0 1 0 12 4 Z "
                        + "M10.2 14.2 L7.4 11.4 L6 12.8 L10.2 17 L18 9.2 L16.6 7.8 Z",
        "check": "M9 16.2 L4.8 12 L3.4 13.4 L9 19 L21 7 L19.6 5.6 Z",
        "warning": "M12 2 L23 21 H1 Z M12 6 L4.5 19 H19.5 Z M11 10 H13 V15 H11 Z M11 16 H13 V18 H11 Z",
        "build": "M14.5 2.5 A5.5 5.5 0 0 0 9.4 9.9 L2.5 16.8 L7.2 21.5 L14.1 14.6 A5.5 5.5 0 0 0 21.5 9.5 "
                 + "L18.2 12.8 L15.2 12.5 L11.5 8.8 L11.2 5.8 Z",
        "sync": "M12 4 V1 L8 5 L12 9 V6 A6 6 0 0 1 17.7 13.9 L19.2 15.4 A8 8 0 0 0 12 4 Z "
                + "M12 18 A6 6 0 0 1 6.3 10.1 L4.8 8.6 A8 8 0 0 0 12 20 V23 L16 19 L12 15 Z",
        "category": "M12 2 L17.5 11 H6.5 Z M17.5 13 A4.5 4.5 0 1 1 17.5 22 A4.5 4.5 0 1 1 17.5 13 Z M3 13.5 H11 V21.5 H3 Z",
        "live_tv": "M2 6 H22 V20 H2 Z M4 8 V18 H20 V8 Z M7 1.6 L12 5 L17 1.6 L17.8 2.8 L13.9 5.5 H10.1 L6.2 2.8 Z "
                   + "M10 10 L15.5 13 L10 16 Z",
        "movie": "M4 4 L6 8 H9 L7 4 H9 L11 8 H14 L12 4 H14 L16 8 H19 L17 4 H20 A2 2 0 0 1 22 6 V20 H2 V6 A2 2 0 0 1 4 4 Z "
                 + "M4 10 V18 H20 V10 Z",
        "tv": "M2 5 H22 V18 H2 Z M4 7 V16 H20 V7 Z M8 19 H16 V21 H8 Z"
    })
    readonly property string pathData: paths[name] !== undefined ? paths[name] : ""

    Shape {
        visible: root.pathData !== ""
        anchors.fill: parent
        antialiasing: true
        ShapePath {
            scale: Qt.size(root.size / 24, root.size / 24)
            fillColor: root.color
            fillRule: ShapePath.OddEvenFill
            strokeWidth: -1
            strokeColor: "transparent"
            PathSvg { path: root.pathData }
        }
    }
}
