#pragma once

#include <optional>

// Whether the application runs on a TV device. Desktop Linux never is one; the flag is cached
// on first request so the display scale can read it synchronously afterwards.
class DeviceInfoService {
public:
    static bool isTvDevice();
    // The cached flag; empty until isTvDevice() has run.
    static std::optional<bool> cachedIsTvDevice();

private:
    static std::optional<bool> s_isTv;
};
