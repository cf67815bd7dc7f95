import QtQuick
import Quillmere.Controls

// One hint of the hint bar: the key's caption in a small box, then its label.
Row {
    id: hint

    property string label: ""
    property string keyCaption: ""

    spacing: 4

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: caption.implicitWidth + 10
        height: caption.implicitHeight + 4
        radius: 4
        color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.1)
        border.width: 1
        border.color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.2)
        Text {
            id: caption
            anchors.centerIn: parent
            text: hint.keyCaption
            textFormat: Text.PlainText
            font.family: "monospace"
            font.pixelSize: 10 * ControlStyle.textScale
            color: ControlStyle.onSurface
        }
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: hint.label
        textFormat: Text.PlainText
        font.family: ControlStyle.fontFamily
        font.pixelSize: 12 * ControlStyle.textScale
        color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.6)
    }
}
