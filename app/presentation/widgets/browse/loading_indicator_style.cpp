/*
 * Picks the loading drawing for a style and computes the dots' staggered scale.
 */
#include "presentation/widgets/browse/loading_indicator_style.h"

#include <cmath>

int LoadingIndicatorStyle::drawingFor(int style, bool animationsDisabled)
{
    if (animationsDisabled)
        return StaticSpinner;
    if (style > 1)
        return DotsDrawing;
    if (style == 1)
        return SpinnerDrawing;
    return PulseDrawing;
}

qreal LoadingIndicatorStyle::dotScale(int index, qreal value)
{
    // Index 2 at 0.8 wraps to 0.2, giving e = 0.032 and scale 0.516.
    const qreal t = std::fmod(value + 0.2 * index, 1.0);
    const qreal e = t < 0.5 ? 4 * t * t * t : 1 - std::pow(2 - 2 * t, 3) / 2;
    return 0.5 + 0.5 * e;
}
