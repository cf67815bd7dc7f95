// The movie player's controls and keys: showing and hiding the controls, the direction keys,
// taps, seeking, the media information panel and the back key.

#include "presentation/screens/player/vod_player_screen_state.h"
#include "core/services/focus/key_time.h"

#include "presentation/screens/player/vod_player_screen_log.h"
#include "presentation/widgets/player/controls/player_controls_controller.h"
#include "presentation/widgets/player/controls/player_controls_focus_graph.h"
#include "presentation/widgets/player/controls/player_controls_records.h"
#include "presentation/widgets/player/dialogs/track_dialog_controller.h"
#include "presentation/widgets/player/media_info/media_info_panel_controller.h"

#include <QKeyEvent>
#include <algorithm>
#include <cmath>

using namespace VodPlayerScreenLog;

// Takes the player's position reports. After seekTo() it drops reports until one lands near the
// target, so the shown position does not jump back to the old place meanwhile.
void VodPlayerScreenState::onPlayerPosition(qint64 ms)
{
    if (!isMounted())
        return;
    if (m_seekPending) {
        if (!m_seekTarget) {
            m_seekPending = false;
        } else if (std::abs(ms / 1000 - *m_seekTarget / 1000) > kSeekToleranceMs / 1000) {
            return; // a position from before the seek
        } else {
            QM_LOG(Debug, Player, "VodPlayerScreen", QStringLiteral("[VOD] Seek confirmed at %1 ms").arg(ms));
            m_seekPending = false;
            m_seekTarget.reset();
        }
    }
    if (std::abs(ms - m_position->value()) > 9000 && m_position->value() > 0)
        QM_LOG(Debug, Player, "VodPlayerScreen",
               QStringLiteral("[VOD] Position jump: %1 -> %2 ms").arg(m_position->value()).arg(ms));
    // The last reported position is kept even at the end, where the shown one stays frozen.
    m_lastPositionMs = ms;
    if (!m_atEnd)
        m_position->setValue(ms);
}

// Shows the controls or, when they are already visible, only restarts their hide timer.
void VodPlayerScreenState::showControlsWithTimer()
{
    if (!isMounted() || m_subtitleAdjustShown)
        return;
    m_hideTimer->stop();
    if (!m_controlsVisible) {
        m_controlsVisible = true;
        rebuild();
        focusAfterFrame([this] {
            // The controls may have been hidden again before the frame arrives, so the flag is
            // read once more.
            if (m_controlsVisible)
                focusControls();
        });
    }
    startHideTimer();
}

// The countdown starts only during playback with no panel open. An early return leaves a running
// timer alone, so callers that need it stopped do that themselves.
void VodPlayerScreenState::startHideTimer()
{
    if (!isMounted() || !m_playing || m_mediaInfoShown || m_episodeListShown)
        return;
    restartHideTimer(kHideControlsMs);
}

void VodPlayerScreenState::onHideTimer()
{
    // The state may have changed since the timer was started, so the lock and panels are checked
    // again here.
    if (!isMounted() || m_locked || m_mediaInfoShown || m_episodeListShown)
        return;
    m_controlsVisible = false;
    rebuild();
    focusMain();
}

void VodPlayerScreenState::hideControls()
{
    if (!isMounted())
        return;
    concealControls();
    focusMain();
    // Holds off the exit in handleHardwareBack(), so a quick second back press after hiding the
    // controls does not leave the player. Hiding by the timer sets no such mark.
    markInternalAction();
}

void VodPlayerScreenState::userActivity()
{
    if (m_controlsVisible)
        startHideTimer();
}

bool VodPlayerScreenState::eventFilter(QObject *watched, QEvent *event)
{
    // Once per key press: at the window, before the items see it.
    if (event->type() == QEvent::KeyPress && watched && watched->isWindowType() && m_controlsVisible && !m_locked
        && isMounted()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The key is only observed: it goes on to the base filter, and auto-repeats of a held key
        // do not prolong the countdown.
        if (!key->isAutoRepeat() && isDirectionOrSelect(key->key()))
            guarded(kTag, "key timer", [this] { startHideTimer(); });
    }
    return QObject::eventFilter(watched, event);
}

// Returns true when the key is used up here. The order matters: releases pass even when locked,
// while a locked screen swallows repeats too.
bool VodPlayerScreenState::handleDpadKey(int key, bool released, bool autoRepeat)
{
    if (released || !isDirectionOrSelect(key))
        return false;
    if (m_locked)
        return true; // consumed, nothing happens
    // Comes before the visibility check, so repeats from a held key do not wake hidden controls.
    if (autoRepeat)
        return false;
    if (!m_controlsVisible) {
        // The key only wakes the controls.
        guarded(kTag, "show controls", [this] { showControlsWithTimer(); });
        return true;
    }
    guarded(kTag, "hide timer", [this] { startHideTimer(); });
    return false;
}

// A first tap is only remembered, since it may be half of a double tap. A second one within kTapMs
// runs the double tap at its own position; otherwise onTapTimer() toggles the controls.
void VodPlayerScreenState::tapAt(qreal x, qreal width)
{
    if (m_locked || !isMounted())
        return;
    if (m_pendingTapX && m_tapTimer->isActive()) {
        m_tapTimer->stop();
        m_pendingTapX.reset();
        guarded(kTag, "double tap", [&] { runDoubleTap(x, width); });
        return;
    }
    m_pendingTapX = x;
    m_pendingTapWidth = width;
    m_tapTimer->stop();
    m_tapTimer->start(std::chrono::milliseconds(kTapMs));
}

void VodPlayerScreenState::onTapTimer()
{
    m_pendingTapX.reset();
    if (isMounted())
        toggleControls();
}

// Splits the width into thirds. At width 900, x = 200 goes back 10 seconds, x = 700 goes forward
// 10 seconds, and 300 to 600 inclusive toggles playback.
void VodPlayerScreenState::runDoubleTap(qreal x, qreal width)
{
    if (x < width / 3)
        seekRelative(-10000);
    else if (x > 2 * width / 3)
        seekRelative(10000);
    else
        togglePlayPause();
}

void VodPlayerScreenState::popRequested()
{
    guarded(kTag, "pop", [this] { handleHardwareBack(); });
}

bool VodPlayerScreenState::tryFocusControls()
{
    // The node is asked for focus only while the overlay is showing; false tells focusControls()
    // to fall back to the main focus.
    return showControlsOverlay() && m_controls->focusNode(QStringLiteral("playPause"));
}

void VodPlayerScreenState::focusControls()
{
    if (m_hasError)
        return; // the error overlay holds the focus
    if (!tryFocusControls())
        focusMain();
}

void VodPlayerScreenState::markInternalAction()
{
    // Made by a key: from that key's press.
    m_lastInternalActionMs = KeyTime::at(m_deps.time->monotonicMs());
}

// Each back press undoes one layer: an open panel first, then the controls, and the player itself
// last. Before initialisation there is nothing to undo, so it exits at once.
void VodPlayerScreenState::handleHardwareBack()
{
    if (!isMounted() || m_exiting)
        return;
    if (!m_initialised) {
        exitPlayer();
        return;
    }
    // A dialog on top handles its own keys; the lock lets only its own key act.
    if (m_trackDialog->shown() || m_locked)
        return;
    if (m_subtitleAdjustShown) {
        closeSubtitleQuickAdjust();
        return;
    }
    if (m_mediaInfoShown) {
        hideMediaInfoPanel();
        return;
    }
    if (m_episodeListShown) {
        closeEpisodeList();
        return;
    }
    if (showControlsOverlay()) {
        hideControls();
        return;
    }
    // Unset until the first internal action, in which case the exit is not delayed.
    if (m_lastInternalActionMs && KeyTime::at(m_deps.time->monotonicMs()) - *m_lastInternalActionMs < kBackGuardMs)
        return;
    exitPlayer();
}

void VodPlayerScreenState::cycleAspectRatio()
{
    // The picture only: the stored setting stays.
    stepAspectMode();
    // Needed even though the next call may rebuild, because that call skips it when the controls
    // are already visible.
    rebuild();
    showControlsWithTimer();
}

// Shows the target at once but sends the seek only after kSeekDelayMs without another call. Calls
// for 30000, 40000 and 50000 in quick succession restart the timer each time, and the player gets
// one seek to 50000.
void VodPlayerScreenState::seekTo(qint64 positionMs)
{
    if (!isMounted())
        return;
    m_position->setValue(positionMs);
    if (m_subtitles)
        m_subtitles->onSeek(positionMs);
    m_seekPending = true;
    m_seekTarget = positionMs;
    // Keeps the controls up during the seek; onSeekTimer() starts the countdown again when the
    // seek completes.
    m_hideTimer->stop();
    m_seekTimer->stop();
    m_seekTimer->start(std::chrono::milliseconds(kSeekDelayMs));
}

void VodPlayerScreenState::onSeekTimer()
{
    if (!isMounted() || !m_seekTarget)
        return;
    const qint64 target = *m_seekTarget;
    QPointer<VodPlayerScreenState> self(this);
    QPointer<UnifiedPlayer> p(player());
    // The lambda captures nothing because the closure dies with this statement while its coroutine
    // may still be suspended; parameters are copied into the coroutine frame.
    [](QPointer<VodPlayerScreenState> self, QPointer<UnifiedPlayer> p, qint64 target) -> QCoro::Task<void> {
        if (p) {
            QCoro::Task<bool> seeking = p->seek(target);
            co_await seeking;
        }
        // The screen may have been destroyed or unmounted during the wait.
        if (self && self->isMounted())
            self->startHideTimer();
    }(self, p, target);
}

// Seeks at once, without the delay and the pending mark of seekTo(), so the shown position follows
// the player's own reports.
void VodPlayerScreenState::seekRelative(qint64 offsetMs)
{
    if (!isMounted())
        return;
    // While the duration is unknown only the lower bound applies.
    qint64 target = std::max<qint64>(0, m_position->value() + offsetMs);
    // At 95000 of 100000, a step of +10000 gives 100000; at 4000, a step of -10000 gives 0.
    if (m_duration->value() > 0)
        target = std::min(target, m_duration->value());
    if (UnifiedPlayer *p = player()) {
        QPointer<UnifiedPlayer> guardedPlayer(p);
        [](QPointer<UnifiedPlayer> p, qint64 target) -> QCoro::Task<void> {
            if (!p)
                co_return;
            QCoro::Task<bool> seeking = p->seek(target);
            co_await seeking;
        }(guardedPlayer, target);
    }
    if (m_subtitles)
        m_subtitles->onSeek(target);
    startHideTimer();
}

void VodPlayerScreenState::showMediaInfoPanel()
{
    if (!isMounted())
        return;
    m_mediaInfoShown = true;
    // The two panels exclude each other.
    m_episodeListShown = false;
    m_mediaInfo->setTitle(currentTitle());
    m_mediaInfo->setShown(true);
    m_hideTimer->stop();
    rebuild();
}

void VodPlayerScreenState::hideMediaInfoPanel()
{
    // When no panel was closed, the back guard and the focus stay untouched.
    if (!hideMediaInfo())
        return;
    markInternalAction();
    rebuild();
    // The information button that opened the panel keeps the focus.
    if (!showControlsOverlay() || !m_controls->focusNode(playerControlNodeId(PlayerControlNode::MediaInfo)))
        focusControls();
    startHideTimer();
}

// Closes at most one panel, in the order the back key uses, and reports whether there was one.
bool VodPlayerScreenState::closePanel()
{
    if (m_subtitleAdjustShown)
        closeSubtitleQuickAdjust();
    else if (m_mediaInfoShown)
        hideMediaInfoPanel();
    else if (m_episodeListShown)
        closeEpisodeList();
    else
        return false;
    return true;
}

void VodPlayerScreenState::showDiagnosisDialog()
{
    PlayerScreenBase::showDiagnosisDialog();
    // Opening the dialog counts as an internal action, so a back press shortly afterwards is kept
    // from leaving the player.
    markInternalAction();
}
