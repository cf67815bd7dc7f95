import QtQuick
import Quillmere.Browse
import Quillmere.Controls

// Genre (chips), cast (the first five names) and director of a detail page; a section shows
// only with content, the card only with one section. The release date and duration the pages
// pass are taken and not shown.
Column {
    id: root

    property string cast: ""
    property string director: ""
    property string genre: ""
    property string releaseDate: ""
    property var duration: null

    readonly property var genres: CatalogueMarks.parseList(root.genre)
    readonly property string castText: CatalogueMarks.castText(root.cast)
    readonly property bool hasDirector: CatalogueMarks.hasContent(root.director)
    readonly property bool hasData: root.genres.length > 0 || root.castText !== "" || root.hasDirector

    spacing: 12
    visible: root.hasData
    height: visible ? implicitHeight : 0

    component SectionTitle: Text {
        textFormat: Text.PlainText
        font.family: ControlStyle.fontFamily
        font.pixelSize: 16 * ControlStyle.textScale
        font.weight: Font.DemiBold
        font.letterSpacing: 1.2
        color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.5)
    }

    Column {
        objectName: "infoGenre"
        visible: root.genres.length > 0
        spacing: 8
        width: root.width
        SectionTitle { text: "GENRE" }
        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: root.genres
                delegate: Rectangle {
                    required property string modelData
                    width: chipText.implicitWidth + 24
                    height: chipText.implicitHeight + 12
                    color: ControlStyle.surfaceContainerHighest
                    border.width: 1
                    border.color: ControlStyle.withAlpha(ControlStyle.outline, 0.2)
                    Text {
                        id: chipText
                        objectName: "genreChip"
                        anchors.centerIn: parent
                        text: parent.modelData
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 18 * ControlStyle.textScale
                        font.weight: Font.Medium
                        color: ControlStyle.onSurface
                    }
                }
            }
        }
    }
    Column {
        objectName: "infoCast"
        visible: root.castText !== ""
        spacing: 8
        width: root.width
        SectionTitle { text: "CAST" }
        Text {
            objectName: "castText"
            width: parent.width
            text: root.castText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: ControlStyle.fontFamily
            font.pixelSize: 20 * ControlStyle.textScale
            color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.8)
        }
    }
    Column {
        objectName: "infoDirector"
        visible: root.hasDirector
        spacing: 8
        width: root.width
        SectionTitle { text: "DIRECTOR" }
        Row {
            spacing: 8
            BrowseIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "person"
                size: 24
                color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.6)
            }
            Text {
                objectName: "directorText"
                anchors.verticalCenter: parent.verticalCenter
                text: root.director
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 20 * ControlStyle.textScale
                color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.8)
            }
        }
    }
}
