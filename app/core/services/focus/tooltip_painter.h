#pragma once

#include "core/services/focus/tooltip_geometry.h"

#include <QFont>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// Draws one focus tooltip: a dark rounded bubble with a soft shadow, an arrow towards the
// target and the wrapped message. Fills the overlay; `targetRect` is in window coordinates.
// Takes no pointer input.
class TooltipPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY changed)
    Q_PROPERTY(QRectF targetRect READ targetRect WRITE setTargetRect NOTIFY changed)
    Q_PROPERTY(TooltipPositions::Value position READ position WRITE setPosition NOTIFY changed)
    Q_PROPERTY(QRectF bubbleRect READ bubbleRect NOTIFY changed)
    Q_PROPERTY(QPolygonF arrowPolygon READ arrowPolygon NOTIFY changed)

public:
    explicit TooltipPainter(QQuickItem *parent = nullptr);

    QString message() const { return m_message; }
    void setMessage(const QString &message);
    QRectF targetRect() const { return m_targetRect; }
    void setTargetRect(const QRectF &rect);
    TooltipPosition position() const { return m_position; }
    void setPosition(TooltipPosition position);

    // The bubble and arrow in this item's coordinates (empty without a message).
    QRectF bubbleRect() const;
    QPolygonF arrowPolygon() const;

    void paint(QPainter *painter) override;

    // Body-small of the theme: Inter 12, medium weight, letter spacing 0.1, line height 1.4.
    static QFont textFont();
    static constexpr qreal kLineHeight = 12 * 1.4;

signals:
    void changed();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    struct Layout {
        QRectF bubble;
        QPolygonF arrow;
        QSizeF textSize;
    };
    Layout layout() const;
    QRectF localTarget() const;
    const QImage &shadowFor(const QSizeF &bubble);

    QString m_message;
    QRectF m_targetRect;
    TooltipPosition m_position = TooltipPosition::Left;
    QImage m_shadow;
    QSizeF m_shadowSize;
};
