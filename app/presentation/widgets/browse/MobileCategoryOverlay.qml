import QtQuick
import Quillmere.Browse
import Quillmere.Controls

// The narrow-screen category sheet (85 % of the height): "Select Category", a search field, the
// number of matches and the entries. Open it with show(names, counts, selectedIndex); a choice
// is reported by its index in the full list right before the sheet closes.
BrowseModalFrame {
    id: sheet

    property color accentColor: ControlStyle.primary
    readonly property alias controller: controller

    signal categorySelected(int index)

    function show(names, counts, selectedIndex) { controller.openWith(names, counts, selectedIndex) }
    function dismiss() { controller.close() }

    open: controller.open
    bottomSheet: true
    panelHeight: sheet.height * 0.85
    keyHandler: (key, autoRepeat, released, text) => {
        if (controller.handleKey(key, autoRepeat, released))
            return true
        // Typing on the sheet starts the search with that character.
        if (!released && text && text.length === 1 && text >= " " && !search.hasFocus) {
            search.forceActiveFocus()
            search.behaviour.startEditing()
            search.text = search.text + text
            search.inputItem.cursorPosition = search.text.length
            controller.setSearchText(search.text)
            return true
        }
        return false
    }
    onBarrierTapped: controller.close()

    CategoryOverlayController {
        id: controller
        onCategorySelected: (index) => sheet.categorySelected(index)
        onOpenChanged: if (controller.open) { search.text = ""; sheet.forceActiveFocus(); Qt.callLater(sheet.scrollToFocused) }
        onFocusedIndexChanged: Qt.callLater(sheet.scrollToFocused)
    }

    readonly property bool animated: !ControlStyle.animationsDisabled
    function scrollToFocused() {
        const pos = controller.filteredIndices.indexOf(controller.focusedIndex)
        if (pos < 0 || entries.count === 0)
            return
        const rowH = 56
        const target = Math.max(0, Math.min(pos * rowH - entries.height * 0.3,
                                            entries.contentHeight - entries.height))
        if (sheet.animated) {
            scrollAnim.to = target
            scrollAnim.restart()
        } else {
            entries.contentY = target
        }
    }

    Column {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40; height: 4; radius: 2
            color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.3)
        }
        Item {
            width: parent.width
            height: 40
            Text {
                objectName: "categoryOverlayTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: controller.title
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 20 * ControlStyle.textScale
                font.weight: Font.DemiBold
                color: ControlStyle.onSurface
            }
            TouchableCircle {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                size: 40
                onTap: controller.close()
                BrowseIcon { anchors.centerIn: parent; name: "close"; size: 20; color: ControlStyle.onSurfaceVariant }
            }
        }
        TvTextField {
            id: search
            objectName: "categoryOverlaySearch"
            width: parent.width
            hintText: "Search categories..."
            prefixIcon: "search"
            autocorrect: false
            enableSuggestions: false
            onChanged: (text) => controller.setSearchText(text)
        }
        Text {
            objectName: "categoryOverlayCount"
            text: controller.countText
            textFormat: Text.PlainText
            font.family: ControlStyle.fontFamily
            font.pixelSize: 13 * ControlStyle.textScale
            color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.6)
        }
        Item {
            width: parent.width
            height: parent.height - 4 - 40 - search.height - 20 - 4 * parent.spacing

            Text {
                objectName: "categoryOverlayEmpty"
                anchors.centerIn: parent
                visible: controller.filteredIndices.length === 0
                text: "No categories found"
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 15 * ControlStyle.textScale
                color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.6)
            }

            ListView {
                id: entries
                objectName: "categoryOverlayList"
                anchors.fill: parent
                clip: true
                model: controller.filteredIndices
                NumberAnimation { id: scrollAnim; target: entries; property: "contentY"; duration: 150; easing.type: Easing.OutCubic }
                delegate: Item {
                    id: entry
                    required property var modelData
                    readonly property int category: modelData
                    readonly property bool selected: category === controller.selectedIndex
                    readonly property bool focused: category === controller.focusedIndex
                    readonly property var count: controller.categoryCounts[category]
                    objectName: "categoryEntry_" + category
                    width: entries.width
                    height: 56
                    TouchableListItem {
                        anchors.fill: parent
                        anchors.topMargin: 2
                        anchors.bottomMargin: 2
                        onTap: controller.choose(entry.category)
                        Rectangle {
                            anchors.fill: parent
                            radius: 8
                            color: entry.selected ? ControlStyle.withAlpha(sheet.accentColor, 0.15)
                                 : entry.focused ? ControlStyle.surfaceContainerHighest : "transparent"
                            border.width: entry.focused ? 2 : entry.selected ? 1 : 0
                            border.color: entry.focused ? sheet.accentColor : ControlStyle.withAlpha(sheet.accentColor, 0.3)
                            Behavior on color { enabled: sheet.animated; ColorAnimation { duration: 150 } }
                            Rectangle {
                                visible: entry.selected
                                x: 8; width: 4; height: 24; radius: 2
                                anchors.verticalCenter: parent.verticalCenter
                                color: sheet.accentColor
                            }
                            Text {
                                x: 20
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 20 - countBadge.width - 24
                                text: controller.categoryNames[entry.category]
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.family: ControlStyle.fontFamily
                                font.pixelSize: 16 * ControlStyle.textScale
                                font.weight: entry.selected ? Font.DemiBold : Font.Normal
                                color: ControlStyle.onSurface
                            }
                            Rectangle {
                                id: countBadge
                                visible: entry.count !== undefined && entry.count !== null
                                anchors.right: parent.right
                                anchors.rightMargin: 12
                                anchors.verticalCenter: parent.verticalCenter
                                width: visible ? countText.implicitWidth + 16 : 0
                                height: 24
                                radius: 12
                                color: ControlStyle.withAlpha(sheet.accentColor, 0.15)
                                Text {
                                    id: countText
                                    anchors.centerIn: parent
                                    text: countBadge.visible ? String(entry.count) : ""
                                    textFormat: Text.PlainText
                                    font.family: ControlStyle.fontFamily
                                    font.pixelSize: 12 * ControlStyle.textScale
                                    color: sheet.accentColor
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
