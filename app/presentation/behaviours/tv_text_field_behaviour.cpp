#include "presentation/behaviours/tv_text_field_behaviour.h"

#include "core/logging/app_logger.h"
#include "core/services/focus/focus_node.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/behaviours/control_style.h"
#include "presentation/behaviours/scroll_view.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QVariantAnimation>

namespace {

// The field that set the engine's editing flag; only it clears it again, so a field that
// loses the focus after another one started editing leaves the flag alone.
QPointer<TvTextFieldBehaviour> g_editingFlagOwner;

QString modeName(TvTextFieldMode mode)
{
    switch (mode) {
    case TvTextFieldMode::Focused: return QStringLiteral("focused");
    case TvTextFieldMode::CursorMode: return QStringLiteral("cursorMode");
    case TvTextFieldMode::Editing: return QStringLiteral("editing");
    }
    return {};
}

bool hasCharacter(const QString &text)
{
    return !text.isEmpty() && text.at(0).isPrint();
}

} // namespace

TvTextFieldBehaviour::TvTextFieldBehaviour(QObject *parent)
    : QObject(parent)
{
    connect(ControlStyle::instance(), &ControlStyle::styleChanged, this,
            &TvTextFieldBehaviour::lookChanged);
}

TvTextFieldBehaviour::~TvTextFieldBehaviour()
{
    if (m_input)
        m_input->removeEventFilter(this);
    // A field that goes away while editing must not leave the engine ignoring the arrows.
    if (g_editingFlagOwner == this)
        setEngineEditingFlag(false);
    if (m_keyboardShown)
        QGuiApplication::inputMethod()->hide();
}

void TvTextFieldBehaviour::setInput(QQuickItem *input)
{
    if (m_input == input)
        return;
    if (m_input) {
        m_input->removeEventFilter(this);
        disconnect(m_focusConnection);
    }
    m_input = input;
    if (m_input) {
        m_input->installEventFilter(this);
        m_focusConnection = connect(m_input, &QQuickItem::activeFocusChanged, this,
                                    &TvTextFieldBehaviour::onInputFocusChanged);
    }
    onInputFocusChanged();
    emit inputChanged();
}

void TvTextFieldBehaviour::setField(QQuickItem *field)
{
    if (m_field == field)
        return;
    m_field = field;
    emit fieldChanged();
}

void TvTextFieldBehaviour::setMultiLine(bool multiLine)
{
    if (m_multiLine == multiLine)
        return;
    m_multiLine = multiLine;
    emit multiLineChanged();
}

bool TvTextFieldBehaviour::caretCanMove(int key) const
{
    if (!m_multiLine || !m_input || (key != Qt::Key_Up && key != Qt::Key_Down))
        return false;
    const auto rectAt = [this](int position) {
        QRectF rect;
        QMetaObject::invokeMethod(m_input.data(), "positionToRectangle", Q_RETURN_ARG(QRectF, rect),
                                  Q_ARG(int, position));
        return rect;
    };
    const QRectF caret = rectAt(m_input->property("cursorPosition").toInt());
    const QRectF edge = rectAt(key == Qt::Key_Up ? 0 : int(m_input->property("length").toInt()));
    // On another line than the first (or last) one: its top lies half a line away or more.
    return key == Qt::Key_Up ? caret.top() > edge.top() + edge.height() / 2
                             : caret.top() < edge.top() - edge.height() / 2;
}

void TvTextFieldBehaviour::insertLineBreak()
{
    if (!m_input)
        return;
    const int start = m_input->property("selectionStart").toInt();
    const int end = m_input->property("selectionEnd").toInt();
    if (end > start)
        QMetaObject::invokeMethod(m_input.data(), "remove", Q_ARG(int, start), Q_ARG(int, end));
    QMetaObject::invokeMethod(m_input.data(), "insert", Q_ARG(int, start), Q_ARG(QString, QStringLiteral("\n")));
}

void TvTextFieldBehaviour::componentComplete()
{
    onInputFocusChanged();
}

// --- look -------------------------------------------------------------------------------------

QColor TvTextFieldBehaviour::modeColor() const
{
    const ControlStyle *style = ControlStyle::instance();
    switch (m_mode) {
    case TvTextFieldMode::Focused: return style->primary();
    case TvTextFieldMode::CursorMode: return style->tertiary();
    case TvTextFieldMode::Editing: return style->secondary();
    }
    return style->primary();
}

QColor TvTextFieldBehaviour::fillColor() const
{
    const ControlStyle *style = ControlStyle::instance();
    if (!m_hasFocus)
        return ControlStyle::withAlpha(style->surfaceContainerHighest(), 0.5);
    switch (m_mode) {
    case TvTextFieldMode::Focused: return ControlStyle::withAlpha(style->primary(), 0.08);
    case TvTextFieldMode::CursorMode: return ControlStyle::withAlpha(style->tertiary(), 0.12);
    case TvTextFieldMode::Editing: return ControlStyle::withAlpha(style->secondary(), 0.1);
    }
    return QColor(Qt::transparent);
}

// --- modes ------------------------------------------------------------------------------------

void TvTextFieldBehaviour::setMode(TvTextFieldMode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    QM_LOG(Debug, Focus, "TV_TEXT_FIELD", QStringLiteral("Mode -> %1").arg(modeName(mode)));
    // A TextEdit puts its caret at the end whenever it turns read-only or editable: the caret
    // stays where the keys left it.
    const int caret = m_multiLine && m_input ? m_input->property("cursorPosition").toInt() : -1;
    emit modeChanged();
    emit lookChanged();
    if (caret >= 0 && m_input && m_input->property("cursorPosition").toInt() != caret)
        m_input->setProperty("cursorPosition", caret);
}

void TvTextFieldBehaviour::setEngineEditingFlag(bool on)
{
    auto *engine = GlobalFocusEngine::instance();
    if (on) {
        g_editingFlagOwner = this;
        engine->setTextFieldEditingMode(true);
        return;
    }
    if (g_editingFlagOwner == this || g_editingFlagOwner.isNull()) {
        g_editingFlagOwner = nullptr;
        engine->setTextFieldEditingMode(false);
    }
}

void TvTextFieldBehaviour::startEditing()
{
    startEditing(false);
}

void TvTextFieldBehaviour::startEditing(bool caretToEnd)
{
    // A text input that stops being read-only puts its caret at the end; the caret and
    // selection the user had (placed in caret mode, or a selection to type over) stay. Entered
    // from Focused by a key, the caret goes to the end of the text unless a selection waits
    // to be typed over (the caret a field was left with is not one the user placed).
    std::optional<std::pair<int, int>> keep;
    if (m_input && caretToEnd && m_mode == TvTextFieldMode::Focused
        && m_input->property("selectionStart").toInt() == m_input->property("selectionEnd").toInt()) {
        const int end = int(m_input->property("text").toString().size());
        keep = std::pair{end, end};
    } else if (m_input && m_mode != TvTextFieldMode::Editing) {
        const int start = m_input->property("selectionStart").toInt();
        const int end = m_input->property("selectionEnd").toInt();
        const int cursor = m_input->property("cursorPosition").toInt();
        keep = cursor == start && start != end ? std::pair{end, start} : std::pair{start, end};
        if (start == end)
            keep = std::pair{cursor, cursor};
    }
    setMode(TvTextFieldMode::Editing);
    if (keep && m_input) {
        if (keep->first == keep->second)
            m_input->setProperty("cursorPosition", keep->first);
        else
            QMetaObject::invokeMethod(m_input, "select", Q_ARG(int, keep->first),
                                      Q_ARG(int, keep->second));
    }
    setEngineEditingFlag(true);
    FrameScheduler::afterNextFrame(
        this,
        [this] {
            if (m_mode != TvTextFieldMode::Editing)
                return;
            showKeyboard();
            ensureVisible();
        },
        m_input ? m_input->window() : nullptr);
}

void TvTextFieldBehaviour::exitToFocused()
{
    setEngineEditingFlag(false);
    setMode(TvTextFieldMode::Focused);
    hideKeyboard();
}

void TvTextFieldBehaviour::enterCursorMode()
{
    setEngineEditingFlag(false);
    setMode(TvTextFieldMode::CursorMode);
    hideKeyboard();
}

void TvTextFieldBehaviour::handleTap()
{
    startEditing();
    FrameScheduler::afterNextFrame(
        this,
        [this] {
            if (m_input && !m_input->hasActiveFocus())
                FocusNode::requestFocus(m_input);
            showKeyboard();
        },
        m_input ? m_input->window() : nullptr);
}

void TvTextFieldBehaviour::submit()
{
    const QString text = m_input ? m_input->property("text").toString() : QString();
    exitToFocused();
    emit submitted(text);
}

void TvTextFieldBehaviour::onInputFocusChanged()
{
    const bool focused = m_input && m_input->hasActiveFocus();
    if (focused == m_hasFocus)
        return;
    m_hasFocus = focused;
    if (!focused) {
        setMode(TvTextFieldMode::Focused);
        hideKeyboard();
        setEngineEditingFlag(false);
    }
    emit hasFocusChanged();
    emit lookChanged();
}

void TvTextFieldBehaviour::showKeyboard()
{
    QGuiApplication::inputMethod()->show();
    if (!m_keyboardShown) {
        m_keyboardShown = true;
        emit keyboardShownChanged();
    }
}

void TvTextFieldBehaviour::hideKeyboard()
{
    QGuiApplication::inputMethod()->hide();
    if (m_keyboardShown) {
        m_keyboardShown = false;
        emit keyboardShownChanged();
    }
}

void TvTextFieldBehaviour::ensureVisible()
{
    QQuickItem *target = m_field ? m_field.data() : m_input.data();
    const auto views = ScrollView::enclosingFlickables(target);
    if (views.isEmpty())
        return;
    QQuickItem *view = views.first();
    const auto pos = ScrollView::position(view);
    const auto top = ScrollView::itemTop(target, view);
    if (!pos || !top)
        return;
    const qreal wanted = *top - kRevealAlignment * (pos->viewport - target->height());
    const qreal offset = ScrollView::clampOffset(wanted, pos->maxOffset);
    if (ControlStyle::instance()->animationsDisabled())
        ScrollView::jumpTo(view, offset);
    else
        ScrollView::animateTo(view, offset, kRevealMs, ScrollView::easeInOut());
}

// --- keys -------------------------------------------------------------------------------------

bool TvTextFieldBehaviour::isConfirmKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
}

bool TvTextFieldBehaviour::isDirectionalKey(int key)
{
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
}

bool TvTextFieldBehaviour::isBackKey(int key)
{
    return KeyboardUtils::isBackKey(key);
}

void TvTextFieldBehaviour::logKey(int key, std::optional<KeyEventKind> kind, const QString &text) const
{
    // Key names only for keys that type nothing: the characters of a password never reach
    // the log, neither as text nor as a key name.
    QM_LOG(Debug, Focus, "TV_TEXT_FIELD",
           QStringLiteral("+-- key event\n| key: %1\n| kind: %2\n| mode: %3\n| hasFocus: %4\n+--")
               .arg(hasCharacter(text) || (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
                        ? QStringLiteral("<character key>")
                        : KeyboardUtils::keyName(key),
                    kind ? keyEventKindName(*kind) : QStringLiteral("RepeatRelease"),
                    modeName(m_mode), m_hasFocus ? QStringLiteral("true") : QStringLiteral("false")));
}

TvTextFieldBehaviour::KeyOutcome TvTextFieldBehaviour::handleKeyEvent(
    int key, std::optional<KeyEventKind> kind, const QString &text, Qt::KeyboardModifiers modifiers)
{
    logKey(key, kind, text);

    if (!kind) {
        // The release half of an auto-repeat pair: the key is still down, nothing ends.
        if (m_mode == TvTextFieldMode::CursorMode
            && (key == Qt::Key_Left || key == Qt::Key_Right))
            return KeyOutcome::Withheld;
        return KeyOutcome::PassedOn;
    }

    // Between the lines of a multi-line input Up and Down move the caret, held or not.
    if (m_mode != TvTextFieldMode::Focused && caretCanMove(key))
        return KeyOutcome::Withheld;

    if (m_mode == TvTextFieldMode::Editing) {
        // Up and Down leave the field from its first or last line: editing ends and the key
        // goes on to move the focus, without the input acting on it too.
        if ((key == Qt::Key_Up || key == Qt::Key_Down) && *kind == KeyEventKind::Down) {
            exitToFocused();
            return KeyOutcome::PassedOn;
        }
        // A TextEdit has no submit of its own: Enter submits, Shift+Enter breaks the line
        // (with "\n": the input's own break would be a Unicode line separator).
        if (m_multiLine && isConfirmKey(key)) {
            if (modifiers & Qt::ShiftModifier) {
                if (*kind != KeyEventKind::Up)
                    insertLineBreak();
            } else if (*kind == KeyEventKind::Down) {
                submit();
            }
            return KeyOutcome::Consumed;
        }
        if (key == Qt::Key_Escape) {
            if (*kind == KeyEventKind::Down) {
                enterCursorMode();
                m_backConsumed = true;
                return KeyOutcome::Consumed;
            }
            if (*kind == KeyEventKind::Repeat)
                return KeyOutcome::Consumed;
        }
        return KeyOutcome::PassedOn;
    }

    if (isBackKey(key)) {
        switch (*kind) {
        case KeyEventKind::Down: {
            const KeyOutcome outcome = handleBackKeyDown();
            m_backConsumed = outcome == KeyOutcome::Consumed;
            return outcome;
        }
        case KeyEventKind::Up:
            if (m_backConsumed) {
                m_backConsumed = false;
                return KeyOutcome::Consumed;
            }
            return KeyOutcome::PassedOn;
        case KeyEventKind::Repeat:
            return KeyOutcome::PassedOn;
        }
    }

    if (*kind != KeyEventKind::Down) {
        // A held left or right keeps moving the caret: its repeats stay in the field too.
        if (*kind == KeyEventKind::Repeat && m_mode == TvTextFieldMode::CursorMode
            && (key == Qt::Key_Left || key == Qt::Key_Right))
            return KeyOutcome::Withheld;
        return KeyOutcome::PassedOn;
    }

    return m_mode == TvTextFieldMode::Focused ? handleFocusedModeKey(key, text, modifiers)
                                              : handleCursorModeKey(key);
}

TvTextFieldBehaviour::KeyOutcome TvTextFieldBehaviour::handleBackKeyDown()
{
    if (m_mode == TvTextFieldMode::CursorMode) {
        exitToFocused();
        return KeyOutcome::Consumed;
    }
    return KeyOutcome::PassedOn;
}

TvTextFieldBehaviour::KeyOutcome TvTextFieldBehaviour::handleFocusedModeKey(
    int key, const QString &text, Qt::KeyboardModifiers modifiers)
{
    if (isConfirmKey(key)) {
        startEditing(true);
        return KeyOutcome::Consumed;
    }
    if (isDirectionalKey(key) || isBackKey(key) || key == Qt::Key_Tab || key == Qt::Key_Backtab)
        return KeyOutcome::PassedOn;
    if (!hasCharacter(text))
        return KeyOutcome::PassedOn;
    // Shortcuts are no typing.
    if (modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier))
        return KeyOutcome::PassedOn;
    startEditing(true);
    return KeyOutcome::Typed;
}

TvTextFieldBehaviour::KeyOutcome TvTextFieldBehaviour::handleCursorModeKey(int key)
{
    if (isConfirmKey(key)) {
        startEditing();
        return KeyOutcome::Consumed;
    }
    if (key == Qt::Key_Left || key == Qt::Key_Right)
        return KeyOutcome::Withheld;
    return KeyOutcome::PassedOn;
}

bool TvTextFieldBehaviour::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_input
        || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return QObject::eventFilter(watched, event);

    auto *keyEvent = static_cast<QKeyEvent *>(event);
    KeyOutcome outcome = KeyOutcome::PassedOn;
    try {
        outcome = handleKeyEvent(keyEvent->key(), KeyboardUtils::eventKind(*keyEvent),
                                 keyEvent->text(), keyEvent->modifiers());
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("[TV_TEXT_FIELD] key handling failed: %1")
                             .arg(QString::fromUtf8(e.what())),
                         LogCategory::Focus, u"TV_TEXT_FIELD");
    }

    switch (outcome) {
    case KeyOutcome::Consumed:
        keyEvent->accept();
        return true;
    case KeyOutcome::Withheld:
    case KeyOutcome::Typed:
        // The input acts on it (caret movement, or the character that started editing);
        // whatever it answers, no enclosing handler sees the key.
        static_cast<QObject *>(m_input.data())->event(keyEvent);
        keyEvent->accept();
        return true;
    case KeyOutcome::PassedOn:
        break;
    }
    // Passed on. While editing the input has it first (typing, caret, submit). Otherwise the
    // read-only input must not swallow it (it would move an invisible caret), so it goes
    // straight to the enclosing handlers; Tab still takes the input's own focus chain. A key
    // that just ended editing (Up, Down) goes on without the input.
    if (m_mode == TvTextFieldMode::Editing || keyEvent->key() == Qt::Key_Tab
        || keyEvent->key() == Qt::Key_Backtab)
        return false;
    keyEvent->ignore();
    return true;
}
