#pragma once

#include "core/services/player/player_error.h"
#include "core/services/player/player_state.h"
#include "core/services/player/track_service.h"
#include "presentation/providers/playback/stream_url_resolver.h"
#include "presentation/screens/player/player_screen_base.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class EpgNotifier;
class FavoritesService;

// The live player screen (LivePlayerScreen.qml draws it): one live channel from the route
// "/player/live". It creates the screen's player session (after the previous one is disposed
// and a pause), opens the stream, reacts to the player's state, volume, error and track
// events, retries after errors, re-creates the player once after a codec error, gives up
// after 30 s without playback, shows and hides the controls on timers, looks up the channel's
// now/next programme from the stream number and refreshes it every 30 s, and handles the back
// key, the exit, the toggles, the volume and the dialogs. Every decision and text is here; the
// view lays out, draws and forwards input. Time comes from a ScreenTimeSource.
class LivePlayerScreenState : public PlayerScreenBase {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString channelName READ channelName NOTIFY routeChanged)
    Q_PROPERTY(bool showPlayerView READ showPlayerView NOTIFY changed)
    // The loading view (ring, "Loading...", the channel): before the player exists and while a
    // stream opens, over the video layer.
    Q_PROPERTY(bool showLoadingView READ showLoadingView NOTIFY changed)
    Q_PROPERTY(QString loadingText READ loadingText NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool showBufferingRing READ showBufferingRing NOTIFY changed)
    Q_PROPERTY(bool showControlsOverlay READ showControlsOverlay NOTIFY changed)
    Q_PROPERTY(bool mediaInfoShown READ mediaInfoShown NOTIFY changed)
    Q_PROPERTY(QString aspectLabel READ aspectLabel NOTIFY changed)

public:
    // The error overlay's buttons, in traversal order (PlayerErrorOverlayController's).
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
    struct Dependencies : PlayerScreenDependencies {
        FavoritesService *favorites = nullptr;
        EpgNotifier *epg = nullptr;
        // Completes the stored stream address with the account's credentials.
        StreamUrlResolver urlResolver;
    };

    // Screens created by QML take their dependencies from here: the override when one is set
    // (tests, benchmarks), else the running application's services.
    static Dependencies defaultDependencies();
    static void setDependencyOverride(std::function<Dependencies()> provider)
    {
        PlayerDependencyOverride<Dependencies>::provider() = std::move(provider);
    }

    explicit LivePlayerScreenState(QObject *parent = nullptr);
    explicit LivePlayerScreenState(Dependencies dependencies, QObject *parent = nullptr);
    ~LivePlayerScreenState() override;

    // --- inputs --------------------------------------------------------------------------------
    void setArguments(const QVariantMap &arguments) override;
    void start() override;
    // Releases everything; the page's destruction calls it. Runs once.
    Q_INVOKABLE void dispose();

    // --- what the view shows ---------------------------------------------------------------
    QString url() const { return m_url; }
    QString channelName() const { return m_channelName; }
    std::optional<QString> channelId() const { return m_channelId; }
    bool showPlayerView() const;
    bool showLoadingView() const;
    QString loadingText() const;
    bool hasError() const;
    QString errorMessage() const;
    bool showBufferingRing() const;
    bool showControlsOverlay() const
    {
        return m_controlsVisible && !m_locked && !hasError() && showPlayerView() && !isOpening();
    }
    // The player's own words for the last failure (the error overlay shows a sentence; this
    // goes to the media information and the diagnosis); empty before any.
    QString errorDetail() const { return m_errorDetail; }
    bool mediaInfoShown() const { return m_mediaInfoShown; }
    bool isFavorite() const { return m_isFavorite; }
    bool codecFallbackMade() const { return m_codecFallbackMade; }
    std::optional<QString> guideChannelKey() const { return m_guideKey; }
    const TrackAvailability &tracks() const { return m_tracks; }

    PlayerScreenState sessionState() const;
    bool isPlaying() const;
    // A stream is being opened (first start, retry, reopen: until its first picture) and no
    // error shows.
    bool isOpening() const;
    bool isEngineReady() const;

    // --- input from the view ----------------------------------------------------------------
    // The main focus node's key handler (direction and select keys).
    Q_INVOKABLE bool handleDpadKey(int key, bool released, bool autoRepeat);
    // What the error overlay's buttons do.
    void activateErrorButton(int button);
    // A tap on the player (on tap-down).
    Q_INVOKABLE void tap();
    // A pop attempt of the page (the system back).
    Q_INVOKABLE void popRequested();
    Q_INVOKABLE void closeMediaInfo();

    // --- the screen's operations ----------------------------------------------------------
    void showControlsWithTimer() override;
    void hideControls() override;
    void startHideTimer(std::optional<bool> isPlayingOverride = std::nullopt);
    void handleHardwareBack() override;
    QCoro::Task<void> reloadMedia() override;
    void toggleMediaInfo();
    void cycleAspectRatio() override;
    void showAudioTrackDialog();
    QCoro::Task<void> toggleFavorite();

    // --- rules, for tests -------------------------------------------------------------------
    // The stream number for the guide: the channel id as a number, else the URL's last path
    // segment up to its first "."; 0 when neither is a number.
    static qint64 streamNumber(const std::optional<QString> &channelId, const QString &url);
    // Seek complaints of the engine: ignored.
    static bool isSeekError(const QString &message);
    static bool isCodecError(const PlayerError &error);
    // The sentence a viewer reads for a failure the player described in its own words.
    static QString errorSentence(const QString &technical);
    // The audio track of the preferred language: codes compared normalised; a track without a
    // language matches nothing.
    static std::optional<qint64> preferredAudioTrack(const TrackAvailability &tracks, const QString &preference);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild() override;
    QCoro::Task<QString> playingAddress() override;
    void onRetryGaveUp(const QString &error) override;
    void buildControls();
    void buildActions();
    QCoro::Task<void> initializeEngineAndPlayer();
    QCoro::Task<void> initPlayer();
    QCoro::Task<void> lookUpGuide();
    QCoro::Task<void> lookUpFavorite();
    QCoro::Task<void> runCodecFallback();
    void onSessionState(const PlayerScreenState &state);
    void onPlayerState(PlayerPlaybackState state) override;
    void onPlayerError(const PlayerError &error) override;
    void onPlayerTracks(const UnifiedTrackList &tracks) override;
    void startConnectionTimer();
    void onConnectionTimeout();
    void onStable();
    void onHideTimer();
    // A track dialog or the stream diagnosis is open over the player (it holds the keys).
    bool dialogShown() const;
    void refreshGuide();
    void onTrackDialogClosed();
    // The control `control` while the controls show, else the main node.
    void focusControls(const QString &control = QStringLiteral("playPause"));
    void reportSessionError(const QString &message);

    Dependencies m_deps;

    // Route.
    // The route's (stored) address, and the address the player opens (credentials filled in;
    // never logged or shown).
    QString m_url;
    QString m_playUrl;
    QString m_channelName = QStringLiteral("Channel");
    std::optional<QString> m_channelId;
    qint64 m_channelIndex = 0;
    qint64 m_currentChannelIndex = 0;

    // The control whose dialog is open (its node id), and when the last dialog closed.
    QString m_dialogOpener;
    std::optional<qint64> m_dialogClosedAtMs;

    // Player.
    QMetaObject::Connection m_sessionSubscription;

    // Timers.
    std::unique_ptr<ScreenTimer> m_connectionTimer;
    std::unique_ptr<ScreenTimer> m_stabilityTimer;
    std::unique_ptr<ScreenTimer> m_guideRefreshTimer;

    // View state.
    bool m_channelListShown = false;
    bool m_isFavorite = false;
    TrackAvailability m_tracks;
    std::optional<QString> m_guideKey;
    qint64 m_guideStreamNumber = 0;
    bool m_codecFallbackMade = false;
    QString m_errorDetail;
    bool m_opening = false;
    // The stream played since it was last opened (reopens included).
    bool m_playedSinceOpen = false;
    std::optional<qint64> m_lastBackHideMs;
};
