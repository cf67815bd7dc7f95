/*
 * Detects nothing: isTvDevice() stores false once, and both accessors read that static value.
 */
#include "core/services/display/device_info_service.h"

std::optional<bool> DeviceInfoService::s_isTv;

bool DeviceInfoService::isTvDevice()
{
    if (!s_isTv)
        s_isTv = false;
    return *s_isTv;
}

std::optional<bool> DeviceInfoService::cachedIsTvDevice()
{
    return s_isTv;
}
