import QtQuick
import QtQuick.Shapes
import Quillmere.Controls

// The guide's symbols, drawn as vector paths in a 24-unit box scaled to `size`.
Item {
    id: root

    property string name: ""
    property real size: 24
    property color color: "white"

    implicitWidth: size
    implicitHeight: size

    // The software scene graph paints a shape whose box lies wholly outside its clip (a list
    // row's icon just below the visible rows) without any clip, and never repaints there: the
    // icon stays drawn over what lies below the list. As a layer it is an image, clipped as such.
    layer.enabled: ControlStyle.softwareScene

    readonly property var paths: ({
        "arrow_back": "M20 11 L7.8 11 L13.4 5.4 L12 4 L4 12 L12 20 L13.4 18.6 L7.8 13 L20 13 Z",
        "arrow_forward": "M4 11 h12.2 l-5.6 -5.6 L12 4 l8 8 l-8 8 l-1.4 -1.4 l5.6 -5.6 H4 Z",
        "chevron_left": "M15.4 7.4 L14 6 L8 12 L14 18 L15.4 16.6 L10.8 12 Z",
        "chevron_right": "M8.6 16.6 L10 18 L16 12 L10 6 L8.6 7.4 L13.2 12 Z",
        "star": "M12 2.6 L14.5 9.2 L21.5 9.5 L16 13.9 L17.9 20.7 L12 16.8 L6.1 20.7 L8 13.9 L2.5 9.5 L9.5 9.2 Z",
        "star_border": "M12 2.6 L14.5 9.2 L21.5 9.5 L16 13.9 L17.9 20.7 L12 16.8 L6.1 20.7 L8 13.9 L2.5 9.5 L9.5 9.2 Z "
                       + "M12 6 L13.6 10.3 L18.3 10.6 L14.7 13.5 L15.9 17.9 L12 15.4 L8.1 17.9 L9.3 13.5 L5.7 10.6 L10.4 10.3 Z",
        "moon": "M12.5 3 A9 9 0 1 0 21 13.5 A7 7 0 0 1 12.5 3 Z",
        "remove": "M5 11 h14 v2 H5 Z",
        "add": "M11 5 h2 v6 h6 v2 h-6 v6 h-2 v-6 H5 v-2 h6 Z",
        "search": "M10 3 A7 7 0 1 0 14.2 15.6 L19.6 21 L21 19.6 L15.6 14.2 A7 7 0 0 0 10 3 Z "
                  + "M10 5 A5 5 0 1 1 10 15 A5 5 0 1 1 10 5 Z",
        "search_off": "M10 3 A7 7 0 1 0 14.2 15.6 L19.6 21 L21 19.6 L15.6 14.2 A7 7 0 0 0 10 3 Z "
                      + "M10 5 A5 5 0 1 1 10 15 A5 5 0 1 1 10 5 Z M7.1 5.7 L5.7 7.1 L12.9 14.3 L14.3 12.9 Z",
        "filter_list": "M3 6 h18 v2 H3 Z M6 11 h12 v2 H6 Z M10 16 h4 v2 h-4 Z",
        "arrow_drop_down": "M7 10 L12 15 L17 10 Z",
        "live_tv": "M21 6 h-7.59 l3.29 -3.29 L16 2 l-4 4 l-4 -4 l-0.71 0.71 L10.59 6 H3 c-1.1 0 -2 0.89 -2 2 v12 "
                   + "c0 1.1 0.9 2 2 2 h18 c1.1 0 2 -0.9 2 -2 V8 c0 -1.11 -0.9 -2 -2 -2 Z M21 20 H3 V8 h18 Z M9 10 v8 l7 -4 Z",
        "tv": "M3 5 h18 v12 H3 Z M5 7 v8 h14 V7 Z M8 19 h8 v2 H8 Z",
        "schedule": "M12 2 A10 10 0 1 0 12 22 A10 10 0 1 0 12 2 Z M12 4 A8 8 0 1 1 12 20 A8 8 0 1 1 12 4 Z "
                    + "M11 7 h2 v5.4 l3.5 2.1 l-1 1.7 L11 13.5 Z",
        "calendar": "M4 4 h16 v17 H4 Z M6 9 h12 v10 H6 Z M7 2 h2 v4 H7 Z M15 2 h2 v4 h-2 Z",
        "close": "M5.4 4 L12 10.6 L18.6 4 L20 5.4 L13.4 12 L20 18.6 L18.6 20 L12 13.4 L5.4 20 "
                 + "L4 18.6 L10.6 12 L4 5.4 Z",
        "refresh": "M17.6 6.4 A8 8 0 1 0 19.7 14 h-2.1 A6 6 0 1 1 16.2 7.8 L13 11 h7 V4 Z",
        "play": "M8 5 v14 l11 -7 Z",
        "dot": "M12 7 A5 5 0 1 0 12 17 A5 5 0 1 0 12 7 Z"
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
