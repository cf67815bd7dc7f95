import QtQuick
import Quillmere.Controls

// The look and wiring shared by TvTextField and TvTextFormField: a filled, outlined box with
// label, hint, prefix and suffix icons around a text input that TvTextFieldBehaviour drives
// through its three modes. The outline, fill, glow and suffix icon follow the mode.
FocusScope {
    id: root

    // Decoration.
    property string labelText: ""
    property string hintText: ""
    property string prefixIcon: ""
    // A leading symbol of the caller's own, in place of `prefixIcon`.
    property Component leading: null
    // The caller's own suffix; without one the mode's icon shows while the field has focus.
    property Component suffix: null
    property real horizontalPadding: 16
    property real verticalPadding: 12

    property alias text: input.text
    property alias font: input.font
    property alias textColor: input.color
    property alias inputValidator: input.validator
    property alias maximumLength: input.maximumLength
    property int echoMode: TextInput.Normal
    // Input-method hints requested while editing (the plain-text keyboard by default).
    property int keyboardType: Qt.ImhNone
    // The submit key of an on-screen keyboard.
    property int textInputAction: Qt.EnterKeyDone
    property bool autofocus: false
    property bool autocorrect: true
    property bool enableSuggestions: true
    // A message under the field (a form field's validation error); empty: none.
    property string errorText: ""

    readonly property alias behaviour: behaviour
    readonly property alias inputItem: input
    readonly property int mode: behaviour.mode
    readonly property bool hasFocus: behaviour.hasFocus
    readonly property bool animated: !ControlStyle.animationsDisabled

    // The text after every edit, typed or deleted.
    signal changed(string text)
    signal inputSubmitted(string text)

    implicitWidth: 280
    // The width that shows the hint whole beside the field's symbols (the focused field's mode
    // symbol included), for layouts that let the field give way.
    readonly property real hintFitWidth: hint.implicitWidth + root.horizontalPadding * 1.5
                                         + (prefix.visible ? prefix.width + layoutRow.spacing : 0)
                                         + (leadingLoader.visible ? leadingLoader.width + layoutRow.spacing : 0)
                                         + Math.max(suffixBox.width, 16 + root.horizontalPadding / 2)
                                         + layoutRow.spacing + 2
    implicitHeight: box.height + (errorLabel.visible ? errorLabel.height + 4 : 0)

    function modeSymbol() {
        if (!behaviour.hasFocus)
            return ""
        if (behaviour.mode === TvTextFieldMode.Focused)
            return "keyboard"
        if (behaviour.mode === TvTextFieldMode.CursorMode)
            return "text_fields"
        return ""
    }

    TvTextFieldBehaviour {
        id: behaviour
        input: input
        field: root
        onSubmitted: (text) => root.inputSubmitted(text)
    }

    TapHandler {
        onTapped: behaviour.handleTap()
    }

    // The glow box around the decorated input.
    TvTextFieldBox {
        id: box
        behaviour: root.behaviour
        animated: root.animated
        width: parent.width
        height: Math.max(48, layoutRow.implicitHeight + 2 * root.verticalPadding)

        Row {
            id: layoutRow
            anchors.fill: parent
            anchors.leftMargin: root.horizontalPadding
            anchors.rightMargin: root.horizontalPadding / 2
            spacing: 12

            Loader {
                id: leadingLoader
                anchors.verticalCenter: parent.verticalCenter
                active: root.leading !== null
                visible: active
                sourceComponent: root.leading
            }

            ControlIcon {
                id: prefix
                anchors.verticalCenter: parent.verticalCenter
                visible: root.prefixIcon !== "" && root.leading === null
                name: root.prefixIcon
                size: 20
                color: behaviour.hasFocus ? behaviour.modeColor : ControlStyle.onSurfaceVariant
            }

            Item {
                id: textArea
                anchors.verticalCenter: parent.verticalCenter
                width: layoutRow.width - (prefix.visible ? prefix.width + layoutRow.spacing : 0)
                       - (leadingLoader.visible ? leadingLoader.width + layoutRow.spacing : 0)
                       - suffixBox.width - layoutRow.spacing
                implicitHeight: (label.floating && root.labelText !== ""
                                 ? label.height + 2 : 0) + input.implicitHeight
                height: implicitHeight

                Text {
                    id: label
                    objectName: "textFieldLabel"
                    readonly property bool floating: behaviour.hasFocus || input.text.length > 0
                    visible: root.labelText !== ""
                    text: root.labelText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    width: parent.width
                    y: floating ? 0 : input.y + (input.height - height) / 2
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: (floating ? 12 : 16) * ControlStyle.textScale
                    color: behaviour.hasFocus ? behaviour.modeColor : ControlStyle.onSurfaceVariant
                }

                TextInput {
                    id: input
                    objectName: "textFieldInput"
                    y: label.floating && root.labelText !== "" ? label.height + 2 : 0
                    width: parent.width
                    focus: true
                    activeFocusOnTab: true
                    clip: true
                    readOnly: behaviour.effectiveReadOnly
                    cursorVisible: behaviour.effectiveShowCursor && activeFocus
                    selectByMouse: true
                    echoMode: root.echoMode
                    color: ControlStyle.onSurface
                    selectionColor: ControlStyle.withAlpha(behaviour.modeColor, 0.4)
                    selectedTextColor: ControlStyle.onSurface
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 16 * ControlStyle.textScale
                    // Outside editing no keyboard of any kind is asked for.
                    inputMethodHints: behaviour.effectiveReadOnly
                                      ? Qt.ImhNone
                                      : root.keyboardType
                                        | (root.echoMode === TextInput.Password
                                           ? Qt.ImhHiddenText | Qt.ImhSensitiveData
                                             | Qt.ImhNoPredictiveText
                                           : 0)
                                        | (root.autocorrect && root.enableSuggestions
                                           ? 0 : Qt.ImhNoPredictiveText)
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

                    // The input takes the press for its caret and selection; its own tap
                    // detector still sees the tap.
                    TapHandler {
                        onTapped: behaviour.handleTap()
                    }

                    onTextEdited: root.changed(input.text)
                    onAccepted: behaviour.submit()

                    Text {
                        id: hint
                        objectName: "textFieldHint"
                        anchors.fill: parent
                        visible: input.text.length === 0
                                 && (root.labelText === "" || label.floating)
                        text: root.hintText
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: input.font
                        color: ControlStyle.withAlpha(ControlStyle.onSurfaceVariant, 0.5)
                    }
                }
            }

            Item {
                id: suffixBox
                anchors.verticalCenter: parent.verticalCenter
                width: root.suffix ? suffixLoader.implicitWidth
                     : behaviour.hasFocus ? 16 + root.horizontalPadding / 2 : 0
                height: 24

                Loader {
                    id: suffixLoader
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: root.suffix
                    active: root.suffix !== null
                }

                ControlIcon {
                    objectName: "textFieldModeIcon"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !root.suffix && behaviour.hasFocus
                    size: 16
                    name: root.modeSymbol()
                    color: behaviour.modeColor
                }
            }
        }
    }

    Text {
        id: errorLabel
        objectName: "textFieldError"
        anchors.top: box.bottom
        anchors.topMargin: 4
        x: root.horizontalPadding
        width: parent.width - 2 * root.horizontalPadding
        visible: root.errorText !== ""
        text: root.errorText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: ControlStyle.fontFamily
        font.pixelSize: 12 * ControlStyle.textScale
        color: ControlStyle.error
    }

    Component.onCompleted: {
        if (root.autofocus)
            input.forceActiveFocus()
    }
}
