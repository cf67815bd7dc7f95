import QtQuick
import Quillmere.Browse
import Quillmere.Controls

// The release text and the star rating under a poster, "•" between them when both show.
//
//   ContentMetaRow { releaseText: "2019"; rating: 7.5; size: ContentMetaRow.Medium }
Item {
    id: root

    enum Size { Small, Medium, Large }

    property string releaseText: ""
    // A number, or null/undefined for none.
    property var rating: null
    property int size: ContentMetaRow.Medium

    readonly property real starSize: [12, 16, 20][root.size]
    readonly property real textSize: [10, 12, 14][root.size]
    readonly property real spacingLetters: [0.3, 0.2, 0.1][root.size]
    readonly property real lineHeightFactor: [1.2, 1.3, 1.4][root.size]
    readonly property bool hasRating: root.rating !== null && root.rating !== undefined && !isNaN(root.rating)
    readonly property bool shown: CatalogueMarks.metaRowShown(root.releaseText, root.hasRating ? root.rating : null)

    implicitWidth: shown ? row.implicitWidth : 0
    implicitHeight: shown ? row.implicitHeight : 0
    visible: shown

    component MetaText: Text {
        textFormat: Text.PlainText
        font.family: ControlStyle.fontFamily
        font.pixelSize: root.textSize * ControlStyle.textScale
        font.weight: Font.Medium
        font.letterSpacing: root.spacingLetters
        lineHeight: root.lineHeightFactor
        color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.6)
    }

    Row {
        id: row
        spacing: 4
        MetaText {
            objectName: "metaRelease"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.releaseText !== ""
            text: root.releaseText
        }
        MetaText {
            objectName: "metaSeparator"
            anchors.verticalCenter: parent.verticalCenter
            visible: CatalogueMarks.metaRowSeparator(root.releaseText, root.hasRating ? root.rating : null)
            text: "•"
            color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.5)
        }
        BrowseIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.hasRating
            name: "star"
            size: root.starSize
            color: "#FFC107"
        }
        MetaText {
            objectName: "metaRating"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.hasRating
            text: root.hasRating ? CatalogueMarks.ratingText(root.rating) : ""
        }
    }
}
