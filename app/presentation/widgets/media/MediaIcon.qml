import QtQuick
import QtQuick.Shapes
import Quillmere.Controls

// The symbols of the My Media screens, drawn as vector paths in a 24-unit box scaled to `size`.
// An unknown name draws nothing and keeps its space.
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
        "folder": "M10 4 H4 C2.9 4 2 4.9 2 6 V18 C2 19.1 2.9 20 4 20 H20 C21.1 20 22 19.1 22 18 V8 C22 6.9 21.1 6 20 6 H12 Z",
        "folder_open": "M20 6 H12 L10 4 H4 C2.9 4 2 4.9 2 6 V18 C2 19.1 2.9 20 4 20 H20 C21.1 20 22 19.1 22 18 V8 C22 6.9 21.1 6 20 6 Z M20 18 H4 V8 H20 Z",
        "lan": "M10 2 H14 V6 H13 V9 H19 V14 H20 V18 H16 V14 H17 V11 H7 V14 H8 V18 H4 V14 H5 V9 H11 V6 H10 Z",
        "cast": "M1 18 V21 H4 C4 19.3 2.7 18 1 18 Z M1 14 V16 C3.8 16 6 18.2 6 21 H8 C8 17.1 4.9 14 1 14 Z M1 10 V12 C6 12 10 16 10 21 H12 C12 14.9 7.1 10 1 10 Z M21 3 H3 C1.9 3 1 3.9 1 5 V8 H3 V5 H21 V19 H14 V21 H21 C22.1 21 23 20.1 23 19 V5 C23 3.9 22.1 3 21 3 Z",
        "add": "M11 5 H13 V11 H19 V13 H13 V19 H11 V13 H5 V11 H11 Z",
        "file_open": "M14 2 H6 C4.9 2 4 2.9 4 4 V20 C4 21.1 4.9 22 6 22 H13 V20 H6 V4 H13 V9 H18 V14 H20 V8 Z M16.5 16 L21 20.5 L19.6 21.9 L17.5 19.8 V22 H15.5 V16 Z",
        "refresh": "M17.65 6.35 A8 8 0 1 0 19.73 14 H17.65 A6 6 0 1 1 16.24 7.76 L13 11 H20 V4 Z",
        "rename": "M14 2 H6 C4.9 2 4 2.9 4 4 V20 C4 21.1 4.9 22 6 22 H10 V20 H6 V4 H13 V9 H18 V11 H20 V8 Z M19.3 13 L21 14.7 L15.7 20 H14 V18.3 Z",
        "edit": "M3 17.25 V21 H6.75 L17.81 9.94 L14.06 6.19 Z M20.71 7.04 A1 1 0 0 0 20.71 5.63 L18.37 3.29 A1 1 0 0 0 16.96 3.29 L15.13 5.12 L18.88 8.87 Z",
        "info_outline": root.ring + " M11 10.5 H13 V17 H11 Z M11 6.5 H13 V8.5 H11 Z",
        "pin_filled": "M16 3 V5 H15 V11 L18 14 V16 H13 V22 H11 V16 H6 V14 L9 11 V5 H8 V3 Z",
        "pin_outline": "M16 3 V5 H15 V11 L18 14 V16 H13 V22 H11 V16 H6 V14 L9 11 V5 H8 V3 Z M11 5 V11.8 L9 13.8 V14 H15 V13.8 L13 11.8 V5 Z",
        "delete": "M6 19 C6 20.1 6.9 21 8 21 H16 C17.1 21 18 20.1 18 19 V7 H6 Z M8 9 H16 V19 H8 Z M15.5 4 L14.5 3 H9.5 L8.5 4 H5 V6 H19 V4 Z",
        "chevron_right": "M10 6 L8.6 7.4 L13.2 12 L8.6 16.6 L10 18 L16 12 Z",
        "close": "M5.4 4 L12 10.6 L18.6 4 L20 5.4 L13.4 12 L20 18.6 L18.6 20 L12 13.4 L5.4 20 L4 18.6 L10.6 12 L4 5.4 Z",
        "play_circle": root.ring + " M10 8 L16 12 L10 16 Z",
        "movie": "M4 4 L6 8 H9 L7 4 H9 L11 8 H14 L12 4 H14 L16 8 H19 L17 4 H20 C21.1 4 22 4.9 22 6 V18 C22 19.1 21.1 20 20 20 H4 C2.9 20 2 19.1 2 18 V6 C2 4.9 2.9 4 4 4 Z M4 10 V18 H20 V10 Z",
        "broken_image": "M3 3 H21 V11 L18 8 L14 12 L10 8 L6 12 L3 9 Z M3 12 L6 15 L10 11 L14 15 L18 11 L21 14 V21 H3 Z",
        "document": "M14 2 H6 C4.9 2 4 2.9 4 4 V20 C4 21.1 4.9 22 6 22 H18 C19.1 22 20 21.1 20 20 V8 Z M13 9 V3.5 L18.5 9 Z M8 13 H16 V15 H8 Z M8 17 H16 V19 H8 Z",
        "copy": "M16 1 H4 C2.9 1 2 1.9 2 3 V17 H4 V3 H16 Z M19 5 H8 C6.9 5 6 5.9 6 7 V21 C6 22.1 6.9 23 8 23 H19 C20.1 23 21 22.1 21 21 V7 C21 5.9 20.1 5 19 5 Z M19 21 H8 V7 H19 Z",
        "label": "M17.6 5.8 C17.2 5.3 16.6 5 16 5 H5 C3.9 5 3 5.9 3 7 V17 C3 18.1 3.9 19 5 19 H16 C16.6 19 17.2 18.7 17.6 18.2 L22 12 Z",
        "link": "M3.9 12 C3.9 10.3 5.3 8.9 7 8.9 H11 V7 H7 C4.2 7 2 9.2 2 12 C2 14.8 4.2 17 7 17 H11 V15.1 H7 C5.3 15.1 3.9 13.7 3.9 12 Z M8 13 H16 V11 H8 Z M17 7 H13 V8.9 H17 C18.7 8.9 20.1 10.3 20.1 12 C20.1 13.7 18.7 15.1 17 15.1 H13 V17 H17 C19.8 17 22 14.8 22 12 C22 9.2 19.8 7 17 7 Z",
        "add_link": "M3.9 12 C3.9 10.3 5.3 8.9 7 8.9 H11 V7 H7 C4.2 7 2 9.2 2 12 C2 14.8 4.2 17 7 17 H11 V15.1 H7 C5.3 15.1 3.9 13.7 3.9 12 Z M8 13 H16 V11 H8 Z M17 7 H13 V8.9 H17 C18.7 8.9 20.1 10.3 20.1 12 H22 C22 9.2 19.8 7 17 7 Z M19 14 H17 V17 H14 V19 H17 V22 H19 V19 H22 V17 H19 Z",
        "lock": "M18 8 H17 V6 C17 3.2 14.8 1 12 1 C9.2 1 7 3.2 7 6 V8 H6 C4.9 8 4 8.9 4 10 V20 C4 21.1 4.9 22 6 22 H18 C19.1 22 20 21.1 20 20 V10 C20 8.9 19.1 8 18 8 Z M9 6 C9 4.3 10.3 3 12 3 C13.7 3 15 4.3 15 6 V8 H9 Z M6 10 H18 V20 H6 Z M12 13 A2 2 0 1 0 12 17 A2 2 0 1 0 12 13 Z",
        "domain": "M12 7 V3 H2 V21 H22 V7 Z M4 5 H6 V7 H4 Z M8 5 H10 V7 H8 Z M4 9 H6 V11 H4 Z M8 9 H10 V11 H8 Z M4 13 H6 V15 H4 Z M8 13 H10 V15 H8 Z M4 17 H6 V19 H4 Z M8 17 H10 V19 H8 Z M12 9 H20 V19 H12 V17 H14 V15 H12 V13 H14 V11 H12 Z M16 11 H18 V13 H16 Z M16 15 H18 V17 H16 Z",
        "ethernet": "M9 4 H15 V7 H19 V19 H5 V7 H9 Z M7 9 V17 H17 V9 Z M8.5 11 H10 V14 H8.5 Z M11.25 11 H12.75 V14 H11.25 Z M14 11 H15.5 V14 H14 Z",
        "expand_more": "M16.6 8.6 L12 13.2 L7.4 8.6 L6 10 L12 16 L18 10 Z",
        "expand_less": "M12 8 L6 14 L7.4 15.4 L12 10.8 L16.6 15.4 L18 14 Z",
        "arrow_drop_down": "M7 10 L12 15 L17 10 Z",
        "check": "M9 16.2 L4.8 12 L3.4 13.4 L9 19 L21 7 L19.6 5.6 Z",
        "check_box": "M19 3 H5 C3.9 3 3 3.9 3 5 V19 C3 20.1 3.9 21 5 21 H19 C20.1 21 21 20.1 21 19 V5 C21 3.9 20.1 3 19 3 Z M10 17 L5 12 L6.4 10.6 L10 14.2 L17.6 6.6 L19 8 Z",
        "check_box_blank": "M19 3 H5 C3.9 3 3 3.9 3 5 V19 C3 20.1 3.9 21 5 21 H19 C20.1 21 21 20.1 21 19 V5 C21 3.9 20.1 3 19 3 Z M19 19 H5 V5 H19 Z",
        "computer": "M20 18 C21.1 18 22 17.1 22 16 V6 C22 4.9 21.1 4 20 4 H4 C2.9 4 2 4.9 2 6 V16 C2 17.1 2.9 18 4 18 H0 V20 H24 V18 Z M4 6 H20 V16 H4 Z",
        "person": "M12 12 A4 4 0 1 0 12 4 A4 4 0 1 0 12 12 Z M12 14 C9.3 14 4 15.3 4 18 V20 H20 V18 C20 15.3 14.7 14 12 14 Z",
        "dot": "M12 7 A5 5 0 1 0 12 17 A5 5 0 1 0 12 7 Z",
        "error": root.ring + " M11 7 H13 V13.5 H11 Z M11 15.5 H13 V17.5 H11 Z",
        "schedule": root.ring + " M11 7 H12.5 V12.2 L17 14.9 L16.2 16.1 L11 13 Z",
        "update": "M21 10.1 H14.2 L17 7.3 C14.3 4.6 9.9 4.5 7.2 7.2 C4.5 9.9 4.5 14.2 7.2 16.9 C9.9 19.6 14.3 19.6 17 16.9 C18.4 15.5 19 14 19 12.1 H21 C21 14.1 20.1 16.6 18.4 18.3 C14.9 21.8 9.2 21.8 5.7 18.3 C2.2 14.8 2.2 9.2 5.7 5.7 C9.2 2.2 14.8 2.2 18.3 5.7 L21 3 Z M12.5 8 V12.2 L16 14.3 L15.3 15.5 L11 13 V8 Z",
        "key": "M12.65 10 A6 6 0 1 0 12.65 14 H17 V18 H21 V14 H23 V10 Z M7 14 A2 2 0 1 1 7 10 A2 2 0 1 1 7 14 Z",
        "restore": "M13 3 A9 9 0 0 0 4 12 H1 L4.9 15.9 L9 12 H6 A7 7 0 1 1 8.1 17 L6.7 18.4 A9 9 0 1 0 13 3 Z M12 8 V13 L16.3 15.5 L17 14.3 L13.5 12.2 V8 Z",
        "home": "M10 20 V14 H14 V20 H19 V12 H22 L12 3 L2 12 H5 V20 Z",
        "storage": "M2 20 H22 V16 H2 Z M4 17 H6 V19 H4 Z M2 4 V8 H22 V4 Z M6 7 H4 V5 H6 Z M2 14 H22 V10 H2 Z M6 13 H4 V11 H6 Z"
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
