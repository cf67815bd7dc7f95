import QtQuick
import Quillmere.Browse
import Quillmere.Controls

// The search dialog of the catalogue browsers: a title, a search field and the results the
// caller's search gives. Answer `searchRequested(query, requestId)` with
// controller.deliverResults(requestId, items) or controller.deliverFailure(requestId) (or give
// the controller a C++ search function). `delegate` draws one result (it gets `modelData`).
// A chosen row closes the dialog, then `itemSelected` reports it.
BrowseModalFrame {
    id: dialog

    property alias title: controller.title
    property alias hintText: controller.hintText
    property Component delegate: null
    readonly property alias controller: controller

    signal searchRequested(string query, int requestId)
    signal itemSelected(var item)

    function show() { controller.openDialog() }
    function dismiss() { controller.close() }

    open: controller.open
    panelWidth: dialog.width > 600 ? 600 : dialog.width * 0.9
    panelHeight: dialog.width > 600 ? 500 : dialog.height * 0.8
    borderWidth: 2
    borderColor: ControlStyle.withAlpha(ControlStyle.primary, 0.3)
    keyHandler: (key, autoRepeat, released) => controller.handleKey(key, autoRepeat, released)
    onBarrierTapped: controller.close()

    CategorySearchController {
        id: controller
        onSearchRequested: (query, requestId) => dialog.searchRequested(query, requestId)
        onItemSelected: (item) => dialog.itemSelected(item)
        // The field takes the keys once the dialog is shown, unless a key has moved them to the
        // results meanwhile.
        onOpenChanged: if (controller.open) {
            field.text = ""
            Qt.callLater(() => { if (controller.open && controller.focusedRow < 0) field.forceActiveFocus() })
        }
        onFocusedRowChanged: {
            if (controller.focusedRow < 0) {
                field.forceActiveFocus()
            } else {
                results.forceActiveFocus()
                results.positionViewAtIndex(controller.focusedRow, ListView.Contain)
            }
        }
    }

    Column {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16

        Row {
            width: parent.width
            height: 40
            spacing: 12
            BrowseIcon { anchors.verticalCenter: parent.verticalCenter; name: "search"; size: 24; color: ControlStyle.primary }
            Text {
                objectName: "searchDialogTitle"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 24 - 40 - 2 * parent.spacing
                text: controller.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: ControlStyle.fontFamily
                font.pixelSize: 20 * ControlStyle.textScale
                font.weight: Font.DemiBold
                color: ControlStyle.onSurface
            }
            TouchableCircle {
                objectName: "searchDialogClose"
                anchors.verticalCenter: parent.verticalCenter
                size: 40
                onTap: controller.close()
                BrowseIcon { anchors.centerIn: parent; name: "close"; size: 20; color: ControlStyle.onSurfaceVariant }
            }
        }

        TvTextField {
            id: field
            objectName: "searchDialogField"
            width: parent.width
            hintText: controller.hintText
            prefixIcon: "search"
            autocorrect: false
            enableSuggestions: false
            onChanged: (text) => controller.setText(text)
            onSubmitted: controller.submit()
            suffix: field.text.length > 0 ? clearComponent : null
            Component {
                id: clearComponent
                TouchableCircle {
                    objectName: "searchDialogClear"
                    size: 32
                    onTap: { field.text = ""; controller.clear() }
                    BrowseIcon { anchors.centerIn: parent; name: "close"; size: 18; color: ControlStyle.onSurfaceVariant }
                }
            }
        }

        Item {
            width: parent.width
            height: parent.height - 40 - field.height - 2 * parent.spacing

            AnimatedLoadingIndicator {
                objectName: "searchDialogLoading"
                anchors.centerIn: parent
                visible: controller.view === CategorySearchController.Loading
            }

            ListView {
                id: results
                objectName: "searchDialogResults"
                anchors.fill: parent
                visible: controller.view === CategorySearchController.Results
                clip: true
                model: controller.resultModel
                currentIndex: controller.focusedRow
                keyNavigationEnabled: false
                delegate: Rectangle {
                    id: resultRow
                    required property var modelData
                    required property int index
                    objectName: "searchResult_" + index
                    width: results.width
                    height: Math.max(56, rowLoader.implicitHeight + 8)
                    readonly property bool focused: controller.focusedRow === index
                    color: focused ? ControlStyle.withAlpha(ControlStyle.primary, 0.12)
                         : rowHover.hovered ? ControlStyle.withAlpha(ControlStyle.primary, 0.08) : "transparent"
                    border.width: focused ? 2 : 0
                    border.color: ControlStyle.primary
                    Loader {
                        id: rowLoader
                        anchors.fill: parent
                        anchors.margins: 4
                        sourceComponent: dialog.delegate
                        // The delegate reads `modelData` from here, or declares a property of that name.
                        property var modelData: resultRow.modelData
                        onLoaded: if (item && item.hasOwnProperty("modelData")) item.modelData = Qt.binding(() => resultRow.modelData)
                    }
                    HoverHandler { id: rowHover }
                    TapHandler { onTapped: controller.choose(resultRow.index) }
                }
            }

            Column {
                objectName: "searchDialogMessage"
                anchors.centerIn: parent
                spacing: 8
                visible: controller.view === CategorySearchController.NoResults
                         || controller.view === CategorySearchController.Hint
                BrowseIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: controller.view === CategorySearchController.NoResults ? "search_off" : "search"
                    size: 48
                    color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.4)
                }
                Text {
                    objectName: "searchDialogMessageText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: controller.messageText
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 15 * ControlStyle.textScale
                    color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.6)
                }
            }
        }
    }
}
