import QtQuick
import Quillmere.Focus

// A page frame that anchors the focus and hands every key that reaches it to the global focus
// engine first. Keys the engine leaves go to `unhandledKey` (with `released` true for a key-up);
// a handler that acts sets event.accepted. Keys a focused control inside handles never get
// here.
FocusScope {
    id: root
    objectName: "NavigableScaffold"

    default property alias content: body.data
    signal unhandledKey(var event, bool released)

    focus: true
    activeFocusOnTab: false

    Item {
        id: body
        anchors.fill: parent
    }

    function handle(event, released) {
        event.accepted = GlobalFocusEngine.handleScaffoldKey(event.key, released, event.isAutoRepeat)
        if (!event.accepted)
            root.unhandledKey(event, released)
    }

    Keys.onPressed: (event) => root.handle(event, false)
    Keys.onReleased: (event) => root.handle(event, true)

    // Takes the focus after the first frame unless something inside already holds it.
    Component.onCompleted: GlobalFocusEngine.focusAfterNextFrame(root)
}
