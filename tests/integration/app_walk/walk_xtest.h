#pragma once

#include <QByteArray>

namespace walk {

// Presses and releases the key named `keysym` through the XTEST extension of the display the
// process was started on, as a remote's receiver does; false when the display has no such
// extension or no unshifted key for that name (the caller then types it another way).
bool xtestKey(const QByteArray &keysym);

} // namespace walk
