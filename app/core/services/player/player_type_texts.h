#pragma once

#include "core/services/player/gestures/player_gesture_controller.h"
#include "core/services/player/player_error.h"
#include "core/services/player/player_factory.h"

#include <QString>

// Text forms of the small playback enumerations: the enumeration's name, a full stop and the
// value's name ("PlayerEngine.mpv", "GestureType.volume"). PlayerErrorCode has its own in
// PlayerError::codeName.
namespace PlayerTypeTexts {
QString text(GestureType kind);
QString text(PlayerEngine engine);
QString text(PlayerPlaybackState state);
} // namespace PlayerTypeTexts
