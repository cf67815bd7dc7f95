import QtQuick
import Quillmere.Shell

// The root item: fills the window and shows the router's pages.
Item {
    id: root

    required property AppRouter router

    Rectangle {
        anchors.fill: parent
        color: "#000000"
    }

    RouterView {
        id: routerView
        objectName: "routerView"
        anchors.fill: parent
        router: root.router
    }
}
