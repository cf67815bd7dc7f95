import QtQuick
import QtQuick.Shapes

// The few symbols of the live player's own views, drawn as vector paths in a 24-unit box.
Item {
    id: root

    property string name: ""
    property real size: 24
    property color color: "white"

    implicitWidth: size
    implicitHeight: size

    readonly property var paths: ({
        "refresh": "M17.65 6.35 A8 8 0 1 0 19.73 14 H17.65 A6 6 0 1 1 16.24 7.76 L13 11 H20 V4 Z",
        "build": "M22.7 19 L13.6 9.9 C14.5 7.6 14 4.9 12.1 3 C10.1 1 7.1 0.6 4.7 1.7 L9 6 L6 9 L1.6 4.7 "
                 + "C0.4 7.1 0.9 10.1 2.9 12.1 C4.8 14 7.5 14.5 9.8 13.6 L18.9 22.7 C19.3 23.1 19.9 23.1 20.3 22.7 "
                 + "L22.6 20.4 C23.1 20 23.1 19.3 22.7 19 Z",
        "arrow_back": "M20 11 L7.8 11 L13.4 5.4 L12 4 L4 12 L12 20 L13.4 18.6 L7.8 13 L20 13 Z",
        "error": "M12 2 A10 10 0 1 0 12 22 A10 10 0 1 0 12 2 Z M11 7 h2 v7 h-2 Z M11 15.5 h2 v2 h-2 Z"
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
            fillRule: ShapePath.WindingFill
            PathSvg { path: root.paths[root.name] !== undefined ? root.paths[root.name] : "" }
        }
    }
}
