#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The drawings of the loading indicator and which one is shown.
class LoadingIndicatorStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static LoadingIndicatorStyle *create(QQmlEngine *, QJSEngine *) { return new LoadingIndicatorStyle; }

    enum Style { Pulsing, Spinning, Dots };
    Q_ENUM(Style)
    enum Drawing { StaticSpinner = -1, PulseDrawing = 0, SpinnerDrawing = 1, DotsDrawing = 2 };
    Q_ENUM(Drawing)

    // With animations off the plain spinner, whatever the style; else by index: above 1 the
    // dots, 1 the spinner, 0 (or below) the pulse.
    Q_INVOKABLE static int drawingFor(int style, bool animationsDisabled);
    // Scale of dot i (0..2) at controller value v (0..1): 0.5 + 0.5 * easeInOutCubic((v + 0.2 i) mod 1).
    Q_INVOKABLE static qreal dotScale(int index, qreal value);
};
