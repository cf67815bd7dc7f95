/*
 * Paints a soft glow by stacking translucent rounded rectangles, from the widest to the narrowest.
 * A setter that changes a value emits changed, which schedules a repaint; paint() then insets the
 * box by margin() and draws the layers of each shadow around it.
 */
#include "presentation/widgets/common/glow_painter.h"

#include "core/design_system/design_system.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

constexpr int kLayers = 12;

} // namespace

GlowPainter::GlowPainter(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &GlowPainter::changed, this, [this] { update(); });
}

void GlowPainter::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    emit changed();
}

void GlowPainter::setIntensity(qreal intensity)
{
    // The comparison is relative: against 0 only an exact 0 counts as equal.
    if (qFuzzyCompare(m_intensity, intensity))
        return;
    m_intensity = intensity;
    emit changed();
}

void GlowPainter::setRadius(qreal radius)
{
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    emit changed();
}

// The larger offset counts on all sides, so the box stays centred: spread 2, blur 10 and offset
// (0, 4) give 16.
qreal GlowPainter::margin()
{
    qreal reach = 0;
    for (const BoxShadow &s : DesignSystem::getGlowShadow(Qt::black, 1.0))
        reach = std::max(reach, s.spreadRadius + s.blurRadius + std::max(std::abs(s.offset.x()),
                                                                         std::abs(s.offset.y())));
    return reach;
}

void GlowPainter::paint(QPainter *painter)
{
    const qreal m = margin();
    const QRectF box(m, m, width() - 2 * m, height() - 2 * m);
    // An item no larger than twice the margin leaves no box to draw around.
    if (!box.isValid() || !m_color.isValid())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    for (const BoxShadow &s : DesignSystem::getGlowShadow(m_color, m_intensity)) {
        // Layers from the outermost in, each adding an equal share of the shadow's opacity: the
        // spread is at full strength and the blur fades out linearly.
        QColor layer = s.color;
        // The loop below runs from 12 down to 0, so 13 layers share the opacity: 0.65 gives 0.05
        // each.
        layer.setAlphaF(s.color.alphaF() / float(kLayers + 1));
        painter->setBrush(layer);
        for (int i = kLayers; i >= 0; --i) {
            const qreal reach = s.spreadRadius + s.blurRadius * i / kLayers;
            const QRectF r = box.adjusted(-reach, -reach, reach, reach).translated(s.offset);
            // Corners widen with the reach, up to half the shorter side; a square box keeps square
            // corners.
            const qreal radius = m_radius > 0 ? std::min(m_radius + reach, std::min(r.width(), r.height()) / 2) : 0;
            QPainterPath path;
            path.addRoundedRect(r, radius, radius);
            painter->drawPath(path);
        }
    }
}
