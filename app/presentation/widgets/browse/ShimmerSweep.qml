import QtQuick
import Quillmere.Controls

// The loading shimmer: a light band sweeping left to right across the item, over and over.
// Placed over a grey placeholder (a picture's, or the bars of text still loading); it does not
// clip the band itself.
Item {
    id: root

    property bool running: true
    property color highlight: ControlStyle.surface

    clip: false

    Rectangle {
        id: band
        width: root.width / 3
        height: root.height
        opacity: 0.5
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 0.5; color: root.highlight }
            GradientStop { position: 1; color: "transparent" }
        }
        NumberAnimation on x {
            running: root.visible && root.running && !ControlStyle.animationsDisabled
            from: -band.width
            to: root.width
            duration: 1200
            loops: Animation.Infinite
        }
    }
}
