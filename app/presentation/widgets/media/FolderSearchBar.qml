import QtQuick
import Quillmere.Controls
import Quillmere.Media

// The folder screens' compact search field: the query goes to `search` 300 ms after the last
// change, at once on submit and on clear (see FolderSearchBarController). The screen gives the
// focus to `field` when its keys move there.
Item {
    id: bar

    property string hintText: ""
    property int debounceMs: 300
    property real barWidth: 220
    // The bar grows to show its hint whole, up to this width (half its parent's by default).
    property real maxWidth: bar.parent ? bar.parent.width / 2 : 100000
    readonly property alias controller: controller
    readonly property alias field: field

    signal search(string query)

    width: Math.min(bar.maxWidth, Math.max(bar.barWidth, field.hintFitWidth))
    implicitHeight: 48

    FolderSearchBarController {
        id: controller
        debounceMs: bar.debounceMs
        onSearch: (query) => bar.search(query)
        onClearRequested: {
            field.text = ""
            field.forceActiveFocus()
        }
    }
    Component.onDestruction: controller.dispose()

    TvTextField {
        id: field
        objectName: "folderSearchField"
        anchors.fill: parent
        hintText: bar.hintText
        prefixIcon: "search"
        horizontalPadding: 12
        verticalPadding: 8
        onChanged: (text) => controller.textEdited(text)
        onSubmitted: (text) => controller.submit()
        onHasFocusChanged: controller.setFocused(field.hasFocus)
        suffix: controller.hasText ? clearButton : null
    }

    Component {
        id: clearButton
        Item {
            implicitWidth: 32
            implicitHeight: 32
            MediaIcon {
                anchors.centerIn: parent
                name: "close"
                size: 18
                color: ControlStyle.onSurfaceVariant
            }
            MouseArea {
                objectName: "folderSearchClear"
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: controller.clear()
            }
        }
    }
}
