import QtQuick
import Quillmere.Shell

// Stands in for a screen that is not built yet: names the screen and its route.
Item {
    id: page

    property AppRouter router
    property var routePage: ({})
    readonly property string screenName: routePage && routePage.screen ? routePage.screen : ""
    readonly property string location: routePage && routePage.location ? routePage.location : ""

    property color backgroundColor: "#0A0A0A"
    property color textPrimary: "#E0E0E0"
    property color textSecondary: "#B0B0B0"
    property color primaryColor: "#00D9FF"

    focus: true
    Keys.onEscapePressed: if (page.router) page.router.pop()

    Rectangle {
        anchors.fill: parent
        color: page.backgroundColor
    }

    Column {
        anchors.centerIn: parent
        spacing: 8
        Text {
            objectName: "placeholderScreen"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.screenName
            textFormat: Text.PlainText
            font.family: "Inter"
            font.pixelSize: 24
            font.weight: Font.DemiBold
            color: page.textPrimary
        }
        Text {
            objectName: "placeholderLocation"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.location
            textFormat: Text.PlainText
            font.family: "Inter"
            font.pixelSize: 16
            color: page.primaryColor
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "This screen is not available yet."
            textFormat: Text.PlainText
            font.family: "Inter"
            font.pixelSize: 14
            color: page.textSecondary
        }
    }
}
