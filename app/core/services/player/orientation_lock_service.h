#pragma once

// The player screens' orientation lock. A desktop window has no orientation to lock: the
// service holds no state and changes nothing; the screens only obtain it.
class OrientationLockService {
public:
    static OrientationLockService &instance();

    // Always false on the desktop.
    bool isSupported() const { return false; }

private:
    OrientationLockService() = default;
};
