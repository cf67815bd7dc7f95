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
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QThread>
#include <algorithm>
#include <cmath>

using PlayerScreenSupport::guarded;

namespace {

constexpr QStringView kTag = u"VodPlayerScreen";

void logVod(LogLevel level, const QString &message, LogCategory category = LogCategory::Player)
{
    if (AppLogger::wouldWrite(category))
        AppLogger::log(level, message, category, kTag);
}

QCoro::Task<void> logFailure(QCoro::Task<void> task, const char *what)
{
    return PlayerScreenSupport::logFailure(std::move(task), kTag.toString(), what);
}

QString minutesAndSeconds(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1m %2s").arg(seconds / 60).arg(seconds % 60);
}

} // namespace

// --- episodes -----------------------------------------------------------------------------------

std::optional<EpisodeInfo> EpisodeInfo::fromVariant(const QVariant &value)
{
    if (value.canConvert<EpisodeInfo>() && value.metaType() == QMetaType::fromType<EpisodeInfo>())
        return value.value<EpisodeInfo>();
    const QVariantMap map = value.toMap();
    const QString url = map.value(QStringLiteral("url")).toString();
    if (map.isEmpty() || url.isEmpty())
        return std::nullopt;
    const auto number = [&](const char *key) -> std::optional<int> {
        bool ok = false;
        const int n = map.value(QLatin1String(key)).toInt(&ok);
        return ok ? std::optional<int>(n) : std::nullopt;
    };
    EpisodeInfo info;
    info.contentId = map.value(QStringLiteral("contentId")).toString();
    info.title = map.value(QStringLiteral("title")).toString();
    info.url = url;
    info.seasonNumber = number("seasonNumber");
    info.episodeNumber = number("episodeNumber");
    return info;
}

QVariantMap EpisodeInfo::toVariant() const
{
    QVariantMap map{{QStringLiteral("contentId"), contentId},
                    {QStringLiteral("title"), title},
                    {QStringLiteral("url"), url}};
    if (seasonNumber)
        map.insert(QStringLiteral("seasonNumber"), *seasonNumber);
    if (episodeNumber)
        map.insert(QStringLiteral("episodeNumber"), *episodeNumber);
    return map;
}

// --- dependencies ---------------------------------------------------------------------------------

VodPlayerScreenState::Dependencies VodPlayerScreenState::defaultDependencies()
{
    if (const auto &provider = PlayerDependencyOverride<Dependencies>::provider())
        return provider();
    Dependencies deps;
    if (AppServices *services = deps.takeFromRunningApplication()) {
        deps.resolveAddress = resolvingWith(StreamUrlResolver(StreamUrlResolver::lookupIn(services->credentials())),
                                            deps.activeProfile);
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

QCoro::Task<QString> resolveStored(StreamUrlResolver resolver, QString url, std::optional<User> profile)
{
    QCoro::Task<QString> resolving = resolver.resolve(url, profile);
    co_return co_await resolving;
}

} // namespace

std::function<QCoro::Task<QString>(QString)>
VodPlayerScreenState::resolvingWith(StreamUrlResolver resolver, std::function<std::optional<User>()> profile)
{
    return [resolver = std::move(resolver), profile = std::move(profile)](QString url) {
        const std::optional<User> active = profile ? profile() : std::nullopt;
        return resolveStored(resolver, std::move(url), active);
    };
}

// --- construction -----------------------------------------------------------------------------

VodPlayerScreenState::VodPlayerScreenState(QObject *parent)
    : VodPlayerScreenState(defaultDependencies(), parent)
{
}

VodPlayerScreenState::VodPlayerScreenState(Dependencies dependencies, QObject *parent)
    : PlayerScreenBase(dependencies, {QStringLiteral("Retry"), QStringLiteral("Diagnose"), QStringLiteral("Go Back")},
                       QColor(0x9C, 0x27, 0xB0), kTag.toString(), parent)
    , m_deps(std::move(dependencies))
{
    m_deps.time = m_common.time;
    m_deps.showInterstitial = m_common.showInterstitial;
    m_trackDialog->setOnClosed([this] { onTrackDialogClosed(); });
    m_mediaInfo->setLive(false);
    m_mediaInfo->setOnClose([this] { hideMediaInfoPanel(); });
    m_gestures->setPinchEnabled(true);
    m_episodePanel = new EpisodeListPanelController(this);
    m_episodePanel->setOnEpisodeSelected([this](int index) { playEpisode(index); });
    m_episodePanel->setOnClose([this] { closeEpisodeList(); });
    QQmlEngine::setObjectOwnership(m_episodePanel, QQmlEngine::CppOwnership);
    m_quickAdjust = new SubtitleQuickAdjustController(this);
    QQmlEngine::setObjectOwnership(m_quickAdjust, QQmlEngine::CppOwnership);
    m_quickAdjust->setOnSettingsChanged([this](const SubtitleSettings &settings) {
        m_subtitleSettings = settings;
        emit changed();
    });
    m_quickAdjust->setOnClose([this] { closeSubtitleQuickAdjust(); });
    m_errorOverlay->setMessage(QStringLiteral("Unable to play this content"));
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
    m_position = new DurationNotifier(this);
    m_duration = new DurationNotifier(this);
    m_buffered = new DurationNotifier(this);

    ScreenTimeSource &time = *m_deps.time;
    m_progressTimer = time.createTimer();
    m_seekTimer = time.createTimer();
    m_tapTimer = time.createTimer();
    m_audioTimer = time.createTimer();
    connect(m_hideTimer.get(), &ScreenTimer::timeout, this, [this] { guarded(kTag, "hide timer", [this] { onHideTimer(); }); });
    connect(m_progressTimer.get(), &ScreenTimer::timeout, this,
            [this] { guarded(kTag, "progress timer", [this] { onProgressTick(); }); });
    connect(m_seekTimer.get(), &ScreenTimer::timeout, this, [this] { guarded(kTag, "seek timer", [this] { onSeekTimer(); }); });
    connect(m_tapTimer.get(), &ScreenTimer::timeout, this, [this] { guarded(kTag, "tap timer", [this] { onTapTimer(); }); });
    connect(m_audioTimer.get(), &ScreenTimer::timeout, this, [this] {
        guarded(kTag, "audio choice", [this] {
            const std::optional<qint64> index = std::exchange(m_pendingAudio, std::nullopt);
            if (index && isMounted())
                if (UnifiedPlayer *p = player())
                    logFailure(p->selectAudioTrack(*index), "audio track choice");
        });
    });
    setArguments({});
}

VodPlayerScreenState::~VodPlayerScreenState()
{
    dispose();
}

// --- inputs -----------------------------------------------------------------------------------

void VodPlayerScreenState::setArguments(const QVariantMap &arguments)
{
    const auto text = [&](const char *key) -> std::optional<QString> {
        const QVariant value = arguments.value(QLatin1String(key));
        return value.typeId() == QMetaType::QString ? std::optional<QString>(value.toString()) : std::nullopt;
    };
    m_url = text("url").value_or(QString());
    m_title = text("title").value_or(QStringLiteral("Player"));
    m_contentId = text("contentId");
    m_vodType = text("vodType") == Routes::kVodTypeEpisodes.toString() ? VodPlayerType::Episodes : VodPlayerType::Movie;
    m_episodes.clear();
    const QVariant list = arguments.value(QStringLiteral("episodes"));
    if (list.metaType() == QMetaType::fromType<QList<EpisodeInfo>>()) {
        m_episodes = list.value<QList<EpisodeInfo>>();
    } else if (list.canConvert<QVariantList>() && !list.isNull()) {
        for (const QVariant &element : list.toList()) {
            if (const std::optional<EpisodeInfo> episode = EpisodeInfo::fromVariant(element))
                m_episodes << *episode;
        }
    }
    bool ok = false;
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

QString VodPlayerScreenState::screenId() const
{
    if (m_contentId)
        return QStringLiteral("vod_player_screen_") + *m_contentId;
    return QStringLiteral("vod_player_screen_") + QString::number(qHash(m_url));
}

// --- start ------------------------------------------------------------------------------------

void VodPlayerScreenState::start()
{
    if (m_started || m_disposed)
        return;
    m_started = true;

    // 1. The focus scope with the screen's back handling.
    pushScreenScope(screenId());

    // 2. The session.
    createSession(QStringLiteral("VodPlayer"), QStringLiteral("VodPlayerScreen"));

    // 3.-6. Index, profile, gestures, aspect mode, subtitles.
    m_currentEpisodeIndex = m_episodeIndex;
    m_user = m_deps.activeProfile ? m_deps.activeProfile() : std::nullopt;
    logFailure(m_gestures->gestureController().initialize(), "gesture set-up");
    m_aspectMode = storedAspectMode();
    if (m_deps.subtitleExtension)
        m_subtitles = m_deps.subtitleExtension();
    if (m_subtitles) {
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
        m_subtitles->bind(screen);
    }
    // The subtitle style in force.
    SubtitleSettingsService::instance().load();
    m_subtitleSettings = SubtitleSettingsService::instance().current();
    followFullscreen();
    rebuild();

    // 7. Player, remembered subtitles, full screen and the saved progress, none waiting for
    // another.
    logFailure(initializePlayer(), "player start");
    if (m_subtitles)
        m_subtitles->lookUpAssociation(m_url, m_contentId);
    enterFullscreenPlayerMode();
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

QCoro::Task<QString> VodPlayerScreenState::playAddress(QString url)
{
    if (!m_deps.resolveAddress)
        co_return url;
    QCoro::Task<QString> resolving = m_deps.resolveAddress(std::move(url));
    co_return co_await resolving;
}

QCoro::Task<void> VodPlayerScreenState::initializePlayer()
{
    if (m_initialised || m_initialising)
        co_return;
    QPointer<VodPlayerScreenState> self(this);
    const std::shared_ptr<PlayerSession> current = session();
    if (!current) {
        logVod(LogLevel::Warning, QStringLiteral("No session available!"));
        co_return;
    }
    m_initialising = true;
    rebuild();
    try {
        {
            QCoro::Task<> previous = PlayerSessionHolder::awaitPreviousDisposal();
            co_await previous;
            if (!self)
                co_return;
        }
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
        if (!current->player()) {
            // The session keeps why the player could not be made.
            const PlayerScreenState state = current->state();
            throw std::runtime_error(state.message.isEmpty() ? std::string("the session has no player")
                                                             : state.message.toStdString());
        }
        m_initialised = true;
        m_initialising = false;
        clearError();
        logFailure(initPlayer(), "stream start");
        m_progressTimer->stop();
        m_progressTimer->start(std::chrono::milliseconds(kProgressIntervalMs), true);
        rebuild();
        // The player view replaced the loading view: its controls take the focus.
        focusAfterFrame([this] { tryFocusControls(); });
    } catch (...) {
        const QString error = exceptionText(std::current_exception());
        logVod(LogLevel::Error, QStringLiteral("[VOD] Player start failed: ") + Redaction::redact(error));
        if (self && isMounted()) {
            m_initialising = false;
            setError(QStringLiteral("Failed to initialize media player: ") + Redaction::redact(error));
        }
    }
}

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
        const bool low = ms > 0 && ms - m_position->value() < 5000;
        if (low && !m_lowBuffer)
            QM_LOG(Debug, Player, "VodPlayerScreen",
                   QStringLiteral("[VOD] Low buffer: %1 ms ahead").arg(ms - m_position->value()));
        m_lowBuffer = low;
        m_buffered->setValue(ms);
    });
    m_playerSubscriptions << connect(p, &UnifiedPlayer::subtitleTextChanged, this, [this](const QString &text) {
        if (!isMounted() || m_subtitleText == text)
            return;
        m_subtitleText = text; // a null text: none is shown now
        emit changed();
    });
}

QCoro::Task<void> VodPlayerScreenState::initPlayer()
{
    QPointer<VodPlayerScreenState> self(this);
    UnifiedPlayer *p = player();
    if (!p)
        co_return;
    QPointer<UnifiedPlayer> guardedPlayer(p);
    subscribe(p);
    if (m_subtitles)
        m_subtitles->attach(p, [this] { return m_position->value(); });
    m_mediaInfo->setPlayer(p);
    QString address;
    try {
        QCoro::Task<QString> resolving = playAddress(currentUrl());
        address = co_await resolving;
    } catch (...) {
        if (self && isMounted())
            setError(QStringLiteral("Unable to play this content: ") + exceptionText(std::current_exception()));
        co_return;
    }
    if (!self || !guardedPlayer || !isMounted())
        co_return;
    logVod(LogLevel::Info, QStringLiteral("[VOD] Opening: ") + Redaction::redact(address));
    QCoro::Task<bool> opening = openStream(p, address);
    co_await opening;
}

// --- progress ---------------------------------------------------------------------------------

QCoro::Task<void> VodPlayerScreenState::loadSavedProgress(QString contentId, VodPlayerType type)
{
    QPointer<VodPlayerScreenState> self(this);
    const int generation = m_loadGeneration;
    std::optional<double> stored;
    try {
        QCoro::Task<std::optional<double>> reading = VodWatchProgress::read(*m_deps.database, type, contentId);
        stored = co_await reading;
    } catch (...) {
        if (!self)
            co_return;
        logVod(LogLevel::Warning, QStringLiteral("[VOD] Reading the saved progress failed: ")
                                      + exceptionText(std::current_exception()),
               LogCategory::Database);
    }
    if (!self || generation != m_loadGeneration || !isMounted())
        co_return;
    if (stored && VodWatchProgress::isResumable(*stored))
        m_savedProgress = std::min(*stored, 1.0);
    m_progressKnown = true;
    tryResume();
}

void VodPlayerScreenState::onPlayerDuration(qint64 ms)
{
    if (!isMounted())
        return;
    m_duration->setValue(ms);
    if (!m_firstDurationMs && ms >= 1000) {
        m_firstDurationMs = ms;
        logVod(LogLevel::Debug, QStringLiteral("[VOD] Duration: ") + minutesAndSeconds(ms));
        tryResume();
    }
}

void VodPlayerScreenState::tryResume()
{
    // Both the saved fraction and the first positive duration are needed, whichever is last.
    if (m_resumed || !m_progressKnown || !m_firstDurationMs)
        return;
    m_resumed = true;
    const std::optional<double> fraction = std::exchange(m_savedProgress, std::nullopt);
    if (!fraction || *fraction <= VodWatchProgress::kMinFraction)
        return;
    const qint64 seconds = VodWatchProgress::resumeSeconds(*m_firstDurationMs, *fraction);
    logVod(LogLevel::Info,
           QStringLiteral("[VOD] Resuming at %1 s (%2%)").arg(seconds).arg(*fraction * 100, 0, 'f', 1));
    if (UnifiedPlayer *p = player()) {
        QPointer<UnifiedPlayer> target(p);
        [](QPointer<UnifiedPlayer> target, qint64 ms) -> QCoro::Task<void> {
            if (!target)
                co_return;
            QCoro::Task<bool> seeking = target->seek(ms);
            co_await seeking;
        }(target, seconds * 1000);
    }
}

void VodPlayerScreenState::onProgressTick()
{
    if (!isMounted())
        return;
    QM_LOG(Debug, Player, "VodPlayerScreen",
           QStringLiteral("[VOD] Heartbeat: position %1 ms of %2 ms, playing %3, buffering %4")
               .arg(m_position->value())
               .arg(m_duration->value())
               .arg(m_playing)
               .arg(m_buffering));
    logFailure(saveProgress(), "progress save");
}

QCoro::Task<void> VodPlayerScreenState::saveProgress()
{
    const std::optional<QString> id = currentContentId();
    // Everything is read now: the notifiers may be gone by the time the write ends.
    if (!VodWatchProgress::tracksProgress(id) || !m_user || !m_deps.database || m_completed)
        co_return;
    const std::optional<double> fraction = VodWatchProgress::fraction(m_position->value(), m_duration->value());
    if (!fraction)
        co_return;
    QPointer<VodPlayerScreenState> self(this);
    const VodPlayerType type = m_vodType;
    try {
        QCoro::Task<qint64> writing =
            VodWatchProgress::write(*m_deps.database, type, *id, *fraction, m_deps.time->now());
        const qint64 rows = co_await writing;
        if (rows == 0)
            logVod(LogLevel::Warning, QStringLiteral("[VOD] No %1 row %2 for the watch progress")
                                          .arg(VodWatchProgress::tableName(type), *id),
                   LogCategory::Database);
        if (self)
            emit progressWritten(*fraction, rows);
    } catch (...) {
        logVod(LogLevel::Warning,
               QStringLiteral("[VOD] Saving the progress failed: ") + exceptionText(std::current_exception()),
               LogCategory::Database);
    }
}

void VodPlayerScreenState::onQuit()
{
    // The catalogue closes right after the event loop ends and refuses queued writes: the
    // final progress is written now, and waited for.
    if (!isMounted() || m_quitWritten)
        return;
    m_quitWritten = true;
    m_progressTimer->stop();
    const std::optional<QString> id = currentContentId();
    if (!VodWatchProgress::tracksProgress(id) || !m_user || !m_deps.database || m_completed)
        return;
    const std::optional<double> fraction = VodWatchProgress::fraction(m_position->value(), m_duration->value());
    if (!fraction)
        return;
    QFuture<qint64> write =
        VodWatchProgress::submitWrite(*m_deps.database, m_vodType, *id, *fraction, m_deps.time->now());
    QElapsedTimer waited;
    waited.start();
    while (!write.isFinished() && waited.elapsed() < kQuitWriteWaitMs)
        QThread::msleep(2);
    logVod(LogLevel::Info, QStringLiteral("[VOD] Progress %1 written on quit").arg(*fraction),
           LogCategory::Database);
}

// --- player events ----------------------------------------------------------------------------

void VodPlayerScreenState::onPlayerState(PlayerPlaybackState state)
{
    if (!isMounted())
        return;
    const bool wasPlaying = m_playing;
    m_playing = state == PlayerPlaybackState::Playing;
    m_buffering = state == PlayerPlaybackState::Buffering || state == PlayerPlaybackState::Loading;
    if (wasPlaying && m_buffering)
        logVod(LogLevel::Debug, QStringLiteral("[VOD] Playing -> buffering"));
    if (m_playing) {
        // Playback (re)started: the completion no longer holds the stored progress, and the
        // retries are given back once it plays on without an error.
        m_completed = false;
        m_retry->onPlaybackReady();
    }
    rebuild();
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
            const QQuickItem *main = m_focusNodes.value(QStringLiteral("main")).data();
            if (m_controlsVisible && main && main->hasActiveFocus())
                tryFocusControls();
        });
    }
    if (state == PlayerPlaybackState::Completed)
        onPlaybackCompleted();
}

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
    m_lastPositionMs = ms;
    m_position->setValue(ms);
}

void VodPlayerScreenState::onPlayerError(const PlayerError &error)
{
    if (!isMounted())
        return;
    if (const std::optional<QString> notice = errorNotice(error))
        showSnack(*notice, kDecoderNoticeMs);
    if (!m_retry->onPlaybackError(error.message) && isMounted())
        setError(error.message);
}

void VodPlayerScreenState::onPlayerTracks(const UnifiedTrackList &list)
{
    if (!isMounted())
        return;
    const TrackAvailability previous = m_tracks;
    m_tracks = TrackAvailability::fromTrackList(list);
    rebuild();
    if (!previous.hasAudioTracks() && m_tracks.hasAudioTracks()) {
        const std::optional<QString> preference =
            m_deps.settings ? m_deps.settings->settings().preferredAudioLanguage : std::nullopt;
        if (const std::optional<qint64> index = TrackPreferences::preferredAudioTrack(m_tracks, preference)) {
            const AudioTrackData &track = m_tracks.audioTracks.at(*index);
            logVod(LogLevel::Info, QStringLiteral("[VOD] Auto-selecting audio track %1: %2 (%3)")
                                       .arg(*index)
                                       .arg(track.title.value_or(QString()), track.language.value_or(QString())));
            selectAudioAfterDelay(*index);
        }
    }
    if (!previous.hasSubtitleTracks() && m_tracks.hasSubtitleTracks()) {
        const std::optional<QString> preference =
            m_deps.settings ? m_deps.settings->settings().preferredSubtitleLanguage : std::nullopt;
        if (const std::optional<qint64> index = TrackPreferences::preferredSubtitleTrack(m_tracks, preference)) {
            logVod(LogLevel::Info, QStringLiteral("[VOD] Auto-selecting subtitle track %1").arg(*index));
            if (UnifiedPlayer *p = player())
                logFailure(p->selectSubtitleTrack(*index), "subtitle track choice");
        }
    }
}

void VodPlayerScreenState::selectAudioAfterDelay(qint64 index)
{
    m_pendingAudio = index;
    m_audioTimer->stop();
    m_audioTimer->start(std::chrono::milliseconds(kAudioChoiceDelayMs));
}

void VodPlayerScreenState::onPlaybackCompleted()
{
    const std::optional<QString> id = currentContentId();
    if (VodWatchProgress::tracksProgress(id) && m_user && m_deps.database && !m_completed) {
        // Watched: no tick and no close writes over it until playback starts again.
        m_completed = true;
        QPointer<VodPlayerScreenState> self(this);
        const VodPlayerType type = m_vodType;
        [](AppDatabase *db, VodPlayerType type, QString id, QDateTime at,
           QPointer<VodPlayerScreenState> self) -> QCoro::Task<void> {
            try {
                QCoro::Task<qint64> writing = VodWatchProgress::write(*db, type, id, 1.0, at);
                const qint64 rows = co_await writing;
                if (self)
                    emit self->progressWritten(1.0, rows);
            } catch (...) {
                logVod(LogLevel::Warning, QStringLiteral("[VOD] Marking as watched failed: ")
                                              + exceptionText(std::current_exception()),
                       LogCategory::Database);
            }
        }(m_deps.database, type, *id, m_deps.time->now(), self);
    }
    if (hasNextEpisode())
        playNextEpisode();
}

// --- errors and retries -----------------------------------------------------------------------

void VodPlayerScreenState::onRetryGaveUp(const QString &error)
{
    setError(error);
}

void VodPlayerScreenState::setError(const QString &message)
{
    if (!isMounted())
        return;
    m_hasError = true;
    m_errorMessage = message;
    m_errorOverlay->setMessage(errorMessage());
    m_hideTimer->stop();
    m_controlsVisible = true;
    rebuild();
    m_errorOverlay->setShown(true);
}

void VodPlayerScreenState::clearError()
{
    if (!m_hasError && !m_errorMessage)
        return;
    const bool had = m_hasError;
    m_hasError = false;
    m_errorMessage.reset();
    m_errorOverlay->setShown(false);
    rebuild();
    if (had)
        focusAfterFrame([this] { focusControls(); });
}

QString VodPlayerScreenState::errorMessage() const
{
    return m_errorMessage && !m_errorMessage->isEmpty() ? *m_errorMessage : QStringLiteral("Unable to play this content");
}

void VodPlayerScreenState::retry()
{
    if (!isMounted() || m_exiting)
        return;
    logVod(LogLevel::Info, QStringLiteral("[VOD] Manual retry"));
    if (!m_initialised) {
        // The player was never created: the start runs again.
        clearError();
        logFailure(initializePlayer(), "player start");
        return;
    }
    logFailure(m_retry->manualRetry(), "manual retry");
}

QCoro::Task<void> VodPlayerScreenState::reloadMedia()
{
    if (!isMounted())
        co_return;
    QPointer<VodPlayerScreenState> self(this);
    clearError();
    const std::shared_ptr<PlayerSession> current = session();
    if (!current)
        co_return;
    // The stream reopens where it was.
    const qint64 resumeAt = m_lastPositionMs;
    QCoro::Task<QString> resolving = playAddress(currentUrl());
    const QString address = co_await resolving;
    if (!self || !isMounted())
        co_return;
    {
        QCoro::Task<> opening = current->openMedia(address);
        co_await opening;
        if (!self || !isMounted())
            co_return;
    }
    if (resumeAt >= 1000)
        if (UnifiedPlayer *p = player()) {
            QCoro::Task<bool> seeking = p->seek(resumeAt);
            co_await seeking;
        }
}

// --- episodes ---------------------------------------------------------------------------------

bool VodPlayerScreenState::hasEpisodes() const
{
    return m_vodType == VodPlayerType::Episodes && !m_episodes.isEmpty();
}

bool VodPlayerScreenState::hasNextEpisode() const
{
    return hasEpisodes() && m_currentEpisodeIndex < m_episodes.size() - 1;
}

bool VodPlayerScreenState::hasPreviousEpisode() const
{
    return hasEpisodes() && m_currentEpisodeIndex > 0;
}

std::optional<QString> VodPlayerScreenState::currentContentId() const
{
    if (hasEpisodes() && m_currentEpisodeIndex >= 0 && m_currentEpisodeIndex < m_episodes.size()) {
        const QString &id = m_episodes.at(m_currentEpisodeIndex).contentId;
        return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    }
    return m_contentId;
}

QString VodPlayerScreenState::currentUrl() const
{
    if (hasEpisodes() && m_currentEpisodeIndex >= 0 && m_currentEpisodeIndex < m_episodes.size())
        return m_episodes.at(m_currentEpisodeIndex).url;
    return m_url;
}

QString VodPlayerScreenState::currentTitle() const
{
    if (hasEpisodes() && m_currentEpisodeIndex >= 0 && m_currentEpisodeIndex < m_episodes.size())
        return m_episodes.at(m_currentEpisodeIndex).title;
    return m_title;
}

void VodPlayerScreenState::playNextEpisode()
{
    if (hasNextEpisode())
        playEpisode(m_currentEpisodeIndex + 1);
}

void VodPlayerScreenState::playPreviousEpisode()
{
    if (hasPreviousEpisode())
        playEpisode(m_currentEpisodeIndex - 1);
}

void VodPlayerScreenState::playEpisode(int index)
{
    if (!isMounted() || !hasEpisodes() || index < 0 || index >= m_episodes.size())
        return;
    // The episode left keeps where it was.
    logFailure(saveProgress(), "progress save");
    m_currentEpisodeIndex = index;
    m_episodeListShown = false;
    m_gestures->resetZoom();
    resetTrackState();
    // Another item: its retries are its own.
    m_retry->reset();
    const std::optional<QString> id = currentContentId();
    if (VodWatchProgress::tracksProgress(id) && m_user && m_deps.database)
        logFailure(loadSavedProgress(*id, m_vodType), "saved progress");
    else
        m_progressKnown = true;
    m_mediaInfo->setTitle(currentTitle());
    rebuild();
    logFailure(openEpisode(index), "episode start");
    showControlsWithTimer();
}

void VodPlayerScreenState::resetTrackState()
{
    ++m_loadGeneration;
    m_tracks = TrackAvailability{};
    m_subtitleText.clear();
    m_pendingAudio.reset();
    m_audioTimer->stop();
    m_savedProgress.reset();
    m_progressKnown = false;
    m_firstDurationMs.reset();
    m_resumed = false;
    m_completed = false;
    m_seekPending = false;
    m_seekTarget.reset();
    m_seekTimer->stop();
    m_lastPositionMs = 0;
    m_position->setValue(0);
    m_duration->setValue(0);
    m_buffered->setValue(0);
}

QCoro::Task<void> VodPlayerScreenState::openEpisode(int index)
{
    QPointer<VodPlayerScreenState> self(this);
    const std::shared_ptr<PlayerSession> own = m_session;
    if (!own || index != m_currentEpisodeIndex)
        co_return;
    QCoro::Task<QString> resolving = playAddress(currentUrl());
    const QString address = co_await resolving;
    if (!self || !isMounted() || index != m_currentEpisodeIndex)
        co_return;
    logVod(LogLevel::Info, QStringLiteral("[VOD] Opening episode %1: %2").arg(index).arg(Redaction::redact(address)));
    QCoro::Task<> opening = own->openMedia(address);
    co_await opening;
}

// --- derived state ----------------------------------------------------------------------------

bool VodPlayerScreenState::showPlayerView() const
{
    // A start-up failure shows the error overlay too (its Retry starts again).
    return (m_initialised && player()) || m_hasError;
}

QString VodPlayerScreenState::loadingText() const
{
    return m_initialising ? QStringLiteral("Initializing player...") : QStringLiteral("Loading...");
}

bool VodPlayerScreenState::showExternalSubtitle() const
{
    return !m_controlsVisible && m_subtitles && m_subtitles->isActive() && !m_subtitles->text().isEmpty();
}

QString VodPlayerScreenState::externalSubtitleText() const
{
    return m_subtitles ? m_subtitles->text() : QString();
}

bool VodPlayerScreenState::showEmbeddedSubtitle() const
{
    return !m_controlsVisible && !m_subtitleText.isEmpty() && !(m_subtitles && m_subtitles->isActive());
}

// --- building the records -------------------------------------------------------------------

void VodPlayerScreenState::rebuild()
{
    if (m_disposed)
        return;
    buildControls();
    buildActions();
    updateVideo();
    emit changed();
}

void VodPlayerScreenState::buildControls()
{
    PlayerControlsConfig config;
    config.playerType = hasEpisodes() ? PlayerType::Series : PlayerType::Vod;
    config.hasFavorite = false;
    config.hasChannelNav = false;
    config.hasEpisodeNav = hasEpisodes();
    config.hasAudioTracks = m_tracks.hasAudioTracks();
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
    state.seekStep = m_deps.settings ? Settings::duration(m_deps.settings->settings().seekDuration).count() * 1000 : 10000;
    state.positionNotifier = m_position;
    state.bufferedPositionNotifier = m_buffered;
    state.durationNotifier = m_duration;

    PlayerControlsCallbacks c = sharedControlCallbacks();
    const qint64 step = state.seekStep;
    c.onSeekBackward = [this, step] { seekRelative(-step); };
    c.onSeekForward = [this, step] { seekRelative(step); };
    c.onSeek = [this](qint64 ms) { seekTo(ms); };
    c.onShowMediaInfo = [this] { showMediaInfoPanel(); };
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

void VodPlayerScreenState::buildActions()
{
    PlayerActionCallbacks a = sharedActionCallbacks();
    a.onSeekBackward = [this](qint64 ms) { seekRelative(-ms); };
    a.onSeekForward = [this](qint64 ms) { seekRelative(ms); };
    a.onShowContentList = [this] {
        if (hasEpisodes())
            toggleEpisodeList();
    };
    a.onNextContent = [this] { playNextEpisode(); };
    a.onPreviousContent = [this] { playPreviousEpisode(); };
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
    a.onShowMediaInfo = [this] {
        if (m_mediaInfoShown)
            hideMediaInfoPanel();
        else
            showMediaInfoPanel();
    };
    applyActions(a, m_hasError, m_episodeListShown || m_mediaInfoShown || m_subtitleAdjustShown);
}

// --- controls -------------------------------------------------------------------------------

void VodPlayerScreenState::showControlsWithTimer()
{
    if (!isMounted() || m_subtitleAdjustShown)
        return;
    m_hideTimer->stop();
    if (!m_controlsVisible) {
        m_controlsVisible = true;
        rebuild();
        focusAfterFrame([this] {
            if (m_controlsVisible)
                focusControls();
        });
    }
    startHideTimer();
}

void VodPlayerScreenState::startHideTimer()
{
    if (!isMounted() || !m_playing || m_mediaInfoShown || m_episodeListShown)
        return;
    restartHideTimer(kHideControlsMs);
}

void VodPlayerScreenState::onHideTimer()
{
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
        if (!key->isAutoRepeat() && isDirectionOrSelect(key->key()))
            guarded(kTag, "key timer", [this] { startHideTimer(); });
    }
    return QObject::eventFilter(watched, event);
}

// --- keys and pointer -----------------------------------------------------------------------

bool VodPlayerScreenState::handleDpadKey(int key, bool released, bool autoRepeat)
{
    if (released || !isDirectionOrSelect(key))
        return false;
    if (m_locked)
        return true; // consumed, nothing happens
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

// --- focus ------------------------------------------------------------------------------------

bool VodPlayerScreenState::tryFocusControls()
{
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
    m_lastInternalActionMs = m_deps.time->monotonicMs();
}

// --- back and exit --------------------------------------------------------------------------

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
    if (m_lastInternalActionMs && m_deps.time->monotonicMs() - *m_lastInternalActionMs < kBackGuardMs)
        return;
    exitPlayer();
}

// --- toggles and actions --------------------------------------------------------------------

void VodPlayerScreenState::cycleAspectRatio()
{
    // The picture only: the stored setting stays.
    stepAspectMode();
    rebuild();
    showControlsWithTimer();
}

void VodPlayerScreenState::seekTo(qint64 positionMs)
{
    if (!isMounted())
        return;
    m_position->setValue(positionMs);
    if (m_subtitles)
        m_subtitles->onSeek(positionMs);
    m_seekPending = true;
    m_seekTarget = positionMs;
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
    [](QPointer<VodPlayerScreenState> self, QPointer<UnifiedPlayer> p, qint64 target) -> QCoro::Task<void> {
        if (p) {
            QCoro::Task<bool> seeking = p->seek(target);
            co_await seeking;
        }
        if (self && self->isMounted())
            self->startHideTimer();
    }(self, p, target);
}

void VodPlayerScreenState::seekRelative(qint64 offsetMs)
{
    if (!isMounted())
        return;
    // While the duration is unknown only the lower bound applies.
    qint64 target = std::max<qint64>(0, m_position->value() + offsetMs);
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

// --- panels -----------------------------------------------------------------------------------

void VodPlayerScreenState::showSubtitleQuickAdjust()
{
    if (!isMounted() || m_subtitleAdjustShown)
        return;
    m_subtitleAdjustShown = true;
    m_mediaInfoShown = false;
    m_mediaInfo->setShown(false);
    m_episodeListShown = false;
    m_dialogOpener = playerControlNodeId(PlayerControlNode::Subtitles);
    m_quickAdjust->open(m_subtitleSettings, m_subtitles && m_subtitles->isActive(), accentColor());
    // The subtitles show while they are adjusted.
    m_hideTimer->stop();
    m_controlsVisible = false;
    rebuild();
}

void VodPlayerScreenState::closeSubtitleQuickAdjust()
{
    if (!m_subtitleAdjustShown)
        return;
    m_subtitleAdjustShown = false;
    m_quickAdjust->hide();
    SubtitleSettingsService::instance().save(m_subtitleSettings);
    markInternalAction();
    showControlsWithTimer();
    // Back on the subtitle button.
    const QString opener = std::exchange(m_dialogOpener, QString());
    focusAfterFrame([this, opener] {
        if (m_subtitleAdjustShown || m_trackDialog->shown())
            return;
        if (showControlsOverlay() && !opener.isEmpty() && m_controls->focusNode(opener))
            return;
        focusControls();
    });
}

void VodPlayerScreenState::showMediaInfoPanel()
{
    if (!isMounted())
        return;
    m_mediaInfoShown = true;
    m_episodeListShown = false;
    m_mediaInfo->setTitle(currentTitle());
    m_mediaInfo->setShown(true);
    m_hideTimer->stop();
    rebuild();
}

void VodPlayerScreenState::hideMediaInfoPanel()
{
    if (!hideMediaInfo())
        return;
    markInternalAction();
    rebuild();
    // The information button that opened the panel keeps the focus.
    if (!showControlsOverlay() || !m_controls->focusNode(playerControlNodeId(PlayerControlNode::MediaInfo)))
        focusControls();
    startHideTimer();
}

void VodPlayerScreenState::toggleEpisodeList()
{
    if (!hasEpisodes())
        return;
    m_episodeListShown = !m_episodeListShown;
    m_mediaInfoShown = false;
    m_mediaInfo->setShown(false);
    if (m_episodeListShown) {
        QList<PlayerEpisode> rows;
        for (const EpisodeInfo &e : std::as_const(m_episodes))
            rows << PlayerEpisode{e.title, e.seasonNumber, e.episodeNumber};
        m_episodePanel->setEpisodes(rows, m_currentEpisodeIndex, m_title);
        m_hideTimer->stop();
        rebuild();
        focusAfterFrame([this] { m_episodePanel->takeInitialFocus(); });
        return;
    }
    markInternalAction();
    rebuild();
    focusControls();
    startHideTimer();
}

void VodPlayerScreenState::closeEpisodeList()
{
    if (m_episodeListShown)
        toggleEpisodeList();
}

// --- dialogs ----------------------------------------------------------------------------------

void VodPlayerScreenState::onTrackDialogClosed()
{
    markInternalAction();
    // The button that opened the dialog takes the focus again while the controls show.
    const QString opener = std::exchange(m_dialogOpener, QString());
    focusAfterFrame([this, opener] {
        // Another dialog or the quick-adjust panel (opened from this dialog) keeps the focus.
        if (m_trackDialog->shown() || m_subtitleAdjustShown)
            return;
        if (showControlsOverlay() && !opener.isEmpty() && m_controls->focusNode(opener))
            return;
        focusControls();
    });
}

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

void VodPlayerScreenState::focusOpenerAfterPicker(const QString &opener)
{
    if (!isMounted())
        return;
    markInternalAction();
    showControlsWithTimer();
    focusAfterFrame([this, opener] {
        if (m_subtitleAdjustShown || (showControlsOverlay() && m_controls->focusNode(opener)))
            return;
        focusControls();
    });
}

void VodPlayerScreenState::showAudioTrackDialog()
{
    if (!m_tracks.hasAudioTracks()) {
        showSnack(QStringLiteral("No audio tracks available"), kNoticeMs);
        return;
    }
    m_dialogOpener = playerControlNodeId(PlayerControlNode::Audio);
    QPointer<VodPlayerScreenState> self(this);
    m_trackDialog->open(AudioTrackDialog::build(TrackInfo::audioTracks(m_tracks), m_tracks.selectedAudioIndex.value_or(-1),
                                                [self](qint64 index) {
                                                    if (!self)
                                                        return;
                                                    if (UnifiedPlayer *p = self->player())
                                                        logFailure(p->selectAudioTrack(index), "audio track choice");
                                                },
                                                accentColor()));
}

void VodPlayerScreenState::showSubtitleDialog()
{
    m_dialogOpener = playerControlNodeId(PlayerControlNode::Subtitles);
    QPointer<VodPlayerScreenState> self(this);
    SubtitleTrackDialog::Params params;
    params.tracks = TrackInfo::subtitleTracks(m_tracks);
    params.selectedIndex = m_tracks.selectedSubtitleIndex.value_or(-1);
    params.hasExternalSrt = m_subtitles && m_subtitles->isActive();
    if (params.hasExternalSrt)
        params.externalSrtName = m_subtitles->name();
    params.accent = accentColor();
    params.onTrackSelected = [self](std::optional<qint64> index) {
        if (!self)
            return;
        // A track of the video replaces the external file; "Off" keeps it.
        if (index && self->m_subtitles && self->m_subtitles->isActive())
            self->m_subtitles->remove();
        if (UnifiedPlayer *p = self->player())
            logFailure(p->selectSubtitleTrack(index.value_or(-1)), "subtitle track choice");
    };
    params.onAdjustSubtitles = [self] {
        if (!self)
            return;
        self->m_trackDialog->close();
        self->showSubtitleQuickAdjust();
    };
    params.onLoadExternalSrt = [self] {
        if (self && self->m_subtitles)
            self->m_subtitles->showFilePicker();
    };
    params.onRemoveExternalSrt = [self] {
        if (self && self->m_subtitles)
            self->m_subtitles->remove();
    };
    m_trackDialog->open(SubtitleTrackDialog::build(params));
}

void VodPlayerScreenState::showVideoQualityDialog()
{
    if (!m_tracks.hasVideoTracks()) {
        showSnack(QStringLiteral("No video quality options available"), kNoticeMs);
        return;
    }
    m_dialogOpener = playerControlNodeId(PlayerControlNode::Quality);
    QPointer<VodPlayerScreenState> self(this);
    const qint64 selected = m_tracks.selectedVideoIndex.value_or(-1);
    m_trackDialog->open(VideoQualityDialog::build(
        TrackInfo::videoTracks(m_tracks), selected,
        [self](qint64 index, bool isAuto) {
            if (!self)
                return;
            if (UnifiedPlayer *p = self->player())
                logFailure(p->selectVideoTrack(isAuto ? -1 : index), "quality choice");
        },
        selected < 0, accentColor()));
}

void VodPlayerScreenState::showDiagnosisDialog()
{
    PlayerScreenBase::showDiagnosisDialog();
    markInternalAction();
}

// --- disposal -------------------------------------------------------------------------------

void VodPlayerScreenState::dispose()
{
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
    m_disposed = true;
    if (m_subtitles)
        m_subtitles->dispose();
    // 2., 5.-14. The key listener, the session, brightness, retries, full screen and the scope.
    disposeShared(QStringLiteral("VodPlayerScreen"));
}
