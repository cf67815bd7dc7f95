#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// Paints the design system's glow shadow of `color` at `intensity` around a box of `boxSize`
// centred in the item, like a box shadow: the box's shape grown by the spread, fading out over
// the blur. The item must reach `margin()` beyond the box on every side (GlowBox.qml places it).
class GlowPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(qreal intensity READ intensity WRITE setIntensity NOTIFY changed)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(qreal margin READ margin CONSTANT)

public:
    explicit GlowPainter(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    qreal intensity() const { return m_intensity; }
    void setIntensity(qreal intensity);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    // How far the widest glow reaches beyond the box.
    static qreal margin();

    void paint(QPainter *painter) override;

signals:
    void changed();

private:
    QColor m_color;
    qreal m_intensity = 0.5;
    qreal m_radius = 0;
};
