/*
 * Makes a Qt Quick item a focus target that turns select keys and pointer clicks into one select
 * signal. Once the component is complete and in a window, it registers with the spatial engine
 * after the next frame; later changes of id, group or box register it again only if it is
 * registered by then. Key, pointer and focus events change a few flags, from which scale and frame
 * are computed on reading, with lookChanged telling bindings to read them again.
 */
#include "presentation/behaviours/spatial_focusable_control.h"

#include "core/logging/app_logger.h"
#include "core/services/focus/focus_node.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/services/focus/spatial_navigation_engine.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/behaviours/control_style.h"

#include <QKeyEvent>
#include <QMetaMethod>
#include <QQuickWindow>
#include <memory>

namespace {

SpatialNavigationEngine *spatialEngine()
{
    return GlobalFocusEngine::instance()->spatialEngine();
}

} // namespace

SpatialFocusableControl::SpatialFocusableControl(QQuickItem *parent)
    : QQuickItem(parent)
{
    setActiveFocusOnTab(true);
    m_pressResetTimer.setSingleShot(true);
    m_pressResetTimer.setTimerType(Qt::PreciseTimer);
    m_pressResetTimer.setInterval(kPressResetMs);
    connect(&m_pressResetTimer, &QTimer::timeout, this, [this] { setPressed(false); });
    // The frame colour falls back to the style's primary colour, so a style change has to refresh
    // the look as well.
    connect(ControlStyle::instance(), &ControlStyle::styleChanged, this,
            &SpatialFocusableControl::lookChanged);
}

SpatialFocusableControl::~SpatialFocusableControl()
{
    m_pressResetTimer.stop();
    if (m_registered)
        unregisterTarget(m_targetId);
}

void SpatialFocusableControl::setTargetId(const QString &id)
{
    if (m_targetId == id)
        return;
    // The engine knows the control by its old id, while registerTarget reads the new one from the
    // member, so the old id is kept for the removal.
    const QString old = m_targetId;
    m_targetId = id;
    // Observers see registered go false and then true here, before targetIdChanged. An empty new
    // id leaves it false.
    if (m_registered) {
        unregisterTarget(old);
        registerTarget();
    }
    emit targetIdChanged();
}

void SpatialFocusableControl::setGroup(const QString &group)
{
    if (m_group == group)
        return;
    m_group = group;
    if (m_registered) {
        unregisterTarget(m_targetId);
        registerTarget();
    }
    emit groupChanged();
}

void SpatialFocusableControl::setBox(QQuickItem *box)
{
    if (m_box == box)
        return;
    m_box = box;
    // The id stays the same, so nothing is unregistered first and registered does not change on
    // the way.
    if (m_registered)
        registerTarget();
    emit boxChanged();
}

// Read only when the component completes; turning it on later does not move the focus.
void SpatialFocusableControl::setAutofocus(bool on)
{
    if (m_autofocus == on)
        return;
    m_autofocus = on;
    emit autofocusChanged();
}

void SpatialFocusableControl::setHighlightColor(const QColor &color)
{
    if (m_highlightColor == color)
        return;
    m_highlightColor = color;
    emit lookChanged();
}

void SpatialFocusableControl::setBorderRadius(qreal radius)
{
    if (qFuzzyCompare(m_borderRadius, radius))
        return;
    m_borderRadius = radius;
    emit lookChanged();
}

void SpatialFocusableControl::setFocusScale(qreal scale)
{
    if (qFuzzyCompare(m_focusScale, scale))
        return;
    m_focusScale = scale;
    emit lookChanged();
}

void SpatialFocusableControl::setShowHighlight(bool on)
{
    if (m_showHighlight == on)
        return;
    m_showHighlight = on;
    emit lookChanged();
}

// With the default focus scale, a hovered or focused control stays at 1.03 even while pressed;
// only a press without either shrinks it to 0.97.
qreal SpatialFocusableControl::visualScale() const
{
    // Focus and hover win over a press.
    if (highlighted())
        return m_focusScale;
    if (m_pressed)
        return 0.97;
    return 1.0;
}

QColor SpatialFocusableControl::frameColor() const
{
    // An invalid colour means none was set, which is also what resetHighlightColor stores.
    return m_highlightColor.isValid() ? m_highlightColor : ControlStyle::instance()->primary();
}

bool SpatialFocusableControl::selectable() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&SpatialFocusableControl::select));
}

void SpatialFocusableControl::connectNotify(const QMetaMethod &signal)
{
    // The selectable property depends on whether anything is connected to select, so a new
    // connection must make bindings read it again.
    if (signal == QMetaMethod::fromSignal(&SpatialFocusableControl::select))
        emit handlersChanged();
    QQuickItem::connectNotify(signal);
}

// --- registration -----------------------------------------------------------------------------

void SpatialFocusableControl::componentComplete()
{
    QQuickItem::componentComplete();
    emit handlersChanged();
    scheduleFirstRegistration();
    if (m_autofocus) {
        if (window()) {
            forceActiveFocus(Qt::OtherFocusReason);
        } else {
            // The slot has to disconnect itself, but its connection handle exists only once
            // connect has returned. The shared pointer lets the lambda see the handle assigned
            // afterwards.
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = connect(this, &QQuickItem::windowChanged, this,
                                  [this, connection](QQuickWindow *w) {
                                      // windowChanged also fires with null when the item leaves a
                                      // window; the wait then goes on.
                                      if (!w)
                                          return;
                                      disconnect(*connection);
                                      forceActiveFocus(Qt::OtherFocusReason);
                                  });
        }
    }
}

void SpatialFocusableControl::scheduleFirstRegistration()
{
    if (m_registrationScheduled || m_registered)
        return;
    if (!window()) {
        // Not in a window yet: its first frame comes after it is placed in one.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(this, &QQuickItem::windowChanged, this,
                              [this, connection](QQuickWindow *w) {
                                  if (!w)
                                      return;
                                  disconnect(*connection);
                                  // Runs the same checks again, this time with a window to take
                                  // the frame from.
                                  scheduleFirstRegistration();
                              });
        return;
    }
    // Keeps a second call from queueing another registration while this one waits for its frame.
    m_registrationScheduled = true;
    FrameScheduler::afterNextFrame(
        this,
        [this] {
            m_registrationScheduled = false;
            if (!m_registered)
                registerTarget();
        },
        window());
}

void SpatialFocusableControl::registerTarget()
{
    if (m_targetId.isEmpty()) {
        AppLogger::warning(QStringLiteral("[SPATIAL] A focusable control without an id is no target"),
                           LogCategory::Focus, u"SpatialFocusableWidget");
        setRegistered(false);
        return;
    }
    // Without a box, or after the box was destroyed and the QPointer became null, the item itself
    // is measured.
    spatialEngine()->registerTarget(m_targetId, m_box ? m_box.data() : this, this, m_group);
    setRegistered(true);
}

void SpatialFocusableControl::unregisterTarget(const QString &id)
{
    if (!id.isEmpty())
        spatialEngine()->unregisterTarget(id);
    setRegistered(false);
}

void SpatialFocusableControl::setRegistered(bool on)
{
    if (m_registered == on)
        return;
    m_registered = on;
    emit registeredChanged();
}

// --- focus, pointer ---------------------------------------------------------------------------

void SpatialFocusableControl::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change != ItemActiveFocusHasChanged || value.boolValue == m_focused)
        return;
    m_focused = value.boolValue;
    emit lookChanged();
    // A focusChange handler may delete this control, so no member may be read afterwards until the
    // pointer is checked. m_focused is read again too, as the handler may have moved the focus on;
    // the engine then does not save a control that has already lost it.
    QPointer<SpatialFocusableControl> self(this);
    emit focusChange(m_focused);
    if (self && m_focused && !m_targetId.isEmpty())
        spatialEngine()->saveCurrentFocus(m_targetId);
}

void SpatialFocusableControl::setPressed(bool on)
{
    if (m_pressed == on)
        return;
    m_pressed = on;
    emit lookChanged();
}

void SpatialFocusableControl::pointerPressed()
{
    m_pointerDown = true;
    setPressed(true);
}

void SpatialFocusableControl::pointerReleased(bool inside)
{
    // A release counts only after a press that was not cancelled. The state is cleared before
    // select is emitted, so its handlers already see the control as not pressed.
    const bool wasDown = m_pointerDown;
    m_pointerDown = false;
    setPressed(false);
    if (wasDown && inside)
        emit select();
}

void SpatialFocusableControl::pointerCanceled()
{
    m_pointerDown = false;
    setPressed(false);
}

void SpatialFocusableControl::setPointerHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    emit lookChanged();
}

// --- keys -------------------------------------------------------------------------------------

void SpatialFocusableControl::keyPressEvent(QKeyEvent *event)
{
    handleKeyEvent(event);
}

void SpatialFocusableControl::keyReleaseEvent(QKeyEvent *event)
{
    handleKeyEvent(event);
}

void SpatialFocusableControl::handleKeyEvent(QKeyEvent *event)
{
    const NavDirection direction = KeyboardUtils::toDirection(event->key());
    if (direction == NavDirection::Back) {
        // Straight to the engine: back acts on key-up there, and its answer is ours.
        const auto result = GlobalFocusEngine::instance()->handleKeyEvent(*event);
        // An event that is not accepted travels on to the parent items, so an unhandled back key
        // still reaches them.
        event->setAccepted(result == KeyEventResult::Handled);
        return;
    }
    const auto kind = KeyboardUtils::eventKind(*event);
    // Repeats and releases of a select key are passed on like any other key, so holding it selects
    // once. The release half of an auto-repeat has no kind at all, and an empty optional also
    // differs from Down.
    if (direction != NavDirection::Select || kind != KeyEventKind::Down) {
        event->ignore();
        return;
    }
    setPressed(true);
    // Starting a running timer restarts it: a second press after 60 ms keeps the pressed state
    // until 160 ms after the first.
    m_pressResetTimer.start();
    event->accept();
    // An exception must not unwind into Qt's event delivery, so it ends here with a log entry. The
    // event was accepted beforehand, so a failing handler does not send the key on to the parents.
    try {
        emit select();
    } catch (...) {
        AppLogger::error(QStringLiteral("[SPATIAL] select handler failed"), LogCategory::Focus,
                         u"SpatialFocusableWidget");
    }
}
