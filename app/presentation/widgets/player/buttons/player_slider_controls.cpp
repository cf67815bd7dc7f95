/*
 * Translates pointer positions and keys into change requests for the seek bar and the volume bar,
 * and handles the look and activation of the close button. The two sliders share focus, hover,
 * frame and the link to the focus graph through PlayerSliderBase, and each has its own handleKey.
 * They do not store a requested value themselves: request emits changeRequested, and the bar moves
 * when the owner answers with setValue or setVolume. The seek slider asks the focus graph before
 * using a key, while the volume slider asks it afterwards.
 */
#include "presentation/widgets/player/buttons/player_slider_controls.h"

#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/behaviours/control_style.h"
#include "presentation/behaviours/haptic_feedback.h"
#include "presentation/widgets/player/buttons/player_focus_graph.h"
#include "presentation/widgets/player/buttons/player_ui_util.h"

#include <QKeyEvent>
#include <algorithm>
#include <cmath>

using PlayerUi::withAlpha;

namespace {

qreal clamp01(qreal v)
{
    // Comparisons with NaN are false, so std::clamp would hand it through unchanged.
    if (std::isnan(v))
        return 0;
    return std::clamp<qreal>(v, 0, 1);
}

} // namespace

// --- shared -----------------------------------------------------------------------------------

PlayerSliderBase::PlayerSliderBase(QQuickItem *parent)
    : QQuickItem(parent)
{
    setActiveFocusOnTab(true);
    // animated() depends on ControlStyle, so its changes are passed on as a change of look.
    connect(ControlStyle::instance(), &ControlStyle::displayChanged, this, &PlayerSliderBase::lookChanged);
}

void PlayerSliderBase::setAccentColor(const QColor &color)
{
    if (m_accentColor == color)
        return;
    m_accentColor = color;
    emit lookChanged();
}

void PlayerSliderBase::setFocusGraph(QObject *graph)
{
    if (m_focusGraph == graph)
        return;
    m_focusGraph = graph;
    emit paramsChanged();
}

void PlayerSliderBase::setNodeId(const QString &id)
{
    if (m_nodeId == id)
        return;
    m_nodeId = id;
    emit paramsChanged();
}

qreal PlayerSliderBase::frameWidth() const
{
    // Focus wins over hover, here and in frameColor, so an item that has both shows the focus
    // frame.
    if (m_focused)
        return 2;
    if (m_hovered)
        return 1;
    return 0;
}

QColor PlayerSliderBase::frameColor() const
{
    if (m_focused)
        return m_accentColor;
    if (m_hovered)
        return withAlpha(m_accentColor, 0.5);
    return QColor(Qt::transparent);
}

QColor PlayerSliderBase::glowColor() const
{
    return highlighted() ? withAlpha(m_accentColor, 0.3) : QColor(Qt::transparent);
}

QColor PlayerSliderBase::thumbColor() const
{
    return highlighted() ? m_accentColor : PlayerUi::white();
}

bool PlayerSliderBase::animated() const
{
    return !ControlStyle::instance()->animationsDisabled();
}

void PlayerSliderBase::setPointerHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    emit lookChanged();
}

void PlayerSliderBase::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    // The comparison with m_focused keeps lookChanged from going out when nothing changed.
    if (change == ItemActiveFocusHasChanged && value.boolValue != m_focused) {
        m_focused = value.boolValue;
        emit lookChanged();
    }
}

void PlayerSliderBase::keyPressEvent(QKeyEvent *event)
{
    event->setAccepted(handleKey(event->key(), KeyboardUtils::eventKind(*event)) == KeyEventResult::Handled);
}

void PlayerSliderBase::keyReleaseEvent(QKeyEvent *event)
{
    event->setAccepted(handleKey(event->key(), KeyboardUtils::eventKind(*event)) == KeyEventResult::Handled);
}

bool PlayerSliderBase::offerToGraph(int key, KeyEventKind kind)
{
    auto *graph = dynamic_cast<PlayerFocusGraph *>(m_focusGraph.data());
    // Also the way out when an object is set that does not implement PlayerFocusGraph.
    if (!graph)
        return false;
    // Starts as false, so the key counts as unhandled unless the graph's call returns true.
    bool handled = false;
    PlayerUi::guarded("FocusableSlider", "navigation",
                      [&] { handled = graph->handleNavigationKey(m_nodeId, key, kind); });
    return handled;
}

// --- seek slider ------------------------------------------------------------------------------

PlayerSeekSliderControl::PlayerSeekSliderControl(QQuickItem *parent)
    : PlayerSliderBase(parent)
{
}

void PlayerSeekSliderControl::setValue(qreal value)
{
    if (m_value == value)
        return;
    // Stored as given, even outside 0 to 1. displayValue limits it for drawing, and the key steps
    // limit their result.
    m_value = value;
    emit valueChanged();
}

void PlayerSeekSliderControl::setBufferedValue(qreal value)
{
    if (m_buffered == value)
        return;
    m_buffered = value;
    emit valueChanged();
}

void PlayerSeekSliderControl::setStep(qreal step)
{
    if (m_step == step)
        return;
    m_step = step;
    emit paramsChanged();
}

qreal PlayerSeekSliderControl::displayValue() const { return clamp01(m_value); }
qreal PlayerSeekSliderControl::displayBuffered() const { return clamp01(m_buffered); }

qreal PlayerSeekSliderControl::valueAt(qreal x, qreal span)
{
    // A span of 0, as before the first layout, gives 0 instead of a division by zero. With a span
    // of 200, x = 150 gives 0.75, and a drag to x = -10 stays at 0.
    return span > 0 ? clamp01(x / span) : 0;
}

void PlayerSeekSliderControl::request(qreal value)
{
    PlayerUi::guarded("FocusableSlider", "change", [&] { emit changeRequested(value); });
}

void PlayerSeekSliderControl::pointerPressed(qreal x, qreal span)
{
    // A press already requests the value under the pointer, so a click without any movement seeks
    // too.
    m_dragging = true;
    request(valueAt(x, span));
}

void PlayerSeekSliderControl::pointerMoved(qreal x, qreal span)
{
    // Moves that do not belong to a press, such as plain hovering, request nothing.
    if (m_dragging)
        request(valueAt(x, span));
}

void PlayerSeekSliderControl::pointerReleased() { m_dragging = false; }

KeyEventResult PlayerSeekSliderControl::handleKey(int key, std::optional<KeyEventKind> kind)
{
    if (!kind)
        return KeyEventResult::Ignored; // X11 auto-repeat release: the repeat press follows
    // The graph comes first and sees key-ups as well, so it can take over even Left and Right; the
    // slider seeks only with the presses and repeats that the graph leaves.
    if (offerToGraph(key, *kind))
        return KeyEventResult::Handled;
    if (*kind == KeyEventKind::Up)
        return KeyEventResult::Ignored;
    if (KeyboardUtils::isLeftKey(key)) {
        request(clamp01(m_value - m_step));
        return KeyEventResult::Handled;
    }
    if (KeyboardUtils::isRightKey(key)) {
        // Near the end the step is cut short: 0.95 with a step of 0.1 requests 1. Each repeat of a
        // held key starts from m_value, so the seek advances only as far as the owner has updated
        // it.
        request(clamp01(m_value + m_step));
        return KeyEventResult::Handled;
    }
    return KeyEventResult::Ignored;
}

// --- volume slider ----------------------------------------------------------------------------

PlayerVolumeSliderControl::PlayerVolumeSliderControl(QQuickItem *parent)
    : PlayerSliderBase(parent)
{
}

void PlayerVolumeSliderControl::setVolume(qreal volume)
{
    if (m_volume == volume)
        return;
    m_volume = volume;
    emit volumeChanged();
}

// The volume runs from 0 to 100, the bar from 0 to 1.
qreal PlayerVolumeSliderControl::barValue() const { return clamp01(m_volume / 100.0); }

QString PlayerVolumeSliderControl::iconFor(qreal volume)
{
    // The limits belong to the upper range: 29.9 is still volume_mute, 30 is volume_down and 70 is
    // volume_up.
    if (volume <= 0)
        return QStringLiteral("volume_off");
    if (volume < 30)
        return QStringLiteral("volume_mute");
    if (volume < 70)
        return QStringLiteral("volume_down");
    return QStringLiteral("volume_up");
}

QString PlayerVolumeSliderControl::label() const
{
    // Only the text is rounded. At 29.6 the label reads 30%, while iconFor, given the same volume,
    // still returns volume_mute.
    return QString::number(std::llround(m_volume)) + u'%';
}

QColor PlayerVolumeSliderControl::iconColor() const
{
    return highlighted() ? accentColor() : withAlpha(PlayerUi::white(), 0.7);
}

QColor PlayerVolumeSliderControl::backgroundColor() const
{
    return highlighted() ? withAlpha(PlayerUi::black(), 0.54) : QColor(Qt::transparent);
}

void PlayerVolumeSliderControl::request(qreal volume)
{
    PlayerUi::guarded("FocusableVolumeSlider", "change", [&] { emit changeRequested(volume); });
}

void PlayerVolumeSliderControl::adjustVolume(qreal delta)
{
    const qreal next = std::clamp<qreal>(m_volume + delta, 0, 100);
    // At either end there is nothing to change, so neither feedback nor a request follows. From 98
    // a delta of 5 is cut to 100 and still goes out.
    if (next == m_volume)
        return;
    HapticFeedback::selectionClick();
    request(next);
}

void PlayerVolumeSliderControl::toggleMute()
{
    // Whether this mutes or unmutes depends on m_volume alone, so the owner has to apply the
    // requested 0 before the next call can unmute.
    if (m_volume > 0) {
        // Stored before the request, because a handler may call setVolume at once and overwrite
        // m_volume. Muting at 60 keeps 60 and requests 0; the next call, with the volume at 0,
        // requests 60 again.
        m_volumeBeforeMute = m_volume;
        request(0);
    } else {
        // Nothing is stored if the volume came to 0 without a mute, for example by dragging;
        // kUnmuteDefault is used then.
        const qreal restored = m_volumeBeforeMute.value_or(kUnmuteDefault);
        m_volumeBeforeMute.reset();
        request(restored);
    }
    HapticFeedback::mediumImpact();
}

qreal PlayerVolumeSliderControl::volumeAt(qreal x, qreal span)
{
    // The same mapping as in the seek slider, scaled to percent: x = 50 on a span of 200 gives 25.
    return span > 0 ? clamp01(x / span) * 100.0 : 0;
}

void PlayerVolumeSliderControl::pointerPressed(qreal x, qreal span)
{
    m_dragging = true;
    request(volumeAt(x, span));
}

void PlayerVolumeSliderControl::pointerMoved(qreal x, qreal span)
{
    if (m_dragging)
        request(volumeAt(x, span));
}

void PlayerVolumeSliderControl::pointerReleased() { m_dragging = false; }

KeyEventResult PlayerVolumeSliderControl::handleKey(int key, std::optional<KeyEventKind> kind)
{
    if (!kind)
        return KeyEventResult::Ignored;
    // Repeats pass as well as the first press, so a held arrow key keeps changing the volume.
    if (*kind != KeyEventKind::Up) {
        if (KeyboardUtils::isLeftKey(key)) {
            adjustVolume(-kKeyStep);
            // Handled even when the volume is already at its end, so the arrow does not move the
            // focus away.
            return KeyEventResult::Handled;
        }
        if (KeyboardUtils::isRightKey(key)) {
            adjustVolume(kKeyStep);
            return KeyEventResult::Handled;
        }
        if (PlayerKeys::isActivateKey(key)) {
            toggleMute();
            return KeyEventResult::Handled;
        }
    }
    // What arrives here is any key-up and the keys the slider does not use. The graph therefore
    // never sees a press of Left, Right or an activate key from this slider.
    return offerToGraph(key, *kind) ? KeyEventResult::Handled : KeyEventResult::Ignored;
}

// --- close button -----------------------------------------------------------------------------

PlayerCloseButtonControl::PlayerCloseButtonControl(QQuickItem *parent)
    : QQuickItem(parent)
{
    setActiveFocusOnTab(true);
}

void PlayerCloseButtonControl::setAccentColor(const QColor &color)
{
    if (m_accentColor == color)
        return;
    m_accentColor = color;
    emit lookChanged();
}

QColor PlayerCloseButtonControl::fillColor() const
{
    // Focus and hover look the same in the fill and the icon; only the frame tells them apart.
    return (m_focused || m_hovered) ? withAlpha(m_accentColor, 0.2) : QColor(Qt::transparent);
}

QColor PlayerCloseButtonControl::iconColor() const
{
    return (m_focused || m_hovered) ? m_accentColor : withAlpha(PlayerUi::white(), 0.7);
}

qreal PlayerCloseButtonControl::frameWidth() const
{
    return m_focused ? 2 : m_hovered ? 1 : 0;
}

QColor PlayerCloseButtonControl::frameColor() const
{
    if (m_focused)
        return m_accentColor;
    if (m_hovered)
        return withAlpha(m_accentColor, 0.5);
    return QColor(Qt::transparent);
}

void PlayerCloseButtonControl::click()
{
    PlayerUi::guarded("FocusableCloseButton", "press", [this] { emit activated(); });
}

void PlayerCloseButtonControl::setPointerHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    emit lookChanged();
}

void PlayerCloseButtonControl::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemActiveFocusHasChanged && value.boolValue != m_focused) {
        m_focused = value.boolValue;
        emit lookChanged();
    }
}

void PlayerCloseButtonControl::keyPressEvent(QKeyEvent *event)
{
    // Repeats are left out, so holding the key activates the button once. A repeat is ignored like
    // any other key and goes on to the parent items.
    if (PlayerKeys::isActivateKey(event->key()) && !event->isAutoRepeat()) {
        // Accepted before click, so that nothing remains to be done with the event once the
        // handlers of activated have run.
        event->accept();
        click();
        return;
    }
    event->ignore();
}
