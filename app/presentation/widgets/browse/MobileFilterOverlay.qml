import QtQuick
import Quillmere.Browse
import Quillmere.Controls

// The narrow-screen filter sheet (70 % of the height): favourites, HD and guide switches (live)
// or rating and year ranges (movies, series), the sort order, "Clear All" and "Apply Filters".
// show(state, contentType) edits a copy; `applied` hands the edited state back right before the
// sheet closes, and only then. The sort, year and rating pickers open on top of it.
BrowseModalFrame {
    id: sheet

    property color accentColor: ControlStyle.primary
    readonly property alias controller: controller
    readonly property alias sortPicker: sortPicker
    readonly property alias ratingPicker: ratingPicker
    readonly property alias yearPicker: yearPicker

    signal applied(var state)

    function show(state, contentType) {
        controller.openWith(state, contentType === undefined ? ContentFilterType.Vod : contentType)
    }
    function dismiss() { controller.close() }

    open: controller.open
    bottomSheet: true
    panelHeight: sheet.height * 0.7
    keyHandler: (key, autoRepeat, released) => controller.handleKey(key, autoRepeat, released)
    onBarrierTapped: controller.close()
    readonly property bool animated: !ControlStyle.animationsDisabled

    function takeFocusBack() {
        if (controller.open && !sortPicker.open && !ratingPicker.open && !yearPicker.open)
            sheet.forceActiveFocus()
    }

    MobileFilterOverlayController {
        id: controller
        onApplied: (state) => sheet.applied(state)
        onOpenChanged: if (controller.open) { sheet.forceActiveFocus(); sections.contentY = 0 }
        onScrollToSection: (section) => sheet.scrollTo(section)
        onSortPickerRequested: sortPicker.show(controller.sortOptions(controller.contentType),
                                               controller.state.sortBy)
        onRatingPickerRequested: ratingPicker.show(controller.state.minRating, controller.state.maxRating)
        onYearPickerRequested: yearPicker.show(controller.state.minYear, controller.state.maxYear)
    }

    function scrollTo(section) {
        const row = section < 4 ? sectionRepeater.itemAt(section) : footer
        if (!row)
            return
        const y = row.mapToItem(sections.contentItem, 0, 0).y
        const target = Math.max(0, Math.min(y - sections.height * 0.3, sections.contentHeight - sections.height))
        if (sheet.animated) {
            scrollAnim.to = target
            scrollAnim.restart()
        } else {
            sections.contentY = target
        }
    }

    Column {
        id: layout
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
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Text {
                    objectName: "filterSheetTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Filters"
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 20 * ControlStyle.textScale
                    font.weight: Font.DemiBold
                    color: ControlStyle.onSurface
                }
                Rectangle {
                    objectName: "filterSheetActive"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: controller.hasActiveFilters
                    width: activeText.implicitWidth + 12; height: 20; radius: 10
                    color: sheet.accentColor
                    Text {
                        id: activeText
                        anchors.centerIn: parent
                        text: "Active"
                        textFormat: Text.PlainText
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 11 * ControlStyle.textScale
                        color: ControlStyle.onPrimary
                    }
                }
            }
            TouchableCircle {
                objectName: "filterSheetClose"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                size: 40
                onTap: controller.close()
                BrowseIcon { anchors.centerIn: parent; name: "close"; size: 20; color: ControlStyle.onSurfaceVariant }
            }
        }

        Flickable {
            id: sections
            width: parent.width
            height: parent.height - 4 - 40 - 2 * parent.spacing
            contentHeight: sectionColumn.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            NumberAnimation { id: scrollAnim; target: sections; property: "contentY"; duration: 200; easing.type: Easing.OutQuad }

            Column {
                id: sectionColumn
                width: sections.width
                spacing: 8

                Repeater {
                    id: sectionRepeater
                    model: controller.sections
                    delegate: Rectangle {
                        id: sectionRow
                        required property var modelData
                        required property int index
                        readonly property bool focused: controller.focusedSection === index
                        objectName: "filterSection_" + index
                        width: sectionColumn.width
                        // Its two lines grow with the text scale.
                        height: Math.max(64, sectionTexts.implicitHeight + 16)
                        radius: 12
                        color: focused ? ControlStyle.withAlpha(sheet.accentColor, 0.1) : "transparent"
                        border.width: focused ? 2 : 0
                        border.color: sheet.accentColor
                        Behavior on color { enabled: sheet.animated; ColorAnimation { duration: 150 } }
                        TapHandler { onTapped: controller.activateSection(sectionRow.index) }
                        BrowseIcon {
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            name: sectionRow.modelData.icon
                            size: 24
                            color: sheet.accentColor
                        }
                        Column {
                            id: sectionTexts
                            x: 48
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 48 - 72
                            Text {
                                width: parent.width
                                text: sectionRow.modelData.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.family: ControlStyle.fontFamily
                                font.pixelSize: 16 * ControlStyle.textScale
                                font.weight: Font.DemiBold
                                color: ControlStyle.onSurface
                            }
                            Text {
                                objectName: "filterSectionSubtitle_" + sectionRow.index
                                width: parent.width
                                text: sectionRow.modelData.subtitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.family: ControlStyle.fontFamily
                                font.pixelSize: 13 * ControlStyle.textScale
                                color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.6)
                            }
                        }
                        // The switch, or a chevron for the pickers.
                        Rectangle {
                            objectName: "filterSwitch_" + sectionRow.index
                            visible: sectionRow.modelData.isSwitch
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            width: 48; height: 26; radius: 13
                            color: sectionRow.modelData.on ? ControlStyle.withAlpha(sheet.accentColor, 0.5)
                                                           : ControlStyle.withAlpha(ControlStyle.onSurface, 0.2)
                            Rectangle {
                                width: 22; height: 22; radius: 11
                                y: 2
                                x: sectionRow.modelData.on ? parent.width - width - 2 : 2
                                color: sectionRow.modelData.on ? sheet.accentColor : ControlStyle.surfaceContainerHighest
                            }
                            TapHandler { onTapped: controller.setSwitch(sectionRow.index, !sectionRow.modelData.on) }
                        }
                        BrowseIcon {
                            visible: !sectionRow.modelData.isSwitch
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron_right"
                            size: 24
                            color: ControlStyle.onSurfaceVariant
                        }
                    }
                }

                Row {
                    id: footer
                    objectName: "filterFooter"
                    width: sectionColumn.width
                    height: 56
                    spacing: 12
                    readonly property bool focused: controller.focusedSection === 4
                    TouchableButton {
                        objectName: "filterClearAll"
                        width: (footer.width - footer.spacing) / 3
                        height: 48
                        onTap: controller.clearAll()
                        Rectangle {
                            readonly property bool marked: footer.focused && controller.focusedButton === 0
                            width: parent.width; height: 48; radius: 10
                            color: marked ? ControlStyle.withAlpha(sheet.accentColor, 0.15) : "transparent"
                            border.width: marked ? 2 : 1
                            border.color: marked ? sheet.accentColor : ControlStyle.outline
                            Text {
                                anchors.centerIn: parent
                                text: "Clear All"
                                textFormat: Text.PlainText
                                font.family: ControlStyle.fontFamily
                                font.pixelSize: 15 * ControlStyle.textScale
                                font.bold: parent.marked
                                color: parent.marked ? sheet.accentColor : ControlStyle.onSurface
                            }
                        }
                    }
                    TouchableButton {
                        objectName: "filterApply"
                        width: (footer.width - footer.spacing) * 2 / 3
                        height: 48
                        onTap: controller.apply()
                        Rectangle {
                            readonly property bool marked: footer.focused && controller.focusedButton === 1
                            width: parent.width; height: 48; radius: 10
                            color: sheet.accentColor
                            border.width: marked ? 2 : 0
                            border.color: "white"
                            Text {
                                anchors.centerIn: parent
                                text: "Apply Filters"
                                textFormat: Text.PlainText
                                font.family: ControlStyle.fontFamily
                                font.pixelSize: 15 * ControlStyle.textScale
                                font.weight: Font.DemiBold
                                color: ControlStyle.onPrimary
                            }
                        }
                    }
                }
            }
        }
    }

    SortPickerSheet {
        id: sortPicker
        parent: sheet
        z: 200
        accentColor: sheet.accentColor
        onSelected: (key) => { controller.chooseSort(key); sortPicker.dismiss() }
        onOpenChanged: if (!open) Qt.callLater(sheet.takeFocusBack)
    }
    RangePickerSheet {
        id: ratingPicker
        parent: sheet
        z: 200
        kind: RangePickerController.Rating
        onSelected: (lower, upper) => controller.setRatingRange(lower, upper)
        onOpenChanged: if (!open) Qt.callLater(sheet.takeFocusBack)
    }
    RangePickerSheet {
        id: yearPicker
        parent: sheet
        z: 200
        kind: RangePickerController.Year
        onSelected: (lower, upper) => controller.setYearRange(lower, upper)
        onOpenChanged: if (!open) Qt.callLater(sheet.takeFocusBack)
    }
}
