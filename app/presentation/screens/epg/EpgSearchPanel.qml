import QtQuick
import Quillmere.Controls
import Quillmere.Focus
import Quillmere.Browse
import Quillmere.EpgGrid

// The programme search panel over the whole guide: a field that searches on every change, the
// results (title, channel, day and times), and Clear and Cancel. The controller keeps where the
// panel's focus is; the field holds the keyboard focus while it has it, the panel otherwise.
BrowseModalFrame {
    id: panel

    required property EpgGridScreenState grid
    property real textScale: 1

    objectName: "epgSearchPanel"
    open: panel.grid.searchOpen
    panelWidth: Math.min(550, panel.width - 24)
    panelHeight: Math.min(550, panel.height - 24)
    barrierOpacity: 0.6
    borderWidth: 1
    borderColor: ControlStyle.withAlpha(ControlStyle.primary, 0.3)
    keyHandler: (key, autoRepeat, released) => released ? false : panel.grid.searchKeyPressed(key, autoRepeat)
    onBarrierTapped: panel.grid.closeSearch()

    readonly property int focusSpot: panel.grid.searchFocus

    onFocusSpotChanged: {
        // The panel itself takes the keys while a row or a button has the panel's focus.
        if (panel.focusSpot !== EpgGridScreenState.SearchField && field.activeFocus) {
            field.focus = false
            panel.forceActiveFocus()
        }
        if (panel.focusSpot >= 0)
            results.positionViewAtIndex(panel.focusSpot, ListView.Contain)
    }

    Connections {
        target: panel.grid
        function onFocusSearchField() { GlobalFocusEngine.focusAfterNextFrame(field) }
        function onSearchFieldCleared() { field.text = "" }
    }

    Column {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        Row {
            id: header
            width: parent.width
            height: 44
            spacing: 10
            EpgIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                size: 24
                color: ControlStyle.primary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 24 - 44 - 2 * parent.spacing
                text: "Search Programs"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: ControlStyle.fontFamily
                font.pixelSize: 20 * panel.textScale
                font.weight: Font.DemiBold
                color: ControlStyle.onSurface
            }
            FocusableIconButton {
                objectName: "epgSearchClose"
                anchors.verticalCenter: parent.verticalCenter
                icon: "close"
                tooltip: "Close"
                canFocus: false
                forceFocused: panel.focusSpot === EpgGridScreenState.CloseButton
                onPressed: panel.grid.closeSearch()
            }
        }

        TvTextField {
            id: field
            objectName: "epgSearchField"
            width: parent.width
            hintText: "Type to search programs..."
            prefixIcon: "search"
            autocorrect: false
            enableSuggestions: false
            onChanged: (text) => panel.grid.searchTextEdited(text)
            onActiveFocusChanged: if (activeFocus) panel.grid.setSearchFocus(EpgGridScreenState.SearchField)
            suffix: field.text.length > 0 ? clearComponent : null
            Component {
                id: clearComponent
                FocusableIconButton {
                    objectName: "epgSearchFieldClear"
                    width: 36
                    height: 36
                    icon: "close"
                    tooltip: "Clear"
                    canFocus: false
                    onPressed: panel.grid.clearSearch()
                }
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: ControlStyle.withAlpha(ControlStyle.outline, 0.3)
        }

        Item {
            id: area
            width: parent.width
            height: parent.height - header.height - field.height - footer.height - 1 - 4 * parent.spacing

            AnimatedLoadingIndicator {
                objectName: "epgSearchLoading"
                anchors.centerIn: parent
                visible: panel.grid.searchView === "loading"
                size: 40
            }
            Column {
                objectName: "epgSearchMessage"
                anchors.centerIn: parent
                spacing: 8
                visible: panel.grid.searchView === "empty" || panel.grid.searchView === "hint"
                EpgIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: panel.grid.searchView === "empty" ? "search_off" : "search"
                    size: 48
                    color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.4)
                }
                Text {
                    objectName: "epgSearchMessageText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: panel.grid.searchView === "empty" ? "No programs found" : "Start typing to search programs"
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 16 * panel.textScale
                    color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.7)
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: panel.grid.searchView === "empty"
                    text: "Try a different search term"
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 13 * panel.textScale
                    color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.5)
                }
            }
            ListView {
                id: results
                objectName: "epgSearchResults"
                anchors.fill: parent
                visible: panel.grid.searchView === "results"
                clip: true
                model: panel.grid.searchResults
                boundsBehavior: Flickable.StopAtBounds
                delegate: FocusableWidget {
                    id: entry
                    required property var modelData
                    required property int index
                    objectName: "epgSearchResult_" + index
                    width: results.width
                    height: 64
                    canFocus: false
                    forceFocused: panel.focusSpot === entry.index
                    borderRadius: 0
                    onTap: panel.grid.chooseResult(entry.index)
                    Item {
                        anchors.fill: parent
                        Column {
                            x: 10
                            width: parent.width - 44
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 4
                            Text {
                                objectName: "epgSearchResultTitle"
                                width: parent.width
                                text: entry.modelData.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.family: ControlStyle.fontFamily
                                font.pixelSize: 15 * panel.textScale
                                font.weight: Font.DemiBold
                                color: ControlStyle.onSurface
                            }
                            Row {
                                spacing: 6
                                EpgIcon {
                                    visible: entry.modelData.hasChannel
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "tv"
                                    size: 14
                                    color: ControlStyle.onSurfaceVariant
                                }
                                Text {
                                    objectName: "epgSearchResultChannel"
                                    visible: entry.modelData.hasChannel
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: entry.modelData.channel
                                    textFormat: Text.PlainText
                                    font.family: ControlStyle.fontFamily
                                    font.pixelSize: 12 * panel.textScale
                                    color: ControlStyle.onSurfaceVariant
                                }
                                Item { visible: entry.modelData.hasChannel; width: 6; height: 1 }
                                EpgIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "schedule"
                                    size: 14
                                    color: ControlStyle.onSurfaceVariant
                                }
                                Text {
                                    objectName: "epgSearchResultWhen"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: entry.modelData.when
                                    textFormat: Text.PlainText
                                    font.family: ControlStyle.fontFamily
                                    font.pixelSize: 12 * panel.textScale
                                    color: ControlStyle.onSurfaceVariant
                                }
                            }
                        }
                        EpgIcon {
                            anchors.right: parent.right
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            name: "arrow_forward"
                            size: 20
                            color: ControlStyle.onSurfaceVariant
                        }
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 1
                            color: ControlStyle.withAlpha(ControlStyle.outline, 0.15)
                        }
                    }
                }
            }
        }

        Row {
            id: footer
            anchors.right: parent.right
            height: 44
            spacing: 10
            EpgBarButton {
                objectName: "epgSearchClear"
                anchors.verticalCenter: parent.verticalCenter
                canFocus: false
                forceFocused: panel.focusSpot === EpgGridScreenState.ClearButton
                icon: "refresh"
                label: "Clear"
                tooltip: "Clear search"
                textScale: panel.textScale
                onActivated: panel.grid.clearSearch()
            }
            EpgBarButton {
                objectName: "epgSearchCancel"
                anchors.verticalCenter: parent.verticalCenter
                canFocus: false
                forceFocused: panel.focusSpot === EpgGridScreenState.CancelButton
                icon: "close"
                label: "Cancel"
                style: "primary"
                tooltip: "Cancel and close"
                textScale: panel.textScale
                onActivated: panel.grid.closeSearch()
            }
        }
    }
}
