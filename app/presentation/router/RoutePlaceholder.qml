import QtQuick
import Quillmere.Shell
import Quillmere.Controls

// Stands in for a screen that is not built yet: names the screen and its route.
Item {
    id: page

    property AppRouter router
    property var routePage: ({})
    readonly property string screenName: routePage && routePage.screen ? routePage.screen : ""
    readonly property string location: routePage && routePage.location ? routePage.location : ""

    // The theme's colours and the application's text scale.
    property color backgroundColor: ControlStyle.surface
    property color textPrimary: ControlStyle.onSurface
    property color textSecondary: ControlStyle.onSurfaceVariant
    property color primaryColor: ControlStyle.primary
    property real textScale: ControlStyle.textScale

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
            font.family: ControlStyle.fontFamily
            font.pixelSize: 24 * page.textScale
            font.weight: Font.DemiBold
            color: page.textPrimary
        }
        Text {
            objectName: "placeholderLocation"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.location
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 16 * page.textScale
            color: page.primaryColor
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "This screen is not available yet."
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 14 * page.textScale
            color: page.textSecondary
        }
    }
}
