#pragma once

#include "core/services/focus/global_focus_engine.h"
#include "core/services/player/mpv/mpv_options.h"
#include "core/services/player/player_error.h"
#include "core/services/player/player_state.h"
#include "core/services/player/track_service.h"
#include "domain/entities/user.h"
#include "presentation/screens/player/screen_time.h"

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

class AppDatabase;
class AppRouter;
class EpgNotifier;
class FavoritesService;
class FullscreenService;
class MediaInfoPanelController;
class PlaybackRetryController;
class PlayerControlsController;
class PlayerFocusScopeController;
class PlayerGestureBinding;
class PlayerLockController;
class PlayerSession;
class SettingsService;
class SnackBarState;
class DiagnosisDialogState;
class TrackDialogController;
class UnifiedPlayer;

Q_MOC_INCLUDE("presentation/widgets/player/controls/player_controls_controller.h")
Q_MOC_INCLUDE("presentation/widgets/player/scope/player_focus_scope_controller.h")
Q_MOC_INCLUDE("presentation/widgets/player/lock/player_lock_controller.h")
Q_MOC_INCLUDE("presentation/widgets/player/dialogs/track_dialog_controller.h")
Q_MOC_INCLUDE("presentation/widgets/player/media_info/media_info_panel_controller.h")
Q_MOC_INCLUDE("presentation/widgets/player/gestures/player_gesture_binding.h")
Q_MOC_INCLUDE("presentation/widgets/common/snack_bar_state.h")
Q_MOC_INCLUDE("presentation/widgets/support/diagnosis_dialog_state.h")

// The live player screen (LivePlayerScreen.qml draws it): one live channel from the route
// "/player/live". It creates the screen's player session (after the previous one is disposed
// and a pause), opens the stream, reacts to the player's state, volume, error and track
// events, retries after errors, re-creates the player once after a codec error, gives up
// after 30 s without playback, shows and hides the controls on timers, looks up the channel's
// now/next programme from the stream number and refreshes it every 30 s, and handles the back
// key, the exit, the toggles, the volume and the dialogs. Every decision and text is here; the
// view lays out, draws and forwards input. Time comes from a ScreenTimeSource.
class LivePlayerScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    // Inputs from the page.
    Q_PROPERTY(QVariantMap routePage READ routePage WRITE setRoutePage NOTIFY routeChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY routeChanged)

    // The controllers of the pieces the view places.
    Q_PROPERTY(PlayerControlsController *controls READ controls CONSTANT)
    Q_PROPERTY(PlayerFocusScopeController *scope READ scope CONSTANT)
    Q_PROPERTY(PlayerLockController *lock READ lock CONSTANT)
    Q_PROPERTY(TrackDialogController *trackDialog READ trackDialog CONSTANT)
    Q_PROPERTY(MediaInfoPanelController *mediaInfo READ mediaInfo CONSTANT)
    Q_PROPERTY(PlayerGestureBinding *gestures READ gestures CONSTANT)

    Q_PROPERTY(QString channelName READ channelName NOTIFY routeChanged)
    Q_PROPERTY(bool showPlayerView READ showPlayerView NOTIFY changed)
    Q_PROPERTY(QString loadingText READ loadingText NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString errorTitle READ errorTitle CONSTANT)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(QStringList errorButtonLabels READ errorButtonLabels CONSTANT)
    Q_PROPERTY(QStringList errorButtonIcons READ errorButtonIcons CONSTANT)
    Q_PROPERTY(bool showBufferingRing READ showBufferingRing NOTIFY changed)
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY changed)
    Q_PROPERTY(bool showControlsOverlay READ showControlsOverlay NOTIFY changed)
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    Q_PROPERTY(bool mediaInfoShown READ mediaInfoShown NOTIFY changed)
    Q_PROPERTY(QString aspectLabel READ aspectLabel NOTIFY changed)
    Q_PROPERTY(QQuickItem *videoItem READ videoItem NOTIFY videoItemChanged)
    Q_PROPERTY(SnackBarState *snackBar READ snackBar CONSTANT)
    Q_PROPERTY(DiagnosisDialogState *diagnosis READ diagnosis CONSTANT)
    Q_PROPERTY(QColor accentColor READ accentColor CONSTANT)
    Q_PROPERTY(bool exiting READ exiting NOTIFY changed)

public:
    enum class AspectMode { Fit, Fill, Zoom };

    // The error overlay's buttons, in traversal order.
    enum ErrorButton { TryAgain = 0, Diagnose = 1, GoBack = 2 };

    static constexpr int kPlayerCreationPauseMs = 500;
    static constexpr int kFallbackDropPauseMs = 200;
    static constexpr int kFallbackRecreatePauseMs = 300;
    static constexpr int kHideControlsMs = 5000;
    static constexpr int kConnectionTimeoutMs = 30000;
    static constexpr int kStabilityMs = 2000;
    static constexpr int kGuideRefreshMs = 30000;
    static constexpr int kBackDebounceMs = 300;
    // A back press this soon after a dialog closed does nothing.
    static constexpr int kDialogBackGuardMs = 500;

    // What the screen works with. Empty members are taken from the running application.
    struct Dependencies {
        SettingsService *settings = nullptr;
        AppDatabase *database = nullptr;
        std::function<std::optional<User>()> activeProfile;
        FavoritesService *favorites = nullptr;
        EpgNotifier *epg = nullptr;
        FullscreenService *fullscreen = nullptr;
        std::shared_ptr<ScreenTimeSource> time;
        // The advertising interstitial shown on the way in and out (the advertising layer's,
        // which shows none on the desktop).
        std::function<QCoro::Task<bool>()> showInterstitial;
        // How the player is set up (none: the player factory's defaults).
        std::optional<MpvEngineOptions> engineOptions;
        // The retry controller's pause between reopens.
        std::chrono::milliseconds retryDelay{600};
    };

    // Screens created by QML take their dependencies from here: the override when one is set
    // (tests, benchmarks), else the running application's services.
    static Dependencies defaultDependencies();
    static void setDependencyOverride(std::function<Dependencies()> provider);

    explicit LivePlayerScreenState(QObject *parent = nullptr);
    explicit LivePlayerScreenState(Dependencies dependencies, QObject *parent = nullptr);
    ~LivePlayerScreenState() override;

    // --- inputs --------------------------------------------------------------------------------
    QVariantMap routePage() const { return m_routePage; }
    void setRoutePage(const QVariantMap &page);
    // The route's arguments alone (tests without a router).
    void setArguments(const QVariantMap &arguments);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);

    void classBegin() override {}
    void componentComplete() override;
    // The screen's start (QML: when the page is complete). Runs once.
    void start();
    // Releases everything; the page's destruction calls it. Runs once.
    Q_INVOKABLE void dispose();

    // --- the pieces --------------------------------------------------------------------------
    PlayerControlsController *controls() const { return m_controls; }
    PlayerFocusScopeController *scope() const { return m_scope; }
    PlayerLockController *lock() const { return m_lock; }
    TrackDialogController *trackDialog() const { return m_trackDialog; }
    MediaInfoPanelController *mediaInfo() const { return m_mediaInfo; }
    PlayerGestureBinding *gestures() const { return m_gestures; }
    PlaybackRetryController *retryController() const { return m_retry; }

    // --- what the view shows ---------------------------------------------------------------
    QString url() const { return m_url; }
    QString channelName() const { return m_channelName; }
    std::optional<QString> channelId() const { return m_channelId; }
    bool showPlayerView() const;
    QString loadingText() const;
    bool hasError() const;
    QString errorTitle() const { return QStringLiteral("Playback Error"); }
    QString errorMessage() const;
    QStringList errorButtonLabels() const;
    QStringList errorButtonIcons() const;
    bool showBufferingRing() const;
    bool controlsVisible() const { return m_controlsVisible; }
    bool showControlsOverlay() const { return m_controlsVisible && !m_locked && !hasError(); }
    bool locked() const { return m_locked; }
    bool mediaInfoShown() const { return m_mediaInfoShown; }
    AspectMode aspectMode() const { return m_aspectMode; }
    QString aspectLabel() const;
    QQuickItem *videoItem() const { return m_videoItem; }
    SnackBarState *snackBar() const { return m_snackBar; }
    DiagnosisDialogState *diagnosis() const { return m_diagnosis; }
    QColor accentColor() const { return QColor(0xFF, 0x98, 0x00); }
    bool exiting() const { return m_exiting; }
    double volume() const { return m_volume; }
    bool isFullscreen() const { return m_isFullscreen; }
    bool isFavorite() const { return m_isFavorite; }
    bool codecFallbackMade() const { return m_codecFallbackMade; }
    std::optional<QString> guideChannelKey() const { return m_guideKey; }
    const TrackAvailability &tracks() const { return m_tracks; }
    bool isDisposed() const { return m_disposed; }

    // The session this screen created (or the holder's current one) and its player.
    std::shared_ptr<PlayerSession> session() const;
    UnifiedPlayer *player() const;
    PlayerScreenState sessionState() const;
    bool isPlaying() const;
    bool isEngineReady() const;

    // --- input from the view ----------------------------------------------------------------
    // The page's outer key binding: Escape and Back run the back handling.
    Q_INVOKABLE bool handleOuterKey(int key, bool released, bool autoRepeat);
    // The main focus node's key handler (direction and select keys).
    Q_INVOKABLE bool handleDpadKey(int key, bool released, bool autoRepeat);
    // Keys that reach the error overlay from its focused button (-1: none of the three).
    Q_INVOKABLE bool handleErrorOverlayKey(int key, bool released, bool autoRepeat, int focusedButton);
    Q_INVOKABLE void activateErrorButton(int button);
    // A tap on the player (on tap-down) and the pointer moving over it.
    Q_INVOKABLE void tap();
    Q_INVOKABLE void pointerMoved(qreal x, qreal y);
    // A pop attempt of the page (the system back).
    Q_INVOKABLE void popRequested();
    // The view's focus nodes: "main", "tryAgain", "diagnose", "goBack".
    Q_INVOKABLE void registerFocusNode(const QString &name, QQuickItem *item);
    Q_INVOKABLE void unregisterFocusNode(const QString &name, QQuickItem *item);
    // The button of the error overlay holding the focus, or -1.
    Q_INVOKABLE int focusedErrorButton() const;
    Q_INVOKABLE void closeMediaInfo();
    // Where the video view is placed; it fills the layer.
    Q_INVOKABLE void setVideoLayer(QQuickItem *layer);

    // --- the screen's operations ----------------------------------------------------------
    void showControlsWithTimer();
    void hideControls();
    void startHideTimer(std::optional<bool> isPlayingOverride = std::nullopt);
    void handleHardwareBack();
    void exitPlayer();
    QCoro::Task<void> reloadMedia();
    void togglePlayPause();
    void toggleLock();
    void toggleControls();
    void toggleMediaInfo();
    void toggleFullscreen();
    void cycleAspectRatio();
    void adjustVolume(double change);
    void toggleMute();
    void showAudioTrackDialog();
    void showDiagnosisDialog();
    QCoro::Task<void> toggleFavorite();

    // --- rules, for tests -------------------------------------------------------------------
    // The stream number for the guide: the channel id as a number, else the URL's last path
    // segment up to its first "."; 0 when neither is a number.
    static qint64 streamNumber(const std::optional<QString> &channelId, const QString &url);
    // Seek complaints of the engine: ignored.
    static bool isSeekError(const QString &message);
    static bool isCodecError(const PlayerError &error);
    // The audio track of the preferred language: codes compared normalised; a track without a
    // language matches nothing.
    static std::optional<qint64> preferredAudioTrack(const TrackAvailability &tracks, const QString &preference);

signals:
    void routeChanged();
    void changed();
    void videoItemChanged();
    // The stream diagnosis was opened (the movie player's error display opens the same dialog).
    void diagnosisRequested(const QString &url);
    // The exit began (once).
    void exitStarted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void buildControls();
    void buildActions();
    void updateVideoItem();
    void placeVideoItem();
    QCoro::Task<void> initializeEngineAndPlayer();
    QCoro::Task<void> initPlayer();
    QCoro::Task<void> lookUpGuide();
    QCoro::Task<void> lookUpFavorite();
    QCoro::Task<void> runCodecFallback();
    void onSessionState(const PlayerScreenState &state);
    void onPlayerState(PlayerPlaybackState state);
    void onPlayerVolume(double volume);
    void onPlayerError(const PlayerError &error);
    void onPlayerTracks(const UnifiedTrackList &tracks);
    void startConnectionTimer();
    void onConnectionTimeout();
    void onStable();
    void onHideTimer();
    void refreshGuide();
    void showSnack(const QString &text, int durationMs, bool spinner = false, qreal width = 0);
    void hideSnack();
    // After the next frame: the node `name`, or with "controls" the control `control` while the
    // controls show (else the main node).
    void focusAfterFrame(const QString &name, const QString &control = QStringLiteral("playPause"));
    void onTrackDialogClosed();
    void focusControls(const QString &control = QStringLiteral("playPause"));
    void showVolumeIndicator(double volume);
    void reportSessionError(const QString &message);
    bool isMounted() const { return !m_disposed; }
    void clearFocus();
    QString tag() const;

    Dependencies m_deps;
    bool m_started = false;
    bool m_disposed = false;
    bool m_componentComplete = true;

    // Route.
    QVariantMap m_routePage;
    QPointer<AppRouter> m_router;
    QString m_url;
    QString m_channelName = QStringLiteral("Channel");
    std::optional<QString> m_channelId;
    qint64 m_channelIndex = 0;
    qint64 m_currentChannelIndex = 0;

    // Pieces.
    PlayerControlsController *m_controls = nullptr;
    PlayerFocusScopeController *m_scope = nullptr;
    PlayerLockController *m_lock = nullptr;
    TrackDialogController *m_trackDialog = nullptr;
    // The control whose dialog is open (its node id), and when the last dialog closed.
    QString m_dialogOpener;
    std::optional<qint64> m_dialogClosedAtMs;
    MediaInfoPanelController *m_mediaInfo = nullptr;
    PlayerGestureBinding *m_gestures = nullptr;
    PlaybackRetryController *m_retry = nullptr;

    // Session and player.
    std::shared_ptr<PlayerSession> m_session;
    QPointer<UnifiedPlayer> m_subscribedPlayer;
    QList<QMetaObject::Connection> m_playerSubscriptions;
    QMetaObject::Connection m_sessionSubscription;
    QPointer<QQuickItem> m_videoItem;
    QPointer<UnifiedPlayer> m_videoPlayer;
    QPointer<QQuickItem> m_videoLayer;
    QList<QMetaObject::Connection> m_layerConnections;

    // Timers.
    std::unique_ptr<ScreenTimer> m_hideTimer;
    std::unique_ptr<ScreenTimer> m_connectionTimer;
    std::unique_ptr<ScreenTimer> m_stabilityTimer;
    std::unique_ptr<ScreenTimer> m_guideRefreshTimer;
    SnackBarState *m_snackBar = nullptr;
    DiagnosisDialogState *m_diagnosis = nullptr;

    // View state.
    double m_volume = 100;
    bool m_controlsVisible = true;
    bool m_locked = false;
    bool m_isFullscreen = false;
    AspectMode m_aspectMode = AspectMode::Fit;
    bool m_channelListShown = false;
    bool m_mediaInfoShown = false;
    bool m_isFavorite = false;
    TrackAvailability m_tracks;
    std::optional<QString> m_guideKey;
    qint64 m_guideStreamNumber = 0;
    bool m_codecFallbackMade = false;
    bool m_exiting = false;
    std::optional<qint64> m_lastBackHideMs;
    std::optional<QPointF> m_lastPointer;

    // Focus.
    GlobalFocusEngine::ScopeToken m_scopeToken = 0;
    QHash<QString, QPointer<QQuickItem>> m_focusNodes;
    bool m_filterInstalled = false;
};
