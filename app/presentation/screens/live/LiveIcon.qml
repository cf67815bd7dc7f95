import QtQuick
import QtQuick.Shapes
import Quillmere.Controls

// The live browser's symbols, drawn as vector paths in a 24-unit box.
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
        "grid_view": "M3 3 h8 v8 h-8 Z M13 3 h8 v8 h-8 Z M3 13 h8 v8 h-8 Z M13 13 h8 v8 h-8 Z",
        "search": "M10 3 A7 7 0 1 0 14.2 15.6 L19.6 21 L21 19.6 L15.6 14.2 A7 7 0 0 0 10 3 Z "
                  + "M10 5 A5 5 0 1 1 10 15 A5 5 0 1 1 10 5 Z",
        "tune": "M3 17 v2 h6 v-2 Z M3 5 v2 h10 V5 Z M13 21 v-2 h8 v-2 h-8 v-2 h-2 v6 Z M7 9 v2 H3 v2 h4 v2 h2 V9 Z "
                + "M21 13 v-2 H11 v2 Z M15 9 h2 V7 h4 V5 h-4 V3 h-2 Z",
        "heart": "M12 21.35 L10.55 20.03 C5.4 15.36 2 12.28 2 8.5 C2 5.42 4.42 3 7.5 3 C9.24 3 10.91 3.81 12 5.09 "
                 + "C13.09 3.81 14.76 3 16.5 3 C19.58 3 22 5.42 22 8.5 C22 12.28 18.6 15.36 13.45 20.04 Z",
        "live_tv": "M21 6 h-7.59 l3.29 -3.29 L16 2 l-4 4 l-4 -4 l-0.71 0.71 L10.59 6 H3 c-1.1 0 -2 0.89 -2 2 v12 "
                   + "c0 1.1 0.9 2 2 2 h18 c1.1 0 2 -0.9 2 -2 V8 c0 -1.11 -0.9 -2 -2 -2 Z M21 20 H3 V8 h18 Z M9 10 v8 l7 -4 Z",
        "folder_off": "M20 6 h-8 l-2 -2 H7.2 L20 16.8 Z M2.8 2.1 L1.4 3.5 l1.8 1.8 C2.5 5.6 2 6.2 2 7 v11 "
                      + "c0 1.1 0.9 2 2 2 h13.2 l3.3 3.3 l1.4 -1.4 Z",
        "category": "M3 5 h18 v2 H3 Z M3 11 h18 v2 H3 Z M3 17 h18 v2 H3 Z",
        "close": "M5.4 4 L12 10.6 L18.6 4 L20 5.4 L13.4 12 L20 18.6 L18.6 20 L12 13.4 L5.4 20 "
                 + "L4 18.6 L10.6 12 L4 5.4 Z"
    })

    Shape {
        width: 24
        height: 24
        scale: root.size / 24
        transformOrigin: Item.TopLeft
        visible: root.paths[root.name] !== undefined
        ShapePath {
            strokeWidth: -1
            fillColor: root.color
            fillRule: ShapePath.OddEvenFill
            PathSvg { path: root.paths[root.name] !== undefined ? root.paths[root.name] : "" }
        }
    }
}
