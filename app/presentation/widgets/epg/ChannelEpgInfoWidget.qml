import QtQuick
import Quillmere.Epg

// The guide line under a channel name: nothing, "Loading EPG...", or up to three rows (now
// with a dot, progress bar and time left, then next). Sizes follow `fontSize`.
Item {
    id: root

    property alias guideId: line.guideId
    property alias streamId: line.streamId
    property alias notifier: line.notifier
    property real fontSize: 12
    property color textColor: "white"
    property color primaryColor: "#F59E0B"
    readonly property ChannelEpgInfoController controller: line

    ChannelEpgInfoController { id: line }

    visible: line.form !== "none"
    implicitWidth: 240
    implicitHeight: visible ? content.implicitHeight : 0
    height: implicitHeight

    Column {
        id: content
        width: parent.width
        spacing: 2

        Row {
            objectName: "epgLoadingRow"
            visible: line.form === "loading"
            spacing: 6
            Item {
                width: root.fontSize
                height: root.fontSize
                anchors.verticalCenter: parent.verticalCenter
                opacity: 0.5
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: "transparent"
                    border.width: 2
                    border.color: Qt.rgba(root.primaryColor.r, root.primaryColor.g, root.primaryColor.b, 0.3)
                }
                Rectangle {
                    width: 4; height: 4; radius: 2
                    color: root.primaryColor
                    x: parent.width / 2 - 2
                    y: -1
                }
                RotationAnimator on rotation {
                    running: line.form === "loading" && root.visible
                    from: 0; to: 360; duration: 900
                    loops: Animation.Infinite
                }
            }
            Text {
                objectName: "epgLoadingText"
                text: line.loadingText
                textFormat: Text.PlainText
                font.pixelSize: root.fontSize - 1
                font.italic: true
                color: root.textColor
                opacity: 0.5
            }
        }

        Row {
            visible: line.form === "compact"
            width: parent.width
            spacing: 6
            Rectangle {
                width: 6; height: 6; radius: 3
                anchors.verticalCenter: parent.verticalCenter
                color: line.accentColor
            }
            Text {
                id: nowLabel
                text: line.nowLabel
                textFormat: Text.PlainText
                font.pixelSize: root.fontSize
                color: Qt.rgba(root.textColor.r, root.textColor.g, root.textColor.b, 0.6)
            }
            Text {
                objectName: "epgNowTitle"
                width: parent.width - nowLabel.width - 12 - 6
                text: line.nowTitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: root.fontSize
                color: root.textColor
            }
        }

        Row {
            visible: line.form === "compact"
            width: parent.width
            spacing: 8
            Rectangle {
                id: track
                objectName: "epgProgressTrack"
                width: parent.width - timeLeft.width - 8
                height: 3
                anchors.verticalCenter: parent.verticalCenter
                color: Qt.rgba(root.textColor.r, root.textColor.g, root.textColor.b, 0.15)
                Rectangle {
                    objectName: "epgProgressFill"
                    width: parent.width * line.progress
                    height: parent.height
                    color: line.accentColor
                }
            }
            Text {
                id: timeLeft
                objectName: "epgTimeLeft"
                text: line.timeLeftText
                textFormat: Text.PlainText
                font.pixelSize: root.fontSize - 2
                color: Qt.rgba(root.textColor.r, root.textColor.g, root.textColor.b, 0.6)
            }
        }

        Row {
            visible: line.form === "compact" && line.hasNext
            width: parent.width
            spacing: 6
            Text {
                id: nextLabel
                text: line.nextLabel
                textFormat: Text.PlainText
                font.pixelSize: root.fontSize
                color: Qt.rgba(root.textColor.r, root.textColor.g, root.textColor.b, 0.6)
            }
            Text {
                objectName: "epgNextTitle"
                width: parent.width - nextLabel.width - 6
                text: line.nextTitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: root.fontSize
                color: Qt.rgba(root.textColor.r, root.textColor.g, root.textColor.b, 0.8)
            }
        }
    }
}
