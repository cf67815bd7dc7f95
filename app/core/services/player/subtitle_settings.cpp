/*
 * Derives the values used for drawing from a settings record and builds changed copies of it. The
 * methods are const, so a change takes effect only where the returned copy is used.
 */
#include "core/services/player/subtitle_settings.h"

#include <algorithm>

QColor SubtitleSettings::effectiveBackgroundColor() const
{
    QColor color = backgroundColor;
    // setAlphaF() expects 0 to 1 and the record does not limit the field, so 1.4 is drawn as 1.
    color.setAlphaF(float(std::clamp(backgroundOpacity, 0.0, 1.0)));
    return color;
}

QList<SubtitleTextShadow> SubtitleSettings::textShadows() const
{
    if (!showShadow)
        return {};
    // With the default offset 1.5 and blur 4, the shadows lie at 1.5 and 2.25 with blurs of 4 and
    // 8.
    return {
        {QColor::fromRgba(0xFF000000), QPointF(shadowOffset, shadowOffset), shadowBlur},
        {QColor::fromRgba(0x8A000000), QPointF(shadowOffset * 1.5, shadowOffset * 1.5), shadowBlur * 2},
    };
}

QString SubtitleSettings::fontFamily() const
{
    switch (fontStyle) {
    case SubtitleFontStyle::System:
        return {};
    case SubtitleFontStyle::SansSerif:
        return QStringLiteral("Roboto");
    case SubtitleFontStyle::Serif:
        return QStringLiteral("Georgia");
    case SubtitleFontStyle::Monospace:
        return QStringLiteral("monospace");
    }
    return {};
}

SubtitleSettings SubtitleSettings::copyWith(const Changes &c) const
{
    // Starts as a full copy, so a field without a line below would keep its old value whatever was
    // asked for.
    SubtitleSettings s = *this;
    s.fontSize = c.fontSize.value_or(fontSize);
    s.textColor = c.textColor.value_or(textColor);
    s.backgroundColor = c.backgroundColor.value_or(backgroundColor);
    s.backgroundOpacity = c.backgroundOpacity.value_or(backgroundOpacity);
    s.fontStyle = c.fontStyle.value_or(fontStyle);
    s.fontWeight = c.fontWeight.value_or(fontWeight);
    s.showShadow = c.showShadow.value_or(showShadow);
    s.shadowBlur = c.shadowBlur.value_or(shadowBlur);
    s.shadowOffset = c.shadowOffset.value_or(shadowOffset);
    s.position = c.position.value_or(position);
    s.paddingBottom = c.paddingBottom.value_or(paddingBottom);
    s.maxWidth = c.maxWidth.value_or(maxWidth);
    return s;
}
