import QtQuick

// A screen's focus rule: when the page's first frame is drawn the focus goes to `target`,
// unless a key sent before that frame already moved it inside `target` (onto the back arrow,
// say); afterwards focus that falls back on `page` itself returns to `target`. `firstFrame`
// tells the screen that it is on screen.
Item {
    id: keeper

    property Item page
    property Item target
    property bool started: false

    signal firstFrame()

    visible: false

    // The window's focus item is `item` or one of its descendants.
    function focusInside(item) {
        for (let at = keeper.Window.activeFocusItem; at; at = at.parent) {
            if (at === item)
                return true
        }
        return false
    }

    Connections {
        target: keeper.Window.window
        enabled: !keeper.started
        function onFrameSwapped() {
            keeper.started = true
            if (keeper.target && !keeper.focusInside(keeper.target))
                keeper.target.forceActiveFocus()
            keeper.firstFrame()
        }
    }
    Connections {
        target: keeper.Window.window
        function onActiveFocusItemChanged() {
            if (keeper.started && keeper.page && keeper.target && keeper.page.visible
                    && keeper.Window.activeFocusItem === keeper.page)
                keeper.target.forceActiveFocus()
        }
    }
}
