#pragma once

#include <QColor>
#include <QFont>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class DisplayMetrics;
class QJSEngine;
class QQmlEngine;
class ThemeData;
class ThemeService;

// What the controls draw with: the colour roles of the current theme and the two display
// settings that change a control's look (the text scale and whether animations are off).
// One instance for the application; the root view makes it follow the theme store and the
// display metrics. Until then it uses the default theme, text scale 1 and animations on.
class ControlStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor primary READ primary NOTIFY styleChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY styleChanged)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY styleChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY styleChanged)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY styleChanged)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY styleChanged)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY styleChanged)
    Q_PROPERTY(QColor outline READ outline NOTIFY styleChanged)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY styleChanged)
    Q_PROPERTY(QColor error READ error NOTIFY styleChanged)
    Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY styleChanged)
    Q_PROPERTY(qreal textScale READ textScale NOTIFY displayChanged)
    // The display scale with the user's interface scale (DisplayMetrics::dprScale).
    Q_PROPERTY(qreal dprScale READ dprScale NOTIFY displayChanged)
    Q_PROPERTY(bool animationsDisabled READ animationsDisabled NOTIFY displayChanged)
    // The process draws with Qt Quick's software scene graph: chosen for it before the first
    // window, asked for through Qt's environment, or Qt's own choice on a platform without
    // OpenGL. Unlike GraphicsInfo it is known before an item is in a window and does not
    // change while the item leaves it.
    Q_PROPERTY(bool softwareScene READ softwareScene CONSTANT)

    // The design system's category row height at the current text scale.
    Q_PROPERTY(qreal categoryItemHeight READ categoryItemHeight NOTIFY displayChanged)

public:
    static ControlStyle *instance();
    static ControlStyle *create(QQmlEngine *, QJSEngine *);

    QColor primary() const { return m_primary; }
    QColor secondary() const { return m_secondary; }
    // Every theme has a tertiary colour; the text field falls back to secondary without one.
    QColor tertiary() const { return m_tertiary.isValid() ? m_tertiary : m_secondary; }
    QColor surface() const { return m_surface; }
    // The highest surface container; the surface when the theme has none.
    QColor surfaceContainerHighest() const
    {
        return m_surfaceContainerHighest.isValid() ? m_surfaceContainerHighest : m_surface;
    }
    QColor onSurface() const { return m_onSurface; }
    QColor onSurfaceVariant() const { return m_onSurfaceVariant; }
    QColor outline() const { return m_outline; }
    QColor onPrimary() const { return m_onPrimary; }
    QColor error() const { return m_error; }
    QString fontFamily() const { return m_fontFamily; }
    qreal textScale() const;
    // Without display metrics: the display scale of the primary screen, interface scale 1.
    qreal dprScale() const;
    // The reduced-motion flag: reduce motion on or animation speed disabled.
    bool animationsDisabled() const;
    static bool softwareScene();

    qreal categoryItemHeight() const;
    // The design system's sizes for a view whose shortest side is `shortestSide`: the category
    // sidebar's width and the share of a poster tile's height that its title band takes. A
    // binding that calls them also names dprScale or textScale to follow their changes.
    Q_INVOKABLE qreal sidebarWidthFor(qreal shortestSide) const;
    Q_INVOKABLE qreal gridTitleOverlayHeightFactorFor(qreal shortestSide) const;
    // The widest word of `text` in `font`, in pixels (a wrapped text breaks a word inside only
    // when it is wider than the line).
    Q_INVOKABLE static qreal widestWord(const QString &text, const QFont &font);

    // The colours of one theme (null: the default theme).
    void setTheme(const ThemeData *theme);
    void setMetrics(const DisplayMetrics *metrics);
    // Follows the theme store's current theme and the display metrics (replaces an earlier
    // follow); either may be null.
    void follow(const ThemeService *theme, const DisplayMetrics *metrics);

    // `color` with alpha `alpha` (0..1).
    Q_INVOKABLE static QColor withAlpha(const QColor &color, qreal alpha);
    // The glow of a focused control as a list of {color, blurRadius, spreadRadius, x, y} maps,
    // innermost first.
    Q_INVOKABLE static QVariantList glowShadow(const QColor &color, qreal intensity);

signals:
    void styleChanged();
    void displayChanged();

private:
    // The theme's family becomes the application's default font.
    void applyApplicationFont() const;
    ControlStyle();

    QColor m_primary, m_secondary, m_tertiary, m_surface, m_surfaceContainerHighest;
    QColor m_onSurface, m_onSurfaceVariant, m_outline, m_onPrimary, m_error;
    QString m_fontFamily;
    QPointer<const DisplayMetrics> m_metrics;
    QMetaObject::Connection m_metricsConnection;
    QMetaObject::Connection m_themeConnection;
};
