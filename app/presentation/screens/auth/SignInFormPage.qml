import QtQuick
import Quillmere.Shell
import Quillmere.Focus
import Quillmere.Controls
import Quillmere.Auth
import Quillmere.Support

// The frame of the three sign-in forms: the title bar with its back arrow, the background, the
// form column (at most 450 wide, centred, scrolling), the first-sync overlay over the body, the
// question dialog, the snack bar and the diagnosis dialog. The form's controller (`form`) decides everything; the
// form's own QML maps its focus indices to items with `itemFor`.
FocusScope {
    id: page

    property AppRouter router
    property var routePage: ({})
    property QtObject form: null
    property string title: ""
    property color overlayAccent: ControlStyle.primary
    // index -> Item of the form's body.
    property var itemFor: function(index) { return null }
    default property alias body: column.data
    readonly property alias backButton: backButton
    readonly property Item overlayCancel: overlayLoader.item ? overlayLoader.item.cancelItem : null
    readonly property alias flickable: flick

    function focusIndex(index) {
        let item = null
        if (index === -1)
            item = backButton
        else if (index === 100)
            item = page.overlayCancel
        else
            item = page.itemFor(index)
        if (item && item.visible) {
            item.forceActiveFocus()
            page.reveal(item)
        }
    }

    // Scrolls the form so that the item shows, with 200 of room below it.
    function reveal(item) {
        if (!item || !flick.contentItem)
            return
        const pos = item.mapToItem(flick.contentItem, 0, 0)
        const room = 200
        if (pos.y < flick.contentY)
            flick.contentY = Math.max(0, pos.y - 16)
        else if (pos.y + item.height + room > flick.contentY + flick.height)
            flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height, pos.y + item.height + room - flick.height))
    }

    // The lowest and the highest of the items, by their place in the form.
    function revealAll(items) {
        if (!flick.contentItem)
            return
        column.forceLayout()
        let top = -1
        let bottom = -1
        for (let i = 0; i < items.length; ++i) {
            const item = items[i]
            if (!item || !item.visible || item.height <= 0)
                continue
            const y = item.mapToItem(flick.contentItem, 0, 0).y
            top = top < 0 ? y : Math.min(top, y)
            bottom = Math.max(bottom, y + item.height)
        }
        if (top < 0)
            return
        const margin = 16
        const maxY = Math.max(0, flick.contentHeight - flick.height)
        if (bottom + margin > flick.contentY + flick.height)
            flick.contentY = Math.min(maxY, Math.max(0, Math.min(top - margin, bottom + margin - flick.height)))
        else if (top - margin < flick.contentY)
            flick.contentY = Math.max(0, top - margin)
    }

    function findInForm(name) {
        const pending = [column]
        while (pending.length > 0) {
            const item = pending.shift()
            if (item.objectName === name)
                return item
            for (let i = 0; i < item.children.length; ++i)
                pending.push(item.children[i])
        }
        return null
    }

    // An error that appears (a failed sign-in or import) is scrolled into view with the Diagnose
    // button beside it: the focus may stay on the button that started the attempt.
    readonly property string shownError: page.form && page.form.errorText !== undefined ? page.form.errorText : ""
    onShownErrorChanged: if (page.shownError !== "") Qt.callLater(page.revealError)
    property Item errorBox: null
    property Item diagnoseButton: null
    function revealError() {
        if (page.shownError !== "")
            page.revealAll([page.errorBox, page.diagnoseButton])
    }
    // The error's text wraps once it is laid out: the box grows after it appeared.
    Connections {
        target: page.errorBox
        function onHeightChanged() { if (page.shownError !== "") Qt.callLater(page.revealError) }
    }

    Connections {
        target: page.form
        function onFocusRequested(index) { page.focusIndex(index) }
    }

    Component.onCompleted: {
        page.errorBox = page.findInForm("errorBox")
        page.diagnoseButton = page.findInForm("diagnoseButton")
        if (page.form)
            page.form.start()
    }
    Component.onDestruction: if (page.form) page.form.dispose()

    SignInBackground {
        anchors.fill: parent
    }

    NavigableScaffold {
        id: scaffold
        objectName: "signInScaffold"
        anchors.fill: parent

        onUnhandledKey: (event, released) => {
            if (page.form && page.form.handleUnhandledKey(event.key, released, event.isAutoRepeat))
                event.accepted = true
        }

        // The desktop's "back" mouse button is the system's back: the form decides.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.BackButton
            onClicked: if (page.form) page.form.systemPop()
        }

        Item {
            id: titleBar
            objectName: "signInTitleBar"
            width: parent.width
            height: 64
            z: 5

            SpatialFocusableWidget {
                id: backButton
                objectName: "backButton"
                targetId: "back_button"
                group: "header"
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 44
                height: 44
                borderRadius: 22
                focusScale: 1.03
                showHighlight: true
                highlightColor: ControlStyle.primary
                activeFocusOnTab: true
                onSelect: if (page.form) page.form.backArrowTapped()
                onActiveFocusChanged: if (activeFocus && page.form) page.form.controlFocused(-1)

                Item {
                    width: 44
                    height: 44
                    SignInIcon {
                        anchors.centerIn: parent
                        name: "arrow_back"
                        size: 24
                        color: ControlStyle.onSurface
                        opacity: page.form && page.form.busy ? 0.4 : 1
                    }
                }
            }
            Text {
                objectName: "signInTitle"
                anchors.left: backButton.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: page.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: ControlStyle.fontFamily
                font.pixelSize: 22 * ControlStyle.textScale
                font.weight: Font.DemiBold
                color: ControlStyle.onSurface
            }
        }

        Flickable {
            id: flick
            objectName: "signInFlickable"
            anchors.top: titleBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true
            contentWidth: width
            contentHeight: column.y + column.height + 24
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: column
                objectName: "signInColumn"
                width: Math.min(450, flick.width - 48)
                x: (flick.width - width) / 2
                y: 16
            }
        }

        Loader {
            id: overlayLoader
            objectName: "syncOverlayLoader"
            anchors.top: titleBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            z: 10
            active: page.form !== null && page.form.showOverlay
            sourceComponent: AnimatedSyncOverlay {
                stage: page.form.overlayStage
                progress: page.form.overlayProgress
                message: page.form.overlayMessage
                title: page.form.overlayTitle
                accentColor: page.overlayAccent
                onCancel: page.form.cancel()
            }
            onLoaded: if (page.form && page.form.focusedIndex === 100) page.focusIndex(100)
        }

        SignInDialog {
            anchors.fill: parent
            form: page.form
        }

        // The form's short messages at the bottom.
        SnackBar {
            z: 30
            shown: page.form !== null && page.form.snackBar.visible
            text: page.form ? page.form.snackBar.text : ""
            kind: page.form ? page.form.snackBar.kind : "info"
            bottomMargin: 24
        }

        // "Diagnose Connection".
        DiagnosisDialog {
            anchors.fill: parent
            z: 40
            controller: page.form.diagnosis
        }
    }
}
