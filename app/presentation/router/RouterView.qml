import QtQuick
import Quillmere.Shell

// Shows the router's page stack. Every page gets `router` and `routePage` (the page map with its
// `arguments`). Animated pages run their own transition, plain pages and full-screen dialogs a
// standard one; none runs while animations are off. The page underneath never moves and keeps
// its state while covered. Plain QtQuick only, so the first frame needs no controls module.
FocusScope {
    id: view

    required property AppRouter router
    property bool animationsEnabled: true

    // [{ page: <page map>, item: <Item> }], bottom first.
    property var entries: []
    readonly property int depth: entries.length
    readonly property Item currentItem: entries.length > 0 ? entries[entries.length - 1].item : null
    readonly property bool busy: running.length > 0
    // Transitions in flight: [{ animation, finish }].
    property var running: []

    clip: true

    function createItem(page) {
        let component = Qt.createComponent(page.componentUrl, Component.PreferSynchronous)
        if (component.status !== Component.Ready) {
            console.warn("RouterView: " + page.screen + " did not load: " + component.errorString())
            component = Qt.createComponent(view.router.componentUrl("RoutePlaceholder"), Component.PreferSynchronous)
        }
        const item = component.createObject(view, { "router": view.router, "routePage": page })
        if (!item)
            return null
        item.width = Qt.binding(function() { return view.width })
        item.height = Qt.binding(function() { return view.height })
        // Only the top page holds the keys: a page below or on its way out that focuses one of
        // its controls (a form reacting to a sync the page above started) gives them back.
        item.focusChanged.connect(function() {
            if (item.focus && item !== view.currentItem)
                view.focusTop()
        })
        return item
    }

    function transitionComponent(page, entering) {
        switch (page.transition) {
        case "none": return null
        case "fade": return entering ? fadeIn : fadeOut
        case "fadeSlide": return entering ? fadeSlideIn : fadeSlideOut
        case "fadeScale": return entering ? fadeScaleIn : fadeScaleOut
        case "slideUp": return entering ? slideUpIn : slideUpOut
        }
        if (page.kind === "dialog")
            return entering ? dialogIn : dialogOut
        return entering ? standardIn : standardOut
    }

    // Ends every running transition at once, so a new navigation starts from a settled stack.
    function settle() {
        const pending = view.running
        view.running = []
        for (let i = 0; i < pending.length; ++i) {
            pending[i].animation.stop()
            pending[i].finish()
        }
    }

    // Runs the page's transition on its item, then `done`; at once when animations are off.
    function animate(page, item, entering, done) {
        const component = view.animationsEnabled ? transitionComponent(page, entering) : null
        if (!component || !item) {
            done()
            return
        }
        const animation = component.createObject(view, {
            "target": item, "duration": page.durationMs, "span": view.width, "rise": view.height })
        let finished = false
        const entry = { "animation": animation, "finish": function() {
            if (finished)
                return
            finished = true
            item.opacity = 1
            item.x = 0
            item.y = 0
            item.scale = 1
            done()
            animation.destroy()
        } }
        view.running = view.running.concat([entry])
        animation.finished.connect(function() {
            if (!view)
                return // the view went first (the window closed mid-animation)
            view.running = view.running.filter(function(e) { return e !== entry })
            entry.finish()
        })
        animation.start()
    }

    function focusTop() {
        for (let i = 0; i < view.entries.length; ++i) {
            const item = view.entries[i].item
            if (item)
                item.focus = (i === view.entries.length - 1)
        }
    }

    function push(page, animated) {
        view.settle()
        const item = createItem(page)
        const below = view.entries.length > 0 ? view.entries[view.entries.length - 1].item : null
        view.entries = view.entries.concat([{ "page": page, "item": item }])
        view.focusTop()
        const finish = function() {
            if (below && view.currentItem !== below)
                below.visible = false
        }
        if (animated)
            animate(page, item, true, finish)
        else
            finish()
    }

    function replaceAll(page) {
        view.settle()
        const old = view.entries
        const item = createItem(page)
        view.entries = [{ "page": page, "item": item }]
        view.focusTop()
        for (let i = 0; i < old.length; ++i) {
            if (old[i].item)
                old[i].item.enabled = false
        }
        animate(page, item, true, function() {
            for (let i = 0; i < old.length; ++i) {
                if (old[i].item)
                    old[i].item.destroy()
            }
        })
    }

    function pop(page) {
        view.settle()
        if (view.entries.length === 0)
            return
        const top = view.entries[view.entries.length - 1]
        view.entries = view.entries.slice(0, view.entries.length - 1)
        const below = view.currentItem
        if (below)
            below.visible = true
        view.focusTop()
        // A leaving page takes no input and no focus, also from callbacks it scheduled.
        if (top.item)
            top.item.enabled = false
        animate(top.page, top.item, false, function() {
            if (top.item)
                top.item.destroy()
        })
    }

    Connections {
        target: view.router
        function onPageReplaced(page) { view.replaceAll(page) }
        function onPagePushed(page) { view.push(page, true) }
        function onPagePopped(page) { view.pop(page) }
    }

    Component.onCompleted: {
        const pages = view.router.pages
        for (let i = 0; i < pages.length; ++i)
            view.push(pages[i], false)
    }

    // Transitions. Each runs on `target` for `duration`; `span` and `rise` are the view's width and
    // height for the slides. Curves: ease-out is the cubic bezier (0, 0) (0.58, 1), leaving uses
    // its mirror, ease-in (0.42, 0) (1, 1).
    component PageTransition: ParallelAnimation {
        property Item target
        property int duration
        property real span
        property real rise
        readonly property var easeOut: [0.0, 0.0, 0.58, 1.0, 1.0, 1.0]
        readonly property var easeIn: [0.42, 0.0, 1.0, 1.0, 1.0, 1.0]
    }

    Component {
        id: fadeIn
        PageTransition {
            id: t
            NumberAnimation { target: t.target; property: "opacity"; from: 0; to: 1; duration: t.duration; easing.type: Easing.OutCubic }
        }
    }
    Component {
        id: fadeOut
        PageTransition {
            id: t
            NumberAnimation { target: t.target; property: "opacity"; from: 1; to: 0; duration: t.duration; easing.type: Easing.InCubic }
        }
    }
    Component {
        id: fadeSlideIn
        PageTransition {
            id: t
            NumberAnimation { target: t.target; property: "x"; from: t.span * 0.05; to: 0; duration: t.duration; easing.type: Easing.OutCubic }
            NumberAnimation { target: t.target; property: "opacity"; from: 0; to: 1; duration: t.duration; easing.type: Easing.Bezier; easing.bezierCurve: t.easeOut }
        }
    }
    Component {
        id: fadeSlideOut
        PageTransition {
            id: t
            NumberAnimation { target: t.target; property: "x"; from: 0; to: t.span * 0.05; duration: t.duration; easing.type: Easing.InCubic }
            NumberAnimation { target: t.target; property: "opacity"; from: 1; to: 0; duration: t.duration; easing.type: Easing.Bezier; easing.bezierCurve: t.easeIn }
        }
    }
    Component {
        id: fadeScaleIn
        PageTransition {
            id: t
            NumberAnimation { target: t.target; property: "scale"; from: 0.95; to: 1; duration: t.duration; easing.type: Easing.OutCubic }
            NumberAnimation { target: t.target; property: "opacity"; from: 0; to: 1; duration: t.duration; easing.type: Easing.Bezier; easing.bezierCurve: t.easeOut }
        }
    }
    Component {
        id: fadeScaleOut
        PageTransition {
            id: t
            NumberAnimation { target: t.target; property: "scale"; from: 1; to: 0.95; duration: t.duration; easing.type: Easing.InCubic }
            NumberAnimation { target: t.target; property: "opacity"; from: 1; to: 0; duration: t.duration; easing.type: Easing.Bezier; easing.bezierCurve: t.easeIn }
        }
    }
    Component {
        id: slideUpIn
        PageTransition {
            id: t
            NumberAnimation { target: t.target; property: "y"; from: t.rise * 0.1; to: 0; duration: t.duration; easing.type: Easing.OutCubic }
            NumberAnimation { target: t.target; property: "opacity"; from: 0; to: 1; duration: t.duration; easing.type: Easing.Bezier; easing.bezierCurve: t.easeOut }
        }
    }
    Component {
        id: slideUpOut
        PageTransition {
            id: t
            NumberAnimation { target: t.target; property: "y"; from: 0; to: t.rise * 0.1; duration: t.duration; easing.type: Easing.InCubic }
            NumberAnimation { target: t.target; property: "opacity"; from: 1; to: 0; duration: t.duration; easing.type: Easing.Bezier; easing.bezierCurve: t.easeIn }
        }
    }
    // The standard transition of plain pages: a short fade with a slight rise.
    Component {
        id: standardIn
        PageTransition {
            id: t
            NumberAnimation { target: t.target; property: "y"; from: t.rise * 0.04; to: 0; duration: t.duration; easing.type: Easing.OutCubic }
            NumberAnimation { target: t.target; property: "opacity"; from: 0; to: 1; duration: t.duration; easing.type: Easing.OutCubic }
        }
    }
    Component {
        id: standardOut
        PageTransition {
            id: t
            NumberAnimation { target: t.target; property: "y"; from: 0; to: t.rise * 0.04; duration: t.duration; easing.type: Easing.InCubic }
            NumberAnimation { target: t.target; property: "opacity"; from: 1; to: 0; duration: t.duration; easing.type: Easing.InCubic }
        }
    }
    // Full-screen dialogs come up from the bottom edge.
    Component {
        id: dialogIn
        PageTransition {
            id: t
            NumberAnimation { target: t.target; property: "y"; from: t.rise; to: 0; duration: t.duration; easing.type: Easing.OutCubic }
        }
    }
    Component {
        id: dialogOut
        PageTransition {
            id: t
            NumberAnimation { target: t.target; property: "y"; from: 0; to: t.rise; duration: t.duration; easing.type: Easing.InCubic }
        }
    }
}
