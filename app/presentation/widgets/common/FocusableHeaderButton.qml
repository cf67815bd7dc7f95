import QtQuick
import Quillmere.Controls
import Quillmere.Focus

// The circular back button of the catalogue headers: a back arrow, the tooltip "Back" to its
// left. With isFocused it looks focused and shows its tooltip whatever the keyboard focus.
//
//   FocusableHeaderButton { isFocused: state.headerFocused; onPressed: router.pop() }
FocusScope {
    id: root

    property bool isFocused: false
    property color color: ControlStyle.primary
    property bool activateOnKeyUp: false

    signal pressed()

    property bool focusedFlag: false
    property bool hoveredFlag: false
    readonly property bool effectiveFocused: root.isFocused || root.focusedFlag
    readonly property alias control: inner
    readonly property string tooltipText: "Back"

    // The 40-unit face inside the inner control's frame.
    width: 45
    height: 45

    function showTooltip() {
        if (inner.width <= 0 || inner.height <= 0 || !inner.visible)
            return
        const p = inner.mapToItem(null, 0, 0)
        FocusTooltipService.showTooltip(root.tooltipText, TooltipPosition.Left,
                                        Qt.rect(p.x, p.y, inner.width, inner.height))
    }

    function hideTooltip() {
        FocusTooltipService.hideTooltip()
    }

    onIsFocusedChanged: {
        if (root.isFocused)
            root.showTooltip()
        else if (!root.hoveredFlag)
            root.hideTooltip()
    }

    Component.onDestruction: {
        if (root.isFocused || root.focusedFlag || root.hoveredFlag)
            root.hideTooltip()
    }

    FocusableWidget {
        id: inner
        objectName: "headerButtonControl"
        anchors.fill: parent
        focus: true
        enableScale: true
        showGlow: root.effectiveFocused
        showBorder: root.effectiveFocused
        borderRadius: 20
        focusColor: root.color
        activateOnKeyUp: root.activateOnKeyUp
        Accessible.name: root.tooltipText

        onTap: root.pressed()
        onFocusChange: (focused) => {
            root.focusedFlag = focused
            if (focused)
                root.showTooltip()
            else if (!root.hoveredFlag)
                root.hideTooltip()
        }
        onHover: (hovered) => {
            root.hoveredFlag = hovered
            if (hovered)
                root.showTooltip()
            else if (!root.effectiveFocused)
                root.hideTooltip()
        }

        CircleFace {
            objectName: "headerButtonFace"
            anchors.centerIn: parent
            effectiveFocused: root.effectiveFocused
            hovered: root.hoveredFlag
            accent: root.color
            symbol: "arrow_back"
        }
    }
}
