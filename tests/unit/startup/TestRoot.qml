import QtQuick

// Stands in for the application's root view: takes the same properties.
Item {
    required property QtObject router
    required property QtObject app
    Rectangle {
        anchors.fill: parent
        color: "#202020"
    }
}
