#pragma once

#include <QSizeF>
#include <algorithm>

// Layout tests on the logical window size.
namespace ThemeExtension {

// Width of at least 1200.
inline bool isExpanded(QSizeF window) { return window.width() >= 1200; }
// Width below height.
inline bool isPortrait(QSizeF window) { return window.width() < window.height(); }
// Shorter side below 500.
inline bool isCompact(QSizeF window) { return std::min(window.width(), window.height()) < 500; }

} // namespace ThemeExtension
