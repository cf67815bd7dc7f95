#pragma once

#include <optional>
#include <qcoro/qcorotask.h>

// The application's own screen brightness. Linux desktops offer no per-application
// brightness: reading fails (none) and setting or resetting does nothing.
class ScreenBrightnessService {
public:
    virtual ~ScreenBrightnessService() = default;

    // 0 to 1, or none when it cannot be read.
    virtual QCoro::Task<std::optional<double>> applicationBrightness();
    virtual QCoro::Task<> setApplicationBrightness(double brightness);
    virtual QCoro::Task<> resetApplicationBrightness();

    static ScreenBrightnessService &instance();
};
