import QtQuick
import QtQuick.Shapes
import Quillmere.Controls

// The symbols of the account manager, line drawings on a 24-unit grid scaled to `size`. An
// unknown name draws nothing and keeps its space.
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

    readonly property var strokes: ({
        "arrow_back": "M20 12 H5 M11 5 L4 12 L11 19",
        "add": "M12 5 V19 M5 12 H19",
        "person_add": "M13 8 A4 4 0 1 1 5 8 A4 4 0 1 1 13 8 M2.5 20 C2.5 15.5 5.5 14 9 14 C12.5 14 15.5 15.5 15.5 20 M19 8 V14 M16 11 H22",
        "edit": "M4 20 H8 L18.5 9.5 L14.5 5.5 L4 16 Z M12.5 7.5 L16.5 11.5",
        "delete": "M4 6.5 H20 M9.5 6.5 V4 H14.5 V6.5 M6 6.5 L7 20 H17 L18 6.5 M10 10.5 V16.5 M14 10.5 V16.5",
        "schedule": "M21 12 A9 9 0 1 1 3 12 A9 9 0 1 1 21 12 M12 7 V12 L15.5 14",
        "check": "M5 12.5 L10 17.5 L19 7.5",
        "cloud": "M7 18.5 H17 A4 4 0 0 0 17.3 10.5 A5.8 5.8 0 0 0 6.2 10.8 A3.9 3.9 0 0 0 7 18.5 Z",
        "playlist_play": "M3 6 H15 M3 10.5 H15 M3 15 H10 M14 14 V21 L20 17.5 Z",
        "key": "M10 12 A4 4 0 1 1 2 12 A4 4 0 1 1 10 12 M10 12 H21 M18 12 V15.5 M14.5 12 V14.5",
        "warning": "M12 3.5 L22 20.5 H2 Z M12 9.5 V14 M12 17 V17.1",
        "info": "M21 12 A9 9 0 1 1 3 12 A9 9 0 1 1 21 12 M12 11 V17 M12 7.5 V7.6"
    })

    readonly property string strokeData: strokes[root.name] !== undefined ? strokes[root.name] : ""

    Shape {
        anchors.fill: parent
        visible: root.strokeData !== ""
        antialiasing: true

        ShapePath {
            scale: Qt.size(root.size / 24, root.size / 24)
            strokeColor: root.color
            strokeWidth: Math.max(1, 2 * root.size / 24)
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: root.strokeData !== "" ? root.strokeData : "M0 0" }
        }
    }
}
