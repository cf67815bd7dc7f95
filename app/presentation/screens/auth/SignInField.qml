import QtQuick
import Quillmere.Controls
import Quillmere.Auth

// A text field of the sign-in forms: the remote-friendly form field with a leading symbol of
// the sign-in set, reporting its text and its focus to the form's controller.
TvTextFormField {
    id: field

    property QtObject form: null
    property int focusIndex: -2
    property string iconName: ""
    // The controller's message for this field ("" for none).
    property string message: ""

    // What submitting does: a function of the form's, or (input action "next") moving on.
    property var submitHandler: null

    signal edited(string text)

    // The decorated box of the field (the symbol is centred on it).
    readonly property Item boxItem: {
        for (let i = 0; i < field.children.length; ++i) {
            if (field.children[i].objectName === "textFieldBox")
                return field.children[i]
        }
        return null
    }

    horizontalPadding: 48
    errorText: message
    font.pixelSize: 14 * ControlStyle.textScale
    textColor: ControlStyle.onSurface

    onChanged: (text) => field.edited(text)
    onFieldSubmitted: {
        if (typeof field.submitHandler === "function")
            field.submitHandler()
        else if (field.textInputAction === Qt.EnterKeyNext && field.form)
            field.form.fieldSubmitted(field.focusIndex)
    }
    onActiveFocusChanged: {
        if (activeFocus && form)
            form.controlFocused(field.focusIndex)
        // A long text shows from its start again once the field is left.
        if (!activeFocus)
            field.inputItem.cursorPosition = 0
    }
    // The input passes a submit key on after it acted on it; the page must not act on it again.
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select)
            event.accepted = true
    }

    SignInIcon {
        x: 16
        y: field.boxItem ? (field.boxItem.height - height) / 2 : 14
        name: field.iconName
        size: 20
        color: field.hasFocus ? field.behaviour.modeColor : ControlStyle.onSurfaceVariant
    }
}
