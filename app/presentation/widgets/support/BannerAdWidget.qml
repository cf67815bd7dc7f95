import QtQuick
import Quillmere.Support

// The advertising banner slot at the bottom of a page: it shows nothing and takes no room on
// the desktop (no advertisement is ever loaded), and reloads when the window turns.
Item {
    id: slot
    objectName: "bannerAdSlot"

    readonly property AdViewState adState: viewState

    implicitWidth: 0
    implicitHeight: 0
    width: 0
    height: 0

    AdViewState { id: viewState }

    Connections {
        target: slot.Window.window
        function onWidthChanged() { viewState.setWindowSize(slot.Window.width, slot.Window.height) }
        function onHeightChanged() { viewState.setWindowSize(slot.Window.width, slot.Window.height) }
    }
    Component.onCompleted: viewState.setWindowSize(slot.Window.width, slot.Window.height)
}
