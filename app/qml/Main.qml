import QtQuick
import Quillmere.Shell
import Quillmere.Focus
import Quillmere.Controls

// The root view: fills the window and shows the router's pages inside the input-mode tracker
// and the focus tooltip overlay. The root view's state (`app`) carries the text scale and
// whether animations are off; the controls' style follows the theme.
Item {
    id: root

    required property AppRouter router
    // QuillmereAppState: textScale, interfaceScale, animationsDisabled, themeChangeDurationMs.
    required property QtObject app

    Rectangle {
        anchors.fill: parent
        color: ControlStyle.surface
        Behavior on color {
            enabled: !root.app.animationsDisabled
            ColorAnimation { duration: root.app.themeChangeDurationMs }
        }
    }

    InputModeWrapper {
        id: inputMode
        objectName: "inputModeWrapper"
        anchors.fill: parent

        FocusTooltipOverlay {
            id: tooltips
            objectName: "focusTooltipOverlay"
            anchors.fill: parent

            RouterView {
                id: routerView
                objectName: "routerView"
                anchors.fill: parent
                focus: true
                router: root.router
                animationsEnabled: !root.app.animationsDisabled
            }
        }
    }
}
