import QtQuick
import Quillmere.Browse
import Quillmere.Controls
import Quillmere.Media

// "Discover Media Servers": the servers the DLNA scan finds, added with select. The header's
// refresh button scans again (dimmed while a scan runs), "Done" closes. The keyboard focus
// follows DlnaDiscoveryDialogState's focused target; the frame around it is drawn here.
BrowseModalFrame {
    id: dialog

    property DlnaDiscoveryDialogState controller
    readonly property int focusedIndex: dialog.controller ? dialog.controller.focusedIndex : DlnaDiscoveryDialogState.DoneTarget

    open: dialog.controller ? dialog.controller.open : false
    panelWidth: dialog.width >= 600 ? 500 : dialog.width * 0.95
    panelHeight: Math.min(dialog.height * 0.75, 560)
    keyHandler: function(key, autoRepeat, released) {
        return released ? true : dialog.controller.keyPressed(key, autoRepeat)
    }
    // The frame may still be disabled when its own handler runs: take the focus after it.
    onOpenChanged: if (open) Qt.callLater(function() { if (dialog.open) dialog.forceActiveFocus() })
    keepFocus: true
    onBarrierTapped: dialog.controller.dismiss()

    Connections {
        target: dialog.controller
        function onFocusRequested(target) {
            if (target >= 0)
                list.positionViewAtIndex(target, ListView.Contain)
        }
    }

    // Header: cast icon, title and subtitle, refresh.
    Item {
        id: header
        x: 20
        y: 16
        width: dialog.panel.width - 40
        height: 52
        Rectangle {
            id: headerIcon
            width: 40
            height: 40
            radius: 10
            anchors.verticalCenter: parent.verticalCenter
            color: ControlStyle.withAlpha(ControlStyle.primary, 0.15)
            MediaIcon { anchors.centerIn: parent; name: "cast"; size: 22; color: ControlStyle.primary }
        }
        Column {
            anchors.left: headerIcon.right
            anchors.leftMargin: 12
            anchors.right: refreshButton.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            Text {
                objectName: "dlnaTitle"
                width: parent.width
                text: "Discover Media Servers"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: ControlStyle.fontFamily
                font.pixelSize: 18 * ControlStyle.textScale
                font.weight: Font.Bold
                color: ControlStyle.onSurface
            }
            Text {
                width: parent.width
                text: "DLNA/UPnP devices on your network"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: ControlStyle.fontFamily
                font.pixelSize: 12 * ControlStyle.textScale
                color: ControlStyle.onSurfaceVariant
            }
        }
        Rectangle {
            id: refreshButton
            objectName: "dlnaRefresh"
            readonly property bool framed: dialog.focusedIndex === DlnaDiscoveryDialogState.RefreshTarget
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            radius: 20
            color: framed || refreshMouse.containsMouse ? ControlStyle.withAlpha(ControlStyle.onSurface, 0.12) : "transparent"
            border.width: framed ? 2 : 0
            border.color: "white"
            MediaIcon {
                anchors.centerIn: parent
                name: "refresh"
                size: 22
                color: ControlStyle.onSurface
                opacity: dialog.controller && dialog.controller.scanning ? 0.5 : 1.0
            }
            MouseArea {
                id: refreshMouse
                anchors.fill: parent
                hoverEnabled: true
                onClicked: dialog.controller.refresh()
            }
        }
    }

    Rectangle {
        id: topDivider
        anchors.left: parent.left
        anchors.right: parent.right
        y: header.y + header.height + 12
        height: 1
        color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.12)
    }

    // The content: error, scanning, nothing found, or the list.
    Item {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: topDivider.bottom
        anchors.bottom: bottomDivider.top
        readonly property string view: dialog.controller ? dialog.controller.view : "scanning"

        Column {
            objectName: "dlnaError"
            visible: content.view === "error"
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 8
            MediaIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "error"; size: 40; color: ControlStyle.error }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Discovery Failed"
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 16 * ControlStyle.textScale
                font.weight: Font.DemiBold
                color: ControlStyle.error
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: dialog.controller ? dialog.controller.errorText : ""
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 13 * ControlStyle.textScale
                color: ControlStyle.onSurfaceVariant
            }
        }
        Column {
            objectName: "dlnaScanning"
            visible: content.view === "scanning"
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 10
            AnimatedLoadingIndicator { anchors.horizontalCenter: parent.horizontalCenter; size: 40 }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Scanning network..."
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 16 * ControlStyle.textScale
                color: ControlStyle.onSurface
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Looking for DLNA/UPnP media servers"
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 13 * ControlStyle.textScale
                color: ControlStyle.onSurfaceVariant
            }
        }
        Column {
            objectName: "dlnaEmpty"
            visible: content.view === "empty"
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 8
            MediaIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "lan"; size: 40; color: ControlStyle.onSurfaceVariant }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "No Devices Found"
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 16 * ControlStyle.textScale
                font.weight: Font.DemiBold
                color: ControlStyle.onSurface
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Make sure your media server is turned on\nand connected to the same network"
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 13 * ControlStyle.textScale
                color: ControlStyle.onSurfaceVariant
            }
        }
        ListView {
            id: list
            objectName: "dlnaList"
            visible: content.view === "list"
            anchors.fill: parent
            anchors.margins: 16
            spacing: 8
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: dialog.controller ? dialog.controller.devices : []
            delegate: Rectangle {
                id: row
                objectName: "dlnaDevice_" + index
                readonly property bool framed: dialog.focusedIndex === index
                width: list.width
                height: 64
                radius: 10
                color: framed || rowMouse.containsMouse ? ControlStyle.withAlpha(ControlStyle.primary, 0.12) : ControlStyle.surface
                border.width: framed ? 2 : 1
                border.color: framed ? ControlStyle.primary : ControlStyle.withAlpha(ControlStyle.onSurface, 0.12)
                Rectangle {
                    id: rowIcon
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40
                    height: 40
                    radius: 8
                    color: ControlStyle.withAlpha(ControlStyle.primary, 0.15)
                    MediaIcon { anchors.centerIn: parent; name: "cast"; size: 20; color: ControlStyle.primary }
                }
                Column {
                    anchors.left: rowIcon.right
                    anchors.leftMargin: 12
                    anchors.right: addIcon.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: "dlnaDeviceName"
                        width: parent.width
                        text: modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 15 * ControlStyle.textScale
                        font.weight: Font.Bold
                        color: ControlStyle.onSurface
                    }
                    Text {
                        width: parent.width
                        visible: modelData.detail !== ""
                        text: modelData.detail
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 12 * ControlStyle.textScale
                        color: ControlStyle.onSurfaceVariant
                    }
                }
                MediaIcon {
                    id: addIcon
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    name: "add"
                    size: 22
                    color: ControlStyle.primary
                }
                MouseArea {
                    id: rowMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: dialog.controller.addDevice(index)
                }
            }
        }
    }

    Rectangle {
        id: bottomDivider
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: footer.top
        height: 1
        color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.12)
    }

    Item {
        id: footer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 68
        Rectangle {
            id: doneButton
            objectName: "dlnaDone"
            readonly property bool framed: dialog.focusedIndex === DlnaDiscoveryDialogState.DoneTarget
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            width: doneText.implicitWidth + 40
            height: 40
            radius: 20
            color: ControlStyle.primary
            border.width: framed ? 2 : 0
            border.color: "white"
            Text {
                id: doneText
                anchors.centerIn: parent
                text: "Done"
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 15 * ControlStyle.textScale
                font.weight: Font.DemiBold
                color: ControlStyle.onPrimary
            }
            MouseArea { anchors.fill: parent; onClicked: dialog.controller.done() }
        }
    }

    SnackBar {
        objectName: "dlnaSnack"
        maxWidth: dialog.panel.width - 32
        bottomMargin: 76
        shown: dialog.controller ? dialog.controller.snackBar.visible : false
        text: dialog.controller ? dialog.controller.snackBar.text : ""
        kind: dialog.controller ? dialog.controller.snackBar.kind : "info"
    }
}
