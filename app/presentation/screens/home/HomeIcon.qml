import QtQuick
import QtQuick.Shapes
import Quillmere.Controls

// The symbols of the home hub and its dialogs, line drawings on a 24-unit grid scaled to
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

    // A gear of eight teeth around the centre, as one closed outline.
    function gearPath() {
        let d = ""
        const teeth = 8
        const outer = 9.6
        const inner = 7.4
        for (let i = 0; i < teeth; ++i) {
            const a = (i / teeth) * 2 * Math.PI
            const half = Math.PI / teeth
            const points = [
                [inner, a - half * 0.95], [outer, a - half * 0.45], [outer, a + half * 0.45], [inner, a + half * 0.95]
            ]
            for (let j = 0; j < points.length; ++j) {
                const x = 12 + points[j][0] * Math.cos(points[j][1])
                const y = 12 + points[j][0] * Math.sin(points[j][1])
                d += (i === 0 && j === 0 ? "M" : "L") + x.toFixed(2) + " " + y.toFixed(2) + " "
            }
        }
        return d + "Z M15 12 A3 3 0 1 1 9 12 A3 3 0 1 1 15 12"
    }

    readonly property string circle: "M21 12 A9 9 0 1 1 3 12 A9 9 0 1 1 21 12"
    readonly property string slash: "M3.5 3.5 L20.5 20.5"

    // Lines (stroked) and areas (filled) of each symbol.
    readonly property var strokes: ({
        "live_tv": "M3 7 H21 V20 H3 Z M8 3 L12 7 L16 3",
        "movie": "M4 4 H20 V20 H4 Z M8 4 V20 M16 4 V20 M4 8 H8 M4 12 H8 M4 16 H8 M16 8 H20 M16 12 H20 M16 16 H20",
        "tv": "M3 5 H21 V17 H3 Z M8 21 H16",
        "radio": "M3 9 H21 V20 H3 Z M7 9 L17 4 M11 14.5 A3 3 0 1 1 5 14.5 A3 3 0 1 1 11 14.5 M14 12.5 H18 M14 16.5 H18",
        "folder_open": "M3 19 V5 H9 L11 7 H19 V10 M3 19 L6 10 H21.5 L18.5 19 Z",
        "settings": "",
        "person": "M15.5 7.5 A3.5 3.5 0 1 1 8.5 7.5 A3.5 3.5 0 1 1 15.5 7.5 M5 20 C5 15.5 8.5 14 12 14 C15.5 14 19 15.5 19 20",
        "feedback": "M4 4 H20 V16 H8.5 L4 20 Z M12 7.5 V11 M12 13.5 V13.6",
        "power": "M12 3 V11 M7.05 6.05 A7 7 0 1 0 16.95 6.05",
        "download": "M12 4 V15 M7 10 L12 15 L17 10 M5 20 H19",
        "refresh": "M19.5 12 A7.5 7.5 0 1 1 17.3 6.7 M19.5 3.5 V8.5 H14.5",
        "hourglass": "M7 3 H17 M7 21 H17 M8 3 V6.5 L12 12 L8 17.5 V21 M16 3 V6.5 L12 12 L16 17.5 V21",
        "error": "M21 12 A9 9 0 1 1 3 12 A9 9 0 1 1 21 12 M12 7 V13 M12 16.5 V16.6",
        "check_circle": "M21 12 A9 9 0 1 1 3 12 A9 9 0 1 1 21 12 M8 12.5 L11 15.5 L16.5 9.5",
        "info": "M21 12 A9 9 0 1 1 3 12 A9 9 0 1 1 21 12 M12 11 V17 M12 7.5 V7.6",
        "timer_off": "M19.5 13.5 A7.5 7.5 0 1 1 12 6 A7.5 7.5 0 0 1 19.5 13.5 M9.5 2.5 H14.5 M12 9.5 V13.5 M3.5 3.5 L20.5 20.5",
        "block": "M21 12 A9 9 0 1 1 3 12 A9 9 0 1 1 21 12 M5.6 5.6 L18.4 18.4",
        "lock": "M5 11 H19 V21 H5 Z M8 11 V7.5 A4 4 0 0 1 16 7.5 V11 M12 15 V17",
        "key_off": "M11 12 A3.5 3.5 0 1 1 4 12 A3.5 3.5 0 1 1 11 12 M11 12 H21 M18 12 V15 M15 12 V14 M3.5 3.5 L20.5 20.5",
        "wifi_off": "M2.5 9 A14 14 0 0 1 21.5 9 M5.5 12.5 A9.5 9.5 0 0 1 18.5 12.5 M8.7 16 A4.8 4.8 0 0 1 15.3 16 M12 19.5 V19.6 M3.5 3.5 L20.5 20.5",
        "cloud_off": "M7 18.5 H17 A4 4 0 0 0 17.3 10.5 A5.8 5.8 0 0 0 6.2 10.8 A3.9 3.9 0 0 0 7 18.5 Z M3.5 3.5 L20.5 20.5"
    })
    readonly property var fills: ({
        "live_tv": "M10 10.5 L15 13.5 L10 16.5 Z"
    })

    readonly property string strokeData: root.name === "settings" ? root.gearPath()
                                         : (strokes[root.name] !== undefined ? strokes[root.name] : "")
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
