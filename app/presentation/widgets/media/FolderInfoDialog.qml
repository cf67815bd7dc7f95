import QtQuick
import Quillmere.Browse
import Quillmere.Controls
import Quillmere.Media

// The info dialog of a My Media entry: labelled values in a 380 x 400 scrolling list, copy
// buttons on the path or address, a long press copies any value, one "Close" button.
BrowseModalFrame {
    id: dialog

    property FolderInfoDialogState controller

    open: dialog.controller ? dialog.controller.open : false
    panelWidth: Math.min(dialog.width - 32, 428)
    panelHeight: 400 + 136
    keyHandler: function(key, autoRepeat, released) {
        return released ? true : dialog.controller.keyPressed(key, autoRepeat)
    }
    // The frame may still be disabled when its own handler runs: take the focus after it.
    onOpenChanged: if (open) Qt.callLater(function() { if (dialog.open) dialog.forceActiveFocus() })
    onBarrierTapped: dialog.controller.close()

    Connections {
        target: dialog.controller
        function onScrollBy(delta) {
            const maxY = Math.max(0, list.contentHeight - list.height)
            const target = Math.max(0, Math.min(maxY, list.contentY + delta))
            scroll.stop()
            if (ControlStyle.animationsDisabled) {
                list.contentY = target
            } else {
                scroll.from = list.contentY
                scroll.to = target
                scroll.start()
            }
        }
        function onOpenChanged() { if (dialog.controller.open) list.contentY = 0 }
    }

    Row {
        id: titleRow
        x: 24
        y: 20
        spacing: 10
        MediaIcon { name: "info_outline"; size: 24; color: ControlStyle.primary; anchors.verticalCenter: parent.verticalCenter }
        Text {
            objectName: "infoTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: dialog.controller ? dialog.controller.title : ""
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 20 * ControlStyle.textScale
            font.weight: Font.Bold
            color: ControlStyle.onSurface
        }
    }

    Flickable {
        id: list
        objectName: "infoList"
        x: 24
        y: 64
        width: Math.min(380, dialog.panel.width - 48)
        height: 400
        contentWidth: width
        contentHeight: rowsColumn.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        NumberAnimation { id: scroll; target: list; property: "contentY"; duration: 150; easing.type: Easing.OutCubic }
        Column {
            id: rowsColumn
            width: list.width
            spacing: 4
            Repeater {
                model: dialog.controller ? dialog.controller.rows : []
                Item {
                    objectName: "infoRow_" + modelData.label
                    width: rowsColumn.width
                    height: Math.max(48, texts.implicitHeight + 12)
                    readonly property color valueColor: modelData.valueColor !== "" ? modelData.valueColor : ControlStyle.onSurface
                    MediaIcon {
                        id: rowIcon
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        name: modelData.icon
                        size: 20
                        color: modelData.valueColor !== "" ? modelData.valueColor : ControlStyle.withAlpha(ControlStyle.onSurface, 0.5)
                    }
                    Column {
                        id: texts
                        anchors.left: rowIcon.right
                        anchors.leftMargin: 14
                        anchors.right: copyButton.visible ? copyButton.left : parent.right
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            width: parent.width
                            text: modelData.label
                            textFormat: Text.PlainText
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 12 * ControlStyle.textScale
                            color: ControlStyle.onSurfaceVariant
                        }
                        Text {
                            objectName: "infoValue"
                            width: parent.width
                            text: modelData.value
                            textFormat: Text.PlainText
                            wrapMode: Text.WrapAnywhere
                            font.family: modelData.copyable ? "monospace" : ControlStyle.fontFamily
                            font.pixelSize: (modelData.copyable ? 12 : 15) * ControlStyle.textScale
                            color: parent.parent.valueColor
                            MouseArea {
                                anchors.fill: parent
                                pressAndHoldInterval: 500
                                onPressAndHold: dialog.controller.copyToClipboard(modelData.value)
                            }
                        }
                    }
                    Rectangle {
                        id: copyButton
                        objectName: "copyButton"
                        visible: modelData.copyable
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 32
                        height: 32
                        radius: 16
                        color: copyMouse.containsMouse ? ControlStyle.withAlpha(ControlStyle.onSurface, 0.12) : "transparent"
                        MediaIcon { anchors.centerIn: parent; name: "copy"; size: 16; color: ControlStyle.onSurface }
                        MouseArea {
                            id: copyMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: dialog.controller.copyToClipboard(modelData.value)
                        }
                    }
                }
            }
        }
    }

    // Select closes the dialog as this button does: drawn focused while the dialog has the keys.
    Rectangle {
        objectName: "infoClose"
        readonly property bool focusedLook: dialog.activeFocus
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        width: Math.max(96, closeLabel.implicitWidth + 40)
        height: Math.max(40, closeLabel.implicitHeight + 16)
        radius: height / 2
        color: ControlStyle.primary
        border.width: focusedLook ? 2 : 0
        border.color: ControlStyle.onSurface
        Text {
            id: closeLabel
            anchors.centerIn: parent
            text: "Close"
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 15 * ControlStyle.textScale
            font.weight: Font.DemiBold
            color: ControlStyle.onPrimary
        }
        MouseArea { anchors.fill: parent; onClicked: dialog.controller.close() }
    }
}
