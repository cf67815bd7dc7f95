#pragma once

#include <QMetaType>
#include <QString>
#include <stdexcept>

// The simplified playback state a player publishes. The numeric values are stable.
enum class PlayerPlaybackState {
    Idle = 0,
    Loading = 1,
    Playing = 2,
    Paused = 3,
    Buffering = 4,
    Error = 5,
    Completed = 6,
};

QString playerPlaybackStateName(PlayerPlaybackState state);

enum class PlayerErrorCode {
    NetworkError,
    InvalidSource,
    UnsupportedFormat,
    CodecError,
    SslError,
    DrmError,
    Unknown,
};

// A classified player error. The message is kept as received.
struct PlayerError {
    PlayerErrorCode code = PlayerErrorCode::Unknown;
    QString message;

    // Classifies by keywords of the lower-cased message, first matching class wins.
    static PlayerError fromMessage(const QString &message);
    // "PlayerErrorCode.networkError" and so on.
    static QString codeName(PlayerErrorCode code);
    // "PlayerError(PlayerErrorCode.networkError): <message>"
    QString toString() const;

    bool operator==(const PlayerError &other) const = default;
};

// Raised by operations that are not allowed on a disposed player.
class PlayerStateException : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

Q_DECLARE_METATYPE(PlayerError)
Q_DECLARE_METATYPE(PlayerPlaybackState)
