/*
 * Stands in for a player screen around a QML test page: it owns the configuration and state shown
 * by the controls and answers their callbacks. load() finds the page's controllers, fills in
 * sample content and wires them up; rebuild() then pushes configuration, state and callbacks again
 * after a change. User actions are written to calls as short texts that a test can compare.
 * Without a player the actions change the state directly; after attachPlayer() the player's
 * signals also feed it.
 */
#include "player_test_screen.h"

#include "core/services/player/unified_player.h"
#include "presentation/widgets/player/dialogs/track_dialogs.h"

#include <QQmlProperty>
#include <algorithm>

PlayerTestScreen::PlayerTestScreen(QuickHarness &h, Kind k)
    : harness(h)
    , kind(k)
{
}

// Returns null if the page does not load or lacks a controller, and then writes the reason to
// error when the caller passed one.
std::unique_ptr<PlayerTestScreen> PlayerTestScreen::load(QuickHarness &harness, Kind kind, QString *error)
{
    const QUrl url = QUrl::fromLocalFile(QStringLiteral(QUILLMERE_SOURCE_DIR)
                                         + QStringLiteral("/tests/integration/player_controls/PlayerTestPage.qml"));
    if (!harness.loadUrl(url, QSize(1280, 720))) {
        if (error)
            *error = harness.errors();
        return nullptr;
    }
    std::unique_ptr<PlayerTestScreen> s(new PlayerTestScreen(harness, kind));
    s->page = harness.rootObject();
    s->controls = harness.find<PlayerControlsController>(QStringLiteral("controls"));
    s->scope = harness.find<PlayerFocusScopeController>(QStringLiteral("scopeController"));
    s->lock = harness.find<PlayerLockController>(QStringLiteral("lock"));
    s->dialog = harness.find<TrackDialogController>(QStringLiteral("dialog"));
    s->mediaInfo = harness.find<MediaInfoPanelController>(QStringLiteral("mediaInfo"));
    s->episodes = harness.find<EpisodeListPanelController>(QStringLiteral("episodes"));
    s->gestures = harness.find<PlayerGestureBinding>(QStringLiteral("gestures"));
    // The code below and the later methods use these pointers without testing them, so a page that
    // lacks one is refused here.
    if (!s->controls || !s->scope || !s->lock || !s->dialog || !s->mediaInfo || !s->episodes || !s->gestures) {
        if (error)
            *error = QStringLiteral("a controller is missing from the page");
        return nullptr;
    }
    // The callbacks outlive this function and so capture the plain pointer. It stays valid after
    // the return, because moving the unique_ptr does not move the object.
    PlayerTestScreen *self = s.get();

    if (kind == Kind::Live) {
        s->config = PlayerControlsConfig::live(true, false, true);
        s->state.title = QStringLiteral("News 24");
        s->state.programTitle = QStringLiteral("Evening News");
        const QDateTime now = QDateTime::currentDateTime();
        // Puts now 20 minutes into a 60-minute programme, so a third of it has passed.
        s->state.programStart = now.addSecs(-20 * 60);
        s->state.programEnd = now.addSecs(40 * 60);
        s->gestures->setPinchEnabled(false);
    } else {
        s->config.playerType = PlayerType::Vod;
        s->config.hasAudioTracks = true;
        s->config.hasSubtitles = true;
        s->config.hasVideoQuality = true;
        s->state.title = QStringLiteral("Big Test Pattern (2026)");
        // Milliseconds: 90 minutes long, standing at 20:34 and buffered up to 30:00.
        s->state.duration = 5400000;
        s->state.position = 1234000;
        s->state.bufferedPosition = 1800000;
        s->gestures->setPinchEnabled(true);
        s->controls->setAccentColor(QColor(0x9C, 0x27, 0xB0));
    }
    if (kind == Kind::Live)
        s->controls->setAccentColor(QColor(0xFF, 0x98, 0x00));
    s->state.isPlaying = true;
    s->state.volume = 80;

    // The lock controller merely asks; setLocked() does the unlocking, so page, state and gestures
    // change together.
    QObject::connect(s->lock, &PlayerLockController::unlockRequested, self, [self] { self->setLocked(false); });
    // Does nothing while the controls are hidden or before a dialog has been opened. If the opener
    // cannot take the focus, for instance because its button is gone, play/pause gets it.
    s->dialog->setOnClosed([self] {
        // The screen puts the focus back on the button that opened the dialog.
        if (!self->m_dialogOpener.isEmpty() && QQmlProperty::read(self->page, QStringLiteral("controlsVisible")).toBool()
            && !self->controls->focusNode(self->m_dialogOpener))
            self->controls->focusNode(QStringLiteral("playPause"));
    });
    s->episodes->setOnClose([self] { self->setPanel("showEpisodes", false); });
    s->episodes->setOnEpisodeSelected([self](int i) { self->calls << QStringLiteral("episode %1").arg(i); });
    s->mediaInfo->setOnClose([self] { self->setPanel("showMediaInfo", false); });
    s->gestures->setOnVolumeChanged([self](double v) { self->changeVolume(v, false); });
    // Comes after configuration and state are filled in, since it hands both to the controls. The
    // frame awaited next lets the page take them up before a test looks at it.
    s->rebuild();
    harness.waitForFrame();
    return s;
}

// The common path for volume from gestures, controls and keys. The value is clamped first, so 95
// plus a step of 10 gives 100 and 5 minus 10 gives 0. Callers choose whether the indicator is
// shown and counted.
void PlayerTestScreen::changeVolume(double volume, bool showBubble)
{
    state.volume = std::clamp(volume, 0.0, 100.0);
    gestures->setVolume(state.volume);
    if (player) {
        // A QCoro task starts running when it is called, and dropping the handle does not cancel
        // it. The call goes on without being awaited; the same pattern is used for the other
        // player calls here.
        QCoro::Task<> t = player->setVolume(state.volume);
        Q_UNUSED(t)
    }
    if (showBubble) {
        ++volumeIndicatorShows;
        gestures->showVolumeIndicator(state.volume);
    }
    rebuild();
}

// Builds both callback sets anew from the current configuration and hands them over with the
// state. Changes to config or to which actions exist take effect through this call, so handlers
// that alter them end with it.
void PlayerTestScreen::rebuild()
{
    PlayerControlsCallbacks c;
    const bool vod = kind == Kind::Movie;
    c.onBack = [this] { calls << QStringLiteral("back"); };
    c.onPlayPause = [this] {
        calls << QStringLiteral("playPause");
        // With a player, isPlaying is left alone here and follows from its stateChanged signal.
        // Without one the flag is flipped at once, so the button still reacts.
        if (player) {
            QCoro::Task<> t = player->playOrPause();
            Q_UNUSED(t)
        } else {
            state.isPlaying = !state.isPlaying;
            rebuild();
        }
    };
    // Live screens leave the seek callbacks unset.
    if (vod) {
        c.onSeekBackward = [this] { calls << QStringLiteral("skipBack"); };
        c.onSeekForward = [this] { calls << QStringLiteral("skipForward"); };
        c.onSeek = [this](qint64 ms) {
            // Logged in whole seconds: 1234567 ms becomes "seek 1234". The state moves directly
            // and the player is not asked to seek.
            calls << QStringLiteral("seek %1").arg(ms / 1000);
            state.position = ms;
            rebuild();
        };
    }
    c.onToggleFullscreen = [this] {
        calls << QStringLiteral("fullscreen");
        state.isFullscreen = !state.isFullscreen;
        rebuild();
    };
    c.onCycleAspectRatio = [this] {
        calls << QStringLiteral("aspect");
        static const QStringList labels{"Fit", "Fill", "Zoom"};
        // Goes round the list: after "Zoom", (2 + 1) % 3 = 0 leads back to "Fit". A label not in
        // the list has index -1, so it also goes to "Fit".
        state.aspectRatioLabel = labels.at((labels.indexOf(state.aspectRatioLabel) + 1) % labels.size());
        rebuild();
    };
    c.onShowMediaInfo = [this] {
        calls << QStringLiteral("mediaInfo");
        setPanel("showMediaInfo", !panel("showMediaInfo"));
    };
    // Left empty when the configuration has no favourites; the action set below copies it, empty
    // or not.
    if (config.hasFavorite)
        c.onToggleFavorite = [this] {
            calls << QStringLiteral("favorite");
            state.isFavorite = !state.isFavorite;
            rebuild();
        };
    if (config.hasEpisodeList || config.hasChannelList)
        c.onToggleContentList = [this] {
            calls << QStringLiteral("list");
            setPanel("showEpisodes", !panel("showEpisodes"));
        };
    c.onPrevious = [this] { calls << QStringLiteral("previous"); };
    c.onNext = [this] { calls << QStringLiteral("next"); };
    c.onShowAudioTracks = [this] {
        calls << QStringLiteral("audio");
        openAudioDialog();
    };
    c.onShowSubtitles = [this] {
        calls << QStringLiteral("subtitles");
        openSubtitleDialog();
    };
    c.onSubtitlesLongPress = [this] { calls << QStringLiteral("subtitlesLongPress"); };
    c.onShowQuality = [this] {
        calls << QStringLiteral("quality");
        openQualityDialog();
    };
    c.onVolumeChanged = [this](double v) {
        calls << QStringLiteral("volume %1").arg(v);
        changeVolume(v, false);
    };
    // Counted apart, so key reports do not get in among the entries of calls.
    c.onKeyPressed = [this] { ++keyReports; };
    c.onDiagnose = [this] { calls << QStringLiteral("diagnose"); };
    controls->setConfig(config);
    controls->setState(state);
    controls->setCallbacks(c);

    PlayerActionCallbacks a;
    // The same function objects serve both sets, so an action logs the same text whether it came
    // from the controls or from the focus scope.
    a.onPlayPause = c.onPlayPause;
    if (vod) {
        // Logged as "seekBy -10" for 10000 ms, where the controls' own button logs "skipBack", so
        // a test can tell the two routes apart.
        a.onSeekBackward = [this](qint64 ms) { calls << QStringLiteral("seekBy -%1").arg(ms / 1000); };
        a.onSeekForward = [this](qint64 ms) { calls << QStringLiteral("seekBy +%1").arg(ms / 1000); };
        a.onShowSubtitles = c.onShowSubtitles;
        a.onShowQuality = c.onShowQuality;
    } else {
        a.onToggleFavorite = c.onToggleFavorite;
    }
    // Unlike the slider and the gestures, these show the indicator.
    a.onVolumeUp = [this](double step) { changeVolume(state.volume + step, true); };
    a.onVolumeDown = [this](double step) { changeVolume(state.volume - step, true); };
    // The earlier level is not remembered: 80 goes to 0, and the next toggle goes to 100.
    a.onToggleMute = [this] { changeVolume(state.volume > 0 ? 0 : 100, true); };
    a.onToggleFullscreen = c.onToggleFullscreen;
    a.onToggleLock = [this] {
        calls << QStringLiteral("lock");
        setLocked(!locked());
    };
    a.onCycleAspectRatio = c.onCycleAspectRatio;
    a.onShowContentList = c.onToggleContentList;
    a.onShowAudioTracks = c.onShowAudioTracks;
    a.onShowMediaInfo = c.onShowMediaInfo;
    a.onToggleControls = [this] {
        calls << QStringLiteral("controls");
        // The page holds the visibility, so it is read back rather than kept in a second flag
        // here.
        setControlsVisible(!QQmlProperty::read(page, QStringLiteral("controlsVisible")).toBool());
    };
    a.onExitPlayer = [this] { calls << QStringLiteral("exit"); };
    scope->setCallbacks(a);
}

// Keeps the page property, the state and the gestures in step; locked() reads the page. Unlocking
// also moves the focus to play/pause, so keys have a target again.
void PlayerTestScreen::setLocked(bool on)
{
    QQmlProperty::write(page, QStringLiteral("locked"), on);
    state.isLocked = on;
    gestures->setLocked(on);
    if (!on)
        controls->focusNode(QStringLiteral("playPause"));
}

bool PlayerTestScreen::locked() const { return QQmlProperty::read(page, QStringLiteral("locked")).toBool(); }

// name must be the name of a boolean property of the page, such as "showEpisodes". Closing a panel
// hands the focus to play/pause.
void PlayerTestScreen::setPanel(const char *name, bool open)
{
    QQmlProperty::write(page, QString::fromLatin1(name), open);
    if (!open)
        controls->focusNode(QStringLiteral("playPause"));
}

bool PlayerTestScreen::panel(const char *name) const
{
    return QQmlProperty::read(page, QString::fromLatin1(name)).toBool();
}

void PlayerTestScreen::setControlsVisible(bool visible)
{
    QQmlProperty::write(page, QStringLiteral("controlsVisible"), visible);
}

// Needs a non-null player. From here on its signals overwrite the sample values that load() set,
// while this object's handlers send actions the other way.
void PlayerTestScreen::attachPlayer(UnifiedPlayer *p)
{
    player = p;
    mediaInfo->setPlayer(p);
    connect(p, &UnifiedPlayer::tracksChanged, this, [this](const UnifiedTrackList &list) {
        // Audio and quality buttons follow the tracks the player reports, so rebuild() must pass
        // the changed configuration on. hasSubtitles keeps its value.
        tracks = TrackAvailability::fromTrackList(list);
        config.hasAudioTracks = tracks.hasAudioTracks();
        config.hasVideoQuality = tracks.hasVideoTracks();
        rebuild();
    });
    connect(p, &UnifiedPlayer::stateChanged, this, [this](PlayerPlaybackState s) {
        // Buffering counts as playing, so the controls do not flip to a paused look during a short
        // stall.
        state.isPlaying = s == PlayerPlaybackState::Playing || s == PlayerPlaybackState::Buffering;
        state.isBuffering = s == PlayerPlaybackState::Buffering;
        rebuild();
    });
    connect(p, &UnifiedPlayer::volumeChanged, this, [this](double v) {
        // Takes over the reported value without calling changeVolume(), which would send it back
        // to the player.
        state.volume = v;
        gestures->setVolume(v);
        rebuild();
    });
    connect(p, &UnifiedPlayer::positionChanged, this, [this](qint64 ms) {
        state.position = ms;
        // Position changes often and alters neither configuration nor callbacks, so the state
        // alone is passed on, without a full rebuild().
        controls->setState(state);
    });
    connect(p, &UnifiedPlayer::durationChanged, this, [this](qint64 ms) {
        state.duration = ms;
        controls->setState(state);
    });
}

void PlayerTestScreen::openAudioDialog()
{
    // Must be the controls' focus name for the button: the dialog's closing handler uses it to put
    // the focus back.
    m_dialogOpener = QStringLiteral("audio");
    // -1 stands for no selected track, here and in the two dialogs below.
    dialog->open(AudioTrackDialog::build(TrackInfo::audioTracks(tracks), tracks.selectedAudioIndex.value_or(-1),
                                         [this](qint64 i) {
                                             calls << QStringLiteral("selectAudio %1").arg(i);
                                             if (player) {
                                                 QCoro::Task<> t = player->selectAudioTrack(i);
                                                 Q_UNUSED(t)
                                             }
                                         }));
}

void PlayerTestScreen::openSubtitleDialog()
{
    m_dialogOpener = QStringLiteral("subtitles");
    SubtitleTrackDialog::Params p;
    p.tracks = TrackInfo::subtitleTracks(tracks);
    p.selectedIndex = tracks.selectedSubtitleIndex.value_or(-1);
    p.hasExternalSrt = hasExternalSrt;
    // An empty value means subtitles off: it is logged as "selectSubtitle off" and goes to the
    // player as -1. Track 2 is logged as "selectSubtitle 2" and sent as 2.
    p.onTrackSelected = [this](std::optional<qint64> i) {
        calls << QStringLiteral("selectSubtitle %1").arg(i ? QString::number(*i) : QStringLiteral("off"));
        if (player) {
            QCoro::Task<> t = player->selectSubtitleTrack(i.value_or(-1));
            Q_UNUSED(t)
        }
    };
    p.onAdjustSubtitles = [this] {
        calls << QStringLiteral("adjustSubtitles");
        dialog->close();
    };
    p.onLoadExternalSrt = [this] { calls << QStringLiteral("loadSrt"); };
    p.onRemoveExternalSrt = [this] { calls << QStringLiteral("removeSrt"); };
    dialog->open(SubtitleTrackDialog::build(p));
}

void PlayerTestScreen::openQualityDialog()
{
    m_dialogOpener = QStringLiteral("quality");
    const qint64 selected = tracks.selectedVideoIndex.value_or(-1);
    dialog->open(VideoQualityDialog::build(
        TrackInfo::videoTracks(tracks), selected,
        [this](qint64 i, bool isAuto) {
            // Track 0 chosen automatically is logged as "selectVideo 0 auto", and chosen by hand
            // as "selectVideo 0".
            calls << QStringLiteral("selectVideo %1%2").arg(i).arg(isAuto ? QStringLiteral(" auto") : QString());
            // Remembered for the next opening, when the last argument to build() is true if
            // automatic was chosen or no video track is selected.
            autoQuality = isAuto;
            if (player) {
                QCoro::Task<> t = player->selectVideoTrack(i);
                Q_UNUSED(t)
            }
        },
        autoQuality || selected < 0));
}
