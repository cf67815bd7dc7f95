#pragma once

#include "core/services/player/subtitle_settings.h"

#include <QImage>
#include <QQuickPaintedItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The text of the video's own subtitle track over the player, in a SubtitleSettings style:
// a box at most maxWidth of the view wide (as narrow as the text allows), its corners rounded
// by 4, the text centred inside with 12 px left and right and 8 px above and below, kept
// paddingBottom px from the bottom (or top) edge of the view. Give it the view's size; it
// places and sizes itself around the box (and its shadows) and draws nothing for an empty
// text. The text is plain. Box, text and its two blurred shadows are drawn once into an image
// per text, style and width, and that image is what every frame shows.
class StyledSubtitleItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(StyledSubtitleOverlay)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // A SubtitleSettings value; anything else means the defaults.
    Q_PROPERTY(QVariant settings READ settingsValue WRITE setSettingsValue NOTIFY settingsChanged)
    Q_PROPERTY(qreal textScale READ textScale WRITE setTextScale NOTIFY settingsChanged)
    Q_PROPERTY(qreal viewWidth READ viewWidth WRITE setViewWidth NOTIFY settingsChanged)
    Q_PROPERTY(qreal viewHeight READ viewHeight WRITE setViewHeight NOTIFY settingsChanged)
    // Where the box is drawn (empty without text), in the view's coordinates.
    Q_PROPERTY(QRectF boxRect READ boxRect NOTIFY layoutChanged)
    // How many times the image was drawn anew (the rest were reused).
    Q_PROPERTY(int renderCount READ renderCount NOTIFY layoutChanged)
    // External subtitles: the distance from the edge is paddingBottom per cent of the view's
    // height, at least 8 and at most 30 % of it (8 when that is less), and the box is 6 px
    // high padded instead of 8.
    Q_PROPERTY(bool external READ external WRITE setExternal NOTIFY settingsChanged)

public:
    static constexpr qreal kPaddingX = 12;
    static constexpr qreal kPaddingY = 8;
    static constexpr qreal kExternalPaddingY = 6;
    static constexpr qreal kMinEdgeDistance = 8;
    static constexpr qreal kMaxEdgeFraction = 0.3;
    static constexpr qreal kRadius = 4;

    explicit StyledSubtitleItem(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    const SubtitleSettings &settings() const { return m_settings; }
    void setSettings(const SubtitleSettings &settings);
    QVariant settingsValue() const { return QVariant::fromValue(m_settings); }
    void setSettingsValue(const QVariant &value);
    qreal textScale() const { return m_textScale; }
    void setTextScale(qreal scale);
    qreal viewWidth() const { return m_viewSize.width(); }
    void setViewWidth(qreal width);
    qreal viewHeight() const { return m_viewSize.height(); }
    void setViewHeight(qreal height);
    QRectF boxRect() const { return m_boxRect; }
    int renderCount() const { return m_renderCount; }
    bool external() const { return m_external; }
    void setExternal(bool external);

    void paint(QPainter *painter) override;

    // The image of box, shadows and text for a view width; `box` receives the box's size and
    // `margin` the room left around it for the shadows (both logical px).
    static QImage render(const QString &text, const SubtitleSettings &settings, qreal textScale, qreal viewWidth,
                         qreal devicePixelRatio, QSizeF *box, qreal *margin, bool external = false);
    // The box's place in a view of `viewSize` for a box of `box`.
    static QRectF placeBox(const SubtitleSettings &settings, const QSizeF &viewSize, const QSizeF &box,
                           bool external = false);
    // The distance of the box from its edge.
    static qreal edgeDistance(const SubtitleSettings &settings, qreal viewHeight, bool external);

signals:
    void textChanged();
    void settingsChanged();
    void layoutChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    // Draws the image again when `redraw`, then places the item.
    void relayout(bool redraw);

    QString m_text;
    SubtitleSettings m_settings;
    qreal m_textScale = 1.0;
    QSizeF m_viewSize;
    // The cached image and the box it holds.
    QImage m_image;
    QSizeF m_box;
    qreal m_margin = 0;
    QRectF m_boxRect;
    int m_renderCount = 0;
    bool m_external = false;
};
