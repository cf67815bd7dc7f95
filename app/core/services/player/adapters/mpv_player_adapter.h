#pragma once

#include "core/services/player/mpv/mpv_core.h"
#include "core/services/player/unified_player.h"

#include <QSizeF>
#include <memory>
#include <optional>

class MpvRenderBridge;

// The libmpv implementation of UnifiedPlayer: creates the engine with its fixed properties,
// turns the engine's events into the player's simpler state and track records, selects tracks
// by index and disposes the engine in its fixed, slow order.
class MpvPlayerAdapter : public UnifiedPlayer {
    Q_OBJECT
public:
    // Throws MpvException when the engine cannot be created.
    explicit MpvPlayerAdapter(UnifiedPlayerConfiguration configuration, QObject *parent = nullptr);
    ~MpvPlayerAdapter() override;

    QCoro::Task<> open(QString url) override;
    QCoro::Task<> playOrPause() override;
    QCoro::Task<bool> seek(qint64 positionMs) override;
    QCoro::Task<> setVolume(double volume) override;
    QCoro::Task<> selectAudioTrack(qint64 index) override;
    QCoro::Task<> selectSubtitleTrack(qint64 index) override;
    // An index of -1 is automatic quality (vid=auto); other indices outside the list do nothing.
    QCoro::Task<> selectVideoTrack(qint64 index) override;
    // The view comes from the factory the video view layer installs (MpvVideoOutput::installAsVideoView);
    // without one there is no view.
    QQuickItem *buildVideoWidget(const QColor &background, VideoFit fit) override;
    QCoro::Task<> dispose() override;

    PlayerPlaybackState currentState() const override { return m_currentState; }
    UnifiedTrackList currentTracks() const override { return m_currentTracks; }
    PlayerMediaInfo mediaInfo() const override;
    bool isDisposed() const override { return m_isDisposed; }
    QString describe() const override { return QStringLiteral("MpvPlayerAdapter"); }

    const UnifiedPlayerConfiguration &configuration() const { return m_configuration; }
    MpvCore *engine() const { return m_player; }
    // The render side for video views; null once disposed.
    std::shared_ptr<MpvRenderBridge> renderBridge() const;
    // The engine's display size of the video (0x0 when unknown).
    QSize videoDisplaySize() const;
    std::optional<QSizeF> lockedVideoSize() const { return m_lockedVideoSize; }

    // Makes the Qt Quick view of an adapter's video (null player: a disposed adapter's black view).
    using VideoViewFactory = QQuickItem *(*)(MpvPlayerAdapter *player, VideoFit fit);
    static void setVideoViewFactory(VideoViewFactory factory);

    // Error texts that FFmpeg produces while it recovers; they are only logged.
    static bool isTransientError(const QString &text);
    // The track records for the engine's lists (pseudo-tracks "auto" and "no" left out).
    static UnifiedTrackList buildTrackList(const QList<MpvTrack> &audio, const QList<MpvTrack> &subtitles,
                                           const QList<MpvTrack> &video, const QString &currentAudio,
                                           const QString &currentSubtitle, const QString &currentVideo);
    // The list with new selected indices, or none when nothing changed.
    static std::optional<UnifiedTrackList> updateSelection(const UnifiedTrackList &current,
                                                           const QString &currentAudio,
                                                           const QString &currentSubtitle,
                                                           const QString &currentVideo);

    // Engine event handlers (connected to the engine; public so tests can drive them).
    void handlePlaying(bool playing);
    void handleBuffering(bool buffering);
    void handleCompleted(bool completed);
    void handleEngineError(const QString &text);
    void handleTracks();
    void handleSelectedTracks();
    void handleSubtitleLines(const QStringList &lines);
    void handleVideoSize(std::optional<double> width, std::optional<double> height);

private:
    void setEngineProperties();
    void subscribe();
    void publish(PlayerPlaybackState state);

    UnifiedPlayerConfiguration m_configuration;
    MpvCore *m_player = nullptr;
    std::optional<QSizeF> m_lockedVideoSize;
    bool m_isDisposed = false;
    PlayerPlaybackState m_currentState = PlayerPlaybackState::Idle;
    UnifiedTrackList m_currentTracks;
    QList<QMetaObject::Connection> m_subscriptions;
};
