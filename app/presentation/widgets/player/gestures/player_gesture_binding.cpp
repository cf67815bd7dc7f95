/*
 * Passes the pointer's drags and pinches to two controllers and turns their callbacks into bubble
 * state and signals for QML. A drag goes through dragUpdate to the gesture controller, which calls
 * back to show a bubble and to report a new volume. That bubble has no timeout and waits for the
 * controller's hide callback, while showVolumeIndicator uses the same bubble with a timer. Zoom
 * has its own flag and timer, so both bubbles can be visible at once.
 */
#include "presentation/widgets/player/gestures/player_gesture_binding.h"

#include "core/services/player/player_factory.h"
#include "presentation/widgets/player/buttons/player_ui_util.h"

#include <QPointer>

namespace {
constexpr auto kTag = "PlayerGestures";
}

PlayerGestureBinding::PlayerGestureBinding(QObject *parent)
    : PlayerGestureBinding(nullptr, parent)
{
}

PlayerGestureBinding::PlayerGestureBinding(ScreenBrightnessService *brightness, QObject *parent)
    : QObject(parent)
    , m_supported(PlatformPlayerUtils::supportsGestureControls())
{
    m_gestures = std::make_unique<PlayerGestureController>(
        [this](GestureType kind, double value, double maximum) { showBubble(kind, value, maximum, false); },
        [this] { hideBubble(); }, brightness);
    // Each zoom callback restarts the timer, so the zoom bubble goes away 2000 ms after the last
    // change, not after the first.
    m_zoom = std::make_unique<PinchZoomController>([this](double) {
        m_zoomVisible = true;
        m_zoomTimer.start();
        emit zoomChanged();
    });
    for (QTimer *t : {&m_bubbleTimer, &m_zoomTimer}) {
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
        t->setInterval(kBubbleMs);
    }
    connect(&m_bubbleTimer, &QTimer::timeout, this, &PlayerGestureBinding::hideBubble);
    connect(&m_zoomTimer, &QTimer::timeout, this, [this] {
        m_zoomVisible = false;
        emit zoomChanged();
    });
    // The brightness level is 15 until the application's brightness has been read.
    QPointer<PlayerGestureBinding> self(this);
    // The guard is a parameter and not a capture: a coroutine copies its parameters into its
    // frame, whereas the captures of this temporary lambda would be gone after the statement,
    // while the task may still be suspended. Exceptions end here, so a failed brightness read does
    // not disturb the construction of the binding.
    [](QPointer<PlayerGestureBinding> guard) -> QCoro::Task<> {
        try {
            QCoro::Task<> task = guard->m_gestures->initialize();
            co_await task;
        } catch (...) {
        }
    }(self);
}

PlayerGestureBinding::~PlayerGestureBinding()
{
    // Leaving the player hands the brightness back to the system.
    m_gestures->resetBrightness();
}

void PlayerGestureBinding::setPinchEnabled(bool on)
{
    if (m_pinchEnabled == on)
        return;
    m_pinchEnabled = on;
    emit paramsChanged();
}

void PlayerGestureBinding::setLocked(bool on)
{
    if (m_locked == on)
        return;
    m_locked = on;
    emit paramsChanged();
}

bool PlayerGestureBinding::dragEnabled() const { return m_supported && !m_locked; }

void PlayerGestureBinding::setVolume(qreal volume)
{
    // Unlike the other setters this one has no equality check, so paramsChanged fires even when
    // the volume stays the same.
    m_gestures->setVolume(volume);
    emit paramsChanged();
}

void PlayerGestureBinding::setAccentColor(const QColor &color)
{
    if (m_accent == color)
        return;
    m_accent = color;
    emit paramsChanged();
}

void PlayerGestureBinding::setGestureSupportForTests(bool supported)
{
    m_supported = supported;
    emit paramsChanged();
}

QString PlayerGestureBinding::bubbleKind() const
{
    return m_feedback.kind == GestureType::Brightness ? QStringLiteral("brightness") : QStringLiteral("volume");
}

void PlayerGestureBinding::showBubble(GestureType kind, double value, double maximum, bool timed)
{
    m_feedback = GestureFeedback{kind, value, maximum};
    m_bubbleVisible = true;
    // An untimed bubble must also cancel a running countdown: if a key press showed the volume a
    // second before a drag began, its timeout would otherwise hide the bubble in the middle of the
    // drag.
    if (timed)
        m_bubbleTimer.start();
    else
        m_bubbleTimer.stop();
    emit bubbleChanged();
}

void PlayerGestureBinding::hideBubble()
{
    m_bubbleTimer.stop();
    if (!m_bubbleVisible)
        return;
    // m_feedback keeps its last value, so icon, text and side stay the same while the bubble is
    // hidden.
    m_bubbleVisible = false;
    emit bubbleChanged();
}

void PlayerGestureBinding::showVolumeIndicator(qreal volume)
{
    showBubble(GestureType::Volume, volume, 100, true);
}

void PlayerGestureBinding::dragUpdate(qreal x, qreal y, qreal deltaY, qreal width, qreal height)
{
    if (!dragEnabled())
        return;
    PlayerUi::guarded(kTag, "drag", [&] {
        // The new volume is only announced here, first by the signal and then by the callback;
        // volume() reads the controller, which setVolume() keeps in step with the player.
        m_gestures->onVerticalDragUpdate(QPointF(x, y), deltaY, QSizeF(width, height), [this](double v) {
            emit volumeRequested(v);
            if (m_onVolume)
                m_onVolume(v);
        });
    });
}

void PlayerGestureBinding::dragEnd()
{
    // Not gated by dragEnabled(), so a drag that was under way when the player got locked can
    // still be ended.
    PlayerUi::guarded(kTag, "drag end", [this] { m_gestures->onVerticalDragEnd(); });
}

void PlayerGestureBinding::pinchStarted()
{
    if (m_pinchEnabled)
        m_zoom->onScaleStart();
}

void PlayerGestureBinding::pinchUpdated(qreal scale)
{
    if (m_pinchEnabled)
        m_zoom->onScaleUpdate(scale);
}

void PlayerGestureBinding::pinchFinished()
{
    if (m_pinchEnabled)
        m_zoom->onScaleEnd();
}

void PlayerGestureBinding::resetZoom() { m_zoom->reset(); }
