import QtQuick

// A list row that responds to a tap.
Item {
    id: root

    default property alias content: holder.data
    readonly property Item contentItem: holder.children.length > 0 ? holder.children[0] : null

    signal tap()

    implicitWidth: contentItem ? Math.max(contentItem.implicitWidth, contentItem.width) : 0
    implicitHeight: contentItem ? Math.max(contentItem.implicitHeight, contentItem.height) : 0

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
