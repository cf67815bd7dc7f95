/*
 * Stateless calculations for the scales and the narrow-layout choice, working only on the values
 * passed in.
 */
#include "core/services/display/display_scale.h"

#include "core/services/display/display_metrics.h"
#include "core/services/theme/theme_extension.h"

#include <cmath>

double calculateDprScale(bool isTv, double devicePixelRatio)
{
    const double ratio = (std::isfinite(devicePixelRatio) && devicePixelRatio > 0.0) ? devicePixelRatio : 1.0;
    // Ratio 2 gives 0.75; ratio 3 gives 0.5, raised to 0.7. The TV factor comes after the clamp,
    // so a TV can go down to 0.63.
    const double scale = clampLowerWins(1.5 / ratio, 0.7, 1.5);
    return isTv ? scale * 0.9 : scale;
}

double calculateTextScale(double dprScale, double interfaceScale, double systemTextScale)
{
    return dprScale * interfaceScale * clampLowerWins(systemTextScale, kSystemTextScaleMin, kSystemTextScaleMax);
}

bool ResponsiveLayoutService::shouldUseMobileLayout(QSizeF windowSize)
{
    if (windowSize.width() < 600)
        return true;
    // From 600 up to 840 wide only a portrait window counts as mobile; from 840 on none does.
    return ThemeExtension::isPortrait(windowSize) && windowSize.width() < 840;
}

bool ResponsiveLayoutService::shouldUseMobileLayout(const DisplayMetrics &metrics)
{
    return shouldUseMobileLayout(metrics.windowSize());
}
