import QtQuick
import Quillmere.Controls

// A remote-friendly text input (search fields and the like): focused → select → editing;
// Escape → caret mode; back → focused again. See TvTextFieldBehaviour for the key rules.
//
//   TvTextField { labelText: "Search"; prefixIcon: "search"; onChanged: (t) => state.search(t) }
TvTextFieldFrame {
    id: root

    // Called with the text when it is submitted; the field is back in focused mode by then.
    signal submitted(string text)

    onInputSubmitted: (text) => root.submitted(text)
}
