import QtQuick
import Quillmere.Shell
import Quillmere.Controls
import Quillmere.Focus

// Stands in for a screen that is not built yet: names the screen and its route. Its focused
// back button, every back key and a click on the button leave it (pop, or the home hub when
// nothing is beneath).
FocusScope {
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

    property bool leaving: false
    function leave() {
        if (page.leaving || !page.router)
            return
        page.leaving = true
        if (page.router.canPop())
            page.router.pop()
        else
            page.router.go("/home")
    }

    focus: true

    // Back keys go to the focus engine, which calls the back handler on their release.
    NavigationScope {
        scopeId: "route_placeholder"
        mainFocusItem: backButton
        backHandler: function() { page.leave(); return true }
    }

    Rectangle {
        anchors.fill: parent
        color: page.backgroundColor
    }

    NavigableScaffold {
        anchors.fill: parent

        FocusableIconButton {
            id: backButton
            objectName: "placeholderBackButton"
            x: 16
            y: 16
            focus: true
            icon: "arrow_back"
            tooltip: "Go Back"
            onPressed: page.leave()
        }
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
