import QtQuick
import Quillmere.Controls

// A remote-friendly text field of several lines (a feedback message): it shows `lines` lines,
// wraps, and scrolls to keep the caret in view. Its modes are those of TvTextField; Up and
// Down move between its lines and leave it from the first or last one; Enter while editing
// submits (Shift+Enter breaks the line). See TvTextFieldBehaviour.
//
//   TvTextAreaField { labelText: "Message"; lines: 4; onFieldSubmitted: (text) => form.submit() }
FocusScope {
    id: root

    property string labelText: ""
    property string hintText: ""
    property int lines: 4
    property real horizontalPadding: 16
    property real verticalPadding: 12
    property alias text: input.text
    property alias font: input.font
    // The submit key of an on-screen keyboard.
    property int textInputAction: Qt.EnterKeyDone

    readonly property alias behaviour: behaviour
    readonly property alias inputItem: input
    readonly property int mode: behaviour.mode
    readonly property bool hasFocus: behaviour.hasFocus
    readonly property bool animated: !ControlStyle.animationsDisabled

    // The text after every change.
    signal changed(string text)
    // The text when it is submitted; the field is back in focused mode by then.
    signal fieldSubmitted(string text)

    implicitWidth: 280
    implicitHeight: box.height

    TvTextFieldBehaviour {
        id: behaviour
        input: input
        field: root
        multiLine: true
        onSubmitted: (text) => root.fieldSubmitted(text)
    }

    TapHandler {
        onTapped: behaviour.handleTap()
    }

    FontMetrics {
        id: metrics
        font: input.font
    }

    TvTextFieldBox {
        id: box
        behaviour: root.behaviour
        animated: root.animated
        width: parent.width
        height: view.y + view.height + root.verticalPadding

        Text {
            id: label
            objectName: "textFieldLabel"
            x: root.horizontalPadding
            y: root.verticalPadding
            width: parent.width - 2 * root.horizontalPadding
            visible: root.labelText !== ""
            text: root.labelText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: ControlStyle.fontFamily
            font.pixelSize: 12 * ControlStyle.textScale
            color: behaviour.hasFocus ? behaviour.modeColor : ControlStyle.onSurfaceVariant
        }

        // The mode's icon, as on the one-line fields: none while editing.
        ControlIcon {
            id: modeIcon
            objectName: "textFieldModeIcon"
            anchors.right: parent.right
            anchors.rightMargin: root.horizontalPadding / 2
            y: root.verticalPadding
            visible: behaviour.hasFocus && name !== ""
            size: 16
            name: !behaviour.hasFocus ? ""
                  : behaviour.mode === TvTextFieldMode.Focused ? "keyboard"
                  : behaviour.mode === TvTextFieldMode.CursorMode ? "text_fields" : ""
            color: behaviour.modeColor
        }

        Flickable {
            id: view
            objectName: "textAreaView"
            x: root.horizontalPadding
            y: label.y + (label.visible ? label.implicitHeight + 4 : 0)
            width: parent.width - 2 * root.horizontalPadding - (behaviour.hasFocus ? 16 : 0)
            height: Math.ceil(metrics.lineSpacing * Math.max(1, root.lines))
            contentWidth: width
            contentHeight: input.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height

            // Scrolls just enough to show the caret's line.
            function reveal(caret) {
                if (caret.y < view.contentY)
                    view.contentY = caret.y
                else if (caret.y + caret.height > view.contentY + view.height)
                    view.contentY = caret.y + caret.height - view.height
            }

            TextEdit {
                id: input
                objectName: "textFieldInput"
                width: view.width
                focus: true
                activeFocusOnTab: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                readOnly: behaviour.effectiveReadOnly
                // The caret moves by keys in cursor mode too, where the text is read-only.
                selectByKeyboard: true
                selectByMouse: true
                cursorVisible: behaviour.effectiveShowCursor && activeFocus
                color: ControlStyle.onSurface
                selectionColor: ControlStyle.withAlpha(behaviour.modeColor, 0.4)
                selectedTextColor: ControlStyle.onSurface
                font.family: ControlStyle.fontFamily
                font.pixelSize: 16 * ControlStyle.textScale
                inputMethodHints: behaviour.effectiveReadOnly ? Qt.ImhNone : Qt.ImhMultiLine
                EnterKey.type: root.textInputAction

                cursorDelegate: Rectangle {
                    id: caret
                    objectName: "textFieldCaret"
                    width: 2
                    color: behaviour.modeColor
                    visible: input.cursorVisible
                    SequentialAnimation on opacity {
                        running: caret.visible && root.animated
                        loops: Animation.Infinite
                        PropertyAction { value: 1 }
                        PauseAnimation { duration: 500 }
                        PropertyAction { value: 0 }
                        PauseAnimation { duration: 500 }
                    }
                }

                TapHandler {
                    onTapped: behaviour.handleTap()
                }

                onCursorRectangleChanged: view.reveal(input.cursorRectangle)
                onTextChanged: root.changed(input.text)

                Text {
                    objectName: "textFieldHint"
                    width: parent.width
                    visible: input.text.length === 0
                    text: root.hintText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: input.font
                    color: ControlStyle.withAlpha(ControlStyle.onSurfaceVariant, 0.5)
                }
            }
        }
    }
}
