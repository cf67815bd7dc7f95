/*
 * Builds and wires the pieces a player screen places, and carries the state and steps its derived
 * screens share. Requests go out through player(), which may be null and is looked up anew for
 * each use; results come back through the signals that subscribePlayer connects, so m_volume holds
 * the level the player reported, not the one asked for. Changes to m_locked and m_controlsVisible
 * are stored first, then the derived rebuild() hands them on. Work that waits, such as opening a
 * stream or finding the address to diagnose, checks afterwards that the screen still exists. What
 * pushScreenScope, createSession and installKeyFilter set up, disposeShared takes down.
 */
#include "presentation/screens/player/player_screen_base.h"

#include "core/logging/redaction.h"
#include "core/services/display/fullscreen_service.h"
#include "core/services/focus/focus_node.h"
#include "core/services/player/playback_retry_controller.h"
#include "core/services/player/player_factory.h"
#include "core/services/player/player_session.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "core/services/settings/settings_service.h"
#include "presentation/providers/ads/ad_providers.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/epg/epg_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/player/player_screen_support.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/support/diagnosis_dialog_state.h"
#include "presentation/widgets/player/controls/player_controls_controller.h"
#include "presentation/widgets/player/controls/player_controls_records.h"
#include "presentation/widgets/player/dialogs/track_dialog_controller.h"
#include "presentation/widgets/player/error/player_error_overlay_controller.h"
#include "presentation/widgets/player/gestures/player_gesture_binding.h"
#include "presentation/widgets/player/lock/player_lock_controller.h"
#include "presentation/widgets/player/media_info/media_info_panel_controller.h"
#include "presentation/widgets/player/scope/player_focus_scope_controller.h"
#include "presentation/widgets/player/scope/player_shortcuts.h"
#include "presentation/widgets/player/video/mpv_video_output.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <algorithm>

namespace {

QCoro::Task<bool> noInterstitial()
{
    // The desktop shows no advertising: the interstitial completes at once, not shown.
    co_return false;
}

} // namespace

// Overwrites the listed members even when they were already set, so a caller that wants its own
// values assigns them after this call. The time source, the engine options and the two retry times
// are left alone.
void PlayerScreenDependencies::takeFromApplication(AppServices *services)
{
    if (services) {
        settings = services->settings();
        database = services->database();
        activeProfile = EpgNotifier::profileOf(services->activeUser());
        showInterstitial = AdServiceProvider::interstitialOf(services->ads());
    }
    // Outside the check because full screen is a process-wide instance and needs no services
    // object.
    fullscreen = &FullscreenService::instance();
}

PlayerScreenBase::PlayerScreenBase(const PlayerScreenDependencies &common, const QStringList &errorLabels,
                                   QColor accent, const QString &tag, QObject *parent)
    : QObject(parent)
    , m_common(common)
    , m_tag(tag)
    , m_accent(accent)
{
    // The time source has to be filled in before the rest of the constructor: the controls' clock,
    // the snack bar and the hide timer all take it from m_common.
    if (!m_common.time)
        m_common.time = ScreenTimeSource::system();
    if (!m_common.showInterstitial)
        m_common.showInterstitial = noInterstitial;
    MpvVideoOutput::installAsVideoView();

    m_controls = new PlayerControlsController(this);
    // The lambda holds its own share of the time source, so the clock stays valid without reaching
    // back into this screen.
    const std::shared_ptr<ScreenTimeSource> clock = m_common.time;
    m_controls->setClock([clock] { return clock->now(); });
    m_scope = new PlayerFocusScopeController(this);
    m_lock = new PlayerLockController(this);
    m_lock->setHintDuration(PlayerLockController::kDefaultHintMs);
    // toggleLock flips the state, so an unlock request that arrives when the screen is already
    // unlocked would lock it; the check prevents that.
    connect(m_lock, &PlayerLockController::unlockRequested, this, [this] {
        if (m_locked)
            toggleLock();
    });
    m_trackDialog = new TrackDialogController(this);
    m_mediaInfo = new MediaInfoPanelController(this);
    m_gestures = new PlayerGestureBinding(this);
    // The gesture only asks the player for a level. m_volume changes later, when the player
    // reports it to onPlayerVolume.
    m_gestures->setOnVolumeChanged([this](double volume) {
        if (UnifiedPlayer *p = player())
            PlayerScreenSupport::logFailure(p->setVolume(volume), m_tag, "volume");
    });
    m_errorOverlay = new PlayerErrorOverlayController(errorLabels, accent, this);
    m_snackBar = new SnackBarState(
        [time = m_common.time](int ms, std::function<void()> fire) { return time->singleShot(ms, std::move(fire)); },
        this);
    m_diagnosis = new DiagnosisDialogState(this);
    // Back on the error display's "Diagnose" when the dialog closes.
    // Otherwise on the controls' "Diagnose" that opened it (the player's main node when the
    // controls have hidden meanwhile).
    connect(m_diagnosis, &DiagnosisDialogState::closed, this, [this] {
        // The dialog can close while the screen is being taken down; the focus must not move then.
        if (!isMounted())
            return;
        if (m_errorOverlay->shown()) {
            m_errorOverlay->focusButtonAfterFrame(PlayerErrorOverlayController::Diagnose);
            return;
        }
        focusAfterFrame([this] {
            if (!m_controls->focusNode(playerControlNodeId(PlayerControlNode::Diagnose)))
                focusMain();
        });
    });
    m_video = new PlayerVideoSlot(this);
    connect(m_video, &PlayerVideoSlot::itemChanged, this, &PlayerScreenBase::videoItemChanged);
    m_hideTimer = m_common.time->createTimer();
    // Has to come after the controls, the media information, the gestures and the error overlay
    // are created, since it passes the colour to all four without a null check.
    setAccentColor(accent);

    // At most 5 reopens 600 ms apart with reconnection on, none with it off; giving up shows
    // the error.
    const bool reconnect = m_common.settings ? m_common.settings->settings().reconnectOnFailure : true;
    // The retry limit is worked out once here, so changing the reconnect setting while the screen
    // is open has no effect on it. Without settings, reconnection counts as on.
    m_retry = new PlaybackRetryController(
        PlaybackRetryController::maxRetriesFor(reconnect),
        [this](const QString &error) {
            if (isMounted())
                onRetryGaveUp(error);
        },
        [this]() -> QCoro::Task<> { return reloadMedia(); }, this, m_common.retryDelay,
        m_common.stablePlayback);

    // These objects reach QML as properties. Explicit C++ ownership keeps the QML engine from
    // collecting them while the screen still holds plain pointers. The retry controller and the
    // video slot are not in the list because no property exposes them.
    for (QObject *child : std::initializer_list<QObject *>{m_controls, m_scope, m_lock, m_trackDialog, m_mediaInfo,
                                                           m_gestures, m_errorOverlay, m_snackBar, m_diagnosis})
        QQmlEngine::setObjectOwnership(child, QQmlEngine::CppOwnership);
}

PlayerScreenBase::~PlayerScreenBase() = default;

// Answers null when no application services are running; the full-screen service is filled in even
// then.
AppServices *PlayerScreenDependencies::takeFromRunningApplication()
{
    AppServices *services = AppServices::current();
    takeFromApplication(services);
    return services;
}

// --- inputs -----------------------------------------------------------------------------------

void PlayerScreenBase::setRoutePage(const QVariantMap &page)
{
    // Stored before the arguments are passed on, so that a derived setArguments can already read
    // the whole page. A page without arguments still leads to a call, with an empty map.
    m_routePage = page;
    setArguments(page.value(QStringLiteral("arguments")).toMap());
}

QObject *PlayerScreenBase::routerObject() const { return m_router.data(); }

void PlayerScreenBase::setRouterObject(QObject *router)
{
    // Null or an object of another type casts to null and so clears the router. The router is held
    // weakly: when it is destroyed, m_router reads as null.
    auto *typed = qobject_cast<AppRouter *>(router);
    if (m_router == typed)
        return;
    m_router = typed;
    emit routeChanged();
}

// QML calls this after the initial property values are assigned, so the start can rely on the
// route page and the router given by the page.
void PlayerScreenBase::componentComplete()
{
    PlayerScreenSupport::guarded(m_tag, "start", [this] { start(); });
}

void PlayerScreenBase::setAccentColor(const QColor &color)
{
    m_accent = color;
    m_controls->setAccentColor(color);
    m_mediaInfo->setAccentColor(color);
    m_gestures->setAccentColor(color);
    m_errorOverlay->setAccentColor(color);
}

// --- session and video ----------------------------------------------------------------------

std::shared_ptr<PlayerSession> PlayerScreenBase::session() const
{
    // Until createSession has run, the holder's current session answers, whoever created it.
    // Afterwards this screen's own session does, even when another has become current.
    return m_session ? m_session : PlayerSessionHolder::current();
}

// Null when there is no session, or when the session has no player. Callers test the result each
// time instead of keeping the pointer, because the session's player can change.
UnifiedPlayer *PlayerScreenBase::player() const
{
    const std::shared_ptr<PlayerSession> current = session();
    return current ? current->player() : nullptr;
}

QQuickItem *PlayerScreenBase::videoItem() const
{
    return m_video->item();
}

void PlayerScreenBase::setVideoLayer(QQuickItem *layer)
{
    m_video->setLayer(layer);
}

// Translates the aspect mode for the video view: Fit becomes Contain, Fill stays Fill and Zoom
// becomes Cover. Nothing here watches m_aspectMode, so this has to be called again after the mode
// or the player changes.
void PlayerScreenBase::updateVideo()
{
    VideoFit fit = VideoFit::Contain;
    if (m_aspectMode == AspectMode::Fill)
        fit = VideoFit::Fill;
    else if (m_aspectMode == AspectMode::Zoom)
        fit = VideoFit::Cover;
    m_video->update(player(), fit);
}

// Changes the field only. The picture follows with updateVideo and the label in the controls with
// rebuild.
void PlayerScreenBase::stepAspectMode()
{
    switch (m_aspectMode) {
    case AspectMode::Fit:
        m_aspectMode = AspectMode::Fill;
        break;
    case AspectMode::Fill:
        m_aspectMode = AspectMode::Zoom;
        break;
    case AspectMode::Zoom:
        m_aspectMode = AspectMode::Fit;
        break;
    }
}

QString PlayerScreenBase::aspectLabel() const
{
    switch (m_aspectMode) {
    case AspectMode::Fit:
        return QStringLiteral("Fit");
    case AspectMode::Fill:
        return QStringLiteral("Fill");
    case AspectMode::Zoom:
        return QStringLiteral("Zoom");
    }
    return QStringLiteral("Fit");
}

bool PlayerScreenBase::isDirectionOrSelect(int key)
{
    return KeyboardUtils::isUpKey(key) || KeyboardUtils::isDownKey(key) || KeyboardUtils::isLeftKey(key)
        || KeyboardUtils::isRightKey(key) || KeyboardUtils::isSelectKey(key) || key == Qt::Key_Space;
}

bool PlayerScreenBase::isUnrecognizedFormat(const PlayerError &error)
{
    return error.message.contains(QLatin1String("unrecognized file format"), Qt::CaseInsensitive);
}

// The format check wins over the error code: an UnsupportedFormat error whose message says
// "Unrecognized file format" gives the format notice, not the decoder one, although that code
// alone counts as a decoder error.
std::optional<QString> PlayerScreenBase::errorNotice(const PlayerError &error)
{
    if (isUnrecognizedFormat(error))
        return QStringLiteral("Playback error: Unrecognized file format.");
    if (isDecoderError(error))
        return QStringLiteral("Playback error: Hardware decoder issue.");
    return std::nullopt;
}

bool PlayerScreenBase::isDecoderError(const PlayerError &error)
{
    // No reader took the file at all (its "format" is what failed, not a decoder).
    if (isUnrecognizedFormat(error))
        return false;
    // The code decides first; the message is searched only when the code does not already name a
    // format or codec problem.
    if (error.code == PlayerErrorCode::UnsupportedFormat || error.code == PlayerErrorCode::CodecError)
        return true;
    // These words match in exactly this case. "decoder busy" counts as a decoder error, while
    // "Decoder busy" passes this list and the next one and does not.
    for (const char *text :
         {"MediaCodec", "MediaCodecVideoRenderer", "CodecException", "decoder", "OMX.", "Failed to allocate buffers"}) {
        if (error.message.contains(QLatin1String(text)))
            return true;
    }
    // The second list ignores case by searching a lowered copy, so its entries must be written in
    // lower case. "Decoder init failed" misses the list above but is caught here.
    const QString lower = error.message.toLower();
    for (const char *text : {"amlogic", "codec reported err", "decoder init failed", "decoderinitializationexception"}) {
        if (lower.contains(QLatin1String(text)))
            return true;
    }
    return false;
}

// --- keys, pointer, focus -------------------------------------------------------------------

bool PlayerScreenBase::handleOuterKey(int key, bool released, bool autoRepeat)
{
    if (key != Qt::Key_Escape && key != Qt::Key_Back)
        return false;
    // Only the first press acts. The release and the auto-repeats are still reported as handled,
    // so holding Escape goes back one step and the extra events do not travel on to another
    // handler.
    if (!released && !autoRepeat)
        PlayerScreenSupport::guarded(m_tag, "back", [this] { handleHardwareBack(); });
    return true;
}

void PlayerScreenBase::pointerMoved(qreal x, qreal y)
{
    // Positions are not remembered while locked, so the first event after unlocking counts as a
    // movement unless it equals the last position seen before the lock.
    if (m_locked)
        return;
    const QPointF position(x, y);
    // The scene resends hover events at a resting pointer when items change under it.
    if (m_lastPointer && *m_lastPointer == position)
        return;
    // With no earlier position the first event always counts. After that, (100, 50) followed by
    // another (100, 50) does nothing, while (101, 50) shows the controls again.
    m_lastPointer = position;
    PlayerScreenSupport::guarded(m_tag, "pointer", [this] { showControlsWithTimer(); });
}

void PlayerScreenBase::registerFocusNode(const QString &name, QQuickItem *item)
{
    m_focusNodes.insert(name, item);
}

void PlayerScreenBase::unregisterFocusNode(const QString &name, QQuickItem *item)
{
    const auto it = m_focusNodes.constFind(name);
    // Removes the entry only when it still belongs to this item or its item is gone. When a new
    // view registers under the same name before the old one unregisters, the new entry survives.
    if (it != m_focusNodes.constEnd() && (it->data() == item || !*it))
        m_focusNodes.remove(name);
}

// Found through the "main" node, so it is null until that node is registered and sits in a window.
QQuickWindow *PlayerScreenBase::window() const
{
    const QQuickItem *main = m_focusNodes.value(QStringLiteral("main")).data();
    return main ? main->window() : nullptr;
}

void PlayerScreenBase::focusAfterFrame(std::function<void()> focus)
{
    // The conditions are tested when the frame has passed, not when the focus was asked for, so a
    // dialog or page opened in between keeps it.
    FrameScheduler::afterNextFrame(
        this,
        [this, focus = std::move(focus)] {
            // An open dialog keeps the keys, and so does a page above the player.
            if (isMounted() && !m_trackDialog->shown() && !m_diagnosis->isOpen() && isTopPage())
                focus();
        },
        window());
}

bool PlayerScreenBase::isTopPage() const
{
    // A page without an id reads as 0, which is treated as having no page to compare.
    const int page = m_routePage.value(QStringLiteral("id")).toInt();
    return !m_router || page == 0 || m_router->topPageId() == page;
}

void PlayerScreenBase::focusMain()
{
    FocusNode::requestFocus(m_focusNodes.value(QStringLiteral("main")).data());
}

void PlayerScreenBase::clearFocus()
{
    PlayerScreenSupport::clearFocus(m_focusNodes);
}

// --- shared operations ----------------------------------------------------------------------

void PlayerScreenBase::exitPlayer()
{
    QM_LOG(Debug, Navigation, "PlayerScreen", QStringLiteral("[%1] _exitPlayer() CALLED").arg(m_tag));
    if (m_exiting || !isMounted())
        return;
    // Set before exitStarted is emitted, so a slot that calls exitPlayer again returns at the
    // check above. It is not reset: a screen leaves once.
    m_exiting = true;
    emit exitStarted();
    clearFocus();
    m_gestures->dragEnd();
    // Disposes the session only while the holder still has this screen's own. If another screen
    // has made its session current, that one must keep playing.
    if (m_session && PlayerSessionHolder::current() == m_session)
        PlayerScreenSupport::logFailure(PlayerSessionHolder::disposeCurrent(), m_tag, "session disposal");
    // Not waited for; the desktop shows nothing.
    PlayerScreenSupport::logFailure(PlayerScreenSupport::runInterstitial(m_common.showInterstitial), m_tag, "interstitial");
    emit changed();
    // The route is left without waiting for the session's disposal; both run on their own from
    // here.
    PlayerScreenSupport::leaveRouteAfterFrame(this, m_router, m_routePage.value(QStringLiteral("id")).toInt(),
                                              window(), m_tag);
}

void PlayerScreenBase::togglePlayPause()
{
    if (UnifiedPlayer *p = player())
        PlayerScreenSupport::logFailure(p->playOrPause(), m_tag, "play/pause");
    showControlsWithTimer();
}

// The hide timer must not run while locked, so locking stops it, and unlocking starts it again
// through showControlsWithTimer. The records are rebuilt in between, so the pieces already know
// the new lock state when the controls are shown.
void PlayerScreenBase::toggleLock()
{
    m_locked = !m_locked;
    m_gestures->setLocked(m_locked);
    if (m_locked)
        m_hideTimer->stop();
    rebuild();
    if (!m_locked)
        showControlsWithTimer();
}

void PlayerScreenBase::toggleFullscreen()
{
    if (m_common.fullscreen) {
        m_common.fullscreen->toggleFullscreen();
        // Read back from the service instead of flipping the flag, so the screen shows what the
        // window really did.
        m_isFullscreen = m_common.fullscreen->isFullscreen();
    }
    rebuild();
    showControlsWithTimer();
}

namespace {
// Kept for the whole process and not per screen, so a player opened later in the same run does not
// repeat the notice.
bool g_withoutSoundNoticed = false;
}

void PlayerScreenBase::resetWithoutSoundNotice()
{
    g_withoutSoundNoticed = false;
}

void PlayerScreenBase::noticeWithoutSound()
{
    // The mounted check comes before the flag is set, so a disposed screen does not use up the
    // run's single notice.
    if (g_withoutSoundNoticed || !isMounted())
        return;
    g_withoutSoundNoticed = true;
    showSnack(kWithoutSoundNotice, kWithoutSoundNoticeMs);
}

void PlayerScreenBase::showVolumeIndicator(double volume)
{
    m_gestures->showVolumeIndicator(volume);
}

void PlayerScreenBase::adjustVolume(double change)
{
    // Starts from the level last reported and stays within 0 to 100: 95 plus 10 gives 100, and 3
    // minus 5 gives 0.
    const double target = std::clamp(m_volume + change, 0.0, 100.0);
    if (UnifiedPlayer *p = player())
        PlayerScreenSupport::logFailure(p->setVolume(target), m_tag, "volume");
    // The bubble shows the level asked for; the screen's value follows the player's report.
    showVolumeIndicator(target);
}

void PlayerScreenBase::toggleMute()
{
    // No earlier level is remembered. From 35 the first call goes to 0, and the next one, once the
    // player has reported 0, goes to 100.
    const double target = m_volume > 0 ? 0.0 : 100.0;
    if (UnifiedPlayer *p = player())
        PlayerScreenSupport::logFailure(p->setVolume(target), m_tag, "mute");
    showVolumeIndicator(target);
}

void PlayerScreenBase::showDiagnosisDialog()
{
    if (!isMounted())
        return;
    PlayerScreenSupport::logFailure(openDiagnosis(), m_tag, "diagnosis");
}

QCoro::Task<void> PlayerScreenBase::openDiagnosis()
{
    // Finding the address may take a while, and the screen can be deleted meanwhile. The guard has
    // to be tested before any member is touched, which is why it stands first in the check after
    // the wait.
    QPointer<PlayerScreenBase> self(this);
    QCoro::Task<QString> finding = playingAddress();
    const QString address = co_await finding;
    if (!self || !isMounted())
        co_return;
    m_diagnosis->openStream(address, diagnosisOrigin());
    // The dialog receives the full address because the check needs its credentials; the signal
    // carries only the redacted form.
    emit diagnosisRequested(Redaction::redact(address));
}

PlayerControlsCallbacks PlayerScreenBase::sharedControlCallbacks()
{
    PlayerControlsCallbacks c;
    c.onBack = [this] { exitPlayer(); };
    c.onPlayPause = [this] { togglePlayPause(); };
    c.onToggleLock = [this] { toggleLock(); };
    // There is nothing to turn here: rotating only shows the controls again and the long press
    // does nothing.
    c.onRotate = [this] { showControlsWithTimer(); };
    c.onRotateLongPress = [] {};
    c.onToggleFullscreen = [this] { toggleFullscreen(); };
    c.onCycleAspectRatio = [this] { cycleAspectRatio(); };
    c.onVolumeChanged = [this](double volume) {
        if (UnifiedPlayer *p = player())
            PlayerScreenSupport::logFailure(p->setVolume(std::clamp(volume, 0.0, 100.0)), m_tag, "volume");
    };
    c.onDiagnose = [this] { showDiagnosisDialog(); };
    return c;
}

PlayerActionCallbacks PlayerScreenBase::sharedActionCallbacks()
{
    PlayerActionCallbacks a;
    a.onPlayPause = [this] { togglePlayPause(); };
    // Both volume actions expect a positive step; volume down negates it.
    a.onVolumeUp = [this](double step) { adjustVolume(step); };
    a.onVolumeDown = [this](double step) { adjustVolume(-step); };
    a.onToggleMute = [this] { toggleMute(); };
    a.onToggleFullscreen = [this] { toggleFullscreen(); };
    a.onToggleLock = [this] { toggleLock(); };
    a.onCycleAspectRatio = [this] { cycleAspectRatio(); };
    a.onToggleControls = [this] { toggleControls(); };
    // Each press closes one layer: the track dialog, then the diagnosis dialog, then a panel, and
    // only with none of them open the player itself. The controls' back button differs in that it
    // leaves at once.
    a.onExitPlayer = [this] {
        // A dialog that has not taken the keys yet (it does after its first frame), or one the
        // keys went past, closes first.
        if (m_trackDialog->shown()) {
            m_trackDialog->close();
            return;
        }
        if (m_diagnosis->isOpen()) {
            m_diagnosis->close();
            return;
        }
        // So does a panel over the video, as the back key does.
        if (closePanel())
            return;
        exitPlayer();
    };
    return a;
}

void PlayerScreenBase::toggleControls()
{
    if (m_locked)
        return;
    if (m_controlsVisible)
        hideControls();
    else
        showControlsWithTimer();
}

void PlayerScreenBase::concealControls()
{
    // The timer is stopped first so that no old timeout follows, and the flag is set before
    // rebuild because the records are made from it.
    m_hideTimer->stop();
    m_controlsVisible = false;
    rebuild();
}

void PlayerScreenBase::restartHideTimer(int ms)
{
    // Starts the count afresh instead of adding to it. With 3000 ms, a call two seconds after the
    // first moves the timeout to five seconds after the first.
    m_hideTimer->stop();
    m_hideTimer->start(std::chrono::milliseconds(ms));
}

bool PlayerScreenBase::hideMediaInfo()
{
    // The false answer lets a back chain go on to its next step. The records are not rebuilt here,
    // so a caller whose records depend on the panel does that itself.
    if (!m_mediaInfoShown)
        return false;
    m_mediaInfoShown = false;
    m_mediaInfo->setShown(false);
    return true;
}

void PlayerScreenBase::applyControls(const PlayerControlsConfig &config, const PlayerControlsState &state,
                                     PlayerControlsCallbacks callbacks)
{
    m_controls->setConfig(config);
    m_controls->setState(state);
    m_controls->setCallbacks(std::move(callbacks));
}

// The lock state is taken from the member and not from an argument, so this has to run again after
// m_locked changes, as toggleLock does through rebuild.
void PlayerScreenBase::applyActions(const PlayerActionCallbacks &actions, bool errorShown, bool panelOpen)
{
    m_scope->setCallbacks(actions);
    m_scope->setForwardDirections(!errorShown);
    m_scope->setLocked(m_locked);
    m_scope->setPanelOpen(panelOpen);
}

// --- shared steps of the start --------------------------------------------------------------

void PlayerScreenBase::pushScreenScope(const QString &scopeId)
{
    GlobalFocusEngine *engine = GlobalFocusEngine::instance();
    // The token stands for this one push, so disposeShared can remove exactly it, even when
    // another scope carries the same id.
    m_scopeToken = engine->pushScope(scopeId);
    // Set on the occurrence, so that it belongs to this screen alone.
    QPointer<PlayerScreenBase> self(this);
    // The focus engine is a process-wide instance and can outlive the screen, hence the weak
    // pointer. The key counts as handled even when the screen has gone.
    engine->setBackHandler(m_scopeToken, [self] {
        if (self)
            PlayerScreenSupport::guarded(self->m_tag, "back", [&] { self->handleHardwareBack(); });
        return true;
    });
}

void PlayerScreenBase::createSession(const QString &sessionName, const QString &screenName)
{
    // The screen name given here must be the one later passed to disposeShared, which detaches the
    // screen by that name.
    m_session = PlayerSessionHolder::createAndSetCurrent(sessionName);
    m_session->attachScreen(screenName);
}

PlayerScreenBase::AspectMode PlayerScreenBase::storedAspectMode() const
{
    if (m_common.settings && m_common.settings->settings().aspectRatio == Settings::AspectRatioMode::Fill)
        return AspectMode::Fill;
    return AspectMode::Fit;
}

void PlayerScreenBase::followFullscreen()
{
    // Catches changes that did not start in this screen, so the controls stay in step with the
    // window.
    if (m_common.fullscreen)
        connect(m_common.fullscreen, &FullscreenService::isFullscreenChanged, this, [this](bool on) {
            m_isFullscreen = on;
            rebuild();
        });
}

// Its counterpart, exitPlayerMode, is called in disposeShared and only when m_started is set.
// Nothing is rebuilt here; the caller does that once its state is complete.
void PlayerScreenBase::enterFullscreenPlayerMode()
{
    if (m_common.fullscreen) {
        m_common.fullscreen->enterPlayerMode();
        m_isFullscreen = m_common.fullscreen->isFullscreen();
    }
}

void PlayerScreenBase::installKeyFilter()
{
    // A filter on the application object sees the events of all objects, not just the player's, so
    // eventFilter must let through whatever is not meant for this screen.
    QCoreApplication::instance()->installEventFilter(this);
    m_filterInstalled = true;
}

PlayerSessionConfig PlayerScreenBase::sessionConfig(const QString &url, bool live) const
{
    // These values apply without settings: the mpv engine and 60 seconds of buffer.
    PlayerEngine engine = PlayerEngine::Mpv;
    qint64 bufferSeconds = 60;
    if (m_common.settings) {
        const AppSettings &settings = m_common.settings->settings();
        const Settings::PlayerEngine chosen = live ? settings.livePlayerEngine : settings.vodPlayerEngine;
        engine = chosen == Settings::PlayerEngine::NativeAndroid ? PlayerEngine::NativeAndroid : PlayerEngine::Mpv;
        bufferSeconds = Settings::duration(settings.playbackBufferDuration).count();
    }
    PlayerSessionConfig config;
    // The session gets the engine the factory answers, which has the last word over the setting.
    config.engine = PlayerFactory::validateForStream(engine);
    config.streamUrl = url;
    // On demand: the engine options' own setting.
    if (live)
        config.live = true;
    config.bufferSeconds = bufferSeconds;
    config.engineOptions = m_common.engineOptions;
    return config;
}

// --- the player's reports -------------------------------------------------------------------

void PlayerScreenBase::dropPlayerSubscriptions()
{
    for (const auto &c : std::as_const(m_playerSubscriptions))
        disconnect(c);
    m_playerSubscriptions.clear();
}

void PlayerScreenBase::subscribePlayer(UnifiedPlayer *p)
{
    // Without this, subscribing the same player twice would deliver each report twice, and a
    // replaced player would go on reporting to this screen. The new player must not be null.
    dropPlayerSubscriptions();
    m_subscribedPlayer = p;
    m_playerSubscriptions << connect(p, &UnifiedPlayer::stateChanged, this, [this](PlayerPlaybackState state) {
        PlayerScreenSupport::guarded(m_tag, "player state", [&] { onPlayerState(state); });
    });
    m_playerSubscriptions << connect(p, &UnifiedPlayer::volumeChanged, this, [this](double volume) {
        PlayerScreenSupport::guarded(m_tag, "player volume", [&] { onPlayerVolume(volume); });
    });
    m_playerSubscriptions << connect(p, &UnifiedPlayer::errorOccurred, this, [this](const PlayerError &error) {
        PlayerScreenSupport::guarded(m_tag, "player error", [&] { onPlayerError(error); });
    });
    m_playerSubscriptions << connect(p, &UnifiedPlayer::audioOutputUnavailable, this, [this] { noticeWithoutSound(); });
}

void PlayerScreenBase::onPlayerVolume(double volume)
{
    if (!isMounted())
        return;
    m_volume = volume;
    m_gestures->setVolume(volume);
    rebuild();
}

// The address is taken by value because the coroutine goes on after the caller's string may be
// gone. An exception from opening passes to whoever awaits this, and the steps after it do not
// run.
QCoro::Task<bool> PlayerScreenBase::openStream(UnifiedPlayer *p, QString address)
{
    QPointer<PlayerScreenBase> self(this);
    QPointer<UnifiedPlayer> guardedPlayer(p);
    {
        QCoro::Task<> opening = p->open(address);
        co_await opening;
        // The screen may have been deleted during the wait, so this test comes before any use of a
        // member.
        if (!self)
            co_return false;
    }
    rebuild();
    // The player may have been destroyed or replaced while it opened. False then tells the caller
    // to drop this attempt, because the stream belongs to a player the screen no longer uses.
    if (!guardedPlayer || guardedPlayer != player())
        co_return false;
    m_playerSubscriptions << connect(p, &UnifiedPlayer::tracksChanged, this, [this](const UnifiedTrackList &tracks) {
        PlayerScreenSupport::guarded(m_tag, "player tracks", [&] { onPlayerTracks(tracks); });
    });
    // Track lists published during the opening had no listener yet, so the present list is
    // delivered once by hand after connecting.
    onPlayerTracks(p->currentTracks());
    co_return true;
}

void PlayerScreenBase::showSnack(const QString &text, int durationMs, bool spinner, qreal width)
{
    if (isMounted())
        m_snackBar->show(text, SnackBarState::kInfo, durationMs, spinner, width);
}

void PlayerScreenBase::hideSnack()
{
    m_snackBar->hide();
}

// The base destructor does not call this, and it does not set m_disposed either; both are left to
// the derived screen.
void PlayerScreenBase::disposeShared(const QString &screenName)
{
    m_hideTimer->stop();
    m_snackBar->hide();
    // The application object can already be gone when a screen is disposed during shutdown.
    if (m_filterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    m_filterInstalled = false;
    if (m_session) {
        // The screen is detached in any case, but the session is disposed only while it is still
        // the current one, as in exitPlayer.
        m_session->detachScreen(screenName);
        if (PlayerSessionHolder::current() == m_session)
            PlayerScreenSupport::logFailure(PlayerSessionHolder::disposeCurrent(), m_tag, "session disposal");
    }
    // Brightness back to the system's (the gesture binding does it again when it goes).
    PlayerScreenSupport::guarded(m_tag, "brightness", [this] { m_gestures->gestureController().resetBrightness(); });
    m_retry->dispose();
    if (m_common.fullscreen && m_started)
        PlayerScreenSupport::guarded(m_tag, "full screen", [this] { m_common.fullscreen->exitPlayerMode(); });
    // Zero means that no scope was pushed. Resetting the token makes a second call pop nothing.
    if (m_scopeToken != 0) {
        GlobalFocusEngine::instance()->popScopeOccurrence(m_scopeToken);
        m_scopeToken = 0;
    }
}
