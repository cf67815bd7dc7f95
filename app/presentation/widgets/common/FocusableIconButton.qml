import QtQuick
import Quillmere.Controls
import Quillmere.Focus

// A 40-unit circular icon button for headers and top bars, with its tooltip below it. A
// screen that keeps its own current item drives it with forceFocused (usually with canFocus
// false): the button then looks focused and shows its tooltip without the keyboard focus.
// Keyboard focus alone, or the pointer alone, shows no tooltip; both at once do.
//
//   FocusableIconButton { icon: "arrow_back"; tooltip: "Go Back"; onPressed: router.pop() }
FocusScope {
    id: root

    property string icon: ""
    property url iconSource: ""
    property string tooltip: ""
    property color color: ControlStyle.primary
    property bool canFocus: true
    // Undefined: the keyboard focus decides.
    property var forceFocused: undefined
    property bool disableAnimation: false

    signal pressed()

    property bool focusedFlag: false
    property bool hoveredFlag: false
    readonly property bool forced: root.forceFocused !== undefined && root.forceFocused !== null
    readonly property bool effectiveFocused: forced ? !!root.forceFocused : focusedFlag
    readonly property alias control: inner

    // The 40-unit face inside the inner control's frame.
    width: 45
    height: 45

    function tooltipRect() {
        if (inner.width <= 0 || inner.height <= 0 || !inner.visible)
            return null
        const p = inner.mapToItem(null, 0, 0)
        return Qt.rect(p.x, p.y, inner.width, inner.height)
    }

    function showTooltip() {
        if (root.tooltip === "")
            return
        const rect = root.tooltipRect()
        if (rect)
            FocusTooltipService.showTooltip(root.tooltip, TooltipPosition.Below, rect)
    }

    function hideTooltip() {
        FocusTooltipService.hideTooltip()
    }

    onForcedChanged: root.forcingChanged()
    onForceFocusedChanged: root.forcingChanged()
    property bool lastForce: false
    function forcingChanged() {
        const now = root.forced && !!root.forceFocused
        if (now === root.lastForce)
            return
        root.lastForce = now
        if (now)
            root.showTooltip()
        else if (!root.hoveredFlag)
            root.hideTooltip()
    }

    Component.onCompleted: root.lastForce = root.forced && !!root.forceFocused
    Component.onDestruction: {
        if (root.effectiveFocused || root.hoveredFlag)
            root.hideTooltip()
    }

    FocusableWidget {
        id: inner
        objectName: "iconButtonControl"
        anchors.fill: parent
        focus: true
        canFocus: root.canFocus
        enableScale: false
        showGlow: root.effectiveFocused
        showBorder: false
        borderRadius: 20
        focusColor: root.color
        forceFocused: root.forceFocused
        disableAnimation: root.disableAnimation
        Accessible.name: root.tooltip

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
            objectName: "iconButtonFace"
            anchors.centerIn: parent
            effectiveFocused: root.effectiveFocused
            hovered: root.hoveredFlag
            accent: root.color
            symbol: root.icon
            symbolSource: root.iconSource
        }
    }
}
