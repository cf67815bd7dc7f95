#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The platform's haptic feedback. The desktop has none, so a request only tells listeners
// (diagnostics and tests) that it was made. QML: the singleton `HapticFeedback`.
class HapticFeedback : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static HapticFeedback *instance();
    static HapticFeedback *create(QQmlEngine *, QJSEngine *);

    // A light click that confirms a selection (a long press by key).
    static void selectionClick();
    // A light pulse (a favourite toggled on a tile).
    static void lightImpact();
    // A medium pulse.
    static void mediumImpact();

    Q_INVOKABLE void requestSelectionClick() { selectionClick(); }
    Q_INVOKABLE void requestLightImpact() { lightImpact(); }
    Q_INVOKABLE void requestMediumImpact() { mediumImpact(); }

signals:
    void selectionClickRequested();
    void lightImpactRequested();
    void mediumImpactRequested();

private:
    HapticFeedback() = default;
};
