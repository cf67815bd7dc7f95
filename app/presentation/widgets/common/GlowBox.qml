import QtQuick
import Quillmere.Controls

// A soft glow around its own box: the design system's glow shadow of `color` at `intensity`,
// drawn as rings that fade outwards.
Item {
    id: root

    property color color: ControlStyle.primary
    property real intensity: 0.5
    property real radius: 0

    readonly property int ringsPerShadow: 10
    // One entry per ring: reach beyond the box, ring width and colour.
    readonly property var rings: {
        const list = []
        const shadows = ControlStyle.glowShadow(root.color, root.intensity)
        for (let s = 0; s < shadows.length; ++s) {
            const shadow = shadows[s]
            const n = root.ringsPerShadow
            for (let i = 0; i < n; ++i) {
                list.push({
                    "reach": shadow.spreadRadius + shadow.blurRadius * (i + 1) / n,
                    "width": shadow.blurRadius / n + 0.5,
                    "x": shadow.x,
                    "y": shadow.y,
                    "color": Qt.rgba(shadow.color.r, shadow.color.g, shadow.color.b,
                                     shadow.color.a * 2 * (n - i) / (n * (n + 1)))
                })
            }
        }
        return list
    }

    // Rings exist only while the glow shows: most controls never glow.
    Repeater {
        model: root.visible ? root.rings : []
        delegate: Rectangle {
            required property var modelData
            readonly property real reach: modelData ? modelData.reach : 0
            x: (modelData ? modelData.x : 0) - reach
            y: (modelData ? modelData.y : 0) - reach
            width: root.width + 2 * reach
            height: root.height + 2 * reach
            radius: root.radius > 0 ? root.radius + reach : 0
            color: "transparent"
            border.width: modelData ? modelData.width : 0
            border.color: modelData ? modelData.color : "transparent"
        }
    }
}
