import QtQuick
import Quillmere.Focus

// Tracks the input mode around the page. In keyboard mode a shield over the page hides the
// cursor and keeps hover from the controls below, so content that scrolls under a resting
// cursor is not hovered; the pointer action that ends keyboard mode is absorbed by the
// tracker and only switches the mode.
Item {
    id: root

    default property alias content: page.data

    InputModeTracker {
        id: tracker
    }

    Item {
        id: page
        anchors.fill: parent
    }

    MouseArea {
        id: shield
        objectName: "inputModeShield"
        anchors.fill: parent
        z: 1
        enabled: !InputModeService.isMouseMode
        visible: enabled
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        cursorShape: Qt.BlankCursor
    }
}
