/*
 * Turns pointer reports, key events and focus changes into the look, the tooltip and the activated
 * and longPressed signals of a round player button. Pointer and key presses are tracked apart, by
 * m_pointerDown and m_keyDownSeen, but share the pressed look and both activate through fire. The
 * colours are computed on demand from the pressed, active and focused flags, so whatever changes
 * one of these emits lookChanged. The tooltip belongs to a shared service, and m_tooltipRequested
 * remembers whether this button asked for it.
 */
#include "presentation/widgets/player/buttons/player_button_control.h"

#include "core/services/focus/focus_node.h"
#include "core/services/focus/focus_tooltip_service.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/behaviours/control_style.h"
#include "presentation/widgets/player/buttons/player_focus_graph.h"
#include "presentation/widgets/player/buttons/player_ui_util.h"

#include <QKeyEvent>
#include <QQuickWindow>
#include <memory>

using PlayerUi::withAlpha;

PlayerButtonControl::PlayerButtonControl(QQuickItem *parent)
    : QQuickItem(parent)
{
    setActiveFocusOnTab(true);
    setAcceptedMouseButtons(Qt::NoButton); // the QML pointer layer reports
    m_longPressTimer.setSingleShot(true);
    // Qt's default coarse timer may be off by 5 %, which is 25 ms on a 500 ms interval.
    m_longPressTimer.setTimerType(Qt::PreciseTimer);
    m_longPressTimer.setInterval(kLongPressMs);
    connect(&m_longPressTimer, &QTimer::timeout, this, [this] {
        PlayerUi::guarded("FocusablePlayerButton", "long press", [this] {
            if (!m_pointerDown)
                return;
            // Set before the signal, so that the release that ends this press does not activate
            // the button as well.
            m_longPressFired = true;
            emit longPressed();
        });
    });
    // animated() reads ControlStyle, so a change there has to reach the QML bindings through
    // lookChanged.
    connect(ControlStyle::instance(), &ControlStyle::displayChanged, this, &PlayerButtonControl::lookChanged);
}

PlayerButtonControl::~PlayerButtonControl()
{
    m_longPressTimer.stop();
    // The service outlives the button, so a tooltip requested here would otherwise stay up for an
    // item that is gone.
    if (m_tooltipRequested)
        FocusTooltipService::instance()->hideTooltip();
}

void PlayerButtonControl::setActivateOnKeyUp(bool on)
{
    if (m_activateOnKeyUp == on)
        return;
    m_activateOnKeyUp = on;
    emit paramsChanged();
}

void PlayerButtonControl::setTooltip(const QString &text)
{
    if (m_tooltip == text)
        return;
    m_tooltip = text;
    emit paramsChanged();
    if (m_focused || m_hovered)
        updateTooltip();
}

void PlayerButtonControl::setIsActive(bool on)
{
    if (m_isActive == on)
        return;
    m_isActive = on;
    emit lookChanged();
}

void PlayerButtonControl::setAutofocus(bool on)
{
    if (m_autofocus == on)
        return;
    m_autofocus = on;
    emit paramsChanged();
}

void PlayerButtonControl::setAccentColor(const QColor &color)
{
    if (m_accentColor == color)
        return;
    m_accentColor = color;
    emit lookChanged();
}

void PlayerButtonControl::setTooltipPosition(TooltipPosition position)
{
    if (m_tooltipPosition == position)
        return;
    m_tooltipPosition = position;
    emit paramsChanged();
}

void PlayerButtonControl::setFocusGraph(QObject *graph)
{
    if (m_focusGraph == graph)
        return;
    m_focusGraph = graph;
    emit paramsChanged();
}

void PlayerButtonControl::setNodeId(const QString &id)
{
    if (m_nodeId == id)
        return;
    m_nodeId = id;
    emit paramsChanged();
}

// --- look -------------------------------------------------------------------------------------

QColor PlayerButtonControl::fillColor() const
{
    // The order is the priority: pressed wins over active, and active over focused. A focused
    // active button therefore keeps its accent fill and shows the focus through the ring and the
    // glow.
    if (m_pressed)
        return withAlpha(m_accentColor, 0.3);
    if (m_isActive)
        return withAlpha(m_accentColor, 0.2);
    if (m_focused)
        return withAlpha(PlayerUi::white(), 0.15);
    return withAlpha(PlayerUi::black(), 0.4);
}

QColor PlayerButtonControl::iconColor() const
{
    if (m_isActive)
        return m_accentColor;
    if (m_focused)
        return PlayerUi::white();
    return withAlpha(PlayerUi::white(), 0.9);
}

QColor PlayerButtonControl::glowColor() const
{
    return m_focused ? withAlpha(m_accentColor, 0.4) : QColor(Qt::transparent);
}

bool PlayerButtonControl::animated() const
{
    return !ControlStyle::instance()->animationsDisabled();
}

void PlayerButtonControl::setPressed(bool on)
{
    if (m_pressed == on)
        return;
    m_pressed = on;
    emit lookChanged();
}

// --- focus, hover, tooltip --------------------------------------------------------------------

void PlayerButtonControl::componentComplete()
{
    QQuickItem::componentComplete();
    // autofocus is read only here; setting it later does not move the focus.
    if (!m_autofocus)
        return;
    if (window()) {
        forceActiveFocus(Qt::OtherFocusReason);
        return;
    }
    // The lambda needs its own connection in order to end it, and the handle exists only after
    // connect returns, hence the shared holder. Ending it makes the focus grab happen once, not on
    // every later change of window.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &QQuickItem::windowChanged, this, [this, connection](QQuickWindow *w) {
        // windowChanged also reports null, when the item leaves a window; the wait then goes on.
        if (!w)
            return;
        disconnect(*connection);
        forceActiveFocus(Qt::OtherFocusReason);
    });
}

void PlayerButtonControl::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemActiveFocusHasChanged && value.boolValue != m_focused) {
        m_focused = value.boolValue;
        if (!m_focused) {
            // A key-down seen here no longer belongs to a press of this button.
            m_keyDownSeen = false;
            // Only the look is reset. m_pointerDown and the long-press timer stay as they are, so
            // a pointer press under way can still end in an activation.
            setPressed(false);
        }
        emit lookChanged();
        updateTooltip();
    } else if (change == ItemVisibleHasChanged && !value.boolValue && m_tooltipRequested) {
        // An item can turn invisible while it is still hovered, so the tooltip is taken down here
        // without waiting for the hover to end.
        FocusTooltipService::instance()->hideTooltip();
        m_tooltipRequested = false;
    }
}

void PlayerButtonControl::setPointerHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    emit lookChanged();
    updateTooltip();
}

void PlayerButtonControl::updateTooltip()
{
    if (m_focused || m_hovered) {
        showTooltip();
    } else if (m_tooltipRequested) {
        // The service is shared by other controls; without the m_tooltipRequested check this
        // button could hide a tooltip that another one had asked for.
        FocusTooltipService::instance()->hideTooltip();
        m_tooltipRequested = false;
    }
}

void PlayerButtonControl::showTooltip()
{
    if (m_tooltip.isEmpty() || !isVisible())
        return;
    // The service gets the button's rectangle in scene coordinates, measured anew on each request.
    const auto rect = FocusNode::sceneRect(this);
    if (!rect)
        return; // not laid out yet
    FocusTooltipService::instance()->showTooltip(m_tooltip, m_tooltipPosition, *rect);
    m_tooltipRequested = true;
}

// --- pointer ----------------------------------------------------------------------------------

void PlayerButtonControl::pointerPressed()
{
    m_pointerDown = true;
    // Clears what an earlier long press left behind, otherwise the release of this press would be
    // ignored.
    m_longPressFired = false;
    setPressed(true);
    m_longPressTimer.start();
}

void PlayerButtonControl::pointerReleased(bool inside)
{
    const bool wasDown = m_pointerDown;
    m_pointerDown = false;
    m_longPressTimer.stop();
    setPressed(false);
    // Released inside after 300 ms, the press activates. Held for 600 ms, it has emitted
    // longPressed at 500 ms and the release does nothing, even if nobody listens to longPressed. A
    // release after pointerCanceled finds wasDown false.
    if (!wasDown || !inside || m_longPressFired)
        return;
    // The desktop has no light haptic impact to request.
    fire();
}

void PlayerButtonControl::pointerCanceled()
{
    m_pointerDown = false;
    m_longPressTimer.stop();
    setPressed(false);
}

// --- keys -------------------------------------------------------------------------------------

void PlayerButtonControl::fire()
{
    PlayerUi::guarded("FocusablePlayerButton", "press", [this] { emit activated(); });
}

void PlayerButtonControl::keyPressEvent(QKeyEvent *event)
{
    // An event that is not accepted travels on to the parent items.
    event->setAccepted(handleKey(event->key(), KeyboardUtils::eventKind(*event)) == KeyEventResult::Handled);
}

void PlayerButtonControl::keyReleaseEvent(QKeyEvent *event)
{
    event->setAccepted(handleKey(event->key(), KeyboardUtils::eventKind(*event)) == KeyEventResult::Handled);
}

KeyEventResult PlayerButtonControl::handleKey(int key, std::optional<KeyEventKind> kind)
{
    if (PlayerKeys::isActivateKey(key)) {
        if (!kind)
            return KeyEventResult::Handled; // X11 auto-repeat release: the key is still held
        switch (*kind) {
        case KeyEventKind::Down:
            m_keyDownSeen = true;
            setPressed(true);
            if (!m_activateOnKeyUp)
                fire();
            break;
        case KeyEventKind::Up: {
            // Reading and clearing in one step means that one key-down allows at most one
            // activation on key-up.
            const bool seen = std::exchange(m_keyDownSeen, false);
            setPressed(false);
            if (m_activateOnKeyUp && seen)
                fire();
            break;
        }
        case KeyEventKind::Repeat:
            break;
        }
        return KeyEventResult::Handled;
    }
    if (!kind)
        return KeyEventResult::Ignored;
    // PlayerFocusGraph is not a QObject, so the cast goes across to the other base of the owner.
    // It yields null when no graph is set, when the graph was destroyed or when the object does
    // not implement the interface, and the key is then ignored.
    if (auto *graph = dynamic_cast<PlayerFocusGraph *>(m_focusGraph.data())) {
        bool handled = false;
        PlayerUi::guarded("FocusablePlayerButton", "navigation",
                          [&] { handled = graph->handleNavigationKey(m_nodeId, key, *kind); });
        if (handled)
            return KeyEventResult::Handled;
    }
    return KeyEventResult::Ignored;
}
