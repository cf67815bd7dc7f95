import QtQuick
import Quillmere.Browse
import Quillmere.Controls

// The play (or resume) and favourite buttons of a detail page. The page keeps the remote
// focus (focusedIndex: 0 play, 1 favourite, -1 neither) and hears which button gained the
// keyboard focus through focusReported.
Row {
    id: row

    property bool favourite: false
    property bool resuming: false
    property int focusedIndex: -1

    signal play()
    signal toggleFavourite()
    signal focusReported(int index)

    spacing: 12

    ActionButton {
        objectName: "actionPlay"
        primary: true
        icon: row.resuming ? "play_circle" : "play"
        label: row.resuming ? "Resume" : "Play"
        focused: row.focusedIndex === 0
        onPressed: row.play()
        onFocusGained: row.focusReported(0)
    }
    ActionButton {
        objectName: "actionFavourite"
        toggled: row.favourite
        toggledColor: ControlStyle.error
        icon: row.favourite ? "heart" : "heart_outline"
        label: row.favourite ? "Favorited" : "Favorite"
        focused: row.focusedIndex === 1
        onPressed: row.toggleFavourite()
        onFocusGained: row.focusReported(1)
    }
}
