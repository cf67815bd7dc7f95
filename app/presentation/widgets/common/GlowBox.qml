import QtQuick
import Quillmere.Controls

// A soft glow around its own box: the design system's glow shadow of `color` at `intensity`.
// Like a box shadow it fills the box's own shape (spread included) and fades out over its
// blur, drawn as rings that grow fainter outwards.
Item {
    id: root

    property color color: ControlStyle.primary
    property real intensity: 0.5
    property real radius: 0

    readonly property int ringsPerShadow: 8
    // One entry per layer: how far it reaches beyond the box, its width (0: filled) and colour.
    readonly property var layers: {
        const list = []
        const shadows = ControlStyle.glowShadow(root.color, root.intensity)
        for (let s = 0; s < shadows.length; ++s) {
            const shadow = shadows[s]
            const n = root.ringsPerShadow
            list.push({
                "radius": root.radius, "reach": shadow.spreadRadius, "width": 0,
                "x": shadow.x, "y": shadow.y, "color": shadow.color
            })
            for (let i = 0; i < n; ++i) {
                list.push({
                    "radius": root.radius,
                    "reach": shadow.spreadRadius + shadow.blurRadius * (i + 1) / n,
                    "width": shadow.blurRadius / n,
                    "x": shadow.x,
                    "y": shadow.y,
                    "color": Qt.rgba(shadow.color.r, shadow.color.g, shadow.color.b,
                                     shadow.color.a * (n - i) / (n + 1))
                })
            }
        }
        return list
    }

    // The layers exist only while the glow shows: most controls never glow.
    Repeater {
        model: root.visible ? root.layers : []
        delegate: Rectangle {
            required property var modelData
            readonly property real reach: modelData ? modelData.reach : 0
            readonly property bool filled: modelData ? modelData.width === 0 : false
            anchors.fill: parent
            anchors.leftMargin: (modelData ? modelData.x : 0) - reach
            anchors.rightMargin: -(modelData ? modelData.x : 0) - reach
            anchors.topMargin: (modelData ? modelData.y : 0) - reach
            anchors.bottomMargin: -(modelData ? modelData.y : 0) - reach
            radius: modelData && modelData.radius > 0 ? modelData.radius + reach : 0
            color: filled && modelData ? modelData.color : "transparent"
            border.width: filled || !modelData ? 0 : modelData.width
            border.color: modelData && !filled ? modelData.color : "transparent"
        }
    }
}
