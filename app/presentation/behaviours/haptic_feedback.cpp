#include "presentation/behaviours/haptic_feedback.h"

HapticFeedback *HapticFeedback::instance()
{
    static auto *feedback = new HapticFeedback;
    return feedback;
}

void HapticFeedback::selectionClick()
{
    emit instance()->selectionClickRequested();
}

void HapticFeedback::mediumImpact()
{
    emit instance()->mediumImpactRequested();
}
