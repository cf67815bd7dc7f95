import QtQuick
import Quillmere.Controls

// The form variant of TvTextField: a validator whose message shows under the field only after
// validate() was called (it stays until the next validate() or reset()), obscured text for
// passwords, and a validator of the input (`inputValidator`) that filters typed text.
//
//   TvTextFormField {
//       id: password
//       labelText: "Password"; obscureText: true
//       validator: (text) => text.length === 0 ? "Please enter your password" : ""
//       onFieldSubmitted: (text) => form.submit()
//   }
TvTextFieldFrame {
    id: root

    // text → error message ("" or null: valid).
    property var validator: null
    property bool obscureText: false

    // Called with the text when it is submitted; the field is back in focused mode by then.
    signal fieldSubmitted(string text)

    echoMode: obscureText ? TextInput.Password : TextInput.Normal
    autocorrect: !obscureText
    enableSuggestions: !obscureText

    // Runs the validator and shows its message; true when the text is valid.
    function validate() {
        let message = ""
        if (typeof root.validator === "function") {
            const result = root.validator(root.text)
            message = (result === null || result === undefined) ? "" : String(result)
        }
        root.errorText = message
        return message === ""
    }

    function reset() {
        root.errorText = ""
    }

    onInputSubmitted: (text) => root.fieldSubmitted(text)
}
