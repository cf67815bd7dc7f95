import QtQuick
import Quillmere.Controls

// The outlined, filled box of a text field and its glow while focused, in the colours of its
// behaviour's mode. What it holds goes on top.
Item {
    id: box
    objectName: "textFieldBox"

    required property TvTextFieldBehaviour behaviour
    property bool animated: !ControlStyle.animationsDisabled

    property color outlineColor: box.behaviour.hasFocus
                                 ? box.behaviour.modeColor
                                 : ControlStyle.withAlpha(ControlStyle.outline, 0.5)
    property real outlineWidth: box.behaviour.hasFocus ? 2 : 1
    property color fillColor: box.behaviour.fillColor
    property color glowColor: box.behaviour.modeColor

    Behavior on outlineColor {
        enabled: box.animated
        ColorAnimation { duration: 150 }
    }
    Behavior on fillColor {
        enabled: box.animated
        ColorAnimation { duration: 150 }
    }
    Behavior on glowColor {
        enabled: box.animated
        ColorAnimation { duration: 150 }
    }

    Loader {
        objectName: "textFieldGlow"
        anchors.fill: parent
        active: box.behaviour.hasFocus
        visible: active
        sourceComponent: GlowBox {
            color: box.glowColor
            intensity: 0.3
        }
    }

    Rectangle {
        objectName: "textFieldFill"
        anchors.fill: parent
        color: box.fillColor
        border.width: box.outlineWidth
        border.color: box.outlineColor
    }
}
