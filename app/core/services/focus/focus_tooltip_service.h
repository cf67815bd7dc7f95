#pragma once

#include "core/services/focus/tooltip_geometry.h"

#include <QObject>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QQmlEngine;
class QJSEngine;

// The one focus tooltip of the application. A show request waits 500 ms, then shows the
// tooltip for 3 s; a hide request removes whatever is shown or pending. While a new request
// waits, a tooltip already on screen stays, and its own hide timer keeps running.
class FocusTooltipService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString message READ message NOTIFY tooltipChanged)
    Q_PROPERTY(QRectF targetRect READ targetRectOrEmpty NOTIFY tooltipChanged)
    Q_PROPERTY(TooltipPositions::Value position READ position NOTIFY tooltipChanged)
    Q_PROPERTY(bool shown READ isShown NOTIFY tooltipChanged)
    Q_PROPERTY(bool pending READ isPending NOTIFY pendingChanged)

public:
    static constexpr int kShowDelayMs = 500;
    static constexpr int kHideAfterMs = 3000;

    static FocusTooltipService *instance();
    static FocusTooltipService *create(QQmlEngine *, QJSEngine *);

    // Empty while nothing is shown.
    QString message() const { return m_message.value_or(QString()); }
    bool hasMessage() const { return m_message.has_value(); }
    std::optional<QRectF> targetRect() const { return m_targetRect; }
    QRectF targetRectOrEmpty() const { return m_targetRect.value_or(QRectF()); }
    TooltipPosition position() const { return m_position; }
    bool isShown() const { return m_message.has_value() && m_targetRect.has_value(); }
    bool isPending() const { return m_showTimer.isActive(); }

    // `targetRect` in window coordinates (logical pixels).
    Q_INVOKABLE void showTooltip(const QString &message, TooltipPositions::Value position,
                                 const QRectF &targetRect);
    Q_INVOKABLE void hideTooltip();

    // Delays for tests only; the defaults are the ones above.
    void setDelaysForTests(int showDelayMs, int hideAfterMs);
    void resetForTests();

signals:
    void tooltipChanged();
    void pendingChanged();

private:
    FocusTooltipService();
    void onShowTimer();

    std::optional<QString> m_message;
    std::optional<QRectF> m_targetRect;
    TooltipPosition m_position = TooltipPosition::Left;
    QString m_pendingMessage;
    QRectF m_pendingRect;
    TooltipPosition m_pendingPosition = TooltipPosition::Left;
    QTimer m_showTimer;
    QTimer m_hideTimer;
    int m_hideAfterMs = kHideAfterMs;
};
