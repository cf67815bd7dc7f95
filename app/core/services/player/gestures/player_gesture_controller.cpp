/*
 * Turns vertical drags into volume or brightness steps and pinches into a zoom factor. Drag
 * updates add up to a distance; past the step distance one value moves by one step and is
 * reported. The drag's end clears the distance and the chosen kind for the next drag. Brightness
 * goes through the service as tasks nobody waits for.
 */
#include "core/services/player/gestures/player_gesture_controller.h"

#include "core/logging/app_logger.h"
#include "core/services/player/gestures/screen_brightness_service.h"

#include <algorithm>
#include <cmath>

namespace {

// Fire and forget: brightness failures are ignored.
QCoro::Task<> ignoreFailure(QCoro::Task<> task)
{
    // Callers drop the returned task, so a failure has to be swallowed inside the coroutine; it
    // has nobody else to reach.
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

} // namespace

PlayerGestureController::PlayerGestureController(Feedback onFeedback, DragEnd onDragEnd,
                                                 ScreenBrightnessService *brightness)
    : m_onFeedback(std::move(onFeedback))
    , m_onDragEnd(std::move(onDragEnd))
    , m_brightness(brightness ? brightness : &ScreenBrightnessService::instance())
{
}

std::optional<double> PlayerGestureController::brightnessForLevel(int level)
{
    if (level < 0)
        return std::nullopt;
    // Level 0 gives 0.064 squared, about 0.004, so the lowest step stays above zero; level 30
    // gives (0.064 + 0.936) squared, which is 1.0.
    const double base = 0.064 + 0.0312 * level;
    return base * base;
}

std::optional<int> PlayerGestureController::levelForBrightness(double brightness)
{
    if (!std::isfinite(brightness))
        return std::nullopt;
    // 0.5 gives level 15; 0.25 gives 7.5, which rounds to 8.
    return int(std::round(brightness * kMaxBrightnessLevel));
}

QCoro::Task<> PlayerGestureController::initialize()
{
    std::optional<double> value;
    try {
        value = co_await m_brightness->applicationBrightness();
    } catch (...) {
        value.reset();
    }
    const auto level = value ? levelForBrightness(*value) : std::nullopt;
    m_brightnessLevel = level.value_or(kDefaultBrightnessLevel);
}

void PlayerGestureController::setVolume(double volume) { m_volume = std::clamp(volume, 0.0, 100.0); }

void PlayerGestureController::onVerticalDragUpdate(QPointF position, double deltaY, QSizeF viewSize,
                                                   const VolumeSetter &setVolume)
{
    if (position.x() < kEdgeMargin || position.y() < kEdgeMargin
        || position.x() > viewSize.width() - kEdgeMargin || position.y() > viewSize.height() - kEdgeMargin)
        return;
    // The first update inside the margins fixes the kind for the rest of the drag, so crossing the
    // middle does not switch it.
    if (!m_currentKind)
        m_currentKind = position.x() >= viewSize.width() / 2 ? GestureType::Volume : GestureType::Brightness;
    m_accumulatedDrag += deltaY;
    if (std::abs(m_accumulatedDrag) <= kStepDistance)
        return;
    const int direction = m_accumulatedDrag < 0 ? 1 : -1; // upwards increases
    // The whole distance is spent on one step: a single update of 40 changes the value once, and
    // the 24 beyond the step distance are not carried over.
    m_accumulatedDrag = 0;
    if (*m_currentKind == GestureType::Volume) {
        const double next = std::clamp(m_volume + 5.0 * direction, 0.0, 100.0);
        // At a limit nothing changes, so neither the setter nor the feedback runs.
        if (next != m_volume) {
            m_volume = next;
            if (setVolume)
                setVolume(m_volume);
            if (m_onFeedback)
                m_onFeedback(GestureType::Volume, m_volume, 100);
        }
    } else {
        // Level 0 can go one lower to -1, where applyBrightness hands the screen back to the
        // system.
        const int next = std::clamp(m_brightnessLevel + direction, -1, kMaxBrightnessLevel);
        if (next != m_brightnessLevel) {
            m_brightnessLevel = next;
            applyBrightness(m_brightnessLevel);
            if (m_onFeedback)
                m_onFeedback(GestureType::Brightness, m_brightnessLevel, kMaxBrightnessLevel);
        }
    }
}

void PlayerGestureController::applyBrightness(int level)
{
    const auto brightness = brightnessForLevel(level);
    if (brightness)
        ignoreFailure(m_brightness->setApplicationBrightness(*brightness));
    else
        ignoreFailure(m_brightness->resetApplicationBrightness());
}

void PlayerGestureController::onVerticalDragEnd()
{
    m_accumulatedDrag = 0;
    m_currentKind.reset();
    if (m_onDragEnd)
        m_onDragEnd();
}

void PlayerGestureController::resetBrightness()
{
    ignoreFailure(m_brightness->resetApplicationBrightness());
}

void PinchZoomController::onScaleStart() { m_startScale = m_scale; }

void PinchZoomController::onScaleUpdate(double gestureScale)
{
    if (gestureScale == 1.0)
        return;
    // Computed from the scale at the pinch's start, because the factor covers the whole pinch: 2.0
    // times 1.5 is 3.0, held at 2.5.
    m_scale = std::clamp(m_startScale * gestureScale, kMinScale, kMaxScale);
    report(m_scale);
}

void PinchZoomController::onScaleEnd()
{
    if (m_scale < kSnapBelow) {
        m_scale = 1.0;
        report(1.0);
    }
}

void PinchZoomController::reset()
{
    m_scale = 1.0;
    m_startScale = 1.0;
    report(1.0);
}

void PinchZoomController::report(double scale)
{
    if (m_onScale)
        m_onScale(scale);
}
