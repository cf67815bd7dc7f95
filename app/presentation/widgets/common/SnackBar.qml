import QtQuick
import Quillmere.Controls

// The floating message at the bottom of a screen (one look for every screen): a dark box with
// a symbol for "success" (a check in the accent) and "error" (a sign in the error colour, the
// box tinted red), or a progress circle while `busy`. The text is plain and wraps to at most
// two lines. It stays above a bar along the bottom (`reservedBottom`, e.g. key hints) and goes
// to the top of the screen when at the bottom it would cover `avoid` (the focused row or
// card). Bind it to a SnackBarState or set the inputs directly:
//
//   SnackBar { shown: state.snackBar.visible; text: state.snackBar.text; kind: state.snackBar.kind }
Item {
    id: root

    property bool shown: false
    property string text: ""
    property string kind: "info"
    property bool busy: false
    // The box's width; 0: as wide as the text needs, at most maxWidth.
    property real boxWidth: 0
    property real maxWidth: 640
    property real bottomMargin: 16
    // Kept free at the bottom of the parent.
    property real reservedBottom: 0
    // An item the box must not cover (the screen's focused row or card), and the distance from
    // the parent's top when the box moves there.
    property Item avoid: null
    property real topMargin: 16
    // The symbol's colour for "success", and the frame (a screen's accent at 60 % suits).
    property color accent: "#22C55E"
    property color borderColor: ControlStyle.withAlpha("white", 0.08)

    readonly property bool isError: root.kind === "error"
    readonly property bool hasSymbol: root.busy || root.kind === "success" || root.isError

    // Where the box would sit at the bottom, and whether the item to avoid is there. The item
    // moves without telling (a list scrolls it into view after the focus moved): looked at
    // again on every frame while the box is shown.
    readonly property real bottomY: root.parent ? root.parent.height - root.reservedBottom - root.height : 0
    property bool atTop: false
    function place() {
        let over = false
        if (root.shown && root.avoid && root.parent && root.avoid.visible) {
            const r = root.avoid.mapToItem(root.parent, 0, 0, root.avoid.width, root.avoid.height)
            const top = root.bottomY + root.bottomMargin
            const bottom = root.bottomY + root.height - root.bottomMargin
            const left = (root.width - box.width) / 2
            over = r.y < bottom && r.y + r.height > top && r.x < left + box.width && r.x + r.width > left
        }
        if (over !== root.atTop)
            root.atTop = over
    }
    onShownChanged: root.place()
    onAvoidChanged: root.place()
    onBottomYChanged: root.place()
    Connections {
        target: root.Window.window
        enabled: root.shown && root.avoid !== null
        function onAfterAnimating() { root.place() }
    }

    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    y: root.atTop ? root.topMargin - root.bottomMargin : root.bottomY
    height: box.height + root.bottomMargin * 2
    visible: root.shown
    z: 90

    Rectangle {
        id: box
        objectName: "snackBar"
        readonly property real available: Math.min(root.width - 32, root.maxWidth)
        readonly property real contentWidth: (root.hasSymbol ? 34 : 0) + message.implicitWidth + 32
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: root.bottomMargin
        width: root.boxWidth > 0 ? Math.min(root.boxWidth, box.available) : Math.min(box.contentWidth, box.available)
        height: Math.max(48, message.height + 28)
        radius: 6
        color: root.isError ? Qt.rgba(0.12, 0.05, 0.05, 1.0) : "#1C1C1E"
        border.width: 1
        border.color: root.borderColor

        // Red at 20 % over the dark base for failures.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            visible: root.isError
            color: ControlStyle.withAlpha(ControlStyle.error, 0.2)
        }

        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            width: parent.width - 32
            spacing: 12
            Item {
                id: symbol
                anchors.verticalCenter: parent.verticalCenter
                visible: root.hasSymbol
                width: 22
                height: 22
                BusySpinner {
                    anchors.centerIn: parent
                    visible: root.busy
                    size: 18
                    lineWidth: 2
                    color: "white"
                }
                ControlIcon {
                    anchors.centerIn: parent
                    visible: !root.busy
                    size: 22
                    name: root.isError ? "error" : "check_circle"
                    color: root.isError ? ControlStyle.error : root.accent
                }
            }
            Text {
                id: message
                objectName: "snackText"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - (symbol.visible ? symbol.width + 12 : 0)
                text: root.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: ControlStyle.fontFamily
                font.pixelSize: 15 * ControlStyle.textScale
                color: "white"
            }
        }
    }
}
