import QtQuick
import Quillmere.Focus

// Makes an item of the guide a target of directional focus traversal: `box` is measured, `node`
// takes the focus (default: the box). Registered while it exists, under an id of its own, so a
// guide page that goes away after the next one opened never removes the new page's targets.
QtObject {
    id: target

    property string targetId: ""
    property Item box: null
    property Item node: null

    readonly property string registeredId: target.targetId === "" || target.serial === "" ? ""
        : target.targetId + "#" + target.serial
    property string serial: ""
    property string lastId: ""

    function register() {
        if (target.lastId !== "" && target.lastId !== target.registeredId)
            SpatialNavigationEngine.unregisterTarget(target.lastId)
        target.lastId = target.registeredId
        if (target.registeredId !== "" && target.box)
            SpatialNavigationEngine.registerTarget(target.registeredId, target.box,
                                                   target.node ? target.node : target.box, "epg_grid")
    }

    onBoxChanged: register()
    onNodeChanged: register()
    onRegisteredIdChanged: register()
    Component.onCompleted: {
        target.serial = Math.floor(Math.random() * 1e12).toString(36)
        register()
    }
    Component.onDestruction: if (target.lastId !== "") SpatialNavigationEngine.unregisterTarget(target.lastId)
}
