#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QVariantList>

class DisplayMetrics;

// One drop shadow: colour (its alpha is the shadow's opacity), offset, blur and spread radius.
struct BoxShadow {
    Q_GADGET
    Q_PROPERTY(QColor color MEMBER color)
    Q_PROPERTY(QPointF offset MEMBER offset)
    Q_PROPERTY(qreal blurRadius MEMBER blurRadius)
    Q_PROPERTY(qreal spreadRadius MEMBER spreadRadius)

public:
    QColor color;
    QPointF offset;
    qreal blurRadius = 0;
    qreal spreadRadius = 0;

    bool operator==(const BoxShadow &other) const = default;
};

// Tokens all screens share. Sizes that depend on the window take the display metrics of the
// view that asks (its window size, display scale and text scale).
class DesignSystem {
public:
    // Corner radii: all square.
    static constexpr qreal radiusSmall() { return 0; }
    static constexpr qreal radiusStandard() { return 0; }
    static constexpr qreal radiusLarge() { return 0; }
    static constexpr qreal radiusXl() { return 0; }

    static qreal getSpacingXs(const DisplayMetrics &metrics);
    static qreal getSpacingS(const DisplayMetrics &metrics);

    // Shadows, outermost last. Levels 1 to 4; any other level has none.
    static QList<BoxShadow> getElevationShadow(int level);
    static QList<BoxShadow> getShadow(const QColor &color, qreal intensity = 1.0);
    // Marks a focused or selected control.
    static QList<BoxShadow> getGlowShadow(const QColor &color, qreal intensity);

    static qreal getTextScaleFactor(const DisplayMetrics &metrics);
    static qreal getSidebarWidth(const DisplayMetrics &metrics);
    static qreal getCategoryItemHeight(const DisplayMetrics &metrics);
    // Fraction of a poster tile's height that its title overlay takes.
    static qreal getGridTitleOverlayHeightFactor(const DisplayMetrics &metrics);

    // The same rules on plain numbers.
    static qreal sidebarWidth(qreal shortestSide, qreal dprScale);
    static qreal categoryItemHeight(qreal textScale);
    static qreal gridTitleOverlayHeightFactor(qreal shortestSide, qreal textScale);

    // A colour with the given opacity in place of its own (clamped to 0..1).
    static QColor withOpacity(const QColor &color, qreal opacity);
};

// The tokens for QML, following one set of display metrics.
class DesignTokens : public QObject {
    Q_OBJECT
    Q_PROPERTY(qreal radiusSmall READ radiusSmall CONSTANT)
    Q_PROPERTY(qreal radiusStandard READ radiusStandard CONSTANT)
    Q_PROPERTY(qreal radiusLarge READ radiusLarge CONSTANT)
    Q_PROPERTY(qreal radiusXl READ radiusXl CONSTANT)
    Q_PROPERTY(qreal spacingXs READ spacingXs NOTIFY changed)
    Q_PROPERTY(qreal spacingS READ spacingS NOTIFY changed)
    Q_PROPERTY(qreal textScale READ textScale NOTIFY changed)
    Q_PROPERTY(qreal sidebarWidth READ sidebarWidth NOTIFY changed)
    Q_PROPERTY(qreal categoryItemHeight READ categoryItemHeight NOTIFY changed)
    Q_PROPERTY(qreal gridTitleOverlayHeightFactor READ gridTitleOverlayHeightFactor NOTIFY changed)

public:
    explicit DesignTokens(const DisplayMetrics *metrics, QObject *parent = nullptr);

    qreal radiusSmall() const { return DesignSystem::radiusSmall(); }
    qreal radiusStandard() const { return DesignSystem::radiusStandard(); }
    qreal radiusLarge() const { return DesignSystem::radiusLarge(); }
    qreal radiusXl() const { return DesignSystem::radiusXl(); }
    qreal spacingXs() const;
    qreal spacingS() const;
    qreal textScale() const;
    qreal sidebarWidth() const;
    qreal categoryItemHeight() const;
    qreal gridTitleOverlayHeightFactor() const;

    // Lists of BoxShadow values.
    Q_INVOKABLE QVariantList elevationShadow(int level) const;
    Q_INVOKABLE QVariantList shadow(const QColor &color, qreal intensity = 1.0) const;
    Q_INVOKABLE QVariantList glowShadow(const QColor &color, qreal intensity) const;

signals:
    void changed();

private:
    QPointer<const DisplayMetrics> m_metrics;
};
