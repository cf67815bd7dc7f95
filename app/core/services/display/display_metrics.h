#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSizeF>

class QWindow;
class ThemeService;
class AnimationService;

// The window's media settings as every view sees them: logical size, device pixel ratio, the
// system text scale (1.0 on Linux), the user's interface scale and whether animations are off.
// Derives the display scale, the one text scale every font size is multiplied by, and the
// layout predicates. The root view owns one and feeds it from the window and the stores.
class DisplayMetrics : public QObject {
    Q_OBJECT
    Q_PROPERTY(QSizeF windowSize READ windowSize WRITE setWindowSize NOTIFY metricsChanged)
    Q_PROPERTY(qreal devicePixelRatio READ devicePixelRatio WRITE setDevicePixelRatio NOTIFY metricsChanged)
    Q_PROPERTY(qreal systemTextScale READ systemTextScale WRITE setSystemTextScale NOTIFY metricsChanged)
    Q_PROPERTY(qreal interfaceScale READ interfaceScale WRITE setInterfaceScale NOTIFY metricsChanged)
    Q_PROPERTY(bool animationsDisabled READ animationsDisabled WRITE setAnimationsDisabled NOTIFY metricsChanged)
    Q_PROPERTY(qreal dprScale READ dprScale NOTIFY metricsChanged)
    Q_PROPERTY(qreal textScale READ textScale NOTIFY metricsChanged)
    Q_PROPERTY(qreal shortestSide READ shortestSide NOTIFY metricsChanged)
    Q_PROPERTY(bool isExpanded READ isExpanded NOTIFY metricsChanged)
    Q_PROPERTY(bool isPortrait READ isPortrait NOTIFY metricsChanged)
    Q_PROPERTY(bool isCompact READ isCompact NOTIFY metricsChanged)
    Q_PROPERTY(bool useMobileLayout READ useMobileLayout NOTIFY metricsChanged)

public:
    explicit DisplayMetrics(QObject *parent = nullptr);

    QSizeF windowSize() const { return m_windowSize; }
    void setWindowSize(QSizeF size);
    qreal devicePixelRatio() const { return m_devicePixelRatio; }
    void setDevicePixelRatio(qreal ratio);
    qreal systemTextScale() const { return m_systemTextScale; }
    void setSystemTextScale(qreal scale);
    // The factor of the chosen interface scale; 1.0 when none was set.
    qreal interfaceScale() const { return m_interfaceScale; }
    void setInterfaceScale(qreal factor);
    bool animationsDisabled() const { return m_animationsDisabled; }
    void setAnimationsDisabled(bool disabled);

    // Display scale: calculateDprScale of the cached TV flag and the ratio, times the interface scale.
    qreal dprScale() const;
    // Display scale without the interface scale.
    qreal deviceScale() const;
    // Display scale x interface scale x clamped system text scale.
    qreal textScale() const;
    qreal shortestSide() const;
    bool isExpanded() const;
    bool isPortrait() const;
    bool isCompact() const;
    bool useMobileLayout() const;

    // Follows the window's size and screen.
    void trackWindow(QWindow *window);
    // Follows the chosen interface scale and the animation switches (replaces an earlier follow).
    void follow(const ThemeService *theme, const AnimationService *animation);

signals:
    void metricsChanged();

private:
    void updateFromWindow();

    QSizeF m_windowSize;
    qreal m_devicePixelRatio = 1.0;
    qreal m_systemTextScale = 1.0;
    qreal m_interfaceScale = 1.0;
    bool m_animationsDisabled = false;
    QPointer<QWindow> m_window;
    QList<QMetaObject::Connection> m_windowConnections;
    QList<QMetaObject::Connection> m_storeConnections;
};
