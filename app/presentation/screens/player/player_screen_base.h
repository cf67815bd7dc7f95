#pragma once

#include "core/services/focus/global_focus_engine.h"
#include "core/services/player/mpv/mpv_options.h"
#include "core/services/player/playback_retry_controller.h"
#include "core/services/player/player_error.h"
#include "core/services/player/unified_player.h"
#include "data/diagnosis/diagnosis_service.h"
#include "domain/entities/user.h"
#include "presentation/screens/player/screen_time.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppDatabase;
class AppRouter;
class AppServices;
class FullscreenService;
class MediaInfoPanelController;
class PlayerControlsController;
class PlayerErrorOverlayController;
class PlayerFocusScopeController;
class PlayerGestureBinding;
class PlayerLockController;
class PlayerSession;
class PlayerVideoSlot;
struct PlayerActionCallbacks;
struct PlayerControlsCallbacks;
struct PlayerControlsConfig;
struct PlayerControlsState;
struct PlayerSessionConfig;
class SettingsService;
class SnackBarState;
class DiagnosisDialogState;
class TrackDialogController;

Q_MOC_INCLUDE("presentation/widgets/player/controls/player_controls_controller.h")
Q_MOC_INCLUDE("presentation/widgets/player/scope/player_focus_scope_controller.h")
Q_MOC_INCLUDE("presentation/widgets/player/lock/player_lock_controller.h")
Q_MOC_INCLUDE("presentation/widgets/player/dialogs/track_dialog_controller.h")
Q_MOC_INCLUDE("presentation/widgets/player/media_info/media_info_panel_controller.h")
Q_MOC_INCLUDE("presentation/widgets/player/gestures/player_gesture_binding.h")
Q_MOC_INCLUDE("presentation/widgets/player/error/player_error_overlay_controller.h")
Q_MOC_INCLUDE("presentation/widgets/common/snack_bar_state.h")
Q_MOC_INCLUDE("presentation/widgets/support/diagnosis_dialog_state.h")

// What a player screen works with; empty members are taken from the running application.
struct PlayerScreenDependencies {
    SettingsService *settings = nullptr;
    AppDatabase *database = nullptr;
    std::function<std::optional<User>()> activeProfile;
    FullscreenService *fullscreen = nullptr;
    std::shared_ptr<ScreenTimeSource> time;
    // The advertising interstitial shown on the way out; the desktop shows none.
    std::function<QCoro::Task<bool>()> showInterstitial;
    // How the player is set up (none: the player factory's defaults).
    std::optional<MpvEngineOptions> engineOptions;
    // The retry controller's pause between reopens, and the playback without an error after
    // which it gives the retries back.
    std::chrono::milliseconds retryDelay{600};
    std::chrono::milliseconds stablePlayback{PlaybackRetryController::kDefaultStablePlayback};

    // Settings, catalogue, active profile and full screen of the running application.
    void takeFromApplication(AppServices *services);
    // The same from the running application's services, which it answers (none without one).
    AppServices *takeFromRunningApplication();
};

// The dependencies a player screen created by QML takes instead of the running application's
// when set (tests, benchmarks); one provider per screen kind.
template <typename Dependencies>
struct PlayerDependencyOverride {
    static std::function<Dependencies()> &provider()
    {
        static std::function<Dependencies()> set;
        return set;
    }
};

// What the live player and the movie player share: the route's page and the router, the
// pieces the views place (controls, shortcut scope, lock, track dialog, media information,
// gestures, error overlay, snack bar, video view) and their wiring, the focus nodes, the
// session's player, the exit, and the toggles and keys that work alike in both. Each screen
// adds its start, its stream handling, its timers and its back chain.
class PlayerScreenBase : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS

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
    Q_PROPERTY(PlayerErrorOverlayController *errorOverlay READ errorOverlay CONSTANT)
    Q_PROPERTY(SnackBarState *snackBar READ snackBar CONSTANT)
    Q_PROPERTY(DiagnosisDialogState *diagnosis READ diagnosis CONSTANT)

    Q_PROPERTY(QQuickItem *videoItem READ videoItem NOTIFY videoItemChanged)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY routeChanged)
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY changed)
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    Q_PROPERTY(bool exiting READ exiting NOTIFY changed)

public:
    // How the video fills the view: contained, filled or covering (Fit, Fill, Zoom).
    enum class AspectMode { Fit, Fill, Zoom };

    ~PlayerScreenBase() override;

    // --- inputs --------------------------------------------------------------------------------
    QVariantMap routePage() const { return m_routePage; }
    void setRoutePage(const QVariantMap &page);
    // The route's arguments alone (tests without a router).
    virtual void setArguments(const QVariantMap &arguments) = 0;
    QObject *routerObject() const;
    void setRouterObject(QObject *router);

    void classBegin() override {}
    void componentComplete() override;
    // The screen's start (QML: when the page is complete). Runs once.
    virtual void start() = 0;

    // --- the pieces --------------------------------------------------------------------------
    PlayerControlsController *controls() const { return m_controls; }
    PlayerFocusScopeController *scope() const { return m_scope; }
    PlayerLockController *lock() const { return m_lock; }
    TrackDialogController *trackDialog() const { return m_trackDialog; }
    MediaInfoPanelController *mediaInfo() const { return m_mediaInfo; }
    PlayerGestureBinding *gestures() const { return m_gestures; }
    PlayerErrorOverlayController *errorOverlay() const { return m_errorOverlay; }
    SnackBarState *snackBar() const { return m_snackBar; }
    DiagnosisDialogState *diagnosis() const { return m_diagnosis; }
    PlaybackRetryController *retryController() const { return m_retry; }

    // --- state --------------------------------------------------------------------------------
    QQuickItem *videoItem() const;
    QColor accentColor() const { return m_accent; }
    bool controlsVisible() const { return m_controlsVisible; }
    bool locked() const { return m_locked; }
    bool exiting() const { return m_exiting; }
    double volume() const { return m_volume; }
    bool isFullscreen() const { return m_isFullscreen; }
    bool isDisposed() const { return m_disposed; }
    AspectMode aspectMode() const { return m_aspectMode; }
    // "Fit", "Fill" or "Zoom".
    QString aspectLabel() const;

    // --- rules, for tests -------------------------------------------------------------------
    // A decoder that cannot handle the stream: its error code, or its message naming a
    // decoder failure. A file no reader recognises (random bytes) is not one.
    static bool isDecoderError(const PlayerError &error);
    // The engine recognised no file format in what it read.
    static bool isUnrecognizedFormat(const PlayerError &error);
    // The floating notice of a playback error, naming its cause: "Playback error: Hardware
    // decoder issue." only when a decoder failed, "Playback error: Unrecognized file format."
    // for a file nothing can read; none for other errors.
    static std::optional<QString> errorNotice(const PlayerError &error);

    static constexpr int kWithoutSoundNoticeMs = 5000;
    static inline const QString kWithoutSoundNotice = QStringLiteral("No sound device available: playing without sound.");
    // The notice that playback goes on without sound is shown once per run; tests start over.
    static void resetWithoutSoundNotice();

    // The session this screen created (or the holder's current one) and its player.
    std::shared_ptr<PlayerSession> session() const;
    UnifiedPlayer *player() const;

    // --- input from the view ----------------------------------------------------------------
    // The page's outer key binding: Escape and Back run the back handling.
    Q_INVOKABLE bool handleOuterKey(int key, bool released, bool autoRepeat);
    // The pointer moving over the player shows the controls.
    Q_INVOKABLE void pointerMoved(qreal x, qreal y);
    // The view's focus node "main".
    Q_INVOKABLE void registerFocusNode(const QString &name, QQuickItem *item);
    Q_INVOKABLE void unregisterFocusNode(const QString &name, QQuickItem *item);
    // Where the video view is placed; it fills the layer.
    Q_INVOKABLE void setVideoLayer(QQuickItem *layer);

    // --- operations both screens have -------------------------------------------------------
    virtual void showControlsWithTimer() = 0;
    virtual void hideControls() = 0;
    virtual void handleHardwareBack() = 0;
    // Hides the controls when they show, else shows them; nothing while locked.
    void toggleControls();
    virtual void cycleAspectRatio() = 0;
    // The stream diagnosis of the playing address.
    virtual void showDiagnosisDialog();
    // Leaves the player once: disposes the screen's session and pops the route after the next
    // frame (or goes to "/home" when the router cannot pop).
    void exitPlayer();
    void togglePlayPause();
    void toggleLock();
    void toggleFullscreen();
    void adjustVolume(double change);
    void toggleMute();

signals:
    void routeChanged();
    void changed();
    void videoItemChanged();
    // The exit began (once).
    void exitStarted();
    // The stream diagnosis was asked for: the address it checks, without credentials.
    void diagnosisRequested(const QString &url);

protected:
    // `errorLabels`: the error overlay's three buttons; `tag`: the log tag.
    PlayerScreenBase(const PlayerScreenDependencies &common, const QStringList &errorLabels, QColor accent,
                     const QString &tag, QObject *parent);

    // Rebuilds the records of the pieces from the screen's state.
    virtual void rebuild() = 0;
    // The address playing now as the player opened it, credentials filled in (never shown or
    // logged); before the player opened it, the stored address completed now (the stored one
    // when that fails: the diagnosis then says what is missing).
    virtual QCoro::Task<QString> playingAddress() = 0;
    // Where the address comes from, for the diagnosis.
    virtual StreamOrigin diagnosisOrigin() const { return StreamOrigin::Provider; }
    // The stream diagnosis of the address playing now.
    QCoro::Task<void> openDiagnosis();
    // The controls' and the shortcut tables' callbacks both screens bind alike; each screen
    // adds its own.
    PlayerControlsCallbacks sharedControlCallbacks();
    PlayerActionCallbacks sharedActionCallbacks();
    // The retry controller's reopen and the error it gives up with.
    virtual QCoro::Task<void> reloadMedia() = 0;
    virtual void onRetryGaveUp(const QString &error) = 0;
    // Closes a panel shown over the video (media information, the episode list, quick-adjust);
    // false when none is open. The exit key closes it before it leaves the player.
    virtual bool closePanel() { return false; }

    void setAccentColor(const QColor &color);
    void showSnack(const QString &text, int durationMs, bool spinner = false, qreal width = 0);
    void hideSnack();
    void showVolumeIndicator(double volume);
    // Closes the media information panel; false when it was not shown.
    bool hideMediaInfo();
    // Hides the controls now: the hide timer stops and the records are rebuilt.
    void concealControls();
    // The controls hide after `ms` from now.
    void restartHideTimer(int ms);
    // Hands the records built by the screen to the controls and to the shortcut scope (which
    // keeps the focus among the error overlay's buttons while an error shows).
    void applyControls(const PlayerControlsConfig &config, const PlayerControlsState &state,
                       PlayerControlsCallbacks callbacks);
    void applyActions(const PlayerActionCallbacks &actions, bool errorShown, bool panelOpen);

    // --- shared steps of the start ----------------------------------------------------------
    // Pushes the screen's focus scope; its back handler runs handleHardwareBack.
    void pushScreenScope(const QString &scopeId);
    // Creates the screen's session, makes it current and attaches the screen to it.
    void createSession(const QString &sessionName, const QString &screenName);
    // The aspect mode stored in the settings: Fill when Fill is stored, else Fit.
    AspectMode storedAspectMode() const;
    // Follows the window's full-screen state; enters the player mode.
    void followFullscreen();
    void enterFullscreenPlayerMode();
    // Every key press reaches eventFilter first (while the screen lives).
    void installKeyFilter();
    // The session's set-up for `url` with the engine and buffer the settings choose for live
    // or on-demand playback.
    PlayerSessionConfig sessionConfig(const QString &url, bool live) const;

    // --- the player's reports ---------------------------------------------------------------
    // Follows the player's state, volume, error and audio-output reports (earlier
    // subscriptions dropped); the screen adds its own to m_playerSubscriptions.
    void subscribePlayer(UnifiedPlayer *player);
    void dropPlayerSubscriptions();
    // Opens `address` on `player`; true when it is still the screen's player afterwards, and
    // then its tracks are followed (those published while it opened count too).
    QCoro::Task<bool> openStream(UnifiedPlayer *player, QString address);
    virtual void onPlayerState(PlayerPlaybackState state) = 0;
    virtual void onPlayerError(const PlayerError &error) = 0;
    virtual void onPlayerTracks(const UnifiedTrackList &tracks) = 0;
    void onPlayerVolume(double volume);
    // The player found no audio output: says so, once per run.
    void noticeWithoutSound();
    // Shows the player's video with the aspect mode's fit.
    void updateVideo();
    // The aspect mode after the current one: Fit, Fill, Zoom, Fit.
    void stepAspectMode();
    // Direction keys, select and Space.
    static bool isDirectionOrSelect(int key);
    // After the next frame of the screen's window, while the screen is mounted and its page is
    // the top page (a page pushed above it keeps the focus).
    void focusAfterFrame(std::function<void()> focus);
    // The screen's page is the router's top page (true without a router or a page).
    bool isTopPage() const;
    void focusMain();
    QQuickWindow *window() const;
    void clearFocus();
    bool isMounted() const { return !m_disposed; }
    // The shared part of the disposal: the session, the brightness, the retries, full screen
    // and the focus scope.
    void disposeShared(const QString &screenName);

    PlayerScreenDependencies m_common;
    QString m_tag;
    bool m_started = false;
    bool m_disposed = false;

    QVariantMap m_routePage;
    QPointer<AppRouter> m_router;

    PlayerControlsController *m_controls = nullptr;
    PlayerFocusScopeController *m_scope = nullptr;
    PlayerLockController *m_lock = nullptr;
    TrackDialogController *m_trackDialog = nullptr;
    MediaInfoPanelController *m_mediaInfo = nullptr;
    PlayerGestureBinding *m_gestures = nullptr;
    PlayerErrorOverlayController *m_errorOverlay = nullptr;
    SnackBarState *m_snackBar = nullptr;
    DiagnosisDialogState *m_diagnosis = nullptr;
    PlaybackRetryController *m_retry = nullptr;
    PlayerVideoSlot *m_video = nullptr;
    std::unique_ptr<ScreenTimer> m_hideTimer;

    std::shared_ptr<PlayerSession> m_session;
    QColor m_accent;
    double m_volume = 100;
    bool m_controlsVisible = true;
    bool m_locked = false;
    bool m_isFullscreen = false;
    AspectMode m_aspectMode = AspectMode::Fit;
    bool m_exiting = false;
    bool m_mediaInfoShown = false;
    std::optional<QPointF> m_lastPointer;

    QPointer<UnifiedPlayer> m_subscribedPlayer;
    QList<QMetaObject::Connection> m_playerSubscriptions;

    GlobalFocusEngine::ScopeToken m_scopeToken = 0;
    QHash<QString, QPointer<QQuickItem>> m_focusNodes;
    bool m_filterInstalled = false;
};
