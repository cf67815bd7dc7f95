import QtQuick
import Quillmere.Browse
import Quillmere.Controls
import Quillmere.Focus

// The top bar of a wide catalogue browser: an optional leading button, a search box (two parts
// of the width) and a scrolling row of filter chips (three parts). When the chips do not fit
// their part, the search box gives way down to the width its hint needs; when that is not
// enough, the chips go to a second line under the search box, and show only their symbols when
// their labels do not fit that line either (the row scrolls as the last resort). The owner keeps
// the search text, the active keys and the remote-focus index and passes them in; the bar never
// handles a key itself and turns the index into keyboard focus. See SearchFilterBarController.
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

    implicitHeight: row.stacked ? 72 + 56 : 72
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

    Item {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        readonly property real spacing: 12
        readonly property real lead: leadingLoader.active ? leadingLoader.width + row.spacing : 0
        // Width for the search box and the chips.
        readonly property real free: row.width - row.lead - row.spacing
        // The chips with their labels.
        readonly property real chipsWidth: {
            let w = Math.max(0, chips.count - 1) * chipRow.spacing
            for (let i = 0; i < chips.count; ++i) {
                const chip = chips.itemAt(i)
                if (chip)
                    w += chip.fullWidth
            }
            return w
        }
        // The search box never narrower than its hint needs.
        readonly property real searchMinimum: Math.min(row.free, field.hintFitWidth)
        readonly property bool stacked: row.free - row.chipsWidth < row.searchMinimum
        readonly property bool symbolsOnly: row.stacked && row.chipsWidth > row.width - row.lead

        Loader {
            id: leadingLoader
            objectName: "filterBarLeading"
            y: row.stacked ? (48 - height) / 2 : (row.height - height) / 2
            active: bar.leading !== null
            sourceComponent: bar.leading
        }

        TvTextField {
            id: field
            objectName: "filterBarSearch"
            x: row.lead
            y: row.stacked ? (48 - height) / 2 : (row.height - height) / 2
            width: row.stacked ? row.width - row.lead
                               : Math.max(row.free * 2 / 5, row.free - row.chipsWidth)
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
            objectName: "filterBarChips"
            x: row.stacked ? row.lead : field.x + field.width + row.spacing
            y: row.stacked ? 56 : (row.height - height) / 2
            width: row.stacked ? row.width - row.lead : row.width - x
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
                        // The chip with its label whatever is shown (with its symbols only, the
                        // label is its accessible name).
                        readonly property real fullWidth: 18 + (chip.dropdown ? 24 : 0) + 28 + 6 + chipLabel.implicitWidth
                        Accessible.name: chip.modelData.label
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
                                id: chipLabel
                                objectName: "filterChipLabel"
                                anchors.verticalCenter: parent.verticalCenter
                                visible: !row.symbolsOnly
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
