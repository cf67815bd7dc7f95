#pragma once

#include "core/services/player/player_error.h"
#include "core/services/player/subtitle_settings.h"
#include "core/services/player/track_service.h"
#include "domain/entities/user.h"
#include "presentation/providers/playback/stream_url_resolver.h"
#include "presentation/screens/player/player_screen_base.h"
#include "presentation/screens/player/vod_watch_progress.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class DurationNotifier;
class EpisodeListPanelController;
class SubtitleQuickAdjustController;

Q_MOC_INCLUDE("presentation/widgets/player/episodes/episode_list_panel_controller.h")
Q_MOC_INCLUDE("presentation/widgets/player/subtitles/subtitle_quick_adjust_controller.h")

// One element of the movie player's episode list.
struct EpisodeInfo {
    QString contentId; // the `episodes` row id; empty: no progress
    QString title;     // shown as given
    QString url;
    std::optional<int> seasonNumber;
    std::optional<int> episodeNumber;

    // From a route value: a map with "contentId", "title", "url", "seasonNumber" and
    // "episodeNumber"; none for a value that is no map or has no URL.
    static std::optional<EpisodeInfo> fromVariant(const QVariant &value);
    QVariantMap toVariant() const;
    bool operator==(const EpisodeInfo &) const = default;
};

// What the movie player gives its external-subtitle support.
struct VodSubtitleScreen {
    QString url; // the route's address: the key of the remembered file
    std::function<bool()> isOpen;
    std::function<bool()> isPlaying;
    std::function<UnifiedPlayer *()> player;
    std::function<QQuickWindow *()> window;
    std::function<void(const QString &, int)> showMessage;
    // Opens a route and completes with its result.
    std::function<QCoro::Task<QVariant>(QString, QVariant)> openRoute;
    // What isActive(), name() or text() answer changed.
    std::function<void()> changed;
};

// What the external-subtitle support adds to the movie player (it attaches to the player,
// hears seeks, looks up the file remembered for the video or found beside it, opens the file
// picker and gives the cue text drawn above the video). Without one the screen shows the
// video's own subtitle track only.
class VodSubtitleExtension {
public:
    virtual ~VodSubtitleExtension() = default;
    virtual void bind(const VodSubtitleScreen &screen) = 0;
    // The player opened; `position` answers the position the screen shows.
    virtual void attach(UnifiedPlayer *player, std::function<qint64()> position) = 0;
    virtual void onSeek(qint64 positionMs) = 0;
    virtual void lookUpAssociation(const QString &videoUrl, const std::optional<QString> &contentId) = 0;
    // External subtitles are shown instead of the video's own.
    virtual bool isActive() const = 0;
    // The file name shown by the subtitle dialog.
    virtual std::optional<QString> name() const = 0;
    // The cue text to show now (empty: none).
    virtual QString text() const = 0;
    virtual void showFilePicker() = 0;
    virtual void remove() = 0;
    virtual void dispose() = 0;
};

// The movie and episode player (VodPlayerScreen.qml draws it): one movie, one episode or one
// local or network file from the route "/player/vod". It creates the screen's player session
// (after the previous one is disposed), opens the stream, resumes where the title was left,
// writes the watch progress into the title's catalogue row every 10 s, on close and on quit,
// marks a finished title watched and moves on through an episode list, picks the preferred
// audio and subtitle tracks, retries after playback errors, shows and hides the controls on
// timers, seeks, handles taps, the back key, the panels, the dialogs and the exit. Every
// decision and text is here; the view lays out, draws and forwards input. Time comes from a
// ScreenTimeSource.
class VodPlayerScreenState : public PlayerScreenBase {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(EpisodeListPanelController *episodePanel READ episodePanel CONSTANT)
    Q_PROPERTY(SubtitleQuickAdjustController *quickAdjust READ quickAdjust CONSTANT)
    Q_PROPERTY(bool subtitleAdjustShown READ subtitleAdjustShown NOTIFY changed)

    Q_PROPERTY(QString title READ currentTitle NOTIFY changed)
    Q_PROPERTY(bool showPlayerView READ showPlayerView NOTIFY changed)
    Q_PROPERTY(QString loadingText READ loadingText NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(bool showBufferingRing READ showBufferingRing NOTIFY changed)
    Q_PROPERTY(bool showControlsOverlay READ showControlsOverlay NOTIFY changed)
    Q_PROPERTY(bool mediaInfoShown READ mediaInfoShown NOTIFY changed)
    Q_PROPERTY(bool episodeListShown READ showEpisodePanel NOTIFY changed)
    Q_PROPERTY(bool showEmbeddedSubtitle READ showEmbeddedSubtitle NOTIFY changed)
    Q_PROPERTY(QString subtitleText READ subtitleText NOTIFY changed)
    Q_PROPERTY(QVariant subtitleSettings READ subtitleSettingsValue NOTIFY changed)
    Q_PROPERTY(bool showExternalSubtitle READ showExternalSubtitle NOTIFY changed)
    Q_PROPERTY(QString externalSubtitleText READ externalSubtitleText NOTIFY changed)

public:
    static constexpr int kHideControlsMs = 5000;
    static constexpr int kProgressIntervalMs = 10000;
    static constexpr int kSeekDelayMs = 100;
    static constexpr int kSeekToleranceMs = 4000;
    static constexpr int kTapMs = 250;
    static constexpr int kAudioChoiceDelayMs = 500;
    static constexpr int kBackGuardMs = 500;
    static constexpr int kDecoderNoticeMs = 5000;
    static constexpr int kNoticeMs = 4000;

    // What the screen works with. Empty members are taken from the running application.
    struct Dependencies : PlayerScreenDependencies {
        // The address a stored stream address plays at (provider credentials are completed at
        // play time); none: the address as stored.
        std::function<QCoro::Task<QString>(QString)> resolveAddress;
        // External subtitles; none: the video's own subtitle track only.
        std::function<std::unique_ptr<VodSubtitleExtension>()> subtitleExtension;
    };

    static Dependencies defaultDependencies();
    // A resolveAddress that completes stored provider addresses for the profile in force.
    static std::function<QCoro::Task<QString>(QString)> resolvingWith(StreamUrlResolver resolver,
                                                                      std::function<std::optional<User>()> profile);
    static void setDependencyOverride(std::function<Dependencies()> provider)
    {
        PlayerDependencyOverride<Dependencies>::provider() = std::move(provider);
    }

    explicit VodPlayerScreenState(QObject *parent = nullptr);
    explicit VodPlayerScreenState(Dependencies dependencies, QObject *parent = nullptr);
    ~VodPlayerScreenState() override;

    // --- inputs --------------------------------------------------------------------------------
    void setArguments(const QVariantMap &arguments) override;
    void start() override;
    Q_INVOKABLE void dispose();

    // --- the pieces --------------------------------------------------------------------------
    EpisodeListPanelController *episodePanel() const { return m_episodePanel; }
    SubtitleQuickAdjustController *quickAdjust() const { return m_quickAdjust; }
    DurationNotifier *positionNotifier() const { return m_position; }
    DurationNotifier *durationNotifier() const { return m_duration; }
    DurationNotifier *bufferedNotifier() const { return m_buffered; }

    // --- route values ------------------------------------------------------------------------
    QString url() const { return m_url; }
    QString routeTitle() const { return m_title; }
    std::optional<QString> contentId() const { return m_contentId; }
    VodPlayerType vodType() const { return m_vodType; }
    const QList<EpisodeInfo> &episodes() const { return m_episodes; }
    int currentEpisodeIndex() const { return m_currentEpisodeIndex; }
    std::optional<QString> seriesId() const { return m_seriesId; }
    // "vod_player_screen_" and the content id, or the URL's hash without one.
    QString screenId() const;

    // --- what the view shows ---------------------------------------------------------------
    QString currentTitle() const;
    bool showPlayerView() const;
    QString loadingText() const;
    bool isInitialised() const { return m_initialised; }
    bool isInitialising() const { return m_initialising; }
    bool hasError() const { return m_hasError; }
    QString errorMessage() const;
    bool isPlaying() const { return m_playing; }
    bool isBuffering() const { return m_buffering; }
    bool showBufferingRing() const { return m_buffering && !m_hasError && !m_controlsVisible; }
    bool showControlsOverlay() const { return m_controlsVisible && !m_locked && !m_hasError; }
    bool mediaInfoShown() const { return m_mediaInfoShown; }
    bool episodeListOpen() const { return m_episodeListShown; }
    bool showEpisodePanel() const { return m_episodeListShown && hasEpisodes(); }
    bool showEmbeddedSubtitle() const;
    bool subtitleAdjustShown() const { return m_subtitleAdjustShown; }
    // External subtitles while the controls are hidden.
    bool showExternalSubtitle() const;
    QString externalSubtitleText() const;
    VodSubtitleExtension *subtitleExtension() const { return m_subtitles.get(); }
    QString subtitleText() const { return m_subtitleText; }
    const SubtitleSettings &subtitleSettings() const { return m_subtitleSettings; }
    QVariant subtitleSettingsValue() const { return QVariant::fromValue(m_subtitleSettings); }
    const TrackAvailability &tracks() const { return m_tracks; }
    std::optional<double> savedProgress() const { return m_savedProgress; }
    bool hasResumed() const { return m_resumed; }
    bool isCompleted() const { return m_completed; }

    bool hasEpisodes() const;
    bool hasNextEpisode() const;
    bool hasPreviousEpisode() const;

    // --- input from the view ----------------------------------------------------------------
    // The main focus node's keys (direction and select keys).
    Q_INVOKABLE bool handleDpadKey(int key, bool released, bool autoRepeat);
    // A tap-down at `x` on a view `width` wide.
    Q_INVOKABLE void tapAt(qreal x, qreal width);
    Q_INVOKABLE void popRequested();
    // A key reached the controls overlay (any key restarts the hide timer).
    Q_INVOKABLE void userActivity();

    // --- the screen's operations ----------------------------------------------------------
    void showControlsWithTimer() override;
    void hideControls() override;
    void startHideTimer();
    void handleHardwareBack() override;
    void cycleAspectRatio() override;
    void seekTo(qint64 positionMs);
    void seekRelative(qint64 offsetMs);
    void showMediaInfoPanel();
    void hideMediaInfoPanel();
    void toggleEpisodeList();
    void closeEpisodeList();
    void showAudioTrackDialog();
    void showSubtitleDialog();
    // The quick-adjust panel over the subtitle style in force; closing it stores the style.
    void showSubtitleQuickAdjust();
    void closeSubtitleQuickAdjust();
    void showVideoQualityDialog();
    void showDiagnosisDialog() override;
    void playEpisode(int index);
    void playNextEpisode();
    void playPreviousEpisode();
    // Writes the progress now (failures logged); nothing to write completes at once.
    QCoro::Task<void> saveProgress();
    QCoro::Task<void> reloadMedia() override;
    // The error overlay's first button: reopens the stream, or starts the player again when
    // it was never created.
    void retry();

signals:
    // A progress write finished: the fraction and the rows changed (tests, diagnostics).
    void progressWritten(double fraction, qint64 rows);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild() override;
    QCoro::Task<QString> playingAddress() override;
    StreamOrigin diagnosisOrigin() const override;
    // A file of a local folder or a saved network location (not a provider's title).
    bool playsFile() const;
    // Shows the error overlay with a sentence for what the player reported; its words go to the
    // media information and the diagnosis.
    void showPlaybackFailure(const QString &technical);
    void onRetryGaveUp(const QString &error) override;
    void buildControls();
    void buildActions();
    QCoro::Task<void> initializePlayer();
    QCoro::Task<void> initPlayer();
    QCoro::Task<void> loadSavedProgress(QString contentId, VodPlayerType type);
    QCoro::Task<void> openEpisode(int index);
    QCoro::Task<QString> playAddress(QString url);
    void subscribe(UnifiedPlayer *player);
    void onPlayerState(PlayerPlaybackState state) override;
    void onPlayerPosition(qint64 ms);
    void onPlayerDuration(qint64 ms);
    void onPlayerError(const PlayerError &error) override;
    void onPlayerTracks(const UnifiedTrackList &tracks) override;
    void onPlaybackCompleted();
    void tryResume();
    void selectAudioAfterDelay(qint64 index);
    void onProgressTick();
    void onHideTimer();
    void onSeekTimer();
    void onTapTimer();
    void onQuit();
    void setError(const QString &message);
    void clearError();
    void markInternalAction();
    void focusControls();
    bool tryFocusControls();
    // A page the player opened (the subtitle file picker) closed: the control that opened it
    // takes the focus once the player is the top page again.
    void focusOpenerAfterPicker(const QString &opener);
    bool closePanel() override;
    void onTrackDialogClosed();
    void resetTrackState();
    void runDoubleTap(qreal x, qreal width);
    std::optional<QString> currentContentId() const;
    QString currentUrl() const;

    Dependencies m_deps;

    // Route.
    QString m_url;
    QString m_title = QStringLiteral("Player");
    std::optional<QString> m_contentId;
    VodPlayerType m_vodType = VodPlayerType::Movie;
    QList<EpisodeInfo> m_episodes;
    int m_episodeIndex = 0;
    std::optional<QString> m_seriesId;
    int m_currentEpisodeIndex = 0;

    // Pieces.
    EpisodeListPanelController *m_episodePanel = nullptr;
    SubtitleQuickAdjustController *m_quickAdjust = nullptr;
    DurationNotifier *m_position = nullptr;
    DurationNotifier *m_duration = nullptr;
    DurationNotifier *m_buffered = nullptr;
    std::unique_ptr<VodSubtitleExtension> m_subtitles;

    // Player.
    std::optional<User> m_user;
    // The address the player opened for the element playing (credentials filled in; never
    // shown or logged); empty until it is known.
    QString m_playAddress;

    // Timers.
    std::unique_ptr<ScreenTimer> m_progressTimer;
    std::unique_ptr<ScreenTimer> m_seekTimer;
    std::unique_ptr<ScreenTimer> m_tapTimer;
    std::unique_ptr<ScreenTimer> m_audioTimer;

    // View state.
    bool m_initialised = false;
    bool m_initialising = false;
    bool m_playing = false;
    bool m_buffering = false;
    bool m_hasError = false;
    std::optional<QString> m_errorMessage;
    bool m_episodeListShown = false;
    bool m_subtitleAdjustShown = false;
    TrackAvailability m_tracks;
    SubtitleSettings m_subtitleSettings;
    QString m_subtitleText;
    std::optional<qint64> m_lastInternalActionMs;
    QString m_dialogOpener;
    std::optional<qreal> m_pendingTapX;
    qreal m_pendingTapWidth = 0;
    std::optional<qint64> m_pendingAudio;

    // Seeking.
    bool m_seekPending = false;
    std::optional<qint64> m_seekTarget;

    // Progress.
    std::optional<double> m_savedProgress;
    bool m_progressKnown = false;     // the saved-progress read finished (or none applies)
    std::optional<qint64> m_firstDurationMs;
    bool m_resumed = false;           // at most one resume per element
    bool m_completed = false;         // completion stored; no write until playback restarts
    bool m_atEnd = false;             // the player stands at the end of the file
    bool m_quitWritten = false;
    qint64 m_lastPositionMs = 0;
    bool m_lowBuffer = false;
    int m_loadGeneration = 0;         // the element whose progress reads still count
};

Q_DECLARE_METATYPE(EpisodeInfo)
