import QtQuick
import Quillmere.Controls
import Quillmere.Auth

// The error line of a sign-in form: an error symbol and the text in the error colour, on the
// error colour at 10 % with a frame at 50 %.
Rectangle {
    id: box

    property string text: ""

    implicitHeight: row.implicitHeight + 24
    radius: 12
    color: Qt.rgba(ControlStyle.error.r, ControlStyle.error.g, ControlStyle.error.b, 0.1)
    border.width: 1
    border.color: Qt.rgba(ControlStyle.error.r, ControlStyle.error.g, ControlStyle.error.b, 0.5)

    Row {
        id: row
        x: 12
        y: 12
        width: box.width - 24
        spacing: 8
        SignInIcon {
            name: "error"
            size: 20
            color: ControlStyle.error
        }
        Text {
            objectName: "signInErrorText"
            width: row.width - 28
            anchors.verticalCenter: parent.verticalCenter
            text: box.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: ControlStyle.fontFamily
            font.pixelSize: 12 * ControlStyle.textScale
            color: ControlStyle.error
        }
    }
}
