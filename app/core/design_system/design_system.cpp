/*
 * Computes the sizes and shadows that screens share, first as stateless functions, then as an
 * object whose properties QML can bind to. The functions taking display metrics read the current
 * scales at each call and cache nothing. The QML object forwards to them while its metrics object
 * exists and uses fixed values otherwise.
 */
#include "core/design_system/design_system.h"

#include "core/services/display/display_metrics.h"
#include "core/services/display/display_scale.h"

namespace {

// The opacity replaces the colour's own alpha instead of multiplying it, so a translucent colour
// gives the same shadow as an opaque one.
BoxShadow make(const QColor &color, qreal opacity, QPointF offset, qreal blur, qreal spread = 0)
{
    return BoxShadow{DesignSystem::withOpacity(color, opacity), offset, blur, spread};
}

QVariantList toVariantList(const QList<BoxShadow> &shadows)
{
    QVariantList list;
    list.reserve(shadows.size());
    for (const auto &s : shadows)
        list << QVariant::fromValue(s);
    return list;
}

} // namespace

QColor DesignSystem::withOpacity(const QColor &color, qreal opacity)
{
    QColor c = color;
    // Intensity can push an opacity past 1: a glow of intensity 4 asks for 0.3 * 4 = 1.2 and gets
    // 1.
    c.setAlphaF(float(clampLowerWins(opacity, 0.0, 1.0)));
    return c;
}

qreal DesignSystem::getSpacingXs(const DisplayMetrics &metrics)
{
    return 4 * metrics.dprScale();
}

qreal DesignSystem::getSpacingS(const DisplayMetrics &metrics)
{
    return 8 * metrics.dprScale();
}

QList<BoxShadow> DesignSystem::getElevationShadow(int level)
{
    const QColor black(Qt::black);
    switch (level) {
    case 1:
        return {make(black, 0.05, {0, 1}, 2)};
    case 2:
        return {make(black, 0.1, {0, 2}, 4)};
    case 3:
        return {make(black, 0.12, {0, 4}, 8)};
    case 4:
        return {make(black, 0.15, {0, 8}, 16)};
    default:
        return {};
    }
}

QList<BoxShadow> DesignSystem::getShadow(const QColor &color, qreal intensity)
{
    return {make(color, 0.15 * intensity, {0, 4}, 8), make(color, 0.1 * intensity, {0, 8}, 16)};
}

QList<BoxShadow> DesignSystem::getGlowShadow(const QColor &color, qreal intensity)
{
    // With no offset the glow lies evenly on all sides; intensity 0.5 gives opacities 0.15 and
    // 0.1.
    return {make(color, 0.3 * intensity, {0, 0}, 12, 2), make(color, 0.2 * intensity, {0, 0}, 24, 4)};
}

qreal DesignSystem::getTextScaleFactor(const DisplayMetrics &metrics)
{
    return metrics.textScale();
}

qreal DesignSystem::sidebarWidth(qreal shortestSide, qreal dprScale)
{
    // Just the band from 500 up to, but not including, 720 gets the narrower base: 600 at scale
    // 1.5 gives 320 * 1.5 = 480, while 499 and 720 both start from 360.
    return (shortestSide >= 500 && shortestSide < 720) ? 320 * dprScale : 360 * dprScale;
}

qreal DesignSystem::categoryItemHeight(qreal textScale)
{
    // Growth above 1 counts for four fifths: text scale 1.5 becomes 1.4, a height of 100.8.
    // Smaller scales apply in full.
    const qreal damped = textScale <= 1 ? textScale : 1 + (textScale - 1) * 0.8;
    return 72 * damped;
}

qreal DesignSystem::gridTitleOverlayHeightFactor(qreal shortestSide, qreal textScale)
{
    const qreal base = shortestSide < 500 ? 0.25 : 0.2;
    // A side of 400 at text scale 3 gives 0.75, held to 0.55; 600 at 0.8 gives 0.16, raised to
    // 0.2.
    return clampLowerWins(base * textScale, 0.2, 0.55);
}

qreal DesignSystem::getSidebarWidth(const DisplayMetrics &metrics)
{
    return sidebarWidth(metrics.shortestSide(), metrics.dprScale());
}

qreal DesignSystem::getCategoryItemHeight(const DisplayMetrics &metrics)
{
    return categoryItemHeight(metrics.textScale());
}

qreal DesignSystem::getGridTitleOverlayHeightFactor(const DisplayMetrics &metrics)
{
    return gridTitleOverlayHeightFactor(metrics.shortestSide(), metrics.textScale());
}

DesignTokens::DesignTokens(const DisplayMetrics *metrics, QObject *parent)
    : QObject(parent)
    , m_metrics(metrics)
{
    // Signal to signal: one metrics change makes QML bindings read the sizes again.
    if (metrics)
        connect(metrics, &DisplayMetrics::metricsChanged, this, &DesignTokens::changed);
}

// The guarded pointer turns null when the metrics object is destroyed, so these getters then
// return their unscaled values instead of reading a dead object.
qreal DesignTokens::spacingXs() const { return m_metrics ? DesignSystem::getSpacingXs(*m_metrics) : 4; }
qreal DesignTokens::spacingS() const { return m_metrics ? DesignSystem::getSpacingS(*m_metrics) : 8; }
qreal DesignTokens::textScale() const { return m_metrics ? DesignSystem::getTextScaleFactor(*m_metrics) : 1; }
qreal DesignTokens::sidebarWidth() const { return m_metrics ? DesignSystem::getSidebarWidth(*m_metrics) : 360; }
qreal DesignTokens::categoryItemHeight() const { return m_metrics ? DesignSystem::getCategoryItemHeight(*m_metrics) : 72; }
qreal DesignTokens::gridTitleOverlayHeightFactor() const
{
    return m_metrics ? DesignSystem::getGridTitleOverlayHeightFactor(*m_metrics) : 0.2;
}

QVariantList DesignTokens::elevationShadow(int level) const
{
    return toVariantList(DesignSystem::getElevationShadow(level));
}

QVariantList DesignTokens::shadow(const QColor &color, qreal intensity) const
{
    return toVariantList(DesignSystem::getShadow(color, intensity));
}

QVariantList DesignTokens::glowShadow(const QColor &color, qreal intensity) const
{
    return toVariantList(DesignSystem::getGlowShadow(color, intensity));
}
