/*
 * Default brightness service whose tasks finish at once: reading answers none, the other two do
 * nothing, and one shared instance is made on first use.
 */
#include "core/services/player/gestures/screen_brightness_service.h"

QCoro::Task<std::optional<double>> ScreenBrightnessService::applicationBrightness()
{
    co_return std::nullopt;
}

QCoro::Task<> ScreenBrightnessService::setApplicationBrightness(double)
{
    co_return;
}

QCoro::Task<> ScreenBrightnessService::resetApplicationBrightness()
{
    co_return;
}

ScreenBrightnessService &ScreenBrightnessService::instance()
{
    static ScreenBrightnessService service;
    return service;
}
