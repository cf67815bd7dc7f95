import QtQuick
import Quillmere.Browse
import Quillmere.Controls
import Quillmere.Media

// The options sheet of a My Media entry, from the bottom of the window: the name and address,
// then one row per action. FolderOptionsOverlayState decides; this view draws the key highlight
// (full strength) and the pointer's hover (half strength) and forwards keys and taps.
BrowseModalFrame {
    id: sheet

    property FolderOptionsOverlayState controller

    open: sheet.controller ? sheet.controller.open : false
    bottomSheet: true
    panelHeight: column.implicitHeight + 24
    keyHandler: function(key, autoRepeat, released) {
        return released ? sheet.controller.keyReleased(key, autoRepeat) : sheet.controller.keyPressed(key, autoRepeat)
    }
    // The frame may still be disabled when its own handler runs: take the focus after it.
    onOpenChanged: if (open) Qt.callLater(function() { if (sheet.open) sheet.forceActiveFocus() })
    onBarrierTapped: sheet.controller.close()

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 4
            radius: 2
            color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.3)
        }
        Item { width: 1; height: 12 }
        Item {
            width: parent.width
            height: 52
            Column {
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.right: closeButton.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    objectName: "optionsTitle"
                    width: parent.width
                    text: sheet.controller ? sheet.controller.title : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 18 * ControlStyle.textScale
                    font.weight: Font.Bold
                    color: ControlStyle.onSurface
                }
                Text {
                    objectName: "optionsSubtitle"
                    width: parent.width
                    text: sheet.controller ? sheet.controller.subtitle : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 13 * ControlStyle.textScale
                    color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.6)
                }
            }
            Rectangle {
                id: closeButton
                objectName: "optionsClose"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 36
                height: 36
                radius: 18
                color: closeMouse.containsMouse ? ControlStyle.withAlpha(ControlStyle.onSurface, 0.15) : "transparent"
                Behavior on color { enabled: !ControlStyle.animationsDisabled; ColorAnimation { duration: 150 } }
                MediaIcon { anchors.centerIn: parent; name: "close"; size: 20; color: ControlStyle.onSurface }
                MouseArea {
                    id: closeMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: sheet.controller.close()
                }
            }
        }
        Rectangle { width: parent.width; height: 1; color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.1) }
        Item { width: 1; height: 6 }
        Repeater {
            model: sheet.controller ? sheet.controller.options : []
            Rectangle {
                id: optionRow
                objectName: "option_" + modelData.identifier
                readonly property bool keyed: sheet.controller.focusedIndex === index
                readonly property bool hovered: sheet.controller.hoveredIndex === index
                readonly property bool lit: keyed || hovered
                readonly property color tone: modelData.destructive ? ControlStyle.error : ControlStyle.primary
                readonly property color ink: modelData.destructive ? ControlStyle.error : ControlStyle.onSurface
                width: column.width
                height: 52
                radius: 10
                color: lit ? ControlStyle.withAlpha(tone, keyed ? 0.18 : 0.09) : "transparent"
                border.width: lit ? 2 : 0
                border.color: ControlStyle.withAlpha(tone, keyed ? 1.0 : 0.5)
                Behavior on color { enabled: !ControlStyle.animationsDisabled; ColorAnimation { duration: 150 } }
                Behavior on border.color { enabled: !ControlStyle.animationsDisabled; ColorAnimation { duration: 150 } }
                Row {
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 16
                    MediaIcon { anchors.verticalCenter: parent.verticalCenter; name: modelData.icon; size: 22; color: optionRow.ink }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.label
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 16 * ControlStyle.textScale
                        font.weight: optionRow.lit ? Font.DemiBold : Font.Normal
                        color: optionRow.ink
                    }
                }
                MediaIcon {
                    visible: optionRow.lit
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron_right"
                    size: 20
                    color: optionRow.ink
                }
                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onEntered: sheet.controller.hover(index, true)
                    onExited: sheet.controller.hover(index, false)
                    onClicked: sheet.controller.tap(index)
                }
            }
        }
    }
}
