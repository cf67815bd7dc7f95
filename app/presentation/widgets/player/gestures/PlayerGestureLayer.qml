import QtQuick
import Quillmere.PlayerControls

// The gesture layer over the video: vertical drags and pinches go to the binding, which
// decides what they change (on the desktop a vertical drag changes nothing). The zoomed
// picture is scaled about its centre by the screen from binding.zoomScale.
Item {
    id: root

    required property PlayerGestureBinding binding

    DragHandler {
        id: drag
        target: null
        xAxis.enabled: false
        property real lastY: 0
        onActiveChanged: {
            if (active) {
                lastY = centroid.position.y
            } else {
                root.binding.dragEnd()
            }
        }
        onCentroidChanged: {
            if (!active)
                return
            const y = centroid.position.y
            root.binding.dragUpdate(centroid.position.x, y, y - lastY, root.width, root.height)
            lastY = y
        }
    }

    PinchHandler {
        target: null
        enabled: root.binding.pinchEnabled
        onActiveChanged: active ? root.binding.pinchStarted() : root.binding.pinchFinished()
        onActiveScaleChanged: if (active) root.binding.pinchUpdated(activeScale)
    }
}
