/*
 * Draws a focus tooltip as a blurred shadow, a bubble joined with its arrow, and wrapped text. The
 * setters store their input, emit changed() and schedule a repaint; nothing is laid out until
 * layout() is called by paint() or one of the geometry getters. layout() measures the text, then
 * has TooltipGeometry place the bubble and arrow, using the item's own size as the window. The
 * shadow image is the one result kept between paints, and it is rebuilt when the bubble's size
 * changes.
 */
#include "core/services/focus/tooltip_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>
#include <vector>

namespace {

const QColor kBubble(0x20, 0x20, 0x20, qRound(0.95 * 255));
const QColor kShadow(0, 0, 0, qRound(0.20 * 255));
constexpr qreal kShadowOffsetY = 2;
constexpr int kShadowSigma = 4;
// Room around the bubble for the blur to fade out: 12 pixels, while the three passes spread the
// mask by at most 3 + 3 + 4 = 10.
constexpr int kShadowPad = 3 * kShadowSigma;

// Wraps the text at `maxWidth` and places its lines kLineHeight apart.
QSizeF layoutText(QTextLayout &layout, qreal maxWidth)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    qreal width = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(maxWidth);
        // Centres the line in its fixed-height slot; the offset is negative when the font's line
        // is taller than the slot.
        line.setPosition(QPointF(0, y + (TooltipPainter::kLineHeight - line.height()) / 2));
        width = std::max(width, line.naturalTextWidth());
        y += TooltipPainter::kLineHeight;
    }
    layout.endLayout();
    // The width is that of the widest line, rounded up, not `maxWidth`, so a short text gets a
    // narrow bubble.
    return {std::ceil(width), y};
}

// One horizontal and one vertical box-blur pass over the alpha channel.
void boxBlur(std::vector<float> &a, int w, int h, int r)
{
    std::vector<float> tmp(a.size());
    // The window spans 2r + 1 samples, so radius 3 averages 7 of them.
    const float norm = 1.0f / float(2 * r + 1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            // Past the border the edge sample is repeated, which keeps the sample count constant
            // and the indices in range.
            for (int k = -r; k <= r; ++k)
                sum += a[size_t(y * w + std::clamp(x + k, 0, w - 1))];
            tmp[size_t(y * w + x)] = sum * norm;
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            for (int k = -r; k <= r; ++k)
                sum += tmp[size_t(std::clamp(y + k, 0, h - 1) * w + x)];
            a[size_t(y * w + x)] = sum * norm;
        }
    }
}

} // namespace

TooltipPainter::TooltipPainter(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // The tooltip takes no clicks or hover, so both go on to the items beneath it.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

QFont TooltipPainter::textFont()
{
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
    return font;
}

void TooltipPainter::setMessage(const QString &message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit changed();
    update();
}

void TooltipPainter::setTargetRect(const QRectF &rect)
{
    if (m_targetRect == rect)
        return;
    m_targetRect = rect;
    emit changed();
    update();
}

void TooltipPainter::setPosition(TooltipPosition position)
{
    if (m_position == position)
        return;
    m_position = position;
    emit changed();
    update();
}

void TooltipPainter::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // The item's width sets where the text wraps and its size bounds the bubble, so a resize
    // changes the layout.
    if (newGeometry.size() != oldGeometry.size()) {
        emit changed();
        update();
    }
}

QRectF TooltipPainter::localTarget() const
{
    // The target is given in scene coordinates, while painting is local to the item. Without a
    // window the rectangle is used unchanged.
    return window() ? mapRectFromScene(m_targetRect) : m_targetRect;
}

TooltipPainter::Layout TooltipPainter::layout() const
{
    Layout result;
    // The empty result leaves the bubble empty, which paint() takes as nothing to draw.
    if (m_message.isEmpty() || width() <= 0 || height() <= 0)
        return result;
    const QSizeF window(width(), height());
    QTextLayout text(m_message, textFont());
    result.textSize = layoutText(text, window.width() * TooltipGeometry::kWrapFraction);
    const QSizeF bubble(result.textSize.width() + 2 * TooltipGeometry::kPadding,
                        result.textSize.height() + 2 * TooltipGeometry::kPadding);
    const QRectF target = localTarget();
    result.bubble = QRectF(TooltipGeometry::calculatePosition(bubble, target, m_position, window),
                           bubble);
    result.arrow = TooltipGeometry::arrow(result.bubble, target);
    return result;
}

QRectF TooltipPainter::bubbleRect() const
{
    return layout().bubble;
}

QPolygonF TooltipPainter::arrowPolygon() const
{
    return layout().arrow;
}

const QImage &TooltipPainter::shadowFor(const QSizeF &bubble)
{
    // The mask depends on the bubble's size alone, so moving the tooltip reuses the image.
    if (m_shadowSize == bubble && !m_shadow.isNull())
        return m_shadow;
    // Padding goes on both sides: a 100 x 30 bubble gives a 124 x 54 mask.
    const int w = int(std::ceil(bubble.width())) + 2 * kShadowPad;
    const int h = int(std::ceil(bubble.height())) + 2 * kShadowPad;
    QImage mask(w, h, QImage::Format_Alpha8);
    mask.fill(0);
    {
        // The inner scope ends the painter before the mask's pixels are read.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(QPointF(kShadowPad, kShadowPad), bubble),
                          TooltipGeometry::kCornerRadius, TooltipGeometry::kCornerRadius);
    }
    std::vector<float> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        // Read row by row, since QImage may pad its rows and `w` need not be the stride.
        const uchar *line = mask.constScanLine(y);
        for (int x = 0; x < w; ++x)
            alpha[size_t(y * w + x)] = line[x];
    }
    // Three box passes approximate a Gaussian of sigma 4 (radii 3, 3, 4).
    boxBlur(alpha, w, h, 3);
    boxBlur(alpha, w, h, 3);
    // The variances add up: 4 + 4 + 6.67 = 14.67, a sigma of about 3.8.
    boxBlur(alpha, w, h, 4);
    m_shadow = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(m_shadow.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // A fully covered pixel, 255, ends up with alpha 51. The colour is black, so its
            // premultiplied channels are zero at any alpha.
            const int a = qRound(alpha[size_t(y * w + x)] * kShadow.alphaF());
            line[x] = qRgba(0, 0, 0, std::clamp(a, 0, 255));
        }
    }
    m_shadowSize = bubble;
    return m_shadow;
}

void TooltipPainter::paint(QPainter *painter)
{
    const Layout l = layout();
    if (l.bubble.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);

    const QImage &shadow = shadowFor(l.bubble.size());
    // Shifts the image back by its padding so that the mask lies under the bubble, then 2 pixels
    // down.
    painter->drawImage(l.bubble.topLeft() + QPointF(-kShadowPad, -kShadowPad + kShadowOffsetY),
                       shadow);

    QPainterPath shape;
    shape.addRoundedRect(l.bubble, TooltipGeometry::kCornerRadius, TooltipGeometry::kCornerRadius);
    QPainterPath arrow;
    arrow.addPolygon(l.arrow);
    arrow.closeSubpath();
    painter->setPen(Qt::NoPen);
    painter->setBrush(kBubble);
    // Filled as one united path: the colour is translucent, and separate fills could show a seam
    // where the arrow meets the bubble.
    painter->drawPath(shape.united(arrow));

    QTextLayout text(m_message, textFont());
    // Must use the same font and wrap width as layout(), or the lines would no longer fit the
    // measured bubble.
    layoutText(text, width() * TooltipGeometry::kWrapFraction);
    painter->setPen(Qt::white);
    text.draw(painter, l.bubble.topLeft() + QPointF(TooltipGeometry::kPadding,
                                                    TooltipGeometry::kPadding));
}
