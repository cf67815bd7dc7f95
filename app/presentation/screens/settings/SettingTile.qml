import QtQuick
import Quillmere.Controls
import Quillmere.Settings

// One row of the settings page: an icon box, the title and the dimmed subtitle, and by kind a
// switch (toggle), the current choice's chip (choice) or a chevron or progress ring (action).
// `focused` is the page's own focus; taps go to the page.
Rectangle {
    id: row

    property var tile: ({})
    property bool focused: false
    readonly property int kind: row.tile.kind === undefined ? 2 : row.tile.kind
    readonly property bool destructive: !!row.tile.destructive
    readonly property bool busy: !!row.tile.busy
    readonly property color accent: row.destructive ? ControlStyle.error : ControlStyle.primary
    // A value that would take more than 40 % of the row goes under the texts, whole.
    readonly property bool stacked: row.kind === SettingsScreenState.Choice
                                    && chipText.implicitWidth + 36 > row.width * 0.4

    signal tapped()
    signal switched(bool value)

    implicitHeight: row.stacked ? textColumn.implicitHeight + 8 + chip.height + 28
                                : Math.max(72, textColumn.implicitHeight + 28)
    radius: 12
    color: row.focused ? ControlStyle.withAlpha(row.accent, 0.10) : ControlStyle.withAlpha(ControlStyle.onSurface, 0.03)
    border.width: row.focused ? 2 : 1
    border.color: row.focused ? row.accent : ControlStyle.withAlpha(ControlStyle.onSurface, 0.10)
    scale: row.focused ? 1.01 : 1.0
    Behavior on scale { NumberAnimation { duration: ControlStyle.animationsDisabled ? 0 : 120 } }

    MouseArea {
        anchors.fill: parent
        onClicked: row.tapped()
    }

    Rectangle {
        id: iconBox
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        radius: 10
        color: row.kind === SettingsScreenState.Action ? ControlStyle.withAlpha(row.accent, 0.10)
                                                       : ControlStyle.withAlpha(ControlStyle.onSurface, 0.08)
        SettingsIcon {
            anchors.centerIn: parent
            name: row.tile.icon || ""
            size: 22
            color: row.accent
        }
    }

    Column {
        id: textColumn
        anchors.left: iconBox.right
        anchors.leftMargin: 14
        anchors.right: row.stacked ? parent.right : trailing.left
        anchors.rightMargin: row.stacked ? 14 : 12
        anchors.verticalCenter: row.stacked ? undefined : parent.verticalCenter
        y: 14
        spacing: 3
        // Wraps to a second line where the value leaves too little room.
        Text {
            objectName: "settingTitle"
            width: parent.width
            text: row.tile.title || ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font.family: ControlStyle.fontFamily
            font.pixelSize: 15 * ControlStyle.textScale
            font.weight: Font.Medium
            color: row.destructive ? ControlStyle.error : ControlStyle.onSurface
        }
        Text {
            objectName: "settingSubtitle"
            width: parent.width
            text: row.tile.subtitle || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.family: ControlStyle.fontFamily
            font.pixelSize: 12 * ControlStyle.textScale
            color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.6)
        }
    }

    Item {
        id: trailing
        anchors.right: row.stacked ? undefined : parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: row.stacked ? undefined : parent.verticalCenter
        x: textColumn.x
        y: textColumn.y + textColumn.height + 8
        width: row.kind === SettingsScreenState.Choice ? chip.width : (row.kind === SettingsScreenState.Toggle ? 44 : 24)
        height: row.stacked ? chip.height : 28

        // Toggle: a switch.
        Rectangle {
            objectName: "settingSwitch"
            visible: row.kind === SettingsScreenState.Toggle
            anchors.centerIn: parent
            width: 44
            height: 24
            radius: 12
            color: row.tile.checked ? ControlStyle.primary : ControlStyle.withAlpha(ControlStyle.onSurface, 0.2)
            Rectangle {
                width: 18
                height: 18
                radius: 9
                y: 3
                x: row.tile.checked ? parent.width - width - 3 : 3
                color: "white"
            }
            MouseArea {
                anchors.fill: parent
                onClicked: row.switched(!row.tile.checked)
            }
        }

        // Choice: the current value's label and an arrow.
        Rectangle {
            id: chip
            objectName: "settingValue"
            visible: row.kind === SettingsScreenState.Choice
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            // The whole value (under the texts when it needs more than 40 % of the row).
            width: Math.min(row.stacked ? row.width - textColumn.x - 14 : row.width * 0.4, chipText.implicitWidth + 36)
            height: Math.max(28, chipText.implicitHeight + 8)
            radius: 8
            color: ControlStyle.withAlpha(ControlStyle.primary, 0.12)
            Text {
                id: chipText
                objectName: "settingValueText"
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.right: arrow.left
                anchors.verticalCenter: parent.verticalCenter
                text: row.tile.value || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: ControlStyle.fontFamily
                font.pixelSize: 12 * ControlStyle.textScale
                font.weight: Font.Medium
                color: ControlStyle.primary
            }
            SettingsIcon {
                id: arrow
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow_drop_down"
                size: 18
                color: ControlStyle.primary
            }
        }

        // Action: a chevron, or a progress ring while busy.
        SettingsIcon {
            visible: row.kind === SettingsScreenState.Action && !row.busy
            anchors.centerIn: parent
            name: "chevron_right"
            size: 22
            color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.5)
        }
        BusySpinner {
            objectName: "settingBusy"
            visible: row.kind === SettingsScreenState.Action && row.busy
            anchors.centerIn: parent
            size: 20
            lineWidth: 2
        }
    }
}
