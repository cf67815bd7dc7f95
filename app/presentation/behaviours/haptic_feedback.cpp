/*
 * Turns static haptic requests into signals on one object shared by C++ and QML.
 */
#include "presentation/behaviours/haptic_feedback.h"

#include <QJSEngine>

HapticFeedback *HapticFeedback::instance()
{
    static auto *feedback = new HapticFeedback;
    return feedback;
}

HapticFeedback *HapticFeedback::create(QQmlEngine *, QJSEngine *)
{
    HapticFeedback *feedback = instance();
    // Otherwise the QML engine would own the singleton and delete it while C++ still uses it.
    QJSEngine::setObjectOwnership(feedback, QJSEngine::CppOwnership);
    return feedback;
}

void HapticFeedback::selectionClick()
{
    emit instance()->selectionClickRequested();
}

void HapticFeedback::lightImpact()
{
    emit instance()->lightImpactRequested();
}

void HapticFeedback::mediumImpact()
{
    emit instance()->mediumImpactRequested();
}
