import QtQuick
import Quillmere.Browse
import Quillmere.Controls

// The rating and year in a poster's corner: a star and the rating when it is above 0, a thin
// rule, the first four characters of the release text.
Rectangle {
    id: root

    property string releaseText: ""
    // A number, or null/undefined for none.
    property var rating: null

    readonly property bool hasRating: root.rating !== null && root.rating !== undefined && !isNaN(root.rating) && root.rating > 0
    readonly property bool shown: CatalogueMarks.mediaBadgeShown(root.releaseText, root.hasRating ? root.rating : null)

    visible: shown
    implicitWidth: shown ? row.implicitWidth + 12 : 0
    implicitHeight: shown ? row.implicitHeight + 6 : 0
    width: implicitWidth
    height: implicitHeight
    color: Qt.rgba(0, 0, 0, 0.75)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        BrowseIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.hasRating
            name: "star"
            size: 13
            color: "#FFC107"
        }
        Text {
            objectName: "badgeRating"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.hasRating
            text: root.hasRating ? CatalogueMarks.ratingText(root.rating) : ""
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 12 * ControlStyle.textScale
            font.weight: Font.DemiBold
            color: "white"
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.hasRating && root.releaseText !== ""
            width: 1
            height: 12
            color: Qt.rgba(1, 1, 1, 0.4)
        }
        Text {
            objectName: "badgeYear"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.releaseText !== ""
            text: CatalogueMarks.releaseYear(root.releaseText)
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 12 * ControlStyle.textScale
            color: Qt.rgba(1, 1, 1, 0.9)
        }
    }
}
