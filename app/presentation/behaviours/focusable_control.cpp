/*
 * Keeps the focus, hover and press state of one control, derives its scale, frame and background
 * from it, and turns input into tap, long press and secondary tap signals. Pointer and keys take
 * separate paths, each with its own hold timer and fired flag, but share the pressed state. A key
 * passes the focus check, the guard after a scope restore and the custom key handler before the
 * select keys are acted on. Signal handlers may delete the control, so code that still needs it
 * after an emit checks a guarded pointer first.
 */
#include "presentation/behaviours/focusable_control.h"

#include "core/logging/app_logger.h"
#include "core/services/focus/focus_node.h"
#include "core/services/focus/focus_tooltip_service.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/services/focus/key_time.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/behaviours/control_style.h"
#include "presentation/behaviours/haptic_feedback.h"

#include <QJSEngine>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QPointer>
#include <QQuickWindow>
#include <algorithm>
#include <exception>

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Timer callbacks run screen code through signals: nothing thrown leaves them.
template <typename Fn>
void guarded(const char *what, Fn &&fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("[FOCUS_WIDGET] %1 failed: %2")
                             .arg(QLatin1String(what), QString::fromUtf8(e.what())),
                         LogCategory::Focus, u"FocusableWidget");
    } catch (...) {
        // Something thrown that is not a std::exception carries no text to log, so only the
        // callback's name is given.
        AppLogger::error(QStringLiteral("[FOCUS_WIDGET] %1 failed").arg(QLatin1String(what)),
                         LogCategory::Focus, u"FocusableWidget");
    }
}

} // namespace

FocusableControl::FocusableControl(QQuickItem *parent)
    : QQuickItem(parent)
{
    // As a focus scope the control counts as focused also while an item inside it holds the active
    // focus.
    setFlag(ItemIsFocusScope);
    setActiveFocusOnTab(true);
    m_longPressTimer.setSingleShot(true);
    // Qt's default coarse timers may be off by some percent of the interval, which would blur the
    // line between a tap and a long press.
    m_longPressTimer.setTimerType(Qt::PreciseTimer);
    m_longPressTimer.setInterval(kLongPressMs);
    connect(&m_longPressTimer, &QTimer::timeout, this, &FocusableControl::onLongPressTimer);
    m_pointerLongPressTimer.setSingleShot(true);
    m_pointerLongPressTimer.setTimerType(Qt::PreciseTimer);
    m_pointerLongPressTimer.setInterval(kLongPressMs);
    connect(&m_pointerLongPressTimer, &QTimer::timeout, this,
            &FocusableControl::onPointerLongPressTimer);
    m_pressResetTimer.setSingleShot(true);
    m_pressResetTimer.setTimerType(Qt::PreciseTimer);
    // Ends the pressed look after a tap made on key-down, even if the key is still held by then.
    connect(&m_pressResetTimer, &QTimer::timeout, this, [this] { setPressed(false); });
    // Colours and the animation switch are read from the shared style on demand, so a change there
    // has to be announced as a change of this control's look.
    connect(ControlStyle::instance(), &ControlStyle::styleChanged, this,
            &FocusableControl::lookChanged);
    connect(ControlStyle::instance(), &ControlStyle::displayChanged, this,
            &FocusableControl::lookChanged);
}

FocusableControl::~FocusableControl()
{
    m_longPressTimer.stop();
    m_pressResetTimer.stop();
    m_pointerLongPressTimer.stop();
    // The tooltip service is shared. Hiding without this check would take away the tooltip of
    // another control whenever an unrelated one is destroyed.
    if (m_focused || m_hovered)
        FocusTooltipService::instance()->hideTooltip();
}

// --- parameters -------------------------------------------------------------------------------

void FocusableControl::setCanFocus(bool on)
{
    if (m_canFocus == on)
        return;
    m_canFocus = on;
    setActiveFocusOnTab(on);
    // Focus already held is given up here; the loss comes back through itemChange, which updates
    // m_focused and the tooltip.
    if (!on && hasActiveFocus())
        setFocus(false);
    emit canFocusChanged();
}

void FocusableControl::setAutofocus(bool on)
{
    if (m_autofocus == on)
        return;
    m_autofocus = on;
    emit autofocusChanged();
}

// One body for the setters that affect only the look. An equal value is dropped, so bindings are
// not evaluated again for nothing.
#define QM_LOOK_SETTER(Setter, member, Type)                                                      \
    void FocusableControl::Setter(Type value)                                                     \
    {                                                                                              \
        if (member == value)                                                                       \
            return;                                                                                \
        member = value;                                                                            \
        emit lookChanged();                                                                        \
    }

QM_LOOK_SETTER(setEnableScale, m_enableScale, bool)
QM_LOOK_SETTER(setFocusScale, m_focusScale, qreal)
QM_LOOK_SETTER(setShowGlow, m_showGlow, bool)
QM_LOOK_SETTER(setShowBorder, m_showBorder, bool)
QM_LOOK_SETTER(setBorderRadius, m_borderRadius, qreal)
QM_LOOK_SETTER(setFocusColor, m_focusColor, const QColor &)
QM_LOOK_SETTER(setHoverColor, m_hoverColor, const QColor &)
QM_LOOK_SETTER(setDisableAnimation, m_disableAnimation, bool)
QM_LOOK_SETTER(setCustomLook, m_customLook, bool)
#undef QM_LOOK_SETTER

void FocusableControl::setTooltip(const QString &text)
{
    if (m_tooltip == text)
        return;
    m_tooltip = text;
    emit tooltipChanged();
}

void FocusableControl::setTooltipPosition(TooltipPosition position)
{
    if (m_tooltipPosition == position)
        return;
    m_tooltipPosition = position;
    emit tooltipChanged();
}

void FocusableControl::setForceFocused(const QVariant &value)
{
    // Three states: undefined or null removes the override, while false is an override of its own
    // and not the same as none.
    std::optional<bool> next;
    if (value.isValid() && !value.isNull())
        next = value.toBool();
    if (next == m_forceFocused)
        return;
    m_forceFocused = next;
    emit lookChanged();
}

void FocusableControl::setDebugLabel(const QString &label)
{
    if (m_debugLabel == label)
        return;
    m_debugLabel = label;
    emit debugLabelChanged();
}

void FocusableControl::setActivateOnKeyUp(bool on)
{
    if (m_activateOnKeyUp == on)
        return;
    m_activateOnKeyUp = on;
    emit activateOnKeyUpChanged();
}

void FocusableControl::setKeyHandler(const QJSValue &handler)
{
    // Script values are not compared, so each assignment emits the signal.
    m_keyHandler = handler;
    emit keyHandlerChanged();
}

// --- look -------------------------------------------------------------------------------------

qreal FocusableControl::visualScale() const
{
    // The order of the checks is the priority: pressed, focused, hovered. With a focus scale of
    // 1.05, a focused control shrinks to 0.98 while pressed and returns to 1.05 afterwards,
    // hovered or not.
    if (!m_enableScale)
        return 1.0;
    if (m_pressed)
        return 0.98;
    if (effectiveFocused())
        return m_focusScale;
    if (m_hovered)
        return 1.02;
    return 1.0;
}

qreal FocusableControl::frameWidth() const
{
    // The thin border is for hover alone; focus wins when both apply. The 2.5 is also returned
    // when no frame shows, because frameColor is transparent then.
    if (m_showBorder && !effectiveFocused() && m_hovered)
        return 1.75;
    return 2.5;
}

QColor FocusableControl::accentColor() const
{
    // An invalid colour means that none was set, so the theme's primary applies and follows theme
    // changes.
    return m_focusColor.isValid() ? m_focusColor : ControlStyle::instance()->primary();
}

QColor FocusableControl::frameColor() const
{
    if (m_showBorder && effectiveFocused())
        return accentColor();
    if (m_showBorder && m_hovered)
        return ControlStyle::withAlpha(accentColor(), 0.5);
    return QColor(Qt::transparent);
}

QColor FocusableControl::backgroundColor() const
{
    const QColor primary = ControlStyle::instance()->primary();
    // The pressed tint is made from the theme's primary even when a hover colour is set; that
    // colour serves hover and focus only.
    if (m_pressed)
        return ControlStyle::withAlpha(primary, 0.2);
    if (m_hovered || effectiveFocused())
        return m_hoverColor.isValid() ? m_hoverColor : ControlStyle::withAlpha(primary, 0.1);
    return QColor(Qt::transparent);
}

bool FocusableControl::animated() const
{
    return !m_disableAnimation && !ControlStyle::instance()->animationsDisabled();
}

// --- handlers ---------------------------------------------------------------------------------

bool FocusableControl::hasTap() const
{
    // The connections themselves tell what the control can do. Without a tap connection a select
    // key can be left to others instead of being consumed without effect.
    return isSignalConnected(QMetaMethod::fromSignal(&FocusableControl::tap));
}

bool FocusableControl::hasLongPress() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&FocusableControl::longPress));
}

bool FocusableControl::hasSecondaryTap() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&FocusableControl::secondaryTap));
}

bool FocusableControl::isButton() const
{
    return hasTap();
}

// Connections can come and go after creation, and isButton depends on those of tap alone, so only
// that signal is watched.
void FocusableControl::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&FocusableControl::tap))
        emit handlersChanged();
    QQuickItem::connectNotify(signal);
}

void FocusableControl::disconnectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&FocusableControl::tap))
        emit handlersChanged();
    QQuickItem::disconnectNotify(signal);
}

void FocusableControl::componentComplete()
{
    QQuickItem::componentComplete();
    // Announced once more when creation is finished, so whatever read isButton earlier reads it
    // again.
    emit handlersChanged();
    if (m_autofocus)
        requestAutofocus();
}

void FocusableControl::requestAutofocus()
{
    if (window()) {
        if (m_canFocus)
            forceActiveFocus(Qt::OtherFocusReason);
        return;
    }
    // Placed in a window later: ask once it is there.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &QQuickItem::windowChanged, this,
                          [this, connection](QQuickWindow *w) {
                              // windowChanged also reports leaving a window, with null; the
                              // request then keeps waiting.
                              if (!w)
                                  return;
                              // Asks once only: a later move to another window must not take the
                              // focus again. The connection is held in a shared pointer so that
                              // the lambda can reach and end it.
                              disconnect(*connection);
                              // Checked now rather than when the request was made, since canFocus
                              // may have changed while waiting.
                              if (m_canFocus)
                                  forceActiveFocus(Qt::OtherFocusReason);
                          });
}

void FocusableControl::debug(const QString &message) const
{
    if (!m_debugLabel.isEmpty())
        QM_LOG(Debug, Focus, "FocusableWidget", message);
}

// --- focus and hover --------------------------------------------------------------------------

void FocusableControl::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change != ItemActiveFocusHasChanged)
        return;
    if (value.boolValue && !m_canFocus) {
        // This control cannot take the focus: hand it back to the enclosing scope.
        setFocus(false);
        return;
    }
    // Reached for each loss of focus, and for a gain only when the control may take it.
    handleFocusChange(value.boolValue);
}

void FocusableControl::handleFocusChange(bool focused)
{
    const bool old = m_focused;
    m_focused = focused;
    emit lookChanged();
    if (!m_debugLabel.isEmpty()) {
        debug(QStringLiteral("Focus change: FocusableWidget.%1 -> %2 (oldFocus=%3, forceFocused=%4)")
                  .arg(m_debugLabel, boolText(focused), boolText(old),
                       m_forceFocused ? boolText(*m_forceFocused) : QStringLiteral("null")));
        if (m_forceFocused && *m_forceFocused != focused) {
            debug(QStringLiteral("Focus mismatch: FocusableWidget.%1 logical=%2 visual=%3")
                      .arg(m_debugLabel, boolText(focused), boolText(*m_forceFocused)));
        }
    }
    // A focusChange handler may delete the control, for example by closing its page, so no member
    // is touched afterwards unless it is still there.
    QPointer<FocusableControl> self(this);
    emit focusChange(focused);
    if (!self)
        return;
    // Losing focus keeps the tooltip while the pointer is still over the control. Gaining focus
    // without a tooltip text hides whatever the shared service shows, unless the control is
    // hovered.
    if (focused && !m_tooltip.isEmpty())
        showTooltip();
    else if (!m_hovered)
        hideTooltip();
}

void FocusableControl::setPointerHovered(bool hovered)
{
    if (m_hovered == hovered) {
        if (!m_debugLabel.isEmpty()) {
            QM_LOG(Debug, Ui, "FocusableWidget",
                   QStringLiteral("Hover skipped: %1 already %2").arg(m_debugLabel, boolText(hovered)));
        }
        return;
    }
    m_hovered = hovered;
    if (!m_debugLabel.isEmpty()) {
        QM_LOG(Debug, Ui, "FocusableWidget",
               QStringLiteral("Hover change: %1 -> %2").arg(m_debugLabel, boolText(hovered)));
    }
    emit lookChanged();
    QPointer<FocusableControl> self(this);
    emit hover(hovered);
    if (!self)
        return;
    // The mirror of the focus rule: when the pointer leaves a focused control its tooltip stays.
    if (hovered && !m_tooltip.isEmpty())
        showTooltip();
    else if (!m_focused)
        hideTooltip();
}

void FocusableControl::showTooltip()
{
    if (m_tooltip.isEmpty())
        return;
    // Without a rectangle in the scene there is nothing to place the tooltip against, so none is
    // shown.
    const auto rect = FocusNode::sceneRect(this);
    if (!rect)
        return;
    FocusTooltipService::instance()->showTooltip(m_tooltip, m_tooltipPosition, *rect);
}

void FocusableControl::hideTooltip()
{
    FocusTooltipService::instance()->hideTooltip();
}

// --- pointer ----------------------------------------------------------------------------------

void FocusableControl::setPressed(bool on)
{
    if (m_pressed == on)
        return;
    m_pressed = on;
    emit lookChanged();
}

void FocusableControl::pointerPressed()
{
    m_pointerDown = true;
    // Cleared at the press and not at the release, because the release still has to know whether
    // the hold already acted.
    m_pointerLongPressFired = false;
    setPressed(true);
    // Without a long press handler the timer stays off, so a release after a long hold still
    // counts as a tap.
    if (hasLongPress())
        m_pointerLongPressTimer.start();
}

void FocusableControl::pointerReleased(bool inside)
{
    const bool wasDown = m_pointerDown;
    m_pointerDown = false;
    m_pointerLongPressTimer.stop();
    setPressed(false);
    // A tap needs a press that began here, a release inside and no long press in between. All
    // state is reset before the signal, since a tap handler may delete the control.
    if (!wasDown || !inside || m_pointerLongPressFired)
        return;
    // Taps on the desktop give no haptic feedback.
    emit tap();
}

// Ends the press without a tap; a release that still arrives finds m_pointerDown false and does
// nothing.
void FocusableControl::pointerCanceled()
{
    m_pointerDown = false;
    m_pointerLongPressTimer.stop();
    setPressed(false);
}

void FocusableControl::pointerSecondaryTapped()
{
    emit secondaryTap();
}

void FocusableControl::onPointerLongPressTimer()
{
    guarded("long press", [this] {
        if (!m_pointerDown)
            return;
        // Set before the signal, so the release that follows does not add a tap to the long press,
        // even if the handler throws.
        m_pointerLongPressFired = true;
        emit longPress();
    });
}

// --- keys -------------------------------------------------------------------------------------

bool FocusableControl::isSelectKey(int key)
{
    // Numpad Enter is not one: it travels on to the global focus engine.
    return key == Qt::Key_Return || key == Qt::Key_Space || key == Qt::Key_Select;
}

void FocusableControl::keyPressEvent(QKeyEvent *event)
{
    const auto kind = KeyboardUtils::eventKind(*event);
    const auto result = handleKey(event->key(), kind, event->text());
    // Qt delivers key events as accepted, so an ignored key has to be marked as such or it would
    // not travel on to the parent items.
    event->setAccepted(result == KeyEventResult::Handled);
}

void FocusableControl::keyReleaseEvent(QKeyEvent *event)
{
    const auto kind = KeyboardUtils::eventKind(*event);
    const auto result = handleKey(event->key(), kind, event->text());
    event->setAccepted(result == KeyEventResult::Handled);
}

bool FocusableControl::offerToKeyHandler(int key, KeyEventKind kind, const QString &text)
{
    if (!m_keyHandler.isCallable())
        return false;
    const QString kindName = kind == KeyEventKind::Down     ? QStringLiteral("down")
                           : kind == KeyEventKind::Repeat ? QStringLiteral("repeat")
                                                          : QStringLiteral("up");
    // The script gets the key code, the kind as a word and the text. Its result is read by
    // JavaScript's rules, so a handler that returns nothing counts as not having consumed the key.
    const QJSValue result = m_keyHandler.call({QJSValue(key), QJSValue(kindName), QJSValue(text)});
    if (result.isError()) {
        AppLogger::warning(QStringLiteral("[FOCUS_WIDGET] key handler failed: %1")
                               .arg(result.toString()),
                           LogCategory::Focus, u"FocusableWidget");
        // A handler that fails counts as not having consumed the key, and the control's own
        // handling goes on.
        return false;
    }
    return result.toBool();
}

KeyEventResult FocusableControl::handleKey(int key, std::optional<KeyEventKind> kind,
                                           const QString &text)
{
    if (!m_canFocus)
        return KeyEventResult::Ignored;

    // Right after a focus scope was restored, keys are consumed without action: a key meant for
    // the closed scope neither activates this control nor travels on.
    if (const auto ms = GlobalFocusEngine::msSinceLastScopeRestore(); ms && *ms < kRestoreGuardMs) {
        debug(QStringLiteral("[FOCUS_WIDGET] Ignoring key event for %1 - scope restored %2ms ago")
                  .arg(m_debugLabel)
                  .arg(*ms));
        return KeyEventResult::Handled;
    }

    if (!kind) {
        // The release half of an auto-repeat pair: the key is still held, so this is no
        // key-up. Like the repeat that follows it, a held select key is consumed without
        // action; anything else travels on.
        return isSelectKey(key) ? KeyEventResult::Handled : KeyEventResult::Ignored;
    }

    // The script may delete the control. Its answer is still valid then, but the fields are not,
    // so the pointer is tested before going on.
    QPointer<FocusableControl> self(this);
    if (offerToKeyHandler(key, *kind, text))
        return KeyEventResult::Handled;
    if (!self || !isSelectKey(key))
        return KeyEventResult::Ignored;

    switch (*kind) {
    case KeyEventKind::Down: {
        setPressed(true);
        // Clears what an earlier press may have left behind, such as one whose release never
        // arrived here.
        m_longPressTimer.stop();
        m_longPressFired = false;
        m_longPressKeyAt.reset();
        if (!hasLongPress()) {
            // Nothing to do on the press: either no tap is connected or the tap waits for the
            // release. Ignoring the key lets it travel on.
            if (!hasTap() || m_activateOnKeyUp)
                return KeyEventResult::Ignored; // pressed stays until the release
            // Started before the tap, because the handler may delete the control and its timers.
            m_pressResetTimer.start(ControlStyle::instance()->animationsDisabled()
                                        ? kPressResetReducedMs
                                        : kPressResetMs);
            emit tap();
            return KeyEventResult::Handled;
        }
        // Held or not is told by the keys' own times; a press that waited in the queue has
        // held part of the time already.
        m_longPressKeyAt = KeyTime::at(KeyTime::monotonicMs());
        // With a hold time of 500 ms, for example, a press already 120 ms old waits another 380
        // ms. One older than the hold time gets 0 instead of a negative interval and fires on the
        // next turn of the event loop.
        m_longPressTimer.start(int(std::max<qint64>(0, kLongPressMs - KeyTime::age())));
        return KeyEventResult::Handled;
    }
    case KeyEventKind::Up: {
        // Let go after the hold time, before the timer came round (a busy UI thread).
        if (heldForLongPress()) {
            // Stopped first so that the same hold is not reported a second time by the timer.
            m_longPressTimer.stop();
            onLongPressTimer();
            if (!self)
                return KeyEventResult::Handled;
        }
        m_longPressKeyAt.reset();
        m_longPressTimer.stop();
        // Reached for each select key-up that gets this far, so the pressed look ends before any
        // tap is sent.
        setPressed(false);
        // The hold has already acted, so its release is consumed without a tap.
        if (m_longPressFired) {
            m_longPressFired = false;
            return KeyEventResult::Handled;
        }
        if (!hasTap())
            return KeyEventResult::Ignored;
        // The tap is sent here only if the press did not send it: with a long press connected the
        // press had to wait to tell the two apart. Otherwise the release is just consumed, like
        // its press.
        if (m_activateOnKeyUp || hasLongPress())
            emit tap();
        return KeyEventResult::Handled;
    }
    case KeyEventKind::Repeat:
        // A repeat proves the key is still down.
        if (heldForLongPress()) {
            // Once this has fired, m_longPressFired makes heldForLongPress false, so further
            // repeats of the same press are consumed without action.
            m_longPressTimer.stop();
            onLongPressTimer();
        }
        return KeyEventResult::Handled;
    }
    return KeyEventResult::Ignored;
}

bool FocusableControl::heldForLongPress() const
{
    // True only between a press that started the timer and its first long press. Times are
    // compared by the keys' own clock: with a hold of 500 ms, a press at 1000 and a key at 1500
    // count as held, however late either is handled.
    return m_longPressKeyAt && !m_longPressFired && m_longPressTimer.isActive()
           && KeyTime::at(KeyTime::monotonicMs()) - *m_longPressKeyAt >= kLongPressMs;
}

void FocusableControl::onLongPressTimer()
{
    guarded("long press", [this] {
        // Set before the signal, so the release sends no tap even when the handler throws.
        m_longPressFired = true;
        QPointer<FocusableControl> self(this);
        emit longPress();
        // The click follows the handler and is left out when the handler throws or deletes the
        // control.
        if (self)
            HapticFeedback::selectionClick();
    });
}
