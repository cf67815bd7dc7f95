import QtQuick
import Quillmere.Controls

// A tap target that shrinks to 0.97 while pressed (100 ms, at once with animations off) and
// springs back when the press ends, also when it is dragged off without a tap. With a
// backgroundColor the content sits in a box of that colour, which does not scale.
Item {
    id: root

    default property alias content: scaled.data
    readonly property Item contentItem: scaled.children.length > 0 ? scaled.children[0] : null
    property real borderRadius: 0
    property color backgroundColor: "transparent"
    readonly property bool pressed: area.pressed && area.containsMouse
    readonly property real visualScale: pressed ? 0.97 : 1.0

    signal tap()

    implicitWidth: contentItem ? Math.max(contentItem.implicitWidth, contentItem.width) : 0
    implicitHeight: contentItem ? Math.max(contentItem.implicitHeight, contentItem.height) : 0

    Rectangle {
        anchors.fill: parent
        radius: root.borderRadius
        color: root.backgroundColor
        visible: root.backgroundColor.a > 0
    }

    Item {
        id: scaled
        objectName: "touchableScaled"
        anchors.fill: parent
        scale: root.visualScale
        transformOrigin: Item.Center
        Behavior on scale {
            enabled: !ControlStyle.animationsDisabled
            NumberAnimation { duration: 100; easing.type: Easing.OutCubic }
        }
    }

    MouseArea {
        id: area
        objectName: "touchableArea"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.tap()
    }
}
