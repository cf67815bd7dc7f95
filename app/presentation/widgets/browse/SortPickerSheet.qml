import QtQuick
import Quillmere.Browse
import Quillmere.Controls

// "Sort By": one row per option with a radio mark. Select reports the focused row's key
// through `selected`; the caller closes the sheet.
BrowseModalFrame {
    id: sheet

    property color accentColor: ControlStyle.primary
    readonly property alias controller: controller

    signal selected(string key)

    function show(options, currentSort) { controller.openWith(options, currentSort) }
    function dismiss() { controller.close() }

    open: controller.open
    bottomSheet: true
    barrierOpacity: 0.3
    panelHeight: Math.min(sheet.height * 0.8, 100 + controller.options.length * 56)
    keyHandler: (key, autoRepeat, released) => controller.handleKey(key, autoRepeat, released)
    onBarrierTapped: controller.close()

    SortPickerController {
        id: controller
        onSelected: (key) => sheet.selected(key)
        onOpenChanged: if (controller.open) sheet.forceActiveFocus()
    }

    Column {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        Text {
            text: "Sort By"
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 20 * ControlStyle.textScale
            font.weight: Font.DemiBold
            color: ControlStyle.onSurface
            height: 40
            verticalAlignment: Text.AlignVCenter
        }
        Repeater {
            model: controller.options
            delegate: Rectangle {
                id: option
                required property var modelData
                required property int index
                readonly property bool chosen: modelData.key === controller.currentSort
                readonly property bool focused: index === controller.focusedIndex
                objectName: "sortOption_" + modelData.key
                width: parent.width
                height: 48
                radius: 8
                color: focused ? ControlStyle.withAlpha(sheet.accentColor, 0.1) : "transparent"
                border.width: focused ? 2 : 0
                border.color: sheet.accentColor
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 12
                    spacing: 12
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20; height: 20; radius: 10
                        color: "transparent"
                        border.width: 2
                        border.color: option.chosen || option.focused ? sheet.accentColor : ControlStyle.onSurfaceVariant
                        Rectangle {
                            anchors.centerIn: parent
                            visible: option.chosen
                            width: 10; height: 10; radius: 5
                            color: sheet.accentColor
                        }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: option.modelData.label
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 16 * ControlStyle.textScale
                        font.bold: option.focused
                        color: option.focused ? sheet.accentColor : ControlStyle.onSurface
                    }
                }
                TapHandler { onTapped: controller.choose(option.index) }
            }
        }
    }
}
