#pragma once

#include <QObject>

// The platform's haptic feedback. The desktop has none, so a request only tells listeners
// (diagnostics and tests) that it was made.
class HapticFeedback : public QObject {
    Q_OBJECT

public:
    static HapticFeedback *instance();

    // A light click that confirms a selection (a long press by key).
    static void selectionClick();
    // A medium pulse.
    static void mediumImpact();

signals:
    void selectionClickRequested();
    void mediumImpactRequested();

private:
    HapticFeedback() = default;
};
