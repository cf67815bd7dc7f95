#pragma once

#include "core/services/player/mpv/mpv_options.h"
#include "core/services/player/player_error.h"
#include "core/services/player/player_tracks.h"

#include <QColor>
#include <QMap>
#include <QObject>
#include <qcoro/qcorotask.h>

class QQuickItem;

// What the factory passes to a player. The buffer figures are carried for information; the
// player applies none of them. `engine` is how the libmpv player is set up.
struct UnifiedPlayerConfiguration {
    static constexpr qint64 kBytesPerBufferSecond = 1500 * 1024;

    qint64 bufferBytes = 0;
    QMap<QString, QString> headers;
    qint64 bufferSeconds = 0;
    MpvEngineOptions engine;

    static UnifiedPlayerConfiguration fromBufferSeconds(qint64 seconds, MpvEngineOptions engine = {})
    {
        UnifiedPlayerConfiguration config;
        config.bufferSeconds = seconds;
        config.bufferBytes = seconds * kBytesPerBufferSecond;
        config.engine = std::move(engine);
        return config;
    }
};

// How the video fills its view: "contain" (fit), "fill" (stretch) or "cover" (zoom and crop).
enum class VideoFit { Contain, Fill, Cover };

// Media properties of the open stream as text, "Unknown" where the engine reports nothing.
struct PlayerMediaInfo {
    QString width;
    QString height;
    QString videoCodec;
    QString videoBitrate;
    QString frameRate;
    QString audioCodec;
    QString sampleRate;
    QString channelCount;
};

// The one player interface of the application. Events are signals: every listener connected
// at the time receives them, nothing is replayed.
class UnifiedPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~UnifiedPlayer() override = default;

    virtual QCoro::Task<> open(QString url) = 0;
    virtual QCoro::Task<> playOrPause() = 0;
    virtual QCoro::Task<bool> seek(qint64 positionMs) = 0;
    virtual QCoro::Task<> setVolume(double volume) = 0;
    virtual QCoro::Task<> selectAudioTrack(qint64 index) = 0;
    virtual QCoro::Task<> selectSubtitleTrack(qint64 index) = 0;
    virtual QCoro::Task<> selectVideoTrack(qint64 index) = 0;
    // A new view showing this player's video (owned by the caller; parent it).
    virtual QQuickItem *buildVideoWidget(const QColor &background, VideoFit fit) = 0;
    virtual QCoro::Task<> dispose() = 0;

    virtual PlayerPlaybackState currentState() const = 0;
    virtual UnifiedTrackList currentTracks() const = 0;
    virtual PlayerMediaInfo mediaInfo() const = 0;
    virtual bool isDisposed() const = 0;
    // Text form used in log lines.
    virtual QString describe() const = 0;

signals:
    void stateChanged(PlayerPlaybackState state);
    void positionChanged(qint64 ms);
    void durationChanged(qint64 ms);
    void bufferChanged(qint64 ms);
    void volumeChanged(double volume);
    void errorOccurred(const PlayerError &error);
    void tracksChanged(const UnifiedTrackList &tracks);
    // A null text means no subtitle is shown.
    void subtitleTextChanged(const QString &text);
    // The video view should relayout or be rebuilt (a new video size, or disposal).
    void videoOutputChanged();
    // No audio output could be opened: the picture plays without sound (once per player).
    void audioOutputUnavailable();
};
