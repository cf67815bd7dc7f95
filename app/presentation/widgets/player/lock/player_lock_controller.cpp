/*
 * Runs the lock overlay with two single-shot timers, one hiding the hint and one delaying
 * unlockRequested until the badge has grown. Taps and keys both end in handleUnlock(), which sets
 * m_unlocking. That flag stays set after the signal and only start() clears it, so start() has to
 * be called each time the overlay appears, or further unlock inputs are ignored.
 */
#include "presentation/widgets/player/lock/player_lock_controller.h"

#include "presentation/widgets/player/buttons/player_focus_graph.h"
#include "presentation/widgets/player/buttons/player_ui_util.h"

PlayerLockController::PlayerLockController(QObject *parent)
    : QObject(parent)
{
    m_hintTimer.setSingleShot(true);
    m_hintTimer.setTimerType(Qt::PreciseTimer);
    m_hintTimer.setInterval(m_hintDuration);
    connect(&m_hintTimer, &QTimer::timeout, this, [this] { setShowHint(false); });
    m_unlockTimer.setSingleShot(true);
    m_unlockTimer.setTimerType(Qt::PreciseTimer);
    m_unlockTimer.setInterval(kUnlockAnimationMs);
    connect(&m_unlockTimer, &QTimer::timeout, this, [this] {
        PlayerUi::guarded("PlayerLockOverlay", "unlock", [this] { emit unlockRequested(); });
    });
}

void PlayerLockController::setHintDuration(int ms)
{
    if (m_hintDuration == ms)
        return;
    m_hintDuration = ms;
    // On a running timer this restarts the countdown with the new length.
    m_hintTimer.setInterval(ms);
    emit hintDurationChanged();
}

void PlayerLockController::setShowHint(bool on)
{
    if (m_showHint == on)
        return;
    m_showHint = on;
    emit showHintChanged();
}

void PlayerLockController::start()
{
    // Drops an unlock still waiting for its 200 ms, so that input from the previous showing cannot
    // unlock the new one.
    m_unlockTimer.stop();
    if (m_unlocking) {
        m_unlocking = false;
        emit unlockingChanged();
    }
    setShowHint(true);
    m_hintTimer.start();
}

void PlayerLockController::showHintTemp()
{
    setShowHint(true);
    m_hintTimer.start();
}

void PlayerLockController::handleUnlock()
{
    if (m_unlocking)
        return; // one unlock per grow animation: a second one would lock again
    m_unlocking = true;
    emit unlockingChanged();
    m_unlockTimer.start();
}

void PlayerLockController::tap()
{
    if (m_showHint)
        handleUnlock();
    else
        showHintTemp();
}

bool PlayerLockController::handleKey(int key, bool released, bool autoRepeat)
{
    // Releases are turned away before anything else: the OK press that brings the hint back would
    // otherwise unlock on its own release, because the hint is showing by then.
    if (released)
        return false;
    const bool ours = PlayerKeys::isActivateKey(key) || key == Qt::Key_L;
    if (autoRepeat)
        return ours; // a held key acts once: its repeats must not reach the lock shortcut
    if (PlayerKeys::isActivateKey(key)) {
        tap();
        return true;
    }
    if (key == Qt::Key_L) {
        handleUnlock();
        return true;
    }
    return false;
}
