// The movie player's set-up: dependencies, route, start, the player and its reports, the
// records of the pieces and the disposal. The rest of the class, by concern:
// vod_player_screen_progress.cpp (resume and watch progress), vod_player_screen_tracks.cpp
// (tracks and subtitles), vod_player_screen_retries.cpp (errors and retries),
// vod_player_screen_episodes.cpp (the episode list) and vod_player_screen_controls.cpp
// (controls, keys, seeking, panels and the back key).

#include "presentation/screens/player/vod_player_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/logging/redaction.h"
#include "core/services/display/fullscreen_service.h"
#include "core/services/focus/focus_node.h"
#include "core/services/player/playback_retry_controller.h"
#include "core/services/player/player_factory.h"
#include "core/services/player/player_session.h"
#include "core/services/player/subtitle_settings_service.h"
#include "core/services/player/track_preferences.h"
#include "core/services/settings/settings_service.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "data/database/app_database.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/playback/stream_url_resolver.h"
#include "presentation/providers/epg/epg_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/providers/media/srt_association_service.h"
#include "presentation/screens/player/external_subtitles.h"
#include "presentation/screens/player/player_screen_support.h"
#include "presentation/screens/player/vod_player_screen_log.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/player/controls/player_controls_controller.h"
#include "presentation/widgets/player/controls/player_controls_focus_graph.h"
#include "presentation/widgets/player/dialogs/track_dialog_controller.h"
#include "presentation/widgets/player/dialogs/track_dialogs.h"
#include "presentation/widgets/player/episodes/episode_list_panel_controller.h"
#include "presentation/widgets/player/error/player_error_overlay_controller.h"
#include "presentation/widgets/player/gestures/player_gesture_binding.h"
#include "presentation/widgets/player/lock/player_lock_controller.h"
#include "presentation/widgets/player/media_info/media_info_panel_controller.h"
#include "presentation/widgets/player/scope/player_focus_scope_controller.h"
#include "presentation/widgets/player/subtitles/subtitle_quick_adjust_controller.h"
#include "presentation/widgets/player/video/mpv_video_output.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickWindow>

using namespace VodPlayerScreenLog;

// --- dependencies ---------------------------------------------------------------------------------

VodPlayerScreenState::Dependencies VodPlayerScreenState::defaultDependencies()
{
    // A provider that has been set replaces everything below, and the running application is then
    // not consulted.
    if (const auto &provider = PlayerDependencyOverride<Dependencies>::provider())
        return provider();
    Dependencies deps;
    // Without a running application the dependencies stay without an address resolver and subtitle
    // extension. playAddress() then returns the url unchanged, and m_subtitles stays null.
    if (AppServices *services = deps.takeFromRunningApplication()) {
        deps.resolveAddress = resolvingWith(StreamUrlResolver(StreamUrlResolver::lookupIn(services->credentials())),
                                            deps.activeProfile);
        // Only a factory is stored; start() calls it. It keeps the bare services pointer, which
        // therefore has to be valid until then.
        deps.subtitleExtension = [services]() -> std::unique_ptr<VodSubtitleExtension> {
            ExternalSubtitles::Dependencies d;
            d.associations = srtAssociationServiceProvider(services);
            d.network = services->networkMedia();
            d.http = services->httpClient();
            return std::make_unique<ExternalSubtitles>(std::move(d));
        };
    }
    return deps;
}

namespace {

// A free function with parameters by value: resolver, url and profile live in the coroutine until
// the address is there. Were the lambda in resolvingWith() itself the coroutine, its captures
// would live only as long as the function object.
QCoro::Task<QString> resolveStored(StreamUrlResolver resolver, QString url, std::optional<User> profile)
{
    QCoro::Task<QString> resolving = resolver.resolve(url, profile);
    co_return co_await resolving;
}

} // namespace

// Builds the resolver function used by playAddress(). The profile is asked for at each call and
// not once, so a change of user counts from the next address on.
std::function<QCoro::Task<QString>(QString)>
VodPlayerScreenState::resolvingWith(StreamUrlResolver resolver, std::function<std::optional<User>()> profile)
{
    return [resolver = std::move(resolver), profile = std::move(profile)](QString url) {
        // An empty profile function is allowed and means that no user is active.
        const std::optional<User> active = profile ? profile() : std::nullopt;
        return resolveStored(resolver, std::move(url), active);
    };
}

// --- construction -----------------------------------------------------------------------------

VodPlayerScreenState::VodPlayerScreenState(QObject *parent)
    : VodPlayerScreenState(defaultDependencies(), parent)
{
}

// Wires the panels, the timers and the error buttons; nothing plays before start(). The base class
// is initialised first and reads the dependencies before they are moved into m_deps.
VodPlayerScreenState::VodPlayerScreenState(Dependencies dependencies, QObject *parent)
    : PlayerScreenBase(dependencies, {QStringLiteral("Retry"), QStringLiteral("Diagnose"), QStringLiteral("Go Back")},
                       QColor(0x9C, 0x27, 0xB0), kTag.toString(), parent)
    , m_deps(std::move(dependencies))
{
    // The base's time source and interstitial function are taken back, so that this class and its
    // base work with the same ones.
    m_deps.time = m_common.time;
    m_deps.showInterstitial = m_common.showInterstitial;
    m_trackDialog->setOnClosed([this] { onTrackDialogClosed(); });
    m_mediaInfo->setLive(false);
    m_mediaInfo->setOnClose([this] { hideMediaInfoPanel(); });
    m_gestures->setPinchEnabled(true);
    m_episodePanel = new EpisodeListPanelController(this);
    m_episodePanel->setOnEpisodeSelected([this](int index) { playEpisode(index); });
    m_episodePanel->setOnClose([this] { closeEpisodeList(); });
    // The panel belongs to this object as its parent, and the QML engine must not collect it.
    QQmlEngine::setObjectOwnership(m_episodePanel, QQmlEngine::CppOwnership);
    m_quickAdjust = new SubtitleQuickAdjustController(this);
    QQmlEngine::setObjectOwnership(m_quickAdjust, QQmlEngine::CppOwnership);
    m_quickAdjust->setOnSettingsChanged([this](const SubtitleSettings &settings) {
        // Only the subtitle style changes here. The control records do not contain it, so the
        // signal is enough and no rebuild is needed.
        m_subtitleSettings = settings;
        emit changed();
    });
    m_quickAdjust->setOnClose([this] { closeSubtitleQuickAdjust(); });
    m_errorOverlay->setMessage(QStringLiteral("Unable to play this content"));
    // The order of the labels given to the base class matches: Retry, Diagnose, and whatever else
    // is pressed leaves the player.
    m_errorOverlay->setOnActivate([this](int button) {
        guarded(kTag, "error button", [&] {
            if (button == PlayerErrorOverlayController::Retry)
                retry();
            else if (button == PlayerErrorOverlayController::Diagnose)
                showDiagnosisDialog();
            else
                exitPlayer();
        });
    });
    // Created once and kept for the life of the screen, because the control records hold pointers
    // to them. A new episode sets their values to 0 and does not replace them.
    m_position = new DurationNotifier(this);
    m_duration = new DurationNotifier(this);
    m_buffered = new DurationNotifier(this);

    // The timers come from the given time source and are only created here. Their intervals are
    // set where they are started.
    ScreenTimeSource &time = *m_deps.time;
    m_progressTimer = time.createTimer();
    m_seekTimer = time.createTimer();
    m_tapTimer = time.createTimer();
    m_audioTimer = time.createTimer();
    // The hide timer belongs to the base class; just its handler is connected here.
    connect(m_hideTimer.get(), &ScreenTimer::timeout, this, [this] { guarded(kTag, "hide timer", [this] { onHideTimer(); }); });
    connect(m_progressTimer.get(), &ScreenTimer::timeout, this,
            [this] { guarded(kTag, "progress timer", [this] { onProgressTick(); }); });
    connect(m_seekTimer.get(), &ScreenTimer::timeout, this, [this] { guarded(kTag, "seek timer", [this] { onSeekTimer(); }); });
    connect(m_tapTimer.get(), &ScreenTimer::timeout, this, [this] { guarded(kTag, "tap timer", [this] { onTapTimer(); }); });
    connect(m_audioTimer.get(), &ScreenTimer::timeout, this, [this] {
        guarded(kTag, "audio choice", [this] {
            // The exchange empties the pending choice, so it is applied once. A timeout after
            // resetTrackState() finds nothing and does nothing.
            const std::optional<qint64> index = std::exchange(m_pendingAudio, std::nullopt);
            if (index && isMounted())
                if (UnifiedPlayer *p = player())
                    logFailure(p->selectAudioTrack(*index), "audio track choice");
        });
    });
    // Gives the fields their defaults: the title "Player", a movie, no episodes, index 0. It has
    // to come after the episode panel exists, since setArguments() sets the panel's colour.
    setArguments({});
}

// dispose() returns at once if it has already run, so closing the screen beforehand does no harm.
VodPlayerScreenState::~VodPlayerScreenState()
{
    dispose();
}

// --- inputs -----------------------------------------------------------------------------------

void VodPlayerScreenState::setArguments(const QVariantMap &arguments)
{
    // Only a real string counts. A number under "title" is treated as missing, and a missing key
    // stays distinct from an empty text.
    const auto text = [&](const char *key) -> std::optional<QString> {
        const QVariant value = arguments.value(QLatin1String(key));
        return value.typeId() == QMetaType::QString ? std::optional<QString>(value.toString()) : std::nullopt;
    };
    m_url = text("url").value_or(QString());
    m_title = text("title").value_or(QStringLiteral("Player"));
    m_contentId = text("contentId");
    // Any other value, or none, means a movie.
    m_vodType = text("vodType") == Routes::kVodTypeEpisodes.toString() ? VodPlayerType::Episodes : VodPlayerType::Movie;
    m_episodes.clear();
    const QVariant list = arguments.value(QStringLiteral("episodes"));
    // The list may come typed or as a plain variant list. The typed one is taken over whole; in
    // the other each element passes through EpisodeInfo::fromVariant(), which refuses those
    // without a url.
    if (list.metaType() == QMetaType::fromType<QList<EpisodeInfo>>()) {
        m_episodes = list.value<QList<EpisodeInfo>>();
    } else if (list.canConvert<QVariantList>() && !list.isNull()) {
        for (const QVariant &element : list.toList()) {
            if (const std::optional<EpisodeInfo> episode = EpisodeInfo::fromVariant(element))
                m_episodes << *episode;
        }
    }
    bool ok = false;
    // A missing or unreadable index becomes 0. The value is not fitted to the list here, which is
    // why currentUrl(), currentTitle() and currentContentId() check the range themselves.
    const int index = arguments.value(QStringLiteral("episodeIndex")).toInt(&ok);
    m_episodeIndex = ok ? index : 0;
    m_currentEpisodeIndex = m_episodeIndex;
    m_seriesId = text("seriesId");

    // Purple for a movie, blue for an episode.
    const QColor accent = m_vodType == VodPlayerType::Episodes ? QColor(0x21, 0x96, 0xF3) : QColor(0x9C, 0x27, 0xB0);
    setAccentColor(accent);
    m_episodePanel->setAccentColor(accent);
    emit routeChanged();
}

// Names the focus scope that start() pushes. Without a content id the hash of the url tells one
// screen from another.
QString VodPlayerScreenState::screenId() const
{
    if (m_contentId)
        return QStringLiteral("vod_player_screen_") + *m_contentId;
    return QStringLiteral("vod_player_screen_") + QString::number(qHash(m_url));
}

// --- start ------------------------------------------------------------------------------------

void VodPlayerScreenState::start()
{
    // Runs once per screen and not after the disposal, so the scope, the session and the
    // connections below are made a single time.
    if (m_started || m_disposed)
        return;
    m_started = true;

    // 1. The focus scope with the screen's back handling.
    pushScreenScope(screenId());

    // 2. The session.
    createSession(QStringLiteral("VodPlayer"), QStringLiteral("VodPlayerScreen"));

    // 3.-6. Index, profile, gestures, aspect mode, subtitles.
    m_currentEpisodeIndex = m_episodeIndex;
    // Read once and kept. Without a user no progress is read or written while this screen is open.
    m_user = m_deps.activeProfile ? m_deps.activeProfile() : std::nullopt;
    logFailure(m_gestures->gestureController().initialize(), "gesture set-up");
    m_aspectMode = storedAspectMode();
    // The extension is optional, hence the null checks wherever m_subtitles is used.
    if (m_deps.subtitleExtension)
        m_subtitles = m_deps.subtitleExtension();
    if (m_subtitles) {
        // The callbacks hold a guarded pointer and not this. The extension can still call them
        // after the screen has been destroyed, and they then report a closed screen or do nothing.
        QPointer<VodPlayerScreenState> self(this);
        VodSubtitleScreen screen;
        screen.url = m_url;
        screen.isOpen = [self] { return self && self->isMounted(); };
        screen.isPlaying = [self] { return self && self->m_playing; };
        screen.player = [self]() -> UnifiedPlayer * { return self ? self->player() : nullptr; };
        screen.window = [self]() -> QQuickWindow * { return self ? self->window() : nullptr; };
        screen.showMessage = [self](const QString &text, int ms) {
            if (self)
                self->showSnack(text, ms);
        };
        screen.openRoute = [self](QString route, QVariant extra) -> QCoro::Task<QVariant> {
            // With the screen or the router gone the caller gets an empty QVariant at once.
            if (!self || !self->m_router)
                co_return QVariant();
            // Named: GCC 12 destroys the result of `co_return co_await` twice.
            QVariant result = co_await self->m_router->push(route, extra);
            // Back from the picker: the subtitle button that opened it takes the focus again.
            if (self)
                self->focusOpenerAfterPicker(playerControlNodeId(PlayerControlNode::Subtitles));
            co_return result;
        };
        screen.changed = [self] {
            if (self)
                emit self->changed();
        };
        // Binding comes before initializePlayer() below, whose later step attaches the extension
        // to the player.
        m_subtitles->bind(screen);
    }
    // The subtitle style in force.
    SubtitleSettingsService::instance().load();
    // Loaded just before, so that the first picture already uses the stored style.
    m_subtitleSettings = SubtitleSettingsService::instance().current();
    followFullscreen();
    // The first records are built before there is a player, so the loading view has a title and
    // controls to show.
    rebuild();

    // 7. Player, remembered subtitles, full screen and the saved progress, none waiting for
    // another.
    logFailure(initializePlayer(), "player start");
    // Uses the route's url and id, and is not waited for: the stream start goes on beside it.
    if (m_subtitles)
        m_subtitles->lookUpAssociation(m_url, m_contentId);
    enterFullscreenPlayerMode();
    // The same choice as in playEpisode(): either the saved fraction is being read, or it is known
    // at once that there is none. tryResume() accepts the read and the duration in either order.
    const std::optional<QString> id = currentContentId();
    if (VodWatchProgress::tracksProgress(id) && m_user && m_deps.database)
        logFailure(loadSavedProgress(*id, m_vodType), "saved progress");
    else
        m_progressKnown = true;

    // 8. The wake lock comes with the video view (held while playing).
    // 9. Every key-down restarts the hide timer while the controls show; a quit writes the
    // progress before the catalogue closes.
    installKeyFilter();
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            [this] { guarded(kTag, "quit", [this] { onQuit(); }); });

    // 10. The first focus.
    focusAfterFrame([this] { focusControls(); });
    rebuild();
}

// Turns a stored url into the one to open. Without a resolver the url is used as it stands; a
// failing resolver throws to the caller.
QCoro::Task<QString> VodPlayerScreenState::playAddress(QString url)
{
    if (!m_deps.resolveAddress)
        co_return url;
    QCoro::Task<QString> resolving = m_deps.resolveAddress(std::move(url));
    co_return co_await resolving;
}

// Creates the player in the session and starts the stream. The two flags keep a second call from
// running beside the first or after a success. After a failure m_initialised is still false, which
// is how retry() knows to come back here.
QCoro::Task<void> VodPlayerScreenState::initializePlayer()
{
    if (m_initialised || m_initialising)
        co_return;
    QPointer<VodPlayerScreenState> self(this);
    // The local shared pointer keeps the session alive across the waits, even if the screen is
    // closed meanwhile.
    const std::shared_ptr<PlayerSession> current = session();
    if (!current) {
        logVod(LogLevel::Warning, QStringLiteral("No session available!"));
        co_return;
    }
    m_initialising = true;
    // Shows the "Initializing player..." text that loadingText() gives while the flag is set.
    rebuild();
    try {
        {
            // The wait comes before createPlayer(), so the new player is not made while a former
            // session is still disposing of its own.
            QCoro::Task<> previous = PlayerSessionHolder::awaitPreviousDisposal();
            co_await previous;
            // Tested before anything else after a wait: when the screen has been destroyed, even
            // isMounted() must not be called.
            if (!self)
                co_return;
        }
        // The viewer may have left during the wait. The flag is taken back so that it does not
        // block a later start.
        if (!isMounted() || m_exiting || current->isDisposed()) {
            m_initialising = false;
            co_return;
        }
        {
            QCoro::Task<> creating = current->createPlayer(sessionConfig(currentUrl(), false));
            co_await creating;
            if (!self)
                co_return;
        }
        if (!isMounted())
            co_return;
        // createPlayer() can end without an exception and still leave no player.
        if (!current->player()) {
            // The session keeps why the player could not be made.
            const PlayerScreenState state = current->state();
            // Thrown to reach the handler below, so this case is logged and shown like the other
            // start failures. The fixed text stands in when the session gives no reason.
            throw std::runtime_error(state.message.isEmpty() ? std::string("the session has no player")
                                                             : state.message.toStdString());
        }
        // Both flags change before clearError(), whose rebuild should already show the player
        // view.
        m_initialised = true;
        m_initialising = false;
        clearError();
        // Not waited for: the progress timer and the focus are set up while the stream is still
        // opening. initPlayer() reports its own address failure through setError().
        logFailure(initPlayer(), "stream start");
        // Stopped first, so a repeated start begins with a full interval.
        m_progressTimer->stop();
        m_progressTimer->start(std::chrono::milliseconds(kProgressIntervalMs), true);
        rebuild();
        // The player view replaced the loading view: its controls take the focus.
        focusAfterFrame([this] { tryFocusControls(); });
    } catch (...) {
        // Logging needs no member, so the failure is written down even when the screen is gone.
        // The overlay is set only if it is still there.
        const QString error = exceptionText(std::current_exception());
        logVod(LogLevel::Error, QStringLiteral("[VOD] Player start failed: ") + Redaction::redact(error));
        if (self && isMounted()) {
            m_initialising = false;
            setError(QStringLiteral("Failed to initialize media player: ") + Redaction::redact(error));
        }
    }
}

// Connects the player's reports to this screen. The connections are collected in
// m_playerSubscriptions so that dispose() can drop them before the rest is taken down.
void VodPlayerScreenState::subscribe(UnifiedPlayer *p)
{
    subscribePlayer(p);
    m_playerSubscriptions << connect(p, &UnifiedPlayer::positionChanged, this, [this](qint64 ms) {
        guarded(kTag, "position", [&] { onPlayerPosition(ms); });
    });
    m_playerSubscriptions << connect(p, &UnifiedPlayer::durationChanged, this, [this](qint64 ms) {
        guarded(kTag, "duration", [&] { onPlayerDuration(ms); });
    });
    m_playerSubscriptions << connect(p, &UnifiedPlayer::bufferChanged, this, [this](qint64 ms) {
        if (!isMounted())
            return;
        // The report is a position in the stream and not an amount. At position 60000 a buffer up
        // to 63000 is 3000 ms ahead and low, one up to 66000 is not. A report of 0 is not counted
        // as low.
        const bool low = ms > 0 && ms - m_position->value() < 5000;
        // Logged when the buffer becomes low and not on each report while it stays so.
        if (low && !m_lowBuffer)
            QM_LOG(Debug, Player, "VodPlayerScreen",
                   QStringLiteral("[VOD] Low buffer: %1 ms ahead").arg(ms - m_position->value()));
        m_lowBuffer = low;
        m_buffered->setValue(ms);
    });
    m_playerSubscriptions << connect(p, &UnifiedPlayer::subtitleTextChanged, this, [this](const QString &text) {
        // The same text again changes nothing on screen, so the view is spared the signal.
        if (!isMounted() || m_subtitleText == text)
            return;
        m_subtitleText = text; // a null text: none is shown now
        emit changed();
    });
}

// Connects the new player, resolves the address and opens it. The connections are made before the
// stream opens, so the first duration and position reports are not missed.
QCoro::Task<void> VodPlayerScreenState::initPlayer()
{
    QPointer<VodPlayerScreenState> self(this);
    UnifiedPlayer *p = player();
    if (!p)
        co_return;
    // The screen and the player can disappear independently of each other while the address is
    // being resolved, hence a guard for each.
    QPointer<UnifiedPlayer> guardedPlayer(p);
    subscribe(p);
    // The position is handed over as a function, so the extension can read the current value
    // whenever it needs one.
    if (m_subtitles)
        m_subtitles->attach(p, [this] { return m_position->value(); });
    m_mediaInfo->setPlayer(p);
    QString address;
    try {
        QCoro::Task<QString> resolving = playAddress(currentUrl());
        address = co_await resolving;
    } catch (...) {
        // No stream has been opened at this point, so the player itself will report nothing and
        // the error has to be shown from here.
        if (self && isMounted())
            setError(QStringLiteral("Unable to play this content: ") + exceptionText(std::current_exception()));
        co_return;
    }
    if (!self || !guardedPlayer || !isMounted())
        co_return;
    // Kept for playingAddress(), which then need not resolve the url again.
    m_playAddress = address;
    logVod(LogLevel::Info, QStringLiteral("[VOD] Opening: ") + Redaction::redact(address));
    QCoro::Task<bool> opening = openStream(p, address);
    co_await opening;
}

// --- player events ----------------------------------------------------------------------------

void VodPlayerScreenState::onPlayerState(PlayerPlaybackState state)
{
    if (!isMounted())
        return;
    // The old value is needed further down to tell a change from a repeated report.
    const bool wasPlaying = m_playing;
    m_playing = state == PlayerPlaybackState::Playing;
    // At the end the clock shows the whole length (the last picture starts a little before);
    // away from it, the player's position again.
    const bool wasAtEnd = std::exchange(m_atEnd, state == PlayerPlaybackState::Completed);
    // With a length of 5400000 and a last position of 5399200 the clock shows 5400000 at the end.
    // Once the state leaves the end, it returns to m_lastPositionMs.
    if (m_atEnd && m_duration->value() > 0)
        m_position->setValue(m_duration->value());
    else if (wasAtEnd && !m_atEnd)
        m_position->setValue(m_lastPositionMs);
    // Loading counts as buffering, so the controls treat both in the same way.
    m_buffering = state == PlayerPlaybackState::Buffering || state == PlayerPlaybackState::Loading;
    if (wasPlaying && m_buffering)
        logVod(LogLevel::Debug, QStringLiteral("[VOD] Playing -> buffering"));
    if (m_playing) {
        // Playback (re)started: the completion no longer holds the stored progress, and the
        // retries are given back once it plays on without an error.
        m_completed = false;
        m_retry->onPlaybackReady();
    }
    // Comes after the flags are set, since the records copy them.
    rebuild();
    // Only a change counts: a repeated Playing report does not give the controls more time. When
    // playback stops, for buffering as well as for a pause, the controls come back and stay.
    if (!wasPlaying && m_playing) {
        startHideTimer();
    } else if (wasPlaying && !m_playing) {
        m_hideTimer->stop();
        if (!m_controlsVisible) {
            m_controlsVisible = true;
            rebuild();
        }
    }
    if (m_controlsVisible) {
        // The play/pause button gives way to the buffering ring and back: a focus it lost
        // returns to it.
        focusAfterFrame([this] {
            // Asked after the frame, since the controls may have been hidden by then. The focus is
            // moved only while the main node has it, so a panel or dialog outside it keeps its
            // own.
            const QQuickItem *main = m_focusNodes.value(QStringLiteral("main")).data();
            if (m_controlsVisible && main && main->hasActiveFocus())
                tryFocusControls();
        });
    }
    // Last on purpose: with a next episode this call resets the state that the lines above have
    // just set.
    if (state == PlayerPlaybackState::Completed)
        onPlaybackCompleted();
}

// --- derived state ----------------------------------------------------------------------------

bool VodPlayerScreenState::showPlayerView() const
{
    // A start-up failure shows the error overlay too (its Retry starts again).
    return (m_initialised && player()) || m_hasError;
}

// The text for the time before the player view: one while the player is being created, the other
// before and after that.
QString VodPlayerScreenState::loadingText() const
{
    return m_initialising ? QStringLiteral("Initializing player...") : QStringLiteral("Loading...");
}

// --- building the records -------------------------------------------------------------------

void VodPlayerScreenState::rebuild()
{
    // Late calls, such as one from a coroutine that is just ending, must not build records for a
    // screen already taken down.
    if (m_disposed)
        return;
    // The records are made anew from the current fields, and the signal goes out last, so that the
    // view reads a set that fits together.
    buildControls();
    buildActions();
    updateVideo();
    emit changed();
}

// Fills three records: which buttons there are, the values they show and what they do. They are
// copies, so a changed flag or track list reaches the controls only with the next rebuild().
void VodPlayerScreenState::buildControls()
{
    PlayerControlsConfig config;
    config.playerType = hasEpisodes() ? PlayerType::Series : PlayerType::Vod;
    config.hasFavorite = false;
    config.hasChannelNav = false;
    config.hasEpisodeNav = hasEpisodes();
    config.hasAudioTracks = m_tracks.hasAudioTracks();
    // Offered whatever m_tracks says, unlike the audio and quality buttons, which need tracks.
    config.hasSubtitles = true;
    config.hasVideoQuality = m_tracks.hasVideoTracks();
    config.hasChannelList = false;
    config.hasEpisodeList = hasEpisodes();

    PlayerControlsState state;
    state.title = currentTitle();
    state.isPlaying = m_playing;
    state.isBuffering = m_buffering;
    state.position = m_position->value();
    state.duration = m_duration->value();
    state.bufferedPosition = m_buffered->value();
    state.volume = m_volume;
    state.isLocked = m_locked;
    state.isFullscreen = m_isFullscreen;
    state.isFavorite = false;
    state.aspectRatioLabel = aspectLabel();
    state.hasPrevious = hasPreviousEpisode();
    state.hasNext = hasNextEpisode();
    // The setting is turned into milliseconds: a duration of 15 gives a step of 15000. Without a
    // settings service the step is 10000, which is 10 s.
    state.seekStep = m_deps.settings ? Settings::duration(m_deps.settings->settings().seekDuration).count() * 1000 : 10000;
    // Besides the values above the controls get the notifiers themselves, so the clock can move on
    // without a rebuild.
    state.positionNotifier = m_position;
    state.bufferedPositionNotifier = m_buffered;
    state.durationNotifier = m_duration;

    PlayerControlsCallbacks c = sharedControlCallbacks();
    // Copied, because the state record is local and the callbacks outlive it. A changed setting
    // therefore takes effect with the next rebuild.
    const qint64 step = state.seekStep;
    c.onSeekBackward = [this, step] { seekRelative(-step); };
    c.onSeekForward = [this, step] { seekRelative(step); };
    c.onSeek = [this](qint64 ms) { seekTo(ms); };
    c.onShowMediaInfo = [this] { showMediaInfoPanel(); };
    // Set under the same conditions as the flags above, so a button and its action agree. For the
    // first episode no step back is given, for the last no step forward.
    if (hasPreviousEpisode())
        c.onPrevious = [this] { playPreviousEpisode(); };
    if (hasNextEpisode())
        c.onNext = [this] { playNextEpisode(); };
    if (hasEpisodes())
        c.onToggleContentList = [this] { toggleEpisodeList(); };
    if (m_tracks.hasAudioTracks())
        c.onShowAudioTracks = [this] { showAudioTrackDialog(); };
    c.onShowSubtitles = [this] { showSubtitleDialog(); };
    c.onSubtitlesLongPress = [this] { showSubtitleQuickAdjust(); };
    if (m_tracks.hasVideoTracks())
        c.onShowQuality = [this] { showVideoQualityDialog(); };
    c.onKeyPressed = [this] { userActivity(); };

    applyControls(config, state, std::move(c));
}

// The actions apply to the whole screen and not to one button. They are set regardless of the
// present state and check it when they are called.
void VodPlayerScreenState::buildActions()
{
    PlayerActionCallbacks a = sharedActionCallbacks();
    a.onSeekBackward = [this](qint64 ms) { seekRelative(-ms); };
    a.onSeekForward = [this](qint64 ms) { seekRelative(ms); };
    a.onShowContentList = [this] {
        if (hasEpisodes())
            toggleEpisodeList();
    };
    // Needs no check here: playNextEpisode() and playPreviousEpisode() do nothing at the ends of
    // the list.
    a.onNextContent = [this] { playNextEpisode(); };
    a.onPreviousContent = [this] { playPreviousEpisode(); };
    // There are no favourites in this player, so the action is filled with a function that does
    // nothing.
    a.onToggleFavorite = [] {};
    a.onShowAudioTracks = [this] {
        if (m_tracks.hasAudioTracks())
            showAudioTrackDialog();
    };
    a.onShowSubtitles = [this] { showSubtitleDialog(); };
    a.onShowQuality = [this] {
        if (m_tracks.hasVideoTracks())
            showVideoQualityDialog();
    };
    // One action both opens and closes the panel; m_mediaInfoShown decides at the moment of the
    // call.
    a.onShowMediaInfo = [this] {
        if (m_mediaInfoShown)
            hideMediaInfoPanel();
        else
            showMediaInfoPanel();
    };
    // The two flags say whether the error overlay is up and whether one of the three panels is
    // open: the episodes, the media information or the subtitle adjustment.
    applyActions(a, m_hasError, m_episodeListShown || m_mediaInfoShown || m_subtitleAdjustShown);
}

// --- disposal -------------------------------------------------------------------------------

void VodPlayerScreenState::dispose()
{
    // The destructor calls this too, so a second run has to end here.
    if (m_disposed)
        return;
    // 1. Timers.
    for (ScreenTimer *timer : {m_progressTimer.get(), m_seekTimer.get(), m_tapTimer.get(), m_audioTimer.get()})
        timer->stop();
    // 3. Subscriptions.
    dropPlayerSubscriptions();
    // 4. The last progress (read now, before the notifiers go); a quit wrote it already.
    if (m_started && !m_quitWritten)
        logFailure(saveProgress(), "progress save");
    // Set only after the last write has been started. From here on rebuild() does nothing and a
    // repeated dispose() returns at once.
    m_disposed = true;
    // The extension was attached to the session's player, so it is released before disposeShared()
    // takes the session down.
    if (m_subtitles)
        m_subtitles->dispose();
    // 2., 5.-14. The key listener, the session, brightness, retries, full screen and the scope.
    disposeShared(QStringLiteral("VodPlayerScreen"));
}
