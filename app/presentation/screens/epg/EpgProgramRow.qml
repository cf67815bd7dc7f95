import QtQuick
import Quillmere.Controls
import Quillmere.Browse
import Quillmere.EpgGrid

// One channel row of the guide: the channel cell (logo and name) and the row's programme
// blocks, placed by the row model, in a strip that follows the time line's horizontal offset.
Item {
    id: row

    required property int index
    required property string channelName
    required property string logoUrl

    property EpgGridScreenState grid: null
    property bool focusedRow: false
    property real hOffset: 0
    property color accent: "#F59E0B"
    property real textScale: 1

    readonly property real columnWidth: grid ? grid.channelColumnWidth : 260
    readonly property int lines: grid ? grid.textLines : 2
    // Tints are mixed into opaque colours: opaque boxes draw without blending.
    readonly property color ground: row.focusedRow ? Qt.tint(ControlStyle.surface, ControlStyle.withAlpha(row.accent, 0.05))
                                                   : ControlStyle.surface
    readonly property color liveFill: Qt.tint(row.ground, ControlStyle.withAlpha(row.accent, row.focusedRow ? 0.3 : 0.15))
    readonly property color plainFill: row.focusedRow ? Qt.tint(row.ground, ControlStyle.withAlpha(ControlStyle.primary, 0.1))
                                                      : ControlStyle.surfaceContainerHighest
    readonly property color liveBorder: row.focusedRow ? ControlStyle.primary
                                                       : Qt.tint(row.liveFill, ControlStyle.withAlpha(row.accent, 0.7))
    readonly property color plainBorder: row.focusedRow ? ControlStyle.primary
                                                        : Qt.tint(row.plainFill, ControlStyle.withAlpha(ControlStyle.outline, 0.2))

    // Line heights of a block's title and time (the title's bold face, the larger of the two).
    readonly property real titleLine: Math.ceil(titleMetrics.height)
    readonly property real timeLine: Math.ceil(timeMetrics.height)
    FontMetrics {
        id: titleMetrics
        font.family: ControlStyle.fontFamily
        font.pixelSize: (row.grid ? row.grid.titleSize : 20) * row.textScale
        font.weight: Font.Bold
    }
    FontMetrics {
        id: timeMetrics
        font.family: ControlStyle.fontFamily
        font.pixelSize: (row.grid ? row.grid.timeSize : 14) * row.textScale
    }

    // ---- channel cell ----------------------------------------------------------------------
    Item {
        id: cell
        objectName: "epgChannelCell"
        width: row.columnWidth
        height: row.height

        Rectangle {
            anchors.fill: parent
            visible: row.focusedRow
            color: Qt.tint(ControlStyle.surface, ControlStyle.withAlpha(ControlStyle.primary, 0.1))
        }
        Rectangle {
            visible: row.focusedRow
            width: 3
            height: parent.height
            color: ControlStyle.primary
        }
        Rectangle {
            visible: row.focusedRow
            width: parent.width
            height: 1
            color: Qt.tint(ControlStyle.surface, ControlStyle.withAlpha(ControlStyle.primary, 0.5))
        }
        OptimizedNetworkImage {
            id: logo
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: row.grid ? row.grid.logoSize : 40
            height: width
            kind: NetworkImages.ChannelLogo
            preset: NetworkImages.IconSmall
            fit: NetworkImages.Contain
            imageUrl: row.logoUrl
        }
        Text {
            id: channelText
            objectName: "epgChannelName"
            anchors.left: logo.right
            anchors.leftMargin: 10
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: row.channelName
            renderType: Text.NativeRendering
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WordWrap
            maximumLineCount: ControlStyle.widestWord(channelText.text, channelText.font) > channelText.width ? 1 : row.lines
            elide: Text.ElideRight
            font.family: ControlStyle.fontFamily
            // Never larger than the programme titles beside it.
            font.pixelSize: Math.min(row.grid ? row.grid.channelNameSize : 26, row.grid ? row.grid.titleSize : 20) * row.textScale
            font.weight: row.focusedRow ? Font.Bold : Font.Normal
            color: ControlStyle.onSurface
        }
        MouseArea {
            anchors.fill: parent
            onClicked: row.grid.channelTapped(row.index)
        }
        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: Qt.tint(ControlStyle.surface, ControlStyle.withAlpha(ControlStyle.outline, 0.2))
        }
    }

    // ---- programme strip -------------------------------------------------------------------
    Item {
        id: strip
        x: row.columnWidth
        width: row.width - row.columnWidth
        height: row.height
        clip: true

        Rectangle {
            anchors.fill: parent
            visible: row.focusedRow
            color: row.ground
        }
        Item {
            x: -row.hOffset
            width: row.grid ? row.grid.contentWidth : 0
            height: parent.height

            Repeater {
                model: EpgRowBlocks {
                    id: blocks
                    source: row.grid ? row.grid.rows : null
                    row: row.index
                }
                Rectangle {
                    id: block
                    required property string programId
                    required property real blockX
                    required property real blockWidth
                    required property string title
                    required property string time
                    required property bool live
                    objectName: "epgBlock"
                    x: block.blockX
                    y: 4
                    width: block.blockWidth
                    height: row.height - 8
                    color: block.live ? row.liveFill : row.plainFill
                    border.width: row.focusedRow ? 2 : 1
                    border.color: block.live ? row.liveBorder : row.plainBorder
                    // The title takes the lines that fit above the time (the time goes when
                    // not even one line fits beside it); a word wider than the block puts the
                    // title on one cut line rather than breaking the word.
                    readonly property real room: block.height - 8
                    readonly property bool showsTime: block.room >= row.titleLine + 2 + row.timeLine
                    Text {
                        id: titleText
                        objectName: "epgBlockTitle"
                        x: 8
                        y: (block.height - height - (timeText.visible ? timeText.height + 2 : 0)) / 2
                        width: block.width - 16
                        renderType: Text.NativeRendering
                        text: block.title
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        maximumLineCount: ControlStyle.widestWord(titleText.text, titleText.font) > titleText.width ? 1
                            : Math.max(1, Math.min(row.lines, Math.floor((block.room - (block.showsTime ? row.timeLine + 2 : 0))
                                                                        / row.titleLine)))
                        elide: Text.ElideRight
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: (row.grid ? row.grid.titleSize : 20) * row.textScale
                        font.weight: block.live || row.focusedRow ? Font.Bold : Font.Normal
                        color: ControlStyle.onSurface
                    }
                    Text {
                        id: timeText
                        objectName: "epgBlockTime"
                        visible: block.showsTime
                        x: 8
                        y: titleText.y + titleText.height + 2
                        width: block.width - 16
                        renderType: Text.NativeRendering
                        text: block.time
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: (row.grid ? row.grid.timeSize : 14) * row.textScale
                        color: ControlStyle.onSurfaceVariant
                    }
                }
            }
            // One pointer area for the row's blocks.
            MouseArea {
                anchors.fill: parent
                onClicked: (mouse) => {
                    const id = blocks.programAt(mouse.x)
                    if (id !== "")
                        row.grid.blockTapped(row.index, id)
                }
            }
            Rectangle {
                objectName: "epgRowNowLine"
                visible: row.grid && row.grid.nowX >= 0
                x: row.grid ? row.grid.nowX - 1 : 0
                width: 2
                height: parent.height
                color: row.accent
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Qt.tint(ControlStyle.surface, ControlStyle.withAlpha(ControlStyle.outline, 0.15))
    }
}
