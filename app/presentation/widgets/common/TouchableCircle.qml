import QtQuick

// A tap target of `size` by `size` around its content.
Item {
    id: root

    default property alias content: holder.data
    property real size: 36

    signal tap()

    width: size
    height: size

    Item {
        id: holder
        anchors.fill: parent
    }

    MouseArea {
        objectName: "touchableArea"
        anchors.fill: parent
        onClicked: root.tap()
    }
}
