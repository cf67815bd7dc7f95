import QtQuick
import Quillmere.Focus

// Puts the application's one focus tooltip above the page. The tooltip fades in over 150 ms
// when it appears, changes at once when another replaces it and vanishes when it is hidden.
Item {
    id: root

    default property alias content: page.data

    Item {
        id: page
        anchors.fill: parent
    }

    TooltipPainter {
        id: painter
        objectName: "focusTooltipPainter"
        anchors.fill: parent
        z: 1
        visible: FocusTooltipService.shown
        opacity: 0
        message: FocusTooltipService.message
        targetRect: FocusTooltipService.targetRect
        position: FocusTooltipService.position

        onVisibleChanged: {
            if (visible) {
                fade.restart()
            } else {
                fade.stop()
                opacity = 0
            }
        }

        NumberAnimation {
            id: fade
            target: painter
            property: "opacity"
            from: 0
            to: 1
            duration: 150
            easing.type: Easing.OutCubic
        }
    }
}
