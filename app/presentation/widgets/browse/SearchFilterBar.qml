import QtQuick
import Quillmere.Browse
import Quillmere.Controls
import Quillmere.Focus

// The top bar of a wide catalogue browser: an optional leading button, a search box (two parts
// of the width) and a scrolling row of filter chips (three parts). The owner keeps the search
// text, the active keys and the remote-focus index and passes them in; the bar never handles a
// key itself and turns the index into keyboard focus. See SearchFilterBarController.
Rectangle {
    id: bar

    property string hintText: ""
    property string searchQuery: ""
    // [{key, label, icon, type}], type SearchFilterBarController.Toggle or .Dropdown.
    property var filterOptions: []
    property var activeFilters: []
    property bool isFocused: false
    property int focusedIndex: 0
    property color accentColor: ControlStyle.primary
    // The leading button; it draws its focused state from `leadingFocused`.
    property Component leading: null
    readonly property bool leadingFocused: controller.leadingFocused
    readonly property alias controller: controller
    readonly property alias searchField: field

    signal searchChanged(string text)
    signal searchSubmitted()
    signal filterToggle(string key)
    signal dropdownTap(string key, var value)

    implicitHeight: 72
    color: ControlStyle.surface

    SearchFilterBarController {
        id: controller
        hasLeading: bar.leading !== null
        filterOptions: bar.filterOptions
        activeFilters: bar.activeFilters
        isFocused: bar.isFocused
        focusedIndex: bar.focusedIndex
        onSearchChanged: (text) => bar.searchChanged(text)
        onSearchSubmitted: bar.searchSubmitted()
        onFilterToggle: (key) => bar.filterToggle(key)
        onDropdownTap: (key, value) => bar.dropdownTap(key, value)
    }

    property bool built: false
    property string previousQuery: ""
    Component.onCompleted: {
        field.text = bar.searchQuery
        bar.previousQuery = bar.searchQuery
        bar.built = true
    }
    onSearchQueryChanged: {
        if (!bar.built)
            return
        const next = controller.textAfterQueryChange(bar.previousQuery, bar.searchQuery, field.text)
        bar.previousQuery = bar.searchQuery
        if (next !== field.text)
            field.text = next
    }
    function followFocus() {
        if (!bar.built)
            return
        const act = controller.followFocus(field.hasFocus, GlobalFocusEngine.textFieldEditingMode)
        if (act.unfocusSearch)
            field.focus = false
        if (act.focusSearch)
            field.forceActiveFocus()
        if (act.focusChip >= 0 && act.focusChip < chips.count)
            chips.itemAt(act.focusChip).forceActiveFocus()
    }
    Connections {
        target: controller
        function onInputsChanged() { Qt.callLater(bar.followFocus) }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.12)
    }

    Row {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        Loader {
            id: leadingLoader
            objectName: "filterBarLeading"
            anchors.verticalCenter: parent.verticalCenter
            active: bar.leading !== null
            sourceComponent: bar.leading
        }

        TvTextField {
            id: field
            objectName: "filterBarSearch"
            anchors.verticalCenter: parent.verticalCenter
            readonly property real free: row.width - (leadingLoader.active ? leadingLoader.width + row.spacing : 0)
                                         - row.spacing
            width: free * 2 / 5
            hintText: bar.hintText
            prefixIcon: "search"
            autocorrect: false
            enableSuggestions: false
            onChanged: (text) => controller.textEdited(text)
            onSubmitted: controller.submitted()
            suffix: field.text.length > 0 ? clearButton : null
            Component {
                id: clearButton
                TouchableCircle {
                    objectName: "filterBarClear"
                    size: 32
                    onTap: {
                        field.text = ""
                        controller.clearPressed()
                    }
                    BrowseIcon { anchors.centerIn: parent; name: "close"; size: 18; color: ControlStyle.onSurfaceVariant }
                }
            }
        }

        Flickable {
            id: chipScroll
            anchors.verticalCenter: parent.verticalCenter
            width: field.free * 3 / 5
            height: 44
            contentWidth: chipRow.width
            clip: true
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds

            Row {
                id: chipRow
                spacing: 8
                Repeater {
                    id: chips
                    model: bar.filterOptions
                    delegate: FocusScope {
                        id: chip
                        required property var modelData
                        required property int index
                        objectName: "filterChip_" + modelData.key
                        readonly property bool remoteFocused: controller.focusedChip === index
                        readonly property bool active: bar.activeFilters.indexOf(modelData.key) >= 0
                        readonly property bool dropdown: modelData.type === SearchFilterBarController.Dropdown
                        readonly property int look: controller.chipLook(remoteFocused, hover.hovered, active)
                        width: chipContent.width + 28
                        height: 44
                        onActiveFocusChanged: if (activeFocus) chipScroll.contentX = Math.max(0,
                                                  Math.min(chip.x + chip.width - chipScroll.width + 8,
                                                           Math.max(0, chipScroll.contentWidth - chipScroll.width)))

                        Rectangle {
                            anchors.fill: parent
                            color: chip.look === SearchFilterBarController.Highlighted ? ControlStyle.withAlpha(bar.accentColor, 0.2)
                                 : chip.look === SearchFilterBarController.Active ? ControlStyle.withAlpha(bar.accentColor, 0.15)
                                 : ControlStyle.surface
                            border.width: chip.look === SearchFilterBarController.Highlighted ? 2 : 1
                            border.color: chip.look === SearchFilterBarController.Highlighted ? bar.accentColor
                                        : chip.look === SearchFilterBarController.Active ? ControlStyle.withAlpha(bar.accentColor, 0.5)
                                        : ControlStyle.withAlpha(ControlStyle.onSurface, 0.2)
                        }
                        Row {
                            id: chipContent
                            anchors.centerIn: parent
                            spacing: 6
                            BrowseIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: chip.modelData.icon || ""
                                size: 18
                                color: chip.active ? bar.accentColor : ControlStyle.withAlpha(ControlStyle.onSurface, 0.7)
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: chip.modelData.label
                                textFormat: Text.PlainText
                                font.family: ControlStyle.fontFamily
                                font.pixelSize: 15 * ControlStyle.textScale
                                font.weight: chip.active ? Font.DemiBold : Font.Normal
                                color: chip.active ? bar.accentColor : ControlStyle.onSurface
                            }
                            BrowseIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: chip.dropdown
                                name: "dropdown"
                                size: 18
                                color: chip.active ? bar.accentColor : ControlStyle.withAlpha(ControlStyle.onSurface, 0.5)
                            }
                        }
                        HoverHandler { id: hover }
                        TapHandler { onTapped: controller.chipTapped(chip.index) }
                    }
                }
            }
        }
    }
}
