/*
 * Scales one brightness or volume level into the texts, bar fill and icon of its bubble. fill()
 * and text() build on percent(), while icon() compares the raw value, so a brightness of 15 out of
 * 30 reads "50%" but gets the medium icon.
 */
#include "presentation/widgets/player/gestures/gesture_feedback.h"

#include <algorithm>
#include <cmath>

double GestureFeedback::percent() const
{
    // Comparisons with NaN are false, so the clamp would let it through to llround, whose result
    // is then unspecified.
    if (maximum <= 0 || std::isnan(value))
        return 0;
    return std::clamp(value / maximum * 100.0, 0.0, 100.0);
}

double GestureFeedback::fill() const { return isAuto() ? 0 : percent() / 100.0; }

QString GestureFeedback::text() const
{
    if (isAuto())
        return QStringLiteral("Auto");
    return QString::number(std::llround(percent())) + u'%';
}

QString GestureFeedback::icon() const
{
    if (kind == GestureType::Brightness) {
        if (value < 0)
            return QStringLiteral("brightness_auto");
        if (value < 10)
            return QStringLiteral("brightness_low");
        if (value < 20)
            return QStringLiteral("brightness_medium");
        return QStringLiteral("brightness_high");
    }
    if (value == 0)
        return QStringLiteral("volume_off");
    if (value < 30)
        return QStringLiteral("volume_mute");
    if (value < 70)
        return QStringLiteral("volume_down");
    return QStringLiteral("volume_up");
}

QString ZoomFeedback::text(double scale)
{
    return QString::number(std::llround(scale * 100.0)) + u'%';
}
