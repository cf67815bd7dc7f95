#pragma once

#include <QSizeF>
#include <QtGlobal>
#include <algorithm>

class DisplayMetrics;

// Clamps into [lo, hi]; when the range is empty (lo > hi) the lower bound wins, and a NaN
// value yields the lower bound, so the result is always defined.
inline double clampLowerWins(double value, double lo, double hi)
{
    return std::max(lo, std::min(value, hi));
}

// Scale that keeps the interface at the same physical size across pixel densities:
// clamp(1.5 / devicePixelRatio, 0.7, 1.5), times 0.9 on a TV. A ratio that is not a positive
// number counts as 1.0.
double calculateDprScale(bool isTv, double devicePixelRatio);

// The system text scale is honoured only within this range.
inline constexpr double kSystemTextScaleMin = 0.8;
inline constexpr double kSystemTextScaleMax = 1.2;

// Factor applied to every font size: display scale x interface scale x clamped system scale.
double calculateTextScale(double dprScale, double interfaceScale, double systemTextScale);

// Narrow-layout decision on the logical window size.
class ResponsiveLayoutService {
public:
    static bool shouldUseMobileLayout(QSizeF windowSize);
    static bool shouldUseMobileLayout(const DisplayMetrics &metrics);
};
