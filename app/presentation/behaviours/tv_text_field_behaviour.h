#pragma once

#include "core/utils/keyboard_utils/nav_direction.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QKeyEvent;
class QVariantAnimation;

// The modes of a remote-friendly text field.
namespace TvTextFieldModes {
Q_NAMESPACE
QML_NAMED_ELEMENT(TvTextFieldMode)
enum class Value { Focused, CursorMode, Editing };
Q_ENUM_NS(Value)
} // namespace TvTextFieldModes

using TvTextFieldMode = TvTextFieldModes::Value;

// The state machine in front of a text input that lets direction, select and back keys pass
// over, enter, edit and leave it:
//   Focused     read-only, no caret; direction keys move the focus on.
//   CursorMode  read-only with a caret; left and right move the caret and nothing else sees
//               them; up and down leave the field.
//   Editing     typing; the global focus engine leaves left and right to the field; up and
//               down end editing and leave the field.
// Select (Enter, Select, numpad Enter) enters Editing, with the caret at the end of the text
// when it came from Focused; Escape leaves Editing for CursorMode;
// a back key leaves CursorMode for Focused, and the key-up of a back press the field acted on
// is consumed too; losing the focus always returns to Focused.
//
// Sees the input's keys before the input does (an event filter on `input`). Never logs key
// labels or typed characters: passwords are typed into it.
class TvTextFieldBehaviour : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The TextInput (or TextField) whose keys and focus this follows.
    Q_PROPERTY(QQuickItem *input READ input WRITE setInput NOTIFY inputChanged)
    // The whole field, scrolled into view when editing starts (the input when unset).
    Q_PROPERTY(QQuickItem *field READ field WRITE setField NOTIFY fieldChanged)
    Q_PROPERTY(TvTextFieldModes::Value mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(bool hasFocus READ hasFocus NOTIFY hasFocusChanged)
    Q_PROPERTY(bool effectiveReadOnly READ effectiveReadOnly NOTIFY modeChanged)
    Q_PROPERTY(bool effectiveShowCursor READ effectiveShowCursor NOTIFY modeChanged)
    Q_PROPERTY(QColor modeColor READ modeColor NOTIFY lookChanged)
    Q_PROPERTY(QColor fillColor READ fillColor NOTIFY lookChanged)
    Q_PROPERTY(bool keyboardShown READ keyboardShown NOTIFY keyboardShownChanged)
    // A TextEdit of several lines: Up and Down move the caret between its lines (in editing
    // and cursor mode) and leave the field only from its first or last line; Enter while
    // editing submits (Shift+Enter is the input's own: a line break).
    Q_PROPERTY(bool multiLine READ multiLine WRITE setMultiLine NOTIFY multiLineChanged)

public:
    static constexpr qreal kRevealAlignment = 0.1;
    static constexpr int kRevealMs = 300;

    explicit TvTextFieldBehaviour(QObject *parent = nullptr);
    ~TvTextFieldBehaviour() override;

    QQuickItem *input() const { return m_input; }
    void setInput(QQuickItem *input);
    QQuickItem *field() const { return m_field; }
    void setField(QQuickItem *field);
    bool multiLine() const { return m_multiLine; }
    void setMultiLine(bool multiLine);

    TvTextFieldMode mode() const { return m_mode; }
    bool hasFocus() const { return m_hasFocus; }
    bool effectiveReadOnly() const { return m_mode != TvTextFieldMode::Editing; }
    bool effectiveShowCursor() const { return m_mode != TvTextFieldMode::Focused; }
    QColor modeColor() const;
    QColor fillColor() const;
    // Whether this field asked for the on-screen keyboard and has not hidden it since.
    bool keyboardShown() const { return m_keyboardShown; }

    Q_INVOKABLE void startEditing();
    Q_INVOKABLE void exitToFocused();
    Q_INVOKABLE void enterCursorMode();
    // A tap on the field: editing, then (after the next frame) the focus and the keyboard.
    Q_INVOKABLE void handleTap();
    // The input's submit: back to Focused, then `submitted`.
    Q_INVOKABLE void submit();

    // What becomes of a key: consumed, passed on to the enclosing handlers, withheld (only
    // the input acts on it; no enclosing handler sees it), or typed (the field started
    // editing and the input types the key's character; no enclosing handler sees it).
    enum class KeyOutcome { Consumed, PassedOn, Withheld, Typed };
    // The key handling. kind none is the release half of an X11 auto-repeat pair.
    KeyOutcome handleKeyEvent(int key, std::optional<KeyEventKind> kind, const QString &text,
                              Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void inputChanged();
    void fieldChanged();
    void modeChanged();
    void hasFocusChanged();
    void lookChanged();
    void keyboardShownChanged();
    void multiLineChanged();
    // The text after the input was submitted; the field is already Focused.
    void submitted(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static bool isConfirmKey(int key);
    static bool isDirectionalKey(int key);
    static bool isBackKey(int key);
    KeyOutcome handleFocusedModeKey(int key, const QString &text, Qt::KeyboardModifiers modifiers);
    KeyOutcome handleCursorModeKey(int key);
    KeyOutcome handleBackKeyDown();
    // Of a multi-line input: the caret has a line above (Up) or below (Down) it.
    bool caretCanMove(int key) const;
    void insertLineBreak();
    // Editing entered by a key from Focused puts the caret at the end (caretToEnd).
    void startEditing(bool caretToEnd);
    void setEngineEditingFlag(bool on);
    void setMode(TvTextFieldMode mode);
    void onInputFocusChanged();
    void showKeyboard();
    void hideKeyboard();
    void ensureVisible();
    void logKey(int key, std::optional<KeyEventKind> kind, const QString &text) const;

    QPointer<QQuickItem> m_input;
    QPointer<QQuickItem> m_field;
    QMetaObject::Connection m_focusConnection;
    TvTextFieldMode m_mode = TvTextFieldMode::Focused;
    bool m_hasFocus = false;
    bool m_backConsumed = false;
    bool m_keyboardShown = false;
    bool m_multiLine = false;
    QPointer<QVariantAnimation> m_reveal;
};
