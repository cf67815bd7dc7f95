import QtQuick
import Quillmere.Controls

// The touch ripple of a focusable control: a highlight while pressed and a splash that grows
// from the press point, both in the theme's primary colour.
Item {
    id: root

    property real radius: 0
    property bool animated: true
    property bool pressed: false
    property point origin: Qt.point(width / 2, height / 2)

    readonly property bool round: radius > 0
    // A rounded control keeps its splash inside: it grows from the centre.
    readonly property point splashCentre: round ? Qt.point(width / 2, height / 2) : origin
    readonly property real splashEnd: round
        ? Math.min(width, height) / 2
        : Math.sqrt(Math.pow(Math.max(origin.x, width - origin.x), 2)
                    + Math.pow(Math.max(origin.y, height - origin.y), 2))

    clip: !round

    function press(x, y) {
        root.origin = Qt.point(x, y)
        root.pressed = true
        splash.reach = 0
        splash.opacity = 1
        if (root.animated) {
            grow.restart()
        } else {
            splash.reach = root.splashEnd
        }
    }

    function release() {
        root.pressed = false
        grow.stop()
        if (root.animated) {
            fade.restart()
        } else {
            splash.opacity = 0
        }
    }

    Rectangle {
        id: highlight
        anchors.fill: parent
        radius: root.radius
        color: ControlStyle.withAlpha(ControlStyle.primary, 0.08)
        opacity: root.pressed ? 1 : 0
        Behavior on opacity {
            enabled: root.animated
            NumberAnimation { duration: 200 }
        }
    }

    Rectangle {
        id: splash
        property real reach: 0
        x: root.splashCentre.x - reach
        y: root.splashCentre.y - reach
        width: 2 * reach
        height: 2 * reach
        radius: reach
        opacity: 0
        color: ControlStyle.withAlpha(ControlStyle.primary, 0.12)
    }

    NumberAnimation {
        id: grow
        target: splash
        property: "reach"
        from: 0
        to: root.splashEnd
        duration: 200
        easing.type: Easing.OutCubic
    }

    NumberAnimation {
        id: fade
        target: splash
        property: "opacity"
        to: 0
        duration: 200
    }
}
