import QtQuick
import Quillmere.Controls

// A button of the hub's dialogs: "text" and "secondary" are plain text buttons, "primary" and
// "destructive" filled ones. `marked` draws the focus ring the keys move.
Item {
    id: root

    property string label: ""
    property string kind: "text"
    property bool marked: false
    readonly property bool filled: root.kind === "primary" || root.kind === "destructive"
    readonly property color fill: root.kind === "destructive" ? ControlStyle.error : ControlStyle.primary
    readonly property color labelColor: root.kind === "destructive" ? "white"
                                       : root.kind === "primary" ? ControlStyle.onPrimary
                                       : root.kind === "secondary" ? ControlStyle.withAlpha(ControlStyle.onSurface, 0.7)
                                       : ControlStyle.primary

    signal clicked()

    implicitWidth: Math.max(88, labelText.implicitWidth + 40)
    implicitHeight: 44
    Accessible.role: Accessible.Button
    Accessible.name: root.label

    Loader {
        anchors.fill: parent
        active: root.marked
        sourceComponent: GlowBox { color: root.filled ? root.fill : ControlStyle.primary; intensity: 0.4; radius: 0 }
    }

    Rectangle {
        objectName: "dialogButtonFace"
        anchors.fill: parent
        color: root.filled ? root.fill
             : (root.marked ? ControlStyle.withAlpha(ControlStyle.primary, 0.12) : "transparent")
        border.width: root.marked ? 2 : 0
        border.color: root.filled ? ControlStyle.onSurface : ControlStyle.primary

        Rectangle {
            anchors.fill: parent
            color: ControlStyle.withAlpha(root.filled ? "white" : ControlStyle.primary, pointer.pressed ? 0.2 : 0.08)
            visible: pointer.pressed || pointer.containsMouse
        }

        Text {
            id: labelText
            anchors.centerIn: parent
            text: root.label
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 15 * ControlStyle.textScale
            font.weight: Font.DemiBold
            color: root.labelColor
        }
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
