import QtQuick
import Quillmere.Focus
import Quillmere.PlayerControls

// The compact player button of the track row: 40 across, icon 22, tooltip above, never shown
// as active.
FocusablePlayerButton {
    size: 40
    iconSize: 22
    isActive: false
    tooltipPosition: TooltipPosition.Above
}
