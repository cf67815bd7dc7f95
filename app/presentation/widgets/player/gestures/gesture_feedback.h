#pragma once

#include "core/services/player/gestures/player_gesture_controller.h"

#include <QString>

// What the feedback bubble (GestureFeedbackOverlay.qml) and the zoom bubble (ZoomIndicator.qml)
// show for a value. Brightness arrives as (level, 30), volume as (volume, 100).
struct GestureFeedback {
    GestureType kind = GestureType::Volume;
    double value = 0;
    double maximum = 100;

    // Brightness below 0: the system's own brightness.
    bool isAuto() const { return kind == GestureType::Brightness && value < 0; }
    // value / maximum x 100, clamped to 0..100.
    double percent() const;
    // Fill of the bar, 0..1; 0 in the automatic state.
    double fill() const;
    // "Auto" or the rounded percent and "%".
    QString text() const;
    // brightness_auto / _low (< 10) / _medium (< 20) / _high; volume_off (exactly 0) / _mute
    // (< 30) / _down (< 70) / _up.
    QString icon() const;
    // The brightness bubble sits at the left edge, the volume bubble at the right.
    bool onLeft() const { return kind == GestureType::Brightness; }
};

namespace ZoomFeedback {
// "125%" for 1.25.
QString text(double scale);
} // namespace ZoomFeedback
