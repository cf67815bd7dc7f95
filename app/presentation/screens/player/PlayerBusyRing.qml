import QtQuick

// A turning progress ring.
Item {
    id: root

    property real size: 48
    property color color: "white"
    property real lineWidth: 4

    width: size
    height: size

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: root.lineWidth
        border.color: Qt.rgba(root.color.r, root.color.g, root.color.b, 0.2)
    }
    Item {
        id: spinner
        anchors.fill: parent
        Rectangle {
            width: root.lineWidth * 2.2
            height: width
            radius: width / 2
            color: root.color
            x: parent.width / 2 - width / 2
            y: root.lineWidth / 2 - height / 2
        }
        RotationAnimator on rotation {
            running: root.visible
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
        }
    }
}
