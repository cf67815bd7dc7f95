/*
 * Runs the live channel screen. start() sets up session, gestures, key filter and timers, then
 * leaves initializeEngineAndPlayer() to create the player and open the stream in the background.
 * Session and player events come back through the on... handlers, and rebuild() derives what is
 * displayed from the session's state. A player error takes one of three ways: seek complaints are
 * dropped, the first codec error gets a new player, the rest go to the retry controller.
 * setArguments() has to come before start(), and dispose() ends the screen for good.
 */
#include "presentation/screens/player/live_player_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/logging/redaction.h"
#include "core/services/display/fullscreen_service.h"
#include "core/services/focus/focus_node.h"
#include "core/services/focus/key_time.h"
#include "core/services/player/playback_retry_controller.h"
#include "core/services/player/player_factory.h"
#include "core/services/player/player_session.h"
#include "core/services/player/track_preferences.h"
#include "core/services/settings/settings_service.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "data/database/app_database.h"
#include "data/favorites/favorites_service.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/epg/epg_notifier.h"
#include "presentation/providers/epg/epg_provider.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/player/player_error_text.h"
#include "presentation/screens/player/player_screen_support.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/support/diagnosis_dialog_state.h"
#include "presentation/widgets/player/controls/player_controls_controller.h"
#include "presentation/widgets/player/dialogs/track_dialog_controller.h"
#include "presentation/widgets/player/dialogs/track_dialogs.h"
#include "presentation/widgets/player/error/player_error_overlay_controller.h"
#include "presentation/widgets/player/gestures/player_gesture_binding.h"
#include "presentation/widgets/player/lock/player_lock_controller.h"
#include "presentation/widgets/player/media_info/media_info_panel_controller.h"
#include "presentation/widgets/player/scope/player_focus_scope_controller.h"
#include "presentation/widgets/player/video/mpv_video_output.h"
#include "presentation/widgets/support/diagnosis_dialog_state.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <exception>

namespace {

// Leaves out the log call for a category that is not being written. The tag names the screen
// unless the caller gives another.
void logLive(LogLevel level, LogCategory category, const QString &message, QStringView tag = u"LivePlayerScreen")
{
    if (AppLogger::wouldWrite(category))
        AppLogger::log(level, message, category, tag);
}

// Used around slots and timer callbacks, because Qt does not support exceptions thrown through its
// event loop.
template <typename F>
void guarded(const char *what, F &&fn)
{
    PlayerScreenSupport::guarded(u"LivePlayerScreen", what, std::forward<F>(fn));
}

// Takes over a task that nobody awaits; the name given in what identifies it in the log if it
// fails.
QCoro::Task<void> logFailure(QCoro::Task<void> task, const char *what)
{
    return PlayerScreenSupport::logFailure(std::move(task), QStringLiteral("LivePlayerScreen"), what);
}

} // namespace

// --- dependencies ---------------------------------------------------------------------------------

LivePlayerScreenState::Dependencies LivePlayerScreenState::defaultDependencies()
{
    // An installed override replaces the whole set, and nothing is then read from the running
    // application.
    if (const auto &provider = PlayerDependencyOverride<Dependencies>::provider())
        return provider();
    Dependencies deps;
    // Without a running application favourites, guide and credential lookup keep their defaults,
    // so later code tests the first two for null.
    if (AppServices *container = deps.takeFromRunningApplication()) {
        deps.favorites = container->favorites();
        deps.epg = epgProvider(container);
        deps.urlResolver = StreamUrlResolver(StreamUrlResolver::lookupIn(container->credentials()));
    }
    return deps;
}

// --- construction -----------------------------------------------------------------------------

LivePlayerScreenState::LivePlayerScreenState(QObject *parent)
    : LivePlayerScreenState(defaultDependencies(), parent)
{
}

// The base class is initialised before the members and reads the dependencies, so moving them into
// m_deps comes late enough.
LivePlayerScreenState::LivePlayerScreenState(Dependencies dependencies, QObject *parent)
    : PlayerScreenBase(dependencies, {QStringLiteral("Try Again"), QStringLiteral("Diagnose"), QStringLiteral("Go Back")},
                       QColor(0xFF, 0x98, 0x00), QStringLiteral("LivePlayerScreen"), parent)
    , m_deps(std::move(dependencies))
{
    // Time source and interstitial are taken back from the base class, so that both halves of the
    // screen work with the same ones.
    m_deps.time = m_common.time;
    m_deps.showInterstitial = m_common.showInterstitial;
    m_errorOverlay->setOnActivate([this](int button) { guarded("error button", [&] { activateErrorButton(button); }); });
    m_trackDialog->setOnClosed([this] { onTrackDialogClosed(); });
    // The diagnosis opened from the controls gives the keys back as a track dialog does (the
    // error display's "Diagnose" takes them itself).
    connect(m_diagnosis, &DiagnosisDialogState::closed, this, [this] {
        guarded("diagnosis closed", [this] {
            if (isMounted() && !m_errorOverlay->shown()) {
                // Set on closing, so that onTrackDialogClosed() returns the focus to the Diagnose
                // button and not to the opener of an earlier dialog.
                m_dialogOpener = playerControlNodeId(PlayerControlNode::Diagnose);
                onTrackDialogClosed();
            }
        });
    });
    m_mediaInfo->setLive(true);
    m_mediaInfo->setOnClose([this] { closeMediaInfo(); });
    m_gestures->setPinchEnabled(false);

    // The timers come from the injected time source, so one clock drives them and the pauses of
    // the player start. The hide timer is not created here; the base class provides it.
    ScreenTimeSource &time = *m_deps.time;
    m_connectionTimer = time.createTimer();
    m_stabilityTimer = time.createTimer();
    m_guideRefreshTimer = time.createTimer();
    connect(m_hideTimer.get(), &ScreenTimer::timeout, this, [this] { guarded("hide timer", [this] { onHideTimer(); }); });
    connect(m_connectionTimer.get(), &ScreenTimer::timeout, this,
            [this] { guarded("connection timer", [this] { onConnectionTimeout(); }); });
    connect(m_stabilityTimer.get(), &ScreenTimer::timeout, this,
            [this] { guarded("stability timer", [this] { onStable(); }); });
    connect(m_guideRefreshTimer.get(), &ScreenTimer::timeout, this,
            [this] { guarded("guide refresh", [this] { refreshGuide(); }); });
}

LivePlayerScreenState::~LivePlayerScreenState()
{
    // A screen destroyed without an explicit dispose() is still shut down; a second call returns
    // at once.
    dispose();
}

// --- inputs -----------------------------------------------------------------------------------

void LivePlayerScreenState::setArguments(const QVariantMap &arguments)
{
    m_url = arguments.value(QStringLiteral("url")).toString();
    const QVariant name = arguments.value(QStringLiteral("channelName"));
    // The type is tested, not converted: a channelName that is not a string becomes "Channel". In
    // the same way a channelId passed as the number 42 leaves m_channelId empty, which turns off
    // favourites and the stored last channel.
    m_channelName = name.typeId() == QMetaType::QString ? name.toString() : QStringLiteral("Channel");
    const QVariant id = arguments.value(QStringLiteral("channelId"));
    m_channelId = id.typeId() == QMetaType::QString ? std::optional<QString>(id.toString()) : std::nullopt;
    // A missing or non-numeric index becomes 0.
    m_channelIndex = arguments.value(QStringLiteral("channelIndex")).toLongLong();
    emit routeChanged();
}

// --- start ------------------------------------------------------------------------------------

void LivePlayerScreenState::start()
{
    // The set-up runs once, and a screen already disposed cannot be started.
    if (m_started || m_disposed)
        return;
    m_started = true;

    // 1., 5. The focus scope, with this screen's back handling.
    pushScreenScope(QStringLiteral("live_player_screen"));

    // 2.-3. The session and its states.
    createSession(QStringLiteral("LivePlayer"), QStringLiteral("LivePlayerScreen"));
    // The connection is kept so that dispose() can cut it before the session is closed.
    m_sessionSubscription = connect(m_session.get(), &PlayerSession::stateChanged, this,
                                    [this](const PlayerScreenState &state) {
                                        guarded("session state", [&] { onSessionState(state); });
                                    });

    // 6. Channel index and aspect mode.
    m_currentChannelIndex = m_channelIndex;
    m_aspectMode = storedAspectMode();

    // 7. Gestures (the retry controller exists since construction).
    logFailure(m_gestures->gestureController().initialize(), "gesture set-up");

    // Programme data arrives long after the first build, so a change in the guide builds the
    // controls again with the new title and times.
    if (m_deps.epg)
        connect(m_deps.epg, &EpgNotifier::stateChanged, this, [this] { guarded("guide change", [this] { rebuild(); }); });
    followFullscreen();
    rebuild();

    // 8. The player, not waited for.
    logFailure(initializeEngineAndPlayer(), "player start");

    // 9. Full screen for the player.
    enterFullscreenPlayerMode();

    // 10. The wake lock belongs to the video view (held while playing, released on pause,
    // error and disposal).

    // 11. The last channel.
    if (m_channelId && m_deps.settings)
        m_deps.settings->setLastChannelId(m_channelId);

    // 12. The first focus.
    focusAfterFrame([this] { focusControls(); });

    // 13. Every key-down restarts the hide timer while the controls show.
    installKeyFilter();

    // 14. The guide refresh.
    m_guideRefreshTimer->start(std::chrono::milliseconds(kGuideRefreshMs), true);
    rebuild();
}

// The order is interstitial, removal of a leftover player, the previous screen's disposal, a
// pause, address, player, time-out, opening. start() runs it first and runCodecFallback() again,
// with m_codecFallbackMade changing the checks. The screen can be destroyed in any of the waits,
// so self is tested after each of them before a member is touched.
QCoro::Task<void> LivePlayerScreenState::initializeEngineAndPlayer()
{
    QPointer<LivePlayerScreenState> self(this);
    try {
        if (!isMounted() || m_exiting) {
            logLive(LogLevel::Debug, LogCategory::Player,
                    QStringLiteral("[LivePlayerScreen] Not starting the player: the screen is closing"));
            co_return;
        }
        // Shown before the first player only, not when the codec fallback builds another. Its
        // answer is not used: playback follows either way.
        if (!m_codecFallbackMade && sessionState().kind != PlayerScreenState::Kind::Playing) {
            QCoro::Task<bool> interstitial = m_deps.showInterstitial();
            co_await interstitial;
            if (!self)
                co_return;
        }
        // The shared pointer keeps the session object alive across the waits even if the screen
        // lets go of it. isDisposed() tells whether it can still be used.
        const std::shared_ptr<PlayerSession> current = session();
        if (!current) {
            logLive(LogLevel::Warning, LogCategory::Player, QStringLiteral("No session available!"));
            co_return;
        }
        if (current->isDisposed())
            co_return;
        using Kind = PlayerScreenState::Kind;
        const Kind kind = current->state().kind;
        // On a first start these states mean that a player is there or on its way, and a second
        // one must not be made; Idle and Error go on. The fallback skips the test, because the
        // session may still show a state of the player just dropped.
        if (!m_codecFallbackMade
            && (kind == Kind::Initializing || kind == Kind::OpeningMedia || kind == Kind::Buffering
                || kind == Kind::Playing || kind == Kind::Paused || kind == Kind::Completed)) {
            logLive(LogLevel::Debug, LogCategory::Player,
                    QStringLiteral("[LivePlayerScreen] Early return: already ready or initializing"));
            co_return;
        }
        // runCodecFallback() has dropped the player before it comes here, so this only acts on one
        // that appeared since. The pause gives its decoder time to go.
        if (m_codecFallbackMade && current->player()) {
            logLive(LogLevel::Warning, LogCategory::Player,
                    QStringLiteral("[LivePlayerScreen] WARNING: Player still exists during fallback, disposing..."));
            QCoro::Task<> dropping = current->disposePlayer();
            co_await dropping;
            if (!self)
                co_return;
            QCoro::Task<> pause = m_deps.time->sleep(std::chrono::milliseconds(kFallbackDropPauseMs));
            co_await pause;
            if (!self)
                co_return;
        }
        {
            // The session of the screen before this one may still be closing; waiting for it keeps
            // two players from existing side by side.
            QCoro::Task<> previous = PlayerSessionHolder::awaitPreviousDisposal();
            co_await previous;
            if (!self)
                co_return;
        }
        {
            // The previous engine's resources are released meanwhile.
            QCoro::Task<> pause = m_deps.time->sleep(std::chrono::milliseconds(kPlayerCreationPauseMs));
            co_await pause;
            if (!self || !isMounted())
                co_return;
        }
        // Asked again, as the session may have been disposed during the waits while this pointer
        // kept the object.
        if (current->isDisposed())
            co_return;
        {
            // The stored address holds no credentials: they are filled in here, for the player only.
            const std::optional<User> profile = m_deps.activeProfile ? m_deps.activeProfile() : std::nullopt;
            QCoro::Task<QString> resolving = m_deps.urlResolver.resolve(m_url, profile);
            QString resolved = co_await resolving;
            if (!self || !isMounted())
                co_return;
            // Kept for reloadMedia() and playingAddress(), which then need not resolve again. Log
            // messages use m_url, never this address.
            m_playUrl = std::move(resolved);
        }
        {
            // The session is configured with the stored address; the resolved one is handed over
            // only when the stream is opened.
            QCoro::Task<> creating = current->createPlayer(sessionConfig(m_url, true));
            co_await creating;
            if (!self)
                co_return;
        }
        // Started only now, so the interstitial, the pauses and the creation of the player do not
        // count against the connection time.
        startConnectionTimer();
        if (!isMounted())
            co_return;
        QCoro::Task<void> init = initPlayer();
        co_await init;
        if (!self)
            co_return;
        rebuild();
    } catch (...) {
        // The text may quote the address being opened, so it is redacted both for the log and for
        // the message on the screen.
        const QString error = exceptionText(std::current_exception());
        AppLogger::error(QStringLiteral("[LivePlayerScreen] Player start failed: ") + Redaction::redact(error),
                         LogCategory::Player, u"LivePlayerScreen");
        if (self && isMounted())
            reportSessionError(QStringLiteral("Failed to initialize media player: ") + Redaction::redact(error));
    }
}

QCoro::Task<void> LivePlayerScreenState::initPlayer()
{
    QPointer<LivePlayerScreenState> self(this);
    UnifiedPlayer *p = player();
    if (!p)
        co_return;
    if (m_deps.settings) {
        const AppSettings &settings = m_deps.settings->settings();
        logLive(LogLevel::Debug, LogCategory::Player,
                QStringLiteral("[LivePlayer] Buffer settings: pre-buffer=%1s, playback=%2s")
                    .arg(Settings::duration(settings.preBufferDuration).count())
                    .arg(Settings::duration(settings.playbackBufferDuration).count()),
                u"LivePlayer");
    }
    // Subscribed before the stream opens, or the first states, tracks and errors of the opening
    // would be missed.
    subscribePlayer(p);
    m_mediaInfo->setPlayer(p);
    logLive(LogLevel::Info, LogCategory::Player, QStringLiteral("[LivePlayer] Opening stream: ") + Redaction::redact(m_url),
            u"LivePlayer");
    // Until Playing arrives, isOpening() counts buffering as part of the opening because of this
    // flag.
    m_playedSinceOpen = false;
    QCoro::Task<bool> opening = openStream(p, m_playUrl);
    const bool opened = co_await opening;
    // Favourite and guide are looked up only for a stream that opened. Neither is waited for, so a
    // slow guide does not hold up playback.
    if (!self || !opened)
        co_return;
    logFailure(lookUpFavorite(), "favourite lookup");
    logFailure(lookUpGuide(), "guide lookup");
}

// --- player events ----------------------------------------------------------------------------

void LivePlayerScreenState::onSessionState(const PlayerScreenState &state)
{
    // The session goes on changing state while it closes; those changes must not rebuild a screen
    // that is leaving.
    if (m_exiting || m_disposed)
        return;
    // Has to be set before isOpening() is asked below, since that reads the flag.
    if (state.kind == PlayerScreenState::Kind::Playing)
        m_playedSinceOpen = true;
    // Example: Buffering before the first picture sets m_opening. Playing then makes wasOpening
    // true and m_opening false, and the controls take the focus. A later Buffering finds
    // m_playedSinceOpen set, does not count as opening and leaves the focus alone.
    const bool wasOpening = std::exchange(m_opening, isOpening());
    rebuild();
    // The loading view gave way to the controls: they take the focus.
    if (wasOpening && !m_opening && m_controlsVisible && !hasError())
        focusAfterFrame([this] { focusControls(); });
}

void LivePlayerScreenState::onPlayerState(PlayerPlaybackState state)
{
    logLive(LogLevel::Debug, LogCategory::Player,
            QStringLiteral("[LivePlayer] STATE CHANGE: %1 (stateMachine: %2)")
                .arg(playerPlaybackStateName(state), sessionState().debugName()),
            u"LivePlayer");
    if (!isMounted())
        return;
    switch (state) {
    case PlayerPlaybackState::Playing:
        // The player has just said that it plays, while the session's state may lag behind.
        // Without the override startHideTimer() could see "not playing" and leave the controls up.
        startHideTimer(true);
        // The codec fallback's message ends with playback; a notice of its own stays.
        if (m_snackBar->isBusy())
            hideSnack();
        m_stabilityTimer->stop();
        // Restarted whenever Playing arrives and stopped by the other states, so onStable() needs
        // kStabilityMs of playback without a break.
        m_stabilityTimer->start(std::chrono::milliseconds(kStabilityMs));
        break;
    case PlayerPlaybackState::Buffering:
        // Visible controls stay up while the stream buffers. Hidden ones stay hidden, and the
        // buffering ring is shown in their place.
        if (m_controlsVisible)
            m_hideTimer->stop();
        m_stabilityTimer->stop();
        break;
    default:
        m_hideTimer->stop();
        m_stabilityTimer->stop();
        // Playback has paused, ended or failed: the controls come back and stay, as the hide timer
        // is stopped.
        if (!m_controlsVisible) {
            m_controlsVisible = true;
            rebuild();
        }
        break;
    }
}

void LivePlayerScreenState::onStable()
{
    if (!isMounted())
        return;
    logLive(LogLevel::Info, LogCategory::Player, QStringLiteral("[LivePlayerScreen] Playback stable. Resetting timeout/retries."));
    // For a working stream the connection time-out ends here, not at the first picture, so one
    // that starts and stalls at once is still bounded. The retry controller learns of the success
    // at the same point.
    m_connectionTimer->stop();
    m_retry->onPlaybackReady();
}

// A live stream that cannot seek still plays, so such complaints are no playback failure and
// onPlayerError() ignores them. The words are compared in lower case: "Seeking is Unavailable"
// counts because both parts occur, "Connection unavailable" does not.
bool LivePlayerScreenState::isSeekError(const QString &message)
{
    const QString lower = message.toLower();
    if (lower.contains(QLatin1String("cannot seek")) || lower.contains(QLatin1String("force-seekable")))
        return true;
    if (lower.contains(QLatin1String("seek")) && lower.contains(QLatin1String("unavailable")))
        return true;
    for (const char *text : {"demuxer does not support", "seek not possible", "seekable", "stream is not seekable"}) {
        if (lower.contains(QLatin1String(text)))
            return true;
    }
    return false;
}

bool LivePlayerScreenState::isCodecError(const PlayerError &error)
{
    if (isDecoderError(error))
        return true;
    // A stream the platform's decoders refuse.
    const QString lower = error.message.toLower();
    // Compared in lower case, so "Source Error" counts too. A match spends the one codec fallback
    // this screen has.
    for (const char *text : {"(code: 3003)", "code: 3003", "source error", "unsupported container"}) {
        if (lower.contains(QLatin1String(text)))
            return true;
    }
    return false;
}

void LivePlayerScreenState::onPlayerError(const PlayerError &error)
{
    if (!isMounted())
        return;
    if (isSeekError(error.message))
        return;
    // The fallback takes the place of a retry: the retry controller is not told, so its count is
    // untouched. A second codec error finds m_codecFallbackMade set and goes to the retries below.
    if (isCodecError(error) && !m_codecFallbackMade && !m_exiting) {
        logFailure(runCodecFallback(), "codec fallback");
        return;
    }
    m_retry->onPlaybackError(error.message);
    // Asked again because the retry controller has run its own code in between.
    if (!isMounted())
        return;
    m_hideTimer->stop();
    m_stabilityTimer->stop();
    m_controlsVisible = true;
    rebuild();
    // The button can take the focus only once the overlay just built is on the screen, hence after
    // the frame.
    m_errorOverlay->focusButtonAfterFrame(PlayerErrorOverlayController::Retry);
}

QCoro::Task<void> LivePlayerScreenState::runCodecFallback()
{
    QPointer<LivePlayerScreenState> self(this);
    logLive(LogLevel::Warning, LogCategory::Player,
            QStringLiteral("[LivePlayerScreen] Codec error detected, attempting fallback with a new player..."));
    // Set before the first wait: a further codec error from the player being dropped then cannot
    // start a second fallback. It also opens the checks in initializeEngineAndPlayer() for another
    // run.
    m_codecFallbackMade = true;
    // The last argument marks the notice as busy. onPlayerState() recognises it by that and
    // removes it when playback begins, while ordinary notices stay.
    showSnack(QStringLiteral("Optimizing playback for this stream..."), 10000, true);
    const std::shared_ptr<PlayerSession> current = session();
    if (!current || current->isDisposed())
        co_return;
    {
        // The old player has to be gone, and a pause over, before another is made. The screen may
        // start to close meanwhile, which is tested once more before the new start.
        QCoro::Task<> dropping = current->disposePlayer();
        co_await dropping;
        if (!self)
            co_return;
    }
    {
        QCoro::Task<> pause = m_deps.time->sleep(std::chrono::milliseconds(kFallbackRecreatePauseMs));
        co_await pause;
        if (!self)
            co_return;
    }
    if (isMounted() && !m_exiting)
        logFailure(initializeEngineAndPlayer(), "player re-creation");
}

std::optional<qint64> LivePlayerScreenState::preferredAudioTrack(const TrackAvailability &tracks,
                                                                 const QString &preference)
{
    return TrackPreferences::audioTrackOfLanguage(tracks, preference);
}

void LivePlayerScreenState::onPlayerTracks(const UnifiedTrackList &list)
{
    if (!isMounted())
        return;
    // Read before m_tracks is replaced. The preferred language is applied only when audio tracks
    // appear for the first time: from none to two it selects, from two to three it does not, so a
    // choice made by the viewer survives later lists.
    const bool hadAudio = m_tracks.hasAudioTracks();
    m_tracks = TrackAvailability::fromTrackList(list);
    rebuild();
    if (hadAudio || !m_tracks.hasAudioTracks() || !m_deps.settings)
        return;
    const std::optional<QString> preference = m_deps.settings->settings().preferredAudioLanguage;
    if (!preference || preference->isEmpty())
        return;
    const std::optional<qint64> index = preferredAudioTrack(m_tracks, *preference);
    // No track in the preferred language: the player's own choice stands.
    if (!index)
        return;
    const AudioTrackData &track = m_tracks.audioTracks.at(*index);
    logLive(LogLevel::Info, LogCategory::Player,
            QStringLiteral("Auto-selecting audio track: %1 (%2)")
                .arg(track.title.value_or(QString()), track.language.value_or(QString())),
            u"LivePlayer");
    if (UnifiedPlayer *p = player())
        logFailure(p->selectAudioTrack(*index), "audio track choice");
}

// --- connection time-out and reloads ----------------------------------------------------------

void LivePlayerScreenState::startConnectionTimer()
{
    // A running timer is stopped first, so that a new attempt gets the full time.
    m_connectionTimer->stop();
    m_connectionTimer->start(std::chrono::milliseconds(kConnectionTimeoutMs));
}

void LivePlayerScreenState::onConnectionTimeout()
{
    // An error already shows its own cause.
    if (!isMounted() || hasError())
        return;
    logLive(LogLevel::Warning, LogCategory::Network, QStringLiteral("[LivePlayerScreen] Connection timeout (30s)"));
    // A retry still waiting would otherwise reopen the stream underneath the error about to be
    // shown.
    m_retry->cancel();
    reportSessionError(QStringLiteral("Unable to play channel (Connection Timeout)"));
    m_controlsVisible = true;
    rebuild();
    m_errorOverlay->focusButtonAfterFrame(PlayerErrorOverlayController::Retry);
}

QCoro::Task<void> LivePlayerScreenState::reloadMedia()
{
    if (!isMounted())
        co_return;
    // Every reopen is bounded: a timer that fired or was stopped counts as not set.
    if (!m_connectionTimer->isActive())
        startConnectionTimer();
    const std::shared_ptr<PlayerSession> current = session();
    if (!current)
        co_return;
    // Empty until the first start has resolved the address; before that there is nothing to
    // reopen.
    if (m_playUrl.isEmpty())
        co_return;
    // The stream counts as opening again, so the loading view covers its buffering until Playing
    // arrives. No member is touched after the wait below, which is why self is not tested here.
    m_playedSinceOpen = false;
    QCoro::Task<> opening = current->openMedia(m_playUrl);
    co_await opening;
}

QCoro::Task<QString> LivePlayerScreenState::playingAddress()
{
    // Copies: a member given to co_return would be moved out.
    if (!m_playUrl.isEmpty()) {
        QString address = m_playUrl;
        co_return address;
    }
    // A local copy, so the failure branch can return it without reading a member after the wait.
    // If the credentials cannot be filled in, the stored address is the answer.
    const QString stored = m_url;
    try {
        const std::optional<User> profile = m_deps.activeProfile ? m_deps.activeProfile() : std::nullopt;
        QCoro::Task<QString> resolving = m_deps.urlResolver.resolve(stored, profile);
        QString resolved = co_await resolving;
        co_return resolved;
    } catch (...) {
        co_return stored;
    }
}

void LivePlayerScreenState::onRetryGaveUp(const QString &error)
{
    // The cause is known: no later time-out replaces it (the error's "Try Again" starts a new
    // one).
    m_connectionTimer->stop();
    // Both timers belong to the attempt that has just been given up.
    m_stabilityTimer->stop();
    // The viewer reads a sentence; the player's words stay for the media information and the
    // diagnosis.
    m_errorDetail = Redaction::redact(error);
    m_mediaInfo->setErrorDetail(m_errorDetail);
    m_diagnosis->setPlayerDetail(m_errorDetail);
    // The details are set before the session reports the error, because its change of state
    // rebuilds the display.
    reportSessionError(errorSentence(error));
}

QString LivePlayerScreenState::errorSentence(const QString &technical)
{
    return PlayerErrorText::sentence(technical, PlayerErrorText::Subject::Channel);
}

void LivePlayerScreenState::reportSessionError(const QString &message)
{
    if (const std::shared_ptr<PlayerSession> current = session())
        current->reportError(message, true);
}

// --- derived state ----------------------------------------------------------------------------

PlayerScreenState LivePlayerScreenState::sessionState() const
{
    // Before the session exists, and after it is gone, the screen reads as idle, so callers need
    // no null test.
    const std::shared_ptr<PlayerSession> current = session();
    return current ? current->state() : PlayerScreenState::idle();
}

bool LivePlayerScreenState::isPlaying() const { return sessionState().kind == PlayerScreenState::Kind::Playing; }

bool LivePlayerScreenState::hasError() const { return sessionState().kind == PlayerScreenState::Kind::Error; }

bool LivePlayerScreenState::isOpening() const
{
    using Kind = PlayerScreenState::Kind;
    const Kind kind = sessionState().kind;
    // The session says so itself, and no player is required for it; buffering below needs one.
    if (kind == Kind::OpeningMedia)
        return true;
    // The engine buffers before the first picture of an open (and of every reopen): the stream
    // is still opening; a failure there goes from the loading view to the error.
    return kind == Kind::Buffering && !m_playedSinceOpen && player();
}

bool LivePlayerScreenState::showLoadingView() const
{
    // Can be true together with showPlayerView(): in OpeningMedia with a player both hold, and the
    // loading view is shown while the video is made ready behind it.
    return !showPlayerView() || isOpening();
}

bool LivePlayerScreenState::isEngineReady() const
{
    using Kind = PlayerScreenState::Kind;
    // Error is not among these, so handleHardwareBack() then skips the panels and the controls and
    // leaves the screen directly.
    switch (sessionState().kind) {
    case Kind::OpeningMedia:
    case Kind::Buffering:
    case Kind::Playing:
    case Kind::Paused:
    case Kind::Completed:
        return true;
    default:
        return false;
    }
}

bool LivePlayerScreenState::showPlayerView() const
{
    // An error shows the error overlay also when it came before the player existed.
    if (hasError())
        return true;
    // The session's state alone is not enough: without a player there is no picture to show, and
    // the loading view stays.
    if (!player())
        return false;
    using Kind = PlayerScreenState::Kind;
    const Kind kind = sessionState().kind;
    return kind == Kind::Completed || kind == Kind::Paused || kind == Kind::Playing || kind == Kind::Buffering
        || kind == Kind::OpeningMedia;
}

QString LivePlayerScreenState::loadingText() const
{
    return sessionState().kind == PlayerScreenState::Kind::Initializing ? QStringLiteral("Initializing player...")
                                                                        : QStringLiteral("Loading...");
}

QString LivePlayerScreenState::errorMessage() const
{
    const PlayerScreenState state = sessionState();
    // rebuild() asks for the text in every state, so without an error, or with an error that has
    // no message, a general sentence is returned.
    if (state.kind != PlayerScreenState::Kind::Error || state.message.isEmpty())
        return QStringLiteral("Unable to play this channel");
    return state.message;
}

bool LivePlayerScreenState::showBufferingRing() const
{
    // While a stream opens the loading view shows its own ring.
    return sessionState().kind == PlayerScreenState::Kind::Buffering && !m_controlsVisible && !isOpening();
}

// Finds the number under which the database knows the stream; 0 means unknown. The id comes first:
// " 42 " gives 42. With no id, or with "abc" or "0", the address is used: a path ending in
// /1234.ts gives 1234, one ending in /index.m3u8 gives 0.
qint64 LivePlayerScreenState::streamNumber(const std::optional<QString> &channelId, const QString &url)
{
    if (channelId) {
        bool ok = false;
        const qint64 n = channelId->trimmed().toLongLong(&ok);
        if (ok && n != 0)
            return n;
    }
    // The path leaves out a query, whose digits or slashes would disturb the search. A string in
    // which QUrl finds no path is searched whole.
    QString path = QUrl(url).path();
    if (path.isEmpty())
        path = url;
    const qsizetype slash = path.lastIndexOf(u'/');
    QString segment = slash >= 0 ? path.mid(slash + 1) : path;
    // Cut at the first dot, not the last: 1234.key.ts gives 1234.
    const qsizetype dot = segment.indexOf(u'.');
    if (dot >= 0)
        segment.truncate(dot);
    if (segment.isEmpty())
        return 0;
    bool ok = false;
    // The whole segment must be a number; "1234a" fails and gives 0.
    const qint64 n = segment.toLongLong(&ok);
    return ok ? n : 0;
}

// --- building the records -------------------------------------------------------------------

void LivePlayerScreenState::rebuild()
{
    // Everything displayed is derived afresh here, so a method that changes a member has only to
    // call rebuild(). After disposal it does nothing, which lets late callbacks call it without a
    // test.
    if (m_disposed)
        return;
    // The message is set before the overlay is shown, so it does not appear with the text of an
    // earlier error. changed() comes last, when the records agree with each other.
    m_errorOverlay->setMessage(errorMessage());
    m_errorOverlay->setShown(hasError());
    buildControls();
    buildActions();
    updateVideo();
    emit changed();
}

void LivePlayerScreenState::buildControls()
{
    PlayerControlsConfig::Changes noChannelNav;
    // Switches channel navigation off in the configuration, in step with hasPrevious and hasNext
    // below.
    noChannelNav.hasChannelNav = false;
    const PlayerControlsConfig config =
        PlayerControlsConfig::live(m_tracks.hasAudioTracks(), false, m_channelId.has_value()).copyWith(noChannelNav);

    using Kind = PlayerScreenState::Kind;
    const Kind kind = sessionState().kind;
    PlayerControlsState state;
    state.title = m_channelName;
    state.isPlaying = kind == Kind::Playing;
    // For the controls opening and buffering look alike; the views tell them apart through
    // isOpening().
    state.isBuffering = kind == Kind::Buffering || kind == Kind::OpeningMedia;
    state.volume = m_volume;
    state.isLocked = m_locked;
    state.isFullscreen = m_isFullscreen;
    state.isFavorite = m_isFavorite;
    state.aspectRatioLabel = aspectLabel();
    state.hasPrevious = false;
    state.hasNext = false;
    state.seekStep = 10000;
    // lookUpGuide() fills m_guideKey, so title and times stay empty until then, and also when the
    // guide has no current programme.
    if (m_guideKey && m_deps.epg) {
        const std::optional<ChannelEpgInfo> info = m_deps.epg->state().getForChannel(m_guideKey);
        if (info && info->now) {
            state.programTitle = EpgText::displayTitle(info->now->title);
            state.programStart = info->now->startTime;
            state.programEnd = info->now->endTime;
        }
    }

    PlayerControlsCallbacks c = sharedControlCallbacks();
    c.onToggleFavorite = [this] { logFailure(toggleFavorite(), "favourite"); };
    // The callback is set only if there are tracks, and onPlayerTracks() rebuilds when they
    // arrive.
    if (m_tracks.hasAudioTracks())
        c.onShowAudioTracks = [this] { showAudioTrackDialog(); };
    c.onKeyPressed = [this] { startHideTimer(); };

    applyControls(config, state, std::move(c));
}

void LivePlayerScreenState::buildActions()
{
    // Starts from the shared actions and adds those of a live channel, with the same favourite and
    // audio handlers as the controls. An open panel or an error is passed on separately.
    PlayerActionCallbacks a = sharedActionCallbacks();
    a.onToggleFavorite = [this] { logFailure(toggleFavorite(), "favourite"); };
    if (m_tracks.hasAudioTracks())
        a.onShowAudioTracks = [this] { showAudioTrackDialog(); };
    a.onShowMediaInfo = [this] { toggleMediaInfo(); };
    applyActions(a, hasError(), m_channelListShown || m_mediaInfoShown);
}


// --- controls -------------------------------------------------------------------------------

void LivePlayerScreenState::showControlsWithTimer()
{
    if (!isMounted())
        return;
    // Stopped outright, because startHideTimer() at the end may refuse to start. The controls must
    // then stay and not vanish at the old deadline.
    m_hideTimer->stop();
    // The focus moves only when the controls were hidden; controls already visible keep it on the
    // button the viewer is at.
    if (!m_controlsVisible) {
        m_controlsVisible = true;
        logLive(LogLevel::Debug, LogCategory::Ui, QStringLiteral("Overlay visible: true (trigger: showControlsWithTimer)"),
                u"OVERLAY");
        rebuild();
        focusAfterFrame([this] { focusControls(); });
    }
    startHideTimer();
}

void LivePlayerScreenState::startHideTimer(std::optional<bool> isPlayingOverride)
{
    if (!isMounted() || !m_hideTimer)
        return;
    const bool playing = isPlayingOverride.value_or(isPlaying());
    // The controls must not vanish while they are needed: when nothing plays, a panel is open, an
    // error shows or a retry runs. Returning here does not stop a timer that already runs, so
    // callers that want it stopped do so themselves.
    if (!playing || m_channelListShown || m_mediaInfoShown || hasError() || (m_retry && m_retry->isRetrying()))
        return;
    restartHideTimer(kHideControlsMs);
}

void LivePlayerScreenState::onHideTimer()
{
    // Asked again at the deadline, as the screen may have been locked or a panel opened since the
    // timer was started.
    if (!isMounted() || m_locked || m_channelListShown || m_mediaInfoShown)
        return;
    m_controlsVisible = false;
    rebuild();
    // A dialog over the player keeps the keys.
    if (!dialogShown())
        FocusNode::requestFocus(m_focusNodes.value(QStringLiteral("main")).data());
}

bool LivePlayerScreenState::dialogShown() const
{
    // These two dialogs hold the key focus themselves, so hiding the controls must not move it
    // away from them.
    return m_trackDialog->shown() || m_diagnosis->isOpen();
}

void LivePlayerScreenState::hideControls()
{
    if (!isMounted())
        return;
    // Hides on request, without the tests for lock and panels that onHideTimer() makes.
    concealControls();
    logLive(LogLevel::Debug, LogCategory::Ui, QStringLiteral("Overlay visible: false (trigger: hideControls)"), u"OVERLAY");
    // A dialog over the player keeps the keys.
    if (!dialogShown())
        FocusNode::requestFocus(m_focusNodes.value(QStringLiteral("main")).data());
}

bool LivePlayerScreenState::eventFilter(QObject *watched, QEvent *event)
{
    // Once per key press: at the window, before the items see it.
    if (event->type() == QEvent::KeyPress && watched && watched->isWindowType() && m_controlsVisible && !m_locked
        && isMounted()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // A key held down counts once, at its first press, and does not keep renewing the time.
        if (!key->isAutoRepeat()) {
            QM_LOG(Debug, Navigation, "LivePlayer_GLOBAL",
                   QStringLiteral("HardwareKeyboard intercepted: %1, resetting timer")
                       .arg(QKeySequence(key->key()).toString(QKeySequence::PortableText)));
            guarded("key timer", [this] { startHideTimer(); });
        }
    }
    // The key is only observed: QObject's filter returns false, so it goes on to the items.
    return QObject::eventFilter(watched, event);
}

// --- keys -------------------------------------------------------------------------------------

bool LivePlayerScreenState::handleDpadKey(int key, bool released, bool autoRepeat)
{
    // The answer says whether the key is used up. Releases, repeats, other keys and a locked
    // screen are left to the rest of the key handling.
    if (released || autoRepeat || m_locked || !isDirectionOrSelect(key))
        return false;
    if (!m_controlsVisible) {
        // The key only wakes the controls.
        guarded("show controls", [this] { showControlsWithTimer(); });
        return true;
    }
    // With the controls visible the key restarts their time and is passed on, so that it can still
    // move the focus or press a button.
    guarded("hide timer", [this] { startHideTimer(); });
    return false;
}

void LivePlayerScreenState::activateErrorButton(int button)
{
    switch (button) {
    // The retry controller reopens the stream as its own task. It may fail without harm to the
    // button, since the failure is logged.
    case TryAgain:
        logLive(LogLevel::Info, LogCategory::Player, QStringLiteral("[LivePlayerScreen] Manual retry"));
        if (m_retry)
            logFailure(m_retry->manualRetry(), "manual retry");
        break;
    case Diagnose:
        showDiagnosisDialog();
        break;
    case GoBack:
        exitPlayer();
        break;
    default:
        break;
    }
}

void LivePlayerScreenState::tap()
{
    // While locked, a tap must not bring up the controls.
    if (m_locked)
        return;
    guarded("tap", [this] { toggleControls(); });
}

void LivePlayerScreenState::popRequested()
{
    guarded("pop", [this] {
        // With the player view showing, back closes what lies on top first. While only the loading
        // view is there, nothing is to be closed and the screen is left.
        if (showPlayerView())
            handleHardwareBack();
        else
            exitPlayer();
    });
}

void LivePlayerScreenState::focusControls(const QString &control)
{
    // The named control gets the focus only if it can be seen and used. If that fails, for
    // instance because the button does not exist, the main node takes the keys so that none is
    // lost.
    if (m_controlsVisible && !m_locked && !hasError() && m_controls->focusNode(control))
        return;
    FocusNode::requestFocus(m_focusNodes.value(QStringLiteral("main")).data());
}

// --- back and exit --------------------------------------------------------------------------

void LivePlayerScreenState::onTrackDialogClosed()
{
    // Closed by a key: from that key's press.
    m_dialogClosedAtMs = KeyTime::at(m_deps.time->monotonicMs());
    // The dialog's focus went with it: the button that opened it takes the focus again while
    // the controls show, else the player's main node, so no key is lost.
    focusAfterFrame([this, opener = m_dialogOpener] { focusControls(opener); });
}

// One press takes away one layer, from the top: track dialog, diagnosis, side panels, controls,
// and at last the screen itself. The order of the tests is that order, so a new layer has to go in
// at its own height.
void LivePlayerScreenState::handleHardwareBack()
{
    if (!isMounted())
        return;
    if (m_trackDialog->shown()) {
        // A dialog above the player closes first.
        m_trackDialog->close();
        return;
    }
    if (m_diagnosis->isOpen()) {
        m_diagnosis->close();
        return;
    }
    // The back press that closed a dialog a moment ago (its own key handling) acts no more.
    if (m_dialogClosedAtMs && KeyTime::at(m_deps.time->monotonicMs()) - *m_dialogClosedAtMs < kDialogBackGuardMs)
        return;
    if (m_exiting)
        return;
    // Only a screen with a working stream has panels and controls to take away; during an error or
    // before the opening, back leaves at once.
    if (isEngineReady()) {
        if (m_channelListShown || m_mediaInfoShown) {
            m_channelListShown = false;
            hideMediaInfo();
            rebuild();
            return;
        }
        if (m_controlsVisible) {
            hideControls();
            // Noted for the test below: a back event that follows within kBackDebounceMs finds the
            // controls hidden and would otherwise leave the screen right after hiding them.
            m_lastBackHideMs = KeyTime::at(m_deps.time->monotonicMs());
            return;
        }
        if (m_lastBackHideMs && KeyTime::at(m_deps.time->monotonicMs()) - *m_lastBackHideMs < kBackDebounceMs)
            return;
    }
    exitPlayer();
}

// --- toggles and actions --------------------------------------------------------------------

void LivePlayerScreenState::toggleMediaInfo()
{
    m_mediaInfoShown = !m_mediaInfoShown;
    m_mediaInfo->setShown(m_mediaInfoShown);
    rebuild();
    // The panel's flag is already changed here: with the panel open startHideTimer() refuses and
    // the controls stay, with it closed their time begins.
    showControlsWithTimer();
}

void LivePlayerScreenState::closeMediaInfo()
{
    // A panel that was not open changes nothing, so a stray close does not move the focus.
    if (!hideMediaInfo())
        return;
    rebuild();
    if (m_controlsVisible)
        focusControls();
    else
        FocusNode::requestFocus(m_focusNodes.value(QStringLiteral("main")).data());
}

void LivePlayerScreenState::cycleAspectRatio()
{
    stepAspectMode();
    // Only Fit and Fill are stored. With another mode the setting keeps its last value, which the
    // next start() reads.
    if (m_deps.settings) {
        if (m_aspectMode == AspectMode::Fit)
            m_deps.settings->setAspectRatio(Settings::AspectRatioMode::Fit);
        else if (m_aspectMode == AspectMode::Fill)
            m_deps.settings->setAspectRatio(Settings::AspectRatioMode::Fill);
    }
    rebuild();
    if (isMounted()) {
        // The notice of the step before is removed first, so that quick presses show the current
        // mode at once.
        hideSnack();
        showSnack(QStringLiteral("Aspect Ratio: ") + aspectLabel(), 1000, false, 200);
    }
    showControlsWithTimer();
}

void LivePlayerScreenState::showAudioTrackDialog()
{
    if (!m_tracks.hasAudioTracks()) {
        showSnack(QStringLiteral("No audio tracks available"), 4000);
        return;
    }
    // No selected track is -1: no entry is marked.
    const qint64 selected = m_tracks.selectedAudioIndex.value_or(-1);
    // Remembered so that the focus returns to the audio button when the dialog closes.
    m_dialogOpener = playerControlNodeId(PlayerControlNode::Audio);
    QPointer<LivePlayerScreenState> self(this);
    m_trackDialog->open(AudioTrackDialog::build(TrackInfo::audioTracks(m_tracks), selected, [self](qint64 index) {
        if (!self)
            return;
        // The player is asked for when the choice is made, not when the dialog opens: a codec
        // fallback may have replaced it in between.
        if (UnifiedPlayer *p = self->player())
            logFailure(p->selectAudioTrack(index), "audio track choice");
    }));
}

QCoro::Task<void> LivePlayerScreenState::toggleFavorite()
{
    if (!m_channelId) {
        showSnack(QStringLiteral("Cannot favorite: Channel ID not available"), 4000);
        co_return;
    }
    if (!m_deps.favorites)
        co_return;
    QPointer<LivePlayerScreenState> self(this);
    // A copy, because m_channelId can change while the toggle is waited for; the result must be
    // read for the same channel.
    const QString id = *m_channelId;
    QCoro::Task<bool> toggling = m_deps.favorites->toggleFavorite(id);
    co_await toggling;
    if (!self || !isMounted())
        co_return;
    // The service is asked for the outcome and the flag is not simply reversed, so heart and
    // notice follow what is really stored.
    m_isFavorite = m_deps.favorites->isFavorite(id);
    rebuild();
    showSnack(m_isFavorite ? QStringLiteral("Added to Favorites") : QStringLiteral("Removed from Favorites"), 1000);
}

QCoro::Task<void> LivePlayerScreenState::lookUpFavorite()
{
    if (!m_channelId || !m_deps.favorites)
        co_return;
    // Nothing is waited for here; being a coroutine lets it run through logFailure() like the
    // other lookups.
    m_isFavorite = m_deps.favorites->isFavorite(*m_channelId);
    rebuild();
}

// --- programme guide ------------------------------------------------------------------------

QCoro::Task<void> LivePlayerScreenState::lookUpGuide()
{
    QPointer<LivePlayerScreenState> self(this);
    // The way to the guide is: stream number, the profile's channel in the database, its guide id,
    // then the programmes. A missing link ends the lookup, and the channel plays without programme
    // data.
    const qint64 number = streamNumber(m_channelId, m_url);
    m_guideStreamNumber = number;
    const std::optional<User> profile = m_deps.activeProfile ? m_deps.activeProfile() : std::nullopt;
    // The number is looked up within a profile, so without one the database is not asked. The
    // address gives 0 when it holds no number.
    if (number != 0 && profile && m_deps.database) {
        try {
            QCoro::Task<std::optional<Channel>> reading = m_deps.database->getChannelByStreamId(profile->id, number);
            const std::optional<Channel> channel = co_await reading;
            if (!self)
                co_return;
            // A channel without a guide id leaves m_guideKey as it was.
            if (channel && channel->epgChannelId && !channel->epgChannelId->isEmpty()) {
                m_guideKey = *channel->epgChannelId;
                if (isMounted())
                    rebuild();
            }
        } catch (...) {
            if (!self)
                co_return;
            // A failed read is not passed on: the code continues to the test for m_guideKey and
            // ends there if there is none.
            logLive(LogLevel::Warning, LogCategory::Database,
                    QStringLiteral("[LivePlayerScreen] Error resolving channel: ") + exceptionText(std::current_exception()));
        }
    }
    if (!isMounted())
        co_return;
    if (!m_guideKey) {
        logLive(LogLevel::Debug, LogCategory::Database,
                QStringLiteral("[LivePlayerScreen] Could not resolve EPG ID for stream %1").arg(number));
        co_return;
    }
    if (m_deps.epg) {
        // No rebuild follows the wait: the result arrives as a change of the guide's state, which
        // start() has connected to rebuild().
        QCoro::Task<void> request = m_deps.epg->loadEpgForChannel(*m_guideKey, number);
        co_await request;
    }
}

void LivePlayerScreenState::refreshGuide()
{
    // The timer repeats from the start of the screen, so it can fire before the guide key is
    // known, or for a channel that has none.
    if (!isMounted() || !m_guideKey || !m_deps.epg)
        return;
    logFailure(m_deps.epg->loadEpgForChannels({*m_guideKey}), "guide refresh");
}

// --- disposal -------------------------------------------------------------------------------

void LivePlayerScreenState::dispose()
{
    if (m_disposed)
        return;
    // Set first: signals that arrive while the parts shut down then find rebuild() and
    // onSessionState() returning at once.
    m_disposed = true;
    // 1. Timers.
    for (ScreenTimer *timer : {m_connectionTimer.get(), m_stabilityTimer.get(), m_guideRefreshTimer.get()})
        timer->stop();
    // 3. Subscriptions.
    dropPlayerSubscriptions();
    // Cut before disposeShared() closes the session, whose last states would otherwise still be
    // delivered to this screen.
    disconnect(m_sessionSubscription);
    // 2., 4.-11. The key listener, the session, brightness, retries, full screen (the wake lock
    // goes with the video view) and the focus scope.
    disposeShared(QStringLiteral("LivePlayerScreen"));
}
