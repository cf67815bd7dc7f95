import QtQuick
import QtQuick.Shapes
import Quillmere.Controls

// A symbol of the player's icon set, drawn as a vector path in a 24-unit box scaled to `size`.
// An unknown name, or "", draws nothing and keeps its space.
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

    readonly property string speaker: "M3 9 H7 L12 4 V20 L7 15 H3 Z "
    readonly property string smallWave: "M14 8 C15.8 8.8 16.5 10.3 16.5 12 C16.5 13.7 15.8 15.2 14 16 Z "
    readonly property string bigWave: "M14 3.2 C18 4.3 21 7.8 21 12 C21 16.2 18 19.7 14 20.8 V18.7 "
                                      + "C16.9 17.8 19 15.1 19 12 C19 8.9 16.9 6.2 14 5.3 Z "
    readonly property string sunCore: "M12 8 A4 4 0 1 0 12 16 A4 4 0 1 0 12 8 Z "
    readonly property string sunRays4: "M11 1.5 h2 v3.5 h-2 Z M11 19 h2 v3.5 h-2 Z M1.5 11 h3.5 v2 h-3.5 Z "
                                       + "M19 11 h3.5 v2 h-3.5 Z "
    readonly property string sunRays8: "M4.2 5.6 L5.6 4.2 L8 6.6 L6.6 8 Z M16 6.6 L18.4 4.2 L19.8 5.6 L17.4 8 Z "
                                       + "M4.2 18.4 L6.6 16 L8 17.4 L5.6 19.8 Z M16 17.4 L17.4 16 L19.8 18.4 L18.4 19.8 Z "
    readonly property string box: "M3 5 H21 V19 H3 Z M5 7 V17 H19 V7 Z "

    readonly property var paths: ({
        "arrow_back": "M20 11 L7.8 11 L13.4 5.4 L12 4 L4 12 L12 20 L13.4 18.6 L7.8 13 L20 13 Z",
        "play": "M8 5 L19 12 L8 19 Z",
        "pause": "M6 5 h4 v14 h-4 Z M14 5 h4 v14 h-4 Z",
        "skip_previous": "M6 6 h2 v12 h-2 Z M9.5 12 L18 6 V18 Z",
        "skip_next": "M16 6 h2 v12 h-2 Z M6 6 L14.5 12 L6 18 Z",
        "fast_rewind": "M11 18 V6 L2.5 12 Z M20 18 V6 L11.5 12 Z",
        "fast_forward": "M4 18 L12.5 12 L4 6 Z M13 6 V18 L21.5 12 Z",
        "favorite": "M12 21 L10.6 19.7 C5.4 15 2 11.9 2 8.2 C2 5.1 4.4 2.8 7.5 2.8 C9.2 2.8 10.9 3.6 12 4.9 "
                    + "C13.1 3.6 14.8 2.8 16.5 2.8 C19.6 2.8 22 5.1 22 8.2 C22 11.9 18.6 15 13.4 19.7 Z",
        "favorite_border": "M12 21 L10.6 19.7 C5.4 15 2 11.9 2 8.2 C2 5.1 4.4 2.8 7.5 2.8 C9.2 2.8 10.9 3.6 12 4.9 "
                    + "C13.1 3.6 14.8 2.8 16.5 2.8 C19.6 2.8 22 5.1 22 8.2 C22 11.9 18.6 15 13.4 19.7 Z "
                    + "M12 18.3 C16.7 14 20 11.1 20 8.2 C20 6.2 18.5 4.8 16.5 4.8 C15 4.8 13.5 5.7 13 7 H11 "
                    + "C10.5 5.7 9 4.8 7.5 4.8 C5.5 4.8 4 6.2 4 8.2 C4 11.1 7.3 14 12 18.3 Z",
        "list": "M3 6 h12 v2 h-12 Z M3 11 h12 v2 h-12 Z M3 16 h8 v2 h-8 Z M16 13 V21 L22 17 Z",
        "aspect_ratio": box + "M6.5 8.5 h4 v1.5 h-2.5 v2.5 h-1.5 Z M17.5 15.5 h-4 v-1.5 h2.5 v-2.5 h1.5 Z",
        "fullscreen": "M4 4 h6 v2 h-4 v4 h-2 Z M20 4 v6 h-2 v-4 h-4 v-2 Z M4 20 v-6 h2 v4 h4 v2 Z "
                      + "M20 20 h-6 v-2 h4 v-4 h2 Z",
        "fullscreen_exit": "M8 4 h2 v6 h-6 v-2 h4 Z M14 4 h2 v4 h4 v2 h-6 Z M4 14 h6 v6 h-2 v-4 h-4 Z "
                           + "M14 14 h6 v2 h-4 v4 h-2 Z",
        "info": "M12 2 A10 10 0 1 0 12 22 A10 10 0 1 0 12 2 Z M11 10 h2 v7 h-2 Z M11 6.5 h2 v2 h-2 Z",
        "network_check": "M3 17 h3 v4 h-3 Z M8 13 h3 v8 h-3 Z M13 9 h3 v12 h-3 Z M18 4 h3 v17 h-3 Z",
        "audiotrack": "M12 3 V13.6 A4 4 0 1 0 14 17 V7 H18 V3 Z",
        "closed_caption": box + "M7 10 h4 v1.5 h-4 Z M13 10 h4 v1.5 h-4 Z M7 13 h10 v1.5 h-10 Z",
        "subtitles": box + "M7 13 h4 v1.5 h-4 Z M13 13 h4 v1.5 h-4 Z M7 10 h10 v1.5 h-10 Z",
        "high_quality": box + "M7 9 h1.5 v2.25 h2 v-2.25 h1.5 v6 h-1.5 v-2.25 h-2 v2.25 h-1.5 Z "
                        + "M13 9 h3 q2 0 2 2 v2 q0 2 -2 2 h-3 Z M14.5 10.5 v3 h1.5 q0.5 0 0.5 -0.5 v-2 q0 -0.5 -0.5 -0.5 Z",
        "volume_off": speaker + "M16.5 9.5 L17.9 8.1 L19.5 9.7 L21.1 8.1 L22.5 9.5 L20.9 11.1 L22.5 12.7 "
                      + "L21.1 14.1 L19.5 12.5 L17.9 14.1 L16.5 12.7 L18.1 11.1 Z",
        "volume_mute": speaker,
        "volume_down": speaker + smallWave,
        "volume_up": speaker + smallWave + bigWave,
        "brightness_auto": "M12 3 A9 9 0 1 0 12 21 A9 9 0 1 0 12 3 Z M12 5 A7 7 0 1 1 12 19 A7 7 0 1 1 12 5 Z "
                           + "M11 7.5 h2 l3 9 h-2 l-0.7 -2 h-2.6 l-0.7 2 h-2 Z M12 10.3 l-0.8 2.7 h1.6 Z",
        "brightness_low": sunCore,
        "brightness_medium": sunCore + sunRays4,
        "brightness_high": sunCore + sunRays4 + sunRays8,
        "zoom_in": "M10 3 A7 7 0 1 0 14.2 15.6 L19.6 21 L21 19.6 L15.6 14.2 A7 7 0 0 0 10 3 Z "
                   + "M10 5 A5 5 0 1 1 10 15 A5 5 0 1 1 10 5 Z M9 7 h2 v2 h2 v2 h-2 v2 h-2 v-2 h-2 v-2 h2 Z",
        "lock": "M5 10 H19 V21 H5 Z M7.5 10 V7 A4.5 4.5 0 0 1 16.5 7 V10 H14.5 V7 A2.5 2.5 0 0 0 9.5 7 V10 Z",
        "lock_open": "M5 10 H19 V21 H5 Z M7.5 10 V5.5 A4.5 4.5 0 0 1 16.5 5.5 H14.5 A2.5 2.5 0 0 0 9.5 5.5 V10 Z",
        "close": "M5.4 4 L12 10.6 L18.6 4 L20 5.4 L13.4 12 L20 18.6 L18.6 20 L12 13.4 L5.4 20 "
                 + "L4 18.6 L10.6 12 L4 5.4 Z",
        "tune": "M3 6 h10 v2 h-10 Z M17 6 h4 v2 h-4 Z M13 4 h2 v6 h-2 Z M3 16 h4 v2 h-4 Z M11 16 h10 v2 h-10 Z "
                + "M7 14 h2 v6 h-2 Z",
        "file_open": "M6 2 H14 L20 8 V22 H6 Z M13 3.5 V9 H18.5 Z",
        "remove_circle": "M12 2 A10 10 0 1 0 12 22 A10 10 0 1 0 12 2 Z M7 11 h10 v2 h-10 Z",
        "movie": "M4 4 H20 V20 H4 Z M6 6 V18 H18 V6 Z M9.5 9 L15 12 L9.5 15 Z",
        "check": "M9 16.2 L4.8 12 L3.4 13.4 L9 19 L21 7 L19.6 5.6 Z",
        "refresh": "M17.65 6.35 A8 8 0 1 0 19.73 14 H17.65 A6 6 0 1 1 16.24 7.76 L13 11 H20 V4 Z",
        "build": "M22.7 19 L13.6 9.9 C14.5 7.6 14 4.9 12.1 3 C10.1 1 7.1 0.6 4.7 1.7 L9 6 L6 9 L1.6 4.7 "
                 + "C0.4 7.1 0.9 10.1 2.9 12.1 C4.8 14 7.5 14.5 9.8 13.6 L18.9 22.7 C19.3 23.1 19.9 23.1 20.3 22.7 "
                 + "L22.6 20.4 C23.1 20 23.1 19.3 22.7 19 Z",
        "error": "M12 2 A10 10 0 1 0 12 22 A10 10 0 1 0 12 2 Z M11 7 h2 v7 h-2 Z M11 15.5 h2 v2 h-2 Z"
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
