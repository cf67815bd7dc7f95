import QtQuick
import QtQuick.Controls.Basic
import Quillmere.Shell
import Quillmere.Controls

// Shown for a location that matches no route.
Item {
    id: page

    property AppRouter router
    property var routePage: ({})
    readonly property string location: routePage && routePage.arguments ? routePage.arguments.location : ""

    // The theme's colours and the application's text scale.
    property color backgroundColor: ControlStyle.surface
    property color textPrimary: ControlStyle.onSurface
    property color textSecondary: ControlStyle.onSurfaceVariant
    property color primaryColor: ControlStyle.primary
    property color primaryTextColor: ControlStyle.onPrimary
    property real textScale: ControlStyle.textScale
    readonly property color errorRed: "#F44336"

    Rectangle {
        anchors.fill: parent
        color: page.backgroundColor
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, implicitWidth)

        // The error-outline icon: a ring with an exclamation mark.
        Rectangle {
            objectName: "errorIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            radius: 32
            color: "transparent"
            border.color: page.errorRed
            border.width: 5
            Rectangle {
                x: (parent.width - width) / 2
                y: 15
                width: 6
                height: 22
                color: page.errorRed
            }
            Rectangle {
                x: (parent.width - width) / 2
                y: 42
                width: 6
                height: 6
                color: page.errorRed
            }
        }
        Item { width: 1; height: 16 }
        Text {
            objectName: "errorTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Page not found"
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 20 * page.textScale
            font.weight: Font.DemiBold
            font.letterSpacing: -0.2
            color: page.textPrimary
        }
        Item { width: 1; height: 8 }
        Text {
            objectName: "errorLocation"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.location
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            width: Math.min(implicitWidth, page.width - 32)
            horizontalAlignment: Text.AlignHCenter
            font.family: ControlStyle.fontFamily
            font.pixelSize: 14 * page.textScale
            color: page.textSecondary
        }
        Item { width: 1; height: 24 }
        Button {
            id: homeButton
            objectName: "goHomeButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Go Home"
            focus: true
            leftPadding: 16
            rightPadding: 16
            topPadding: 12
            bottomPadding: 12
            font.family: ControlStyle.fontFamily
            font.pixelSize: 14 * page.textScale
            font.weight: Font.Medium
            contentItem: Text {
                text: homeButton.text
                font: homeButton.font
                color: page.primaryTextColor
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                color: homeButton.down ? Qt.darker(page.primaryColor, 1.2) : page.primaryColor
                border.width: homeButton.visualFocus ? 2 : 0
                border.color: page.textPrimary
            }
            onClicked: if (page.router) page.router.go("/home")
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    }
}
