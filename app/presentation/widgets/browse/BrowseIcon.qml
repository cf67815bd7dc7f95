import QtQuick
import QtQuick.Shapes
import Quillmere.Controls
import "browse_icon_paths.js" as IconPaths

// The small symbols of the browsing controls, drawn as vector paths in a 24-unit box scaled to
// `size`. An unknown name draws nothing and keeps its space. The path is made only while the
// icon shows (a hidden heart or fallback icon on every poster tile costs next to nothing).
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

    readonly property string pathData: IconPaths.path(root.name)

    Loader {
        anchors.fill: parent
        active: root.visible && root.pathData !== ""
        sourceComponent: Shape {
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
}
