import QtQuick
import Quillmere.Focus

// Makes an item of the guide a target of directional focus traversal: `box` is measured, `node`
// takes the focus (default: the box). Registered while it exists.
QtObject {
    id: target

    property string targetId: ""
    property Item box: null
    property Item node: null

    function register() {
        if (target.targetId !== "" && target.box)
            SpatialNavigationEngine.registerTarget(target.targetId, target.box, target.node ? target.node : target.box,
                                                   "epg_grid")
    }

    onBoxChanged: register()
    onNodeChanged: register()
    Component.onCompleted: register()
    Component.onDestruction: if (target.targetId !== "") SpatialNavigationEngine.unregisterTarget(target.targetId)
}
