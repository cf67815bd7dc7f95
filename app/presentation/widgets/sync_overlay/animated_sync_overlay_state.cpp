/*
 * Turns a stage number and a progress value into an icon name, a bar fraction and a percent text,
 * and decides which keys a cancel control keeps. The derived values are computed on each read, so
 * one changed() signal covers them all.
 */
#include "presentation/widgets/sync_overlay/animated_sync_overlay_state.h"

#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/providers/sync/sync_state.h"

#include <algorithm>
#include <cmath>

void AnimatedSyncOverlayState::setStage(int stage)
{
    if (m_stage == stage)
        return;
    m_stage = stage;
    emit changed();
}

void AnimatedSyncOverlayState::setProgress(double progress)
{
    if (m_progress == progress)
        return;
    // Stored as given, even outside 0 to 1; the readers do the clamping.
    m_progress = progress;
    emit changed();
}

double AnimatedSyncOverlayState::fillFraction() const
{
    // std::clamp lets NaN through, so it is caught first. Infinity also gives an empty bar, not a
    // full one.
    if (!std::isfinite(m_progress))
        return 0.0;
    return std::clamp(m_progress, 0.0, 1.0);
}

int AnimatedSyncOverlayState::percentOf(double progress)
{
    // For example, 0.999 gives 99; 100 appears only from 1.0 upwards.
    if (!std::isfinite(progress))
        return 0;
    // Whole percent, the fraction dropped; never outside 0 to 100.
    return int(std::trunc(std::clamp(progress, 0.0, 1.0) * 100.0));
}

int AnimatedSyncOverlayState::percent() const
{
    return percentOf(m_progress);
}

QString AnimatedSyncOverlayState::percentText() const
{
    return QString::number(percent()) + QLatin1Char('%');
}

QString AnimatedSyncOverlayState::iconFor(int stage)
{
    switch (SyncStage(stage)) {
    case SyncStage::Authenticating:
        return QStringLiteral("lock");
    case SyncStage::LoadingCategories:
        return QStringLiteral("category");
    case SyncStage::LoadingLive:
        return QStringLiteral("live_tv");
    case SyncStage::LoadingVod:
        return QStringLiteral("movie");
    case SyncStage::LoadingSeries:
        return QStringLiteral("tv");
    case SyncStage::LoadingEpg:
        return QStringLiteral("calendar");
    // These stages, and numbers outside the enum, end at the general icon below.
    case SyncStage::Idle:
    case SyncStage::Complete:
    case SyncStage::Error:
        break;
    }
    return QStringLiteral("sync");
}

bool AnimatedSyncOverlayState::handleCancelKey(int key, bool released, bool autoRepeat)
{
    if (released)
        return false;
    const NavDirection direction = KeyboardUtils::toDirection(key);
    // The first press of an arrow is kept; its repeats are reported as not handled.
    if (isMovement(direction))
        return !autoRepeat;
    if (direction == NavDirection::Select || key == Qt::Key_Space) {
        if (autoRepeat)
            return false;
        emit cancelRequested();
        return true;
    }
    return false;
}
