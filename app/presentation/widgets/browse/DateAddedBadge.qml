import QtQuick
import Quillmere.Browse
import Quillmere.Controls

// The date a title was added, in full ("5 Mar 2024").
Rectangle {
    id: root

    property date addedAt

    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 6
    width: implicitWidth
    height: implicitHeight
    color: Qt.rgba(0, 0, 0, 0.75)

    Text {
        id: label
        objectName: "dateAddedText"
        anchors.centerIn: parent
        text: CatalogueMarks.fullDate(root.addedAt)
        textFormat: Text.PlainText
        font.family: ControlStyle.fontFamily
        font.pixelSize: 11 * ControlStyle.textScale
        color: Qt.rgba(1, 1, 1, 0.9)
    }
}
