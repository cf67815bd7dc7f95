/*
 * Renders subtitle text into an image and shows that image on each repaint until the look changes.
 * A setter that receives a new value stores it and calls relayout(), which draws through render()
 * if needed, places the item through placeBox() and requests a repaint; paint() only copies the
 * image. Within render(), layoutText() wraps the text, and each shadow is that same layout drawn
 * in the shadow's colour and blurred. The image, box size and margin come from one render() call
 * and must stay together, because the item's geometry depends on all three.
 */
#include "presentation/widgets/player/subtitles/styled_subtitle_item.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A blur radius as the renderer's standard deviation.
double sigmaFor(double radius)
{
    // A radius of 4 gives 2.81, while 0 stays 0, so a shadow without blur is left sharp.
    return radius > 0 ? radius * 0.57735 + 0.5 : 0;
}

// One pass of a box blur of `r` pixels each side along rows (or columns), on premultiplied
// ARGB32 data.
void boxBlurPass(QImage &image, int r, bool horizontal)
{
    if (r <= 0)
        return;
    const int w = image.width();
    const int h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const int window = 2 * r + 1;
    // The pass overwrites the image as it goes, while the sliding sum still has to subtract the
    // original values on the left, so it reads from this copy.
    std::vector<QRgb> line(size_t(length), 0);
    for (int l = 0; l < lines; ++l) {
        const auto pixel = [&](int i) -> QRgb & {
            return horizontal ? reinterpret_cast<QRgb *>(image.scanLine(l))[i]
                              : reinterpret_cast<QRgb *>(image.scanLine(i))[l];
        };
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = pixel(i);
        int sa = 0, sr = 0, sg = 0, sb = 0;
        const auto add = [&](int i, int sign) {
            // Pixels beyond the edge count as transparent while the divisor stays the full window,
            // so the blur fades out at the borders.
            if (i < 0 || i >= length)
                return;
            const QRgb c = line[size_t(i)];
            sa += sign * qAlpha(c);
            sr += sign * qRed(c);
            sg += sign * qGreen(c);
            sb += sign * qBlue(c);
        };
        // The sum covers the window around the current pixel: it starts around pixel 0, then drops
        // one pixel on the left and gains one on the right at each step. With r = 1 and alphas 0,
        // 255, 0 the sum is 255 at each position and the window 3, so the result is 85, 85, 85.
        for (int i = -r; i <= r; ++i)
            add(i, 1);
        for (int i = 0; i < length; ++i) {
            pixel(i) = qRgba(sr / window, sg / window, sb / window, sa / window);
            add(i - r, -1);
            add(i + r + 1, 1);
        }
    }
}

// Three box blurs approximate a Gaussian of `sigma` (device pixels).
void gaussianBlur(QImage &image, double sigma)
{
    if (sigma <= 0.5)
        return;
    // The ideal box size is rarely an odd integer, so the odd sizes around it are mixed, the first
    // m passes using the smaller. For sigma 2 the ideal is 4.12, lower 3, upper 5 and m =
    // round(1.5) = 2, so the sizes are 3, 3, 5 and r is 1, 1, 2.
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int lower = int(std::floor(ideal));
    // Only an odd size has a centre pixel with equally many on each side.
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double m = std::round((12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) / (-4.0 * lower - 4.0));
    for (int pass = 0; pass < 3; ++pass) {
        const int size = pass < m ? lower : upper;
        const int r = (size - 1) / 2;
        boxBlurPass(image, r, true);
        boxBlurPass(image, r, false);
    }
}

struct TextLines {
    std::unique_ptr<QTextLayout> layout;
    qreal width = 0;  // widest line
    qreal height = 0; // lines x line height
};

// Lays the text out in lines of at most `maxWidth`, each line centred within the widest, one
// line height (1.3 x size) apart.
TextLines layoutText(const QString &text, const QFont &font, qreal maxWidth, qreal lineHeight)
{
    TextLines result;
    QString plain = text;
    // QTextLayout breaks a line at the line separator character, not at a newline.
    plain.replace(u'\n', QChar::LineSeparator);
    result.layout = std::make_unique<QTextLayout>(plain, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    result.layout->setTextOption(option);
    // Each call lays the whole text out from scratch. A line is centred vertically in a slot of
    // lineHeight, so the spacing does not depend on the font's own line height.
    const auto run = [&](qreal width) {
        result.layout->beginLayout();
        qreal y = 0;
        qreal widest = 0;
        for (QTextLine line = result.layout->createLine(); line.isValid(); line = result.layout->createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y + (lineHeight - line.height()) / 2));
            widest = std::max(widest, line.naturalTextWidth());
            y += lineHeight;
        }
        result.layout->endLayout();
        result.height = y;
        return widest;
    };
    // Rounding up keeps the second layout from wrapping a line that just fitted: a widest line of
    // 203.4 gives 204.
    result.width = std::ceil(run(std::max<qreal>(1, maxWidth)));
    // Again at the widest line's width, so the centring is within the box.
    run(std::max<qreal>(1, result.width));
    return result;
}

} // namespace

StyledSubtitleItem::StyledSubtitleItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void StyledSubtitleItem::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged();
    relayout(true);
}

void StyledSubtitleItem::setSettings(const SubtitleSettings &settings)
{
    if (m_settings == settings)
        return;
    m_settings = settings;
    emit settingsChanged();
    relayout(true);
}

void StyledSubtitleItem::setSettingsValue(const QVariant &value)
{
    setSettings(value.canConvert<SubtitleSettings>() ? value.value<SubtitleSettings>() : SubtitleSettings{});
}

void StyledSubtitleItem::setTextScale(qreal scale)
{
    // A scale of zero or less is ignored and the previous one stays.
    if (qFuzzyCompare(m_textScale, scale) || scale <= 0)
        return;
    m_textScale = scale;
    emit settingsChanged();
    relayout(true);
}

void StyledSubtitleItem::setViewWidth(qreal width)
{
    // m_viewSize starts as -1 by -1, so relayout() draws no image before a positive width has been
    // set.
    if (qFuzzyCompare(m_viewSize.width(), width))
        return;
    m_viewSize.setWidth(width);
    emit settingsChanged();
    relayout(true); // the lines wrap anew
}

void StyledSubtitleItem::setViewHeight(qreal height)
{
    if (qFuzzyCompare(m_viewSize.height(), height))
        return;
    m_viewSize.setHeight(height);
    emit settingsChanged();
    // The height affects only the position, so the image is reused.
    relayout(false);
}

void StyledSubtitleItem::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickPaintedItem::itemChange(change, data);
    // The image's resolution follows the window's device pixel ratio, so it is drawn again when
    // the ratio changes or the item enters a window. On leaving a window data.window is null and
    // the image stays.
    if (change == ItemDevicePixelRatioHasChanged || (change == ItemSceneChange && data.window))
        relayout(true);
}

void StyledSubtitleItem::relayout(bool redraw)
{
    if (redraw) {
        if (m_text.isEmpty() || m_viewSize.width() <= 0) {
            m_image = QImage();
            m_box = QSizeF();
            m_margin = 0;
        } else {
            const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
            m_image = render(m_text, m_settings, m_textScale, m_viewSize.width(), dpr, &m_box, &m_margin, m_external);
            ++m_renderCount;
        }
    }
    m_boxRect = m_image.isNull() ? QRectF() : placeBox(m_settings, m_viewSize, m_box, m_external);
    // The item exceeds the box by the margin on each side, so that the shadows fall within it. The
    // position is in the parent's coordinates, so the parent's origin has to be that of the view.
    const QRectF area = m_boxRect.adjusted(-m_margin, -m_margin, m_margin, m_margin);
    setPosition(area.topLeft());
    setSize(area.size());
    emit layoutChanged();
    update();
}

void StyledSubtitleItem::setExternal(bool external)
{
    if (m_external == external)
        return;
    m_external = external;
    emit settingsChanged();
    // The padding inside the box changes with the mode, so moving the old image would not do.
    relayout(true);
}

qreal StyledSubtitleItem::edgeDistance(const SubtitleSettings &settings, qreal viewHeight, bool external)
{
    if (!external)
        return settings.paddingBottom;
    const qreal wanted = settings.paddingBottom / 100.0 * viewHeight;
    // std::clamp needs a low bound no greater than the high one: at height 20 the cap would be 6,
    // so it is raised to 8. At height 1080 a padding of 5 gives 54, within 8 to 324.
    const qreal most = std::max(kMinEdgeDistance, kMaxEdgeFraction * viewHeight);
    return std::clamp(wanted, kMinEdgeDistance, most);
}

QRectF StyledSubtitleItem::placeBox(const SubtitleSettings &settings, const QSizeF &viewSize, const QSizeF &box,
                                    bool external)
{
    const qreal x = (viewSize.width() - box.width()) / 2;
    const qreal distance = edgeDistance(settings, viewSize.height(), external);
    // In a 1920 x 1080 view a 400 x 60 box at distance 48 gets x = 760 and y = 972, or y = 48 at
    // the top.
    const qreal y = settings.position == SubtitlePosition::Top ? distance : viewSize.height() - distance - box.height();
    return QRectF(QPointF(x, y), box);
}

QImage StyledSubtitleItem::render(const QString &text, const SubtitleSettings &settings, qreal textScale,
                                  qreal viewWidth, qreal dpr, QSizeF *boxOut, qreal *marginOut, bool external)
{
    const qreal paddingY = external ? kExternalPaddingY : kPaddingY;
    QFont font;
    if (!settings.fontFamily().isEmpty())
        font.setFamily(settings.fontFamily());
    font.setPixelSize(std::max(1, int(std::lround(settings.textSize(textScale)))));
    font.setWeight(QFont::Weight(std::clamp(settings.fontWeight, 100, 900)));
    const qreal lineHeight = settings.textSize(textScale) * SubtitleSettings::kLineHeight;
    // At least 25, so that 1 px is left for the text after 24 px of padding.
    const qreal maxBox = std::max<qreal>(2 * kPaddingX + 1, viewWidth * settings.maxWidth);
    TextLines lines = layoutText(text, font, maxBox - 2 * kPaddingX, lineHeight);
    // Rounding the text width up can pass the limit by a fraction of a pixel, hence the min.
    const QSizeF box(std::min(maxBox, lines.width + 2 * kPaddingX), lines.height + 2 * paddingY);

    const QList<SubtitleTextShadow> shadows = settings.textShadows();
    qreal margin = 0;
    // Three standard deviations hold nearly all of a Gaussian. An offset of 2 with blur 4 needs 2
    // + 3 x 2.81 = 10.43, rounded up to 11.
    for (const SubtitleTextShadow &s : shadows)
        margin = std::max(margin, std::max(std::abs(s.offset.x()), std::abs(s.offset.y())) + 3 * sigmaFor(s.blur));
    margin = std::ceil(margin);
    if (boxOut)
        *boxOut = box;
    if (marginOut)
        *marginOut = margin;

    // Device pixels: a 300 x 60 box with margin 11 at ratio 2 takes 644 x 164. Setting the ratio
    // on the image lets the painting below use logical coordinates.
    const QSize pixels((QSizeF(box.width() + 2 * margin, box.height() + 2 * margin) * dpr).toSize());
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    const QPointF textOrigin(margin + (box.width() - lines.width) / 2, margin + paddingY);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor fill = settings.effectiveBackgroundColor();
    if (fill.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(margin, margin), box), kRadius, kRadius);
        painter.fillPath(path, fill);
    }
    for (const SubtitleTextShadow &s : shadows) {
        QImage shadow(pixels, QImage::Format_ARGB32_Premultiplied);
        shadow.setDevicePixelRatio(dpr);
        shadow.fill(Qt::transparent);
        {
            // The inner scope ends this painter before gaussianBlur() edits the pixels directly.
            QPainter p(&shadow);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.setPen(s.color);
            lines.layout->draw(&p, textOrigin + s.offset);
        }
        // The blur works on device pixels, so the logical sigma is scaled by the ratio to look the
        // same on every screen.
        gaussianBlur(shadow, sigmaFor(s.blur) * dpr);
        painter.drawImage(QPointF(0, 0), shadow);
    }
    painter.setPen(settings.textColor);
    lines.layout->draw(&painter, textOrigin);
    // Painting has to end before the image is handed to the caller.
    painter.end();
    return image;
}

void StyledSubtitleItem::paint(QPainter *painter)
{
    if (!m_image.isNull())
        painter->drawImage(QPointF(0, 0), m_image);
}
