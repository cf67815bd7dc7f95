import QtQuick
import Quillmere.Shell
import Quillmere.Focus
import Quillmere.Controls
import Quillmere.Auth

// "/login": the sign-in chooser. Greets the user and offers four ways in as option cards, in a
// row or (shortest side below 500) a column; the entry animation plays on every creation.
FocusScope {
    id: page
    objectName: "loginScreen"

    property AppRouter router
    property var routePage: ({})

    LoginScreenState {
        id: chooser
        router: page.router
    }

    function withAlpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }
    // Scrolls the content so that a focused card shows whole.
    function reveal(item) {
        const pos = item.mapToItem(flick.contentItem, 0, 0)
        if (pos.y < flick.contentY)
            flick.contentY = Math.max(0, pos.y - 24)
        else if (pos.y + item.height > flick.contentY + flick.height)
            flick.contentY = Math.min(flick.contentHeight - flick.height, pos.y + item.height + 24 - flick.height)
    }
    function accentOf(name) {
        switch (name) {
        case "blue": return "#3B82F6"
        case "primary": return ControlStyle.primary
        case "secondary": return ControlStyle.secondary
        case "tertiary": return ControlStyle.tertiary
        }
        return ControlStyle.secondary
    }

    onWidthChanged: chooser.setViewSize(width, height)
    onHeightChanged: chooser.setViewSize(width, height)
    Component.onCompleted: {
        chooser.setViewSize(width, height)
        chooser.start()
    }
    Component.onDestruction: chooser.dispose()

    SignInBackground {
        anchors.fill: parent
    }

    NavigableScaffold {
        id: scaffold
        anchors.fill: parent

        Flickable {
            id: flick
            objectName: "loginFlickable"
            anchors.fill: parent
            contentWidth: width
            contentHeight: Math.max(height, content.height + 48)
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            // Centred when it fits, from the top with an inset of 24 when it scrolls.
            Item {
                id: content
                objectName: "loginContent"
                width: flick.width - 48
                height: column.height
                x: 24
                y: Math.max(24, (flick.height - height) / 2)

                // Entry: fade over the first 60 % (ease-out), slide up from 10 % of the content's
                // height between 20 % and 80 % (ease-out cubic), 800 ms in all.
                property real fadeValue: 0
                property real slideValue: 0
                opacity: fadeValue
                transform: Translate { y: (1 - content.slideValue) * 0.1 * content.height }
                ParallelAnimation {
                    running: true
                    NumberAnimation { target: content; property: "fadeValue"; from: 0; to: 1; duration: 480; easing.type: Easing.OutQuad }
                    SequentialAnimation {
                        PauseAnimation { duration: 160 }
                        NumberAnimation { target: content; property: "slideValue"; from: 0; to: 1; duration: 480; easing.type: Easing.OutCubic }
                    }
                }

                Column {
                    id: column
                    width: parent.width

                    // Header: logo with the primary glow, title, subtitle.
                    Item {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 100
                        height: 100
                        Repeater {
                            model: [
                                { "alpha": 0.12, "blur": 12, "spread": 2 },
                                { "alpha": 0.08, "blur": 24, "spread": 4 }
                            ]
                            delegate: Item {
                                id: glow
                                required property var modelData
                                anchors.fill: parent
                                Repeater {
                                    model: 6
                                    delegate: Rectangle {
                                        required property int index
                                        readonly property real reach: glow.modelData.spread + glow.modelData.blur * (index + 0.5) / 6
                                        x: -reach; y: -reach
                                        width: 100 + 2 * reach
                                        height: 100 + 2 * reach
                                        radius: reach + 16
                                        color: page.withAlpha(ControlStyle.primary, glow.modelData.alpha / 6)
                                    }
                                }
                            }
                        }
                        Image {
                            objectName: "loginLogo"
                            anchors.fill: parent
                            source: "qrc:/qt/qml/Quillmere/Shell/assets/images/logo.png"
                            sourceSize: Qt.size(200, 200)
                            fillMode: Image.PreserveAspectFit
                            smooth: true
                            mipmap: true
                        }
                    }
                    Item { width: 1; height: 12 }
                    Text {
                        objectName: "loginTitle"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: chooser.texts.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 32 * ControlStyle.textScale
                        font.weight: Font.Bold
                        color: ControlStyle.onSurface
                    }
                    Item { width: 1; height: 4 }
                    Text {
                        objectName: "loginSubtitle"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: chooser.texts.subtitle
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 16 * ControlStyle.textScale
                        color: page.withAlpha(ControlStyle.onSurface, 0.6)
                    }
                    Item { width: 1; height: 12 }

                    // The four options: a column (compact), a row of equal cards, or two rows of
                    // two where a row of four leaves a title's word no room.
                    Grid {
                        id: options
                        objectName: "loginOptions"
                        readonly property bool compact: chooser.compact
                        FontMetrics {
                            id: optionTitleMetrics
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 20 * ControlStyle.textScale
                            font.weight: Font.DemiBold
                        }
                        readonly property real widestTitleWord: {
                            let widest = 0
                            const list = chooser.options
                            for (let i = 0; i < list.length; ++i)
                                widest = Math.max(widest, ControlStyle.widestWord(list[i].title, optionTitleMetrics.font))
                            return widest
                        }
                        readonly property int perRow: compact ? 1
                                                    : Math.min(400, (column.width - 3 * spacing) / 4) - 48 >= widestTitleWord ? 4 : 2
                        readonly property real cardWidth: compact ? Math.min(400, column.width)
                                                                  : Math.min(400, (column.width - (perRow - 1) * spacing) / perRow)
                        property real tallest: 0
                        function updateTallest() {
                            let t = 0
                            for (let i = 0; i < cards.count; ++i) {
                                const item = cards.itemAt(i)
                                if (item)
                                    t = Math.max(t, item.faceHeight)
                            }
                            options.tallest = t
                        }
                        anchors.horizontalCenter: parent.horizontalCenter
                        columns: perRow
                        spacing: 16

                        Repeater {
                            id: cards
                            model: chooser.options
                            delegate: SpatialFocusableWidget {
                                id: card
                                required property var modelData
                                required property int index
                                readonly property color accent: page.accentOf(modelData.accent)
                                objectName: modelData.optionId
                                targetId: modelData.optionId
                                group: "login_options"
                                autofocus: modelData.autofocus
                                focusScale: 1.02
                                showHighlight: false
                                borderRadius: 16
                                width: options.cardWidth
                                height: options.compact ? face.implicitHeight : Math.max(face.implicitHeight, options.tallest)
                                activeFocusOnTab: true
                                onSelect: chooser.choose(modelData.optionId)
                                onActiveFocusChanged: if (activeFocus) page.reveal(card)
                                readonly property real faceHeight: face.implicitHeight
                                onFaceHeightChanged: options.updateTallest()
                                Component.onCompleted: options.updateTallest()

                                Rectangle {
                                    id: face
                                    objectName: "optionFace"
                                    width: card.width
                                    height: card.height
                                    implicitHeight: faceColumn.implicitHeight + 48
                                    radius: 16
                                    color: ControlStyle.surfaceContainerHighest
                                    border.width: card.focused ? 2 : 1
                                    border.color: card.focused ? card.accent : page.withAlpha(ControlStyle.onSurface, 0.1)

                                    // Shadow: the accent's when focused, a faint one otherwise.
                                    Rectangle {
                                        z: -1
                                        x: card.focused ? -3 : 0
                                        y: card.focused ? 4 : 1
                                        width: face.width + (card.focused ? 6 : 0)
                                        height: face.height + (card.focused ? 4 : 1)
                                        radius: face.radius + 2
                                        color: card.focused ? page.withAlpha(card.accent, 0.18) : Qt.rgba(0, 0, 0, 0.06)
                                    }

                                    Column {
                                        id: faceColumn
                                        x: 24
                                        y: 24
                                        width: face.width - 48
                                        Rectangle {
                                            anchors.horizontalCenter: parent.horizontalCenter
                                            width: 56
                                            height: 56
                                            radius: 16
                                            gradient: Gradient {
                                                orientation: Gradient.Horizontal
                                                GradientStop { position: 0.0; color: card.accent }
                                                GradientStop { position: 1.0; color: page.withAlpha(card.accent, 0.7) }
                                            }
                                            SignInIcon {
                                                anchors.centerIn: parent
                                                name: card.modelData.icon
                                                size: 28
                                                color: "white"
                                            }
                                        }
                                        Item { width: 1; height: 16 }
                                        Text {
                                            objectName: "optionTitle"
                                            width: parent.width
                                            horizontalAlignment: Text.AlignHCenter
                                            text: card.modelData.title
                                            textFormat: Text.PlainText
                                            wrapMode: Text.Wrap
                                            font.family: ControlStyle.fontFamily
                                            font.pixelSize: 20 * ControlStyle.textScale
                                            font.weight: Font.DemiBold
                                            color: ControlStyle.onSurface
                                        }
                                        Item { width: 1; height: 4 }
                                        Text {
                                            objectName: "optionDescription"
                                            width: parent.width
                                            horizontalAlignment: Text.AlignHCenter
                                            text: card.modelData.description
                                            textFormat: Text.PlainText
                                            wrapMode: Text.Wrap
                                            font.family: ControlStyle.fontFamily
                                            font.pixelSize: 14 * ControlStyle.textScale
                                            color: page.withAlpha(ControlStyle.onSurface, 0.6)
                                        }
                                        Item { width: 1; height: 16 }
                                        Row {
                                            anchors.horizontalCenter: parent.horizontalCenter
                                            spacing: 4
                                            Text {
                                                anchors.verticalCenter: parent.verticalCenter
                                                text: chooser.texts["continue"]
                                                textFormat: Text.PlainText
                                                font.family: ControlStyle.fontFamily
                                                font.pixelSize: 14 * ControlStyle.textScale
                                                font.weight: Font.Medium
                                                color: card.accent
                                            }
                                            SignInIcon {
                                                anchors.verticalCenter: parent.verticalCenter
                                                name: "arrow_forward"
                                                size: 18
                                                color: card.accent
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }

                    Item { width: 1; height: 32 }
                    // Keyboard hints.
                    Row {
                        objectName: "keyHints"
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 16
                        Repeater {
                            model: [
                                { "key": chooser.texts.navigateKeys, "label": chooser.texts.navigateLabel },
                                { "key": chooser.texts.selectKey, "label": chooser.texts.selectLabel }
                            ]
                            delegate: Row {
                                required property var modelData
                                spacing: 4
                                Rectangle {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: keyText.implicitWidth + 12
                                    height: keyText.implicitHeight + 6
                                    radius: 4
                                    color: ControlStyle.surfaceContainerHighest
                                    Text {
                                        id: keyText
                                        anchors.centerIn: parent
                                        text: modelData.key
                                        textFormat: Text.PlainText
                                        font.family: "monospace"
                                        font.pixelSize: 10 * ControlStyle.textScale
                                        font.weight: Font.Medium
                                        color: ControlStyle.onSurface
                                    }
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: modelData.label
                                    textFormat: Text.PlainText
                                    font.family: ControlStyle.fontFamily
                                    font.pixelSize: 10 * ControlStyle.textScale
                                    font.weight: Font.Medium
                                    color: page.withAlpha(ControlStyle.onSurface, 0.6)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
