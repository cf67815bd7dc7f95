import QtQuick
import QtQuick.Shapes
import Quillmere.Controls
import Quillmere.Auth

// A 56-high button of the sign-in forms: a spatial focus target that grows a little while
// focused and draws its 2-pixel frame from the form's focus index. `activated` runs on select
// keys, taps and clicks while `actionEnabled`.
SpatialFocusableWidget {
    id: button

    // The form's controller and this button's focus index in it.
    property QtObject form: null
    property int focusIndex: -2
    property string text: ""
    property string iconName: ""
    property bool spinner: false
    property bool actionEnabled: true
    property color fillColor: ControlStyle.primary
    property color fillColorEnd: fillColor
    property color contentColor: ControlStyle.onPrimary
    property color frameColor: Qt.rgba(1, 1, 1, 0.5)
    property real radius: 12
    property real fontSize: 16

    // Buttons outside the form's index table (a dialog's) say themselves whether they are focused.
    property bool tracksIndex: true
    property bool focusedLook: false
    readonly property bool isFocused: tracksIndex ? (form !== null && form.focusedIndex === focusIndex) : focusedLook

    signal activated()

    // Dark text on a light fill, white on a dark one.
    function readableOn(fill) {
        const luminance = 0.299 * fill.r + 0.587 * fill.g + 0.114 * fill.b
        return luminance > 0.6 ? "#0B1117" : "white"
    }

    implicitHeight: 56
    implicitWidth: label.implicitWidth + 48
    focusScale: 1.03
    borderRadius: radius
    showHighlight: false
    activeFocusOnTab: true

    onSelect: if (button.actionEnabled) button.activated()
    onActiveFocusChanged: if (activeFocus && form && tracksIndex) form.controlFocused(button.focusIndex)

    Rectangle {
        objectName: "signInButtonFace"
        width: button.width
        height: button.height
        radius: button.radius
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: button.fillColor }
            GradientStop { position: 1.0; color: button.fillColorEnd }
        }
        border.width: button.isFocused ? 2 : 0
        border.color: button.frameColor

        Row {
            anchors.centerIn: parent
            spacing: 10

            Item {
                visible: button.spinner
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                Shape {
                    anchors.fill: parent
                    ShapePath {
                        strokeColor: button.contentColor
                        strokeWidth: 2
                        fillColor: "transparent"
                        capStyle: ShapePath.RoundCap
                        PathAngleArc { centerX: 10; centerY: 10; radiusX: 8; radiusY: 8; startAngle: -90; sweepAngle: 270 }
                    }
                    RotationAnimator on rotation {
                        from: 0; to: 360; duration: 1000
                        loops: Animation.Infinite
                        running: button.spinner && !ControlStyle.animationsDisabled
                    }
                }
            }
            SignInIcon {
                visible: button.iconName !== "" && !button.spinner
                anchors.verticalCenter: parent.verticalCenter
                name: button.iconName
                size: 20
                color: button.contentColor
            }
            Text {
                id: label
                objectName: "signInButtonText"
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: button.fontSize * ControlStyle.textScale
                font.weight: Font.DemiBold
                color: button.contentColor
                elide: Text.ElideRight
            }
        }
    }
}
