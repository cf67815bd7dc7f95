import QtQuick
import QtQuick.Controls.Basic
import Quillmere.Shell

// Shows the router's page stack. Every page gets `router` and `routePage` (the page map with its
// `arguments`). Animated pages run their own transition, plain pages and full-screen dialogs a
// standard one; none runs while animations are off. The page underneath never moves.
StackView {
    id: view

    required property AppRouter router
    property bool animationsEnabled: true
    // Duration of the transition that is running.
    property int activeDuration: 0

    // Curves: Flutter's easeOut as a bezier, and its mirror for pages leaving.
    readonly property var easeOutCurve: [0.0, 0.0, 0.58, 1.0, 1.0, 1.0]
    readonly property var easeInCurve: [0.42, 0.0, 1.0, 1.0, 1.0, 1.0]

    background: null
    focus: true

    function pageProperties(page) {
        return { "router": view.router, "routePage": page }
    }

    function enterTransition(page) {
        switch (page.transition) {
        case "none": return null
        case "fade": return fadeIn
        case "fadeSlide": return fadeSlideIn
        case "fadeScale": return fadeScaleIn
        case "slideUp": return slideUpIn
        }
        return page.kind === "dialog" ? dialogIn : standardIn
    }

    function exitTransition(page) {
        switch (page.transition) {
        case "none": return null
        case "fade": return fadeOut
        case "fadeSlide": return fadeSlideOut
        case "fadeScale": return fadeScaleOut
        case "slideUp": return slideUpOut
        }
        return page.kind === "dialog" ? dialogOut : standardOut
    }

    function prepare(page) {
        const on = view.animationsEnabled && page.transition !== "none"
        view.activeDuration = on ? page.durationMs : 0
        view.pushEnter = on ? enterTransition(page) : null
        view.replaceEnter = view.pushEnter
        view.popExit = on ? exitTransition(page) : null
        // The page underneath stays where it is, visible until the new page is in.
        view.pushExit = on ? holdStill : null
        view.replaceExit = on ? holdStill : null
        view.popEnter = null
    }

    Connections {
        target: view.router
        function onPageReplaced(page) {
            view.prepare(page)
            view.replace(null, page.componentUrl, view.pageProperties(page))
        }
        function onPagePushed(page) {
            view.prepare(page)
            view.push(page.componentUrl, view.pageProperties(page))
        }
        function onPagePopped(page) {
            view.prepare(page)
            view.pop()
        }
    }

    Component.onCompleted: {
        const pages = view.router.pages
        for (let i = 0; i < pages.length; ++i)
            view.push(pages[i].componentUrl, view.pageProperties(pages[i]), StackView.Immediate)
    }

    property Transition holdStill: Transition {
        PauseAnimation { duration: view.activeDuration }
    }
    property Transition fadeIn: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: view.activeDuration; easing.type: Easing.OutCubic }
    }
    property Transition fadeOut: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: view.activeDuration; easing.type: Easing.InCubic }
    }
    property Transition fadeSlideIn: Transition {
        NumberAnimation { property: "x"; from: view.width * 0.05; to: 0; duration: view.activeDuration; easing.type: Easing.OutCubic }
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: view.activeDuration; easing.type: Easing.Bezier; easing.bezierCurve: view.easeOutCurve }
    }
    property Transition fadeSlideOut: Transition {
        NumberAnimation { property: "x"; from: 0; to: view.width * 0.05; duration: view.activeDuration; easing.type: Easing.InCubic }
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: view.activeDuration; easing.type: Easing.Bezier; easing.bezierCurve: view.easeInCurve }
    }
    property Transition fadeScaleIn: Transition {
        NumberAnimation { property: "scale"; from: 0.95; to: 1; duration: view.activeDuration; easing.type: Easing.OutCubic }
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: view.activeDuration; easing.type: Easing.Bezier; easing.bezierCurve: view.easeOutCurve }
    }
    property Transition fadeScaleOut: Transition {
        NumberAnimation { property: "scale"; from: 1; to: 0.95; duration: view.activeDuration; easing.type: Easing.InCubic }
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: view.activeDuration; easing.type: Easing.Bezier; easing.bezierCurve: view.easeInCurve }
    }
    property Transition slideUpIn: Transition {
        NumberAnimation { property: "y"; from: view.height * 0.1; to: 0; duration: view.activeDuration; easing.type: Easing.OutCubic }
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: view.activeDuration; easing.type: Easing.Bezier; easing.bezierCurve: view.easeOutCurve }
    }
    property Transition slideUpOut: Transition {
        NumberAnimation { property: "y"; from: 0; to: view.height * 0.1; duration: view.activeDuration; easing.type: Easing.InCubic }
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: view.activeDuration; easing.type: Easing.Bezier; easing.bezierCurve: view.easeInCurve }
    }
    // The standard transition of plain pages: a short fade with a slight rise.
    property Transition standardIn: Transition {
        NumberAnimation { property: "y"; from: view.height * 0.04; to: 0; duration: view.activeDuration; easing.type: Easing.OutCubic }
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: view.activeDuration; easing.type: Easing.OutCubic }
    }
    property Transition standardOut: Transition {
        NumberAnimation { property: "y"; from: 0; to: view.height * 0.04; duration: view.activeDuration; easing.type: Easing.InCubic }
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: view.activeDuration; easing.type: Easing.InCubic }
    }
    // Full-screen dialogs come up from the bottom edge.
    property Transition dialogIn: Transition {
        NumberAnimation { property: "y"; from: view.height; to: 0; duration: view.activeDuration; easing.type: Easing.OutCubic }
    }
    property Transition dialogOut: Transition {
        NumberAnimation { property: "y"; from: 0; to: view.height; duration: view.activeDuration; easing.type: Easing.InCubic }
    }
}
