import QtQuick
import Quillmere.Controls

// Four rows of three keys ("1".."9", "C", "0", "OK"); the key at `highlighted` is marked.
// Taps press a key without moving the highlight.
Grid {
    id: pad

    property var labels: []
    property int highlighted: -1
    property color accent: ControlStyle.primary
    property bool clearInErrorColour: false
    property real keySize: 64
    readonly property bool animated: !ControlStyle.animationsDisabled

    signal pressed(int index)

    columns: 3
    spacing: 10

    Repeater {
        model: pad.labels
        delegate: Rectangle {
            id: key
            required property string modelData
            required property int index
            readonly property bool marked: index === pad.highlighted
            readonly property bool isAction: modelData === "C" || modelData === "OK"
            readonly property bool isPrimary: modelData === "OK"
            objectName: "pinKey_" + modelData
            width: pad.keySize * 1.3
            height: pad.keySize
            radius: 10
            color: key.isPrimary && !pad.clearInErrorColour ? (marked ? Qt.lighter(pad.accent, 1.15) : pad.accent)
                 : marked ? ControlStyle.withAlpha(pad.accent, 0.2) : ControlStyle.surfaceContainerHighest
            border.width: marked ? 3 : 1
            border.color: marked ? pad.accent : ControlStyle.withAlpha(ControlStyle.onSurface, 0.12)
            Behavior on color { enabled: pad.animated; ColorAnimation { duration: 150 } }
            Text {
                anchors.centerIn: parent
                text: key.modelData
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 22 * ControlStyle.textScale
                font.weight: key.isAction ? Font.Bold : Font.Normal
                color: key.isPrimary && !pad.clearInErrorColour ? ControlStyle.onPrimary
                     : pad.clearInErrorColour && key.modelData === "C" ? ControlStyle.error
                     : pad.clearInErrorColour && key.isPrimary ? pad.accent
                     : ControlStyle.onSurface
            }
            TapHandler { onTapped: pad.pressed(key.index) }
        }
    }
}
