#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

// The kind of content a player shows. The controls only tell live TV from the other two.
enum class PlayerType { Live, Vod, Series };

// A duration (milliseconds) that changes during playback; the controls observe it directly so
// a position tick updates the progress bar alone.
class DurationNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    qint64 value() const { return m_value; }
    void setValue(qint64 ms)
    {
        if (m_value == ms)
            return;
        m_value = ms;
        emit valueChanged(ms);
    }

signals:
    void valueChanged(qint64 ms);

private:
    qint64 m_value = 0;
};

// Which controls exist.
struct PlayerControlsConfig {
    PlayerType playerType = PlayerType::Vod;
    bool hasFavorite = false;
    bool hasChannelNav = false;
    bool hasEpisodeNav = false;
    bool hasAudioTracks = false;
    bool hasSubtitles = false;
    bool hasVideoQuality = false;
    bool hasChannelList = false;
    bool hasEpisodeList = false;

    // Live TV: channel navigation and the channel list go together.
    static PlayerControlsConfig live(bool hasAudioTracks, bool hasChannelList, bool hasFavorite);

    struct Changes {
        std::optional<PlayerType> playerType;
        std::optional<bool> hasFavorite;
        std::optional<bool> hasChannelNav;
        std::optional<bool> hasEpisodeNav;
        std::optional<bool> hasAudioTracks;
        std::optional<bool> hasSubtitles;
        std::optional<bool> hasVideoQuality;
        std::optional<bool> hasChannelList;
        std::optional<bool> hasEpisodeList;
    };
    PlayerControlsConfig copyWith(const Changes &changes) const;

    bool operator==(const PlayerControlsConfig &) const = default;
};

// What the controls show. Durations in milliseconds.
struct PlayerControlsState {
    QString title;
    bool isPlaying = false;
    bool isBuffering = false;
    qint64 position = 0;
    qint64 duration = 0;
    qint64 bufferedPosition = 0;
    double volume = 100;
    bool isLocked = false;
    bool isFullscreen = false;
    bool isFavorite = false;
    QString aspectRatioLabel = QStringLiteral("Fit");
    bool hasPrevious = false;
    bool hasNext = false;
    qint64 seekStep = 10000;
    QPointer<DurationNotifier> positionNotifier;
    QPointer<DurationNotifier> bufferedPositionNotifier;
    QPointer<DurationNotifier> durationNotifier;
    std::optional<QString> programTitle;
    std::optional<QDateTime> programStart;
    std::optional<QDateTime> programEnd;
};

// What the controls do. An absent callback removes the controls marked so in the overlay.
struct PlayerControlsCallbacks {
    using Action = std::function<void()>;
    Action onBack;
    Action onPlayPause;
    Action onSeekBackward; // absent: no skip-back button
    Action onSeekForward;  // absent: no skip-forward button
    std::function<void(qint64 positionMs)> onSeek;
    Action onToggleLock;
    Action onRotate;
    Action onRotateLongPress;
    Action onToggleFullscreen;
    Action onCycleAspectRatio;
    Action onShowMediaInfo; // absent: no "Media Info" action
    Action onToggleFavorite;
    Action onPrevious;
    Action onNext;
    Action onToggleContentList;
    Action onShowAudioTracks;
    Action onShowSubtitles;
    Action onSubtitlesLongPress;
    Action onShowQuality;
    std::function<void(double volume)> onVolumeChanged;
    Action onKeyPressed;
    Action onDiagnose;
};
