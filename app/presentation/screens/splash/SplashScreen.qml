import QtQuick
import QtQuick.Shapes
import Quillmere.Shell
import Quillmere.Controls

// The first page of every run: name, logo and a progress indicator over a diagonal gradient,
// with a short entrance animation. SplashScreenState decides where to go.
Item {
    id: page
    objectName: "splashScreen"

    property AppRouter router
    property var routePage: ({})

    // The theme's colours and the application's text scale.
    property color backgroundColor: ControlStyle.surface
    property color surfaceColor: ControlStyle.surface
    property color primaryColor: ControlStyle.primary
    property color surfaceTextColor: ControlStyle.onSurface
    property real textScale: ControlStyle.textScale

    SplashScreenState {
        id: splashState
        router: page.router
    }

    Component.onCompleted: splashState.start()
    Component.onDestruction: splashState.dispose()

    Rectangle {
        anchors.fill: parent
        color: page.backgroundColor
    }

    // Top-left to bottom-right: surface, surface, primary at 10 % opacity.
    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: page.width; y2: page.height
                GradientStop { position: 0.0; color: page.surfaceColor }
                GradientStop { position: 0.5; color: page.surfaceColor }
                GradientStop {
                    position: 1.0
                    color: Qt.rgba(page.primaryColor.r, page.primaryColor.g, page.primaryColor.b, 0.1)
                }
            }
            startX: 0; startY: 0
            PathLine { x: page.width; y: 0 }
            PathLine { x: page.width; y: page.height }
            PathLine { x: 0; y: page.height }
            PathLine { x: 0; y: 0 }
        }
    }

    Item {
        id: content
        objectName: "splashContent"
        anchors.centerIn: parent
        width: column.width
        height: column.height
        opacity: 0
        scale: 0.8

        // Fade and scale over the first 60 % of the entrance.
        ParallelAnimation {
            running: true
            NumberAnimation {
                target: content; property: "opacity"; from: 0; to: 1
                duration: splashState.entranceDurationMs * 0.6
                easing.type: Easing.Bezier; easing.bezierCurve: [0.0, 0.0, 0.58, 1.0, 1.0, 1.0]
            }
            NumberAnimation {
                target: content; property: "scale"; from: 0.8; to: 1.0
                duration: splashState.entranceDurationMs * 0.6
                easing.type: Easing.OutBack
            }
        }

        Column {
            id: column
            // Safe area with a minimum inset of 16.
            padding: 16

            Item {
                id: logoBox
                anchors.horizontalCenter: parent.horizontalCenter
                width: 120
                height: 120

                // Glow of the primary colour at intensity 0.5: alpha 0.15, blur 12, spread 2, then
                // alpha 0.1, blur 24, spread 4, each drawn as soft rings.
                Repeater {
                    model: [
                        { "alpha": 0.15, "blur": 12, "spread": 2 },
                        { "alpha": 0.10, "blur": 24, "spread": 4 }
                    ]
                    delegate: Item {
                        id: glow
                        required property var modelData
                        anchors.fill: parent
                        Repeater {
                            model: 6
                            delegate: Rectangle {
                                required property int index
                                readonly property real reach: glow.modelData.spread + glow.modelData.blur * (index + 0.5) / 6
                                x: -reach; y: -reach
                                width: logoBox.width + 2 * reach
                                height: logoBox.height + 2 * reach
                                radius: reach
                                color: Qt.rgba(page.primaryColor.r, page.primaryColor.g, page.primaryColor.b,
                                               glow.modelData.alpha / 6)
                            }
                        }
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    color: page.surfaceColor
                }
                Image {
                    objectName: "splashLogo"
                    anchors.fill: parent
                    source: "qrc:/qt/qml/Quillmere/Shell/assets/images/logo.png"
                    sourceSize: Qt.size(240, 240)
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                    mipmap: true
                }
            }
            Item { width: 1; height: 24 }
            Text {
                objectName: "splashTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Quillmere"
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 32 * page.textScale
                font.weight: 800
                font.letterSpacing: -0.5
                lineHeight: 1.2
                color: page.surfaceTextColor
            }
            Item { width: 1; height: 8 }
            Text {
                objectName: "splashSubtitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "The Ultimate Streaming Experience"
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 14 * page.textScale
                font.weight: Font.Normal
                lineHeight: 1.5
                color: Qt.rgba(page.surfaceTextColor.r, page.surfaceTextColor.g, page.surfaceTextColor.b, 0.6)
            }
            Item { width: 1; height: 32 }
            // Indeterminate circular progress: 32 by 32, stroke 2.
            Shape {
                id: spinner
                objectName: "splashProgress"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 32
                height: 32
                ShapePath {
                    strokeColor: page.primaryColor
                    strokeWidth: 2
                    fillColor: "transparent"
                    capStyle: ShapePath.FlatCap
                    PathAngleArc {
                        centerX: 16; centerY: 16
                        radiusX: 15; radiusY: 15
                        startAngle: -90
                        sweepAngle: 270
                    }
                }
                RotationAnimator on rotation {
                    from: 0; to: 360
                    duration: 1000
                    loops: Animation.Infinite
                }
            }
        }
    }
}
