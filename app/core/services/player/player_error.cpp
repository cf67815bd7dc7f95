/*
 * Sorts free-text player messages into a small set of error classes and gives errors and playback
 * states their textual names. Classification walks an ordered keyword table that is built once and
 * only read afterwards, so the result depends on nothing but the message and the order of the
 * table.
 */
#include "core/services/player/player_error.h"

#include <array>
#include <initializer_list>

namespace {

struct Rule {
    PlayerErrorCode code;
    std::initializer_list<const char *> keywords;
};

const std::array<Rule, 6> &rules()
{
    // The row order decides when several rows match: "Unsupported codec" stops at
    // UnsupportedFormat and never reaches CodecError. Keywords must be lower case, because they
    // are compared with a lower-cased message.
    static const std::array<Rule, 6> table{{
        {PlayerErrorCode::NetworkError, {"network", "connection", "unreachable", "timeout"}},
        {PlayerErrorCode::InvalidSource, {"404", "not found", "invalid url", "invalid source"}},
        {PlayerErrorCode::UnsupportedFormat, {"unsupported", "format"}},
        {PlayerErrorCode::CodecError,
         {"codec", "mediacodec", "mediacodecvideorenderer", "codecexception", "decoder", "omx.",
          "failed to allocate buffers", "decoderinitializationexception", "decoder init failed"}},
        {PlayerErrorCode::SslError, {"ssl", "certificate"}},
        {PlayerErrorCode::DrmError, {"drm", "protected"}},
    }};
    return table;
}

} // namespace

QString playerPlaybackStateName(PlayerPlaybackState state)
{
    switch (state) {
    case PlayerPlaybackState::Idle: return QStringLiteral("idle");
    case PlayerPlaybackState::Loading: return QStringLiteral("loading");
    case PlayerPlaybackState::Playing: return QStringLiteral("playing");
    case PlayerPlaybackState::Paused: return QStringLiteral("paused");
    case PlayerPlaybackState::Buffering: return QStringLiteral("buffering");
    case PlayerPlaybackState::Error: return QStringLiteral("error");
    case PlayerPlaybackState::Completed: return QStringLiteral("completed");
    }
    // Reached only by a value outside the enum, such as a cast integer.
    return QStringLiteral("idle");
}

PlayerError PlayerError::fromMessage(const QString &message)
{
    // Matching is by substring: "HTTP 404 Not Found" becomes "http 404 not found" and hits "404",
    // giving InvalidSource. The lower-cased copy serves the search only.
    const QString lower = message.toLower();
    for (const Rule &rule : rules()) {
        for (const char *keyword : rule.keywords) {
            if (lower.contains(QLatin1String(keyword)))
                return PlayerError{rule.code, message};
        }
    }
    // An empty message ends here too, since no keyword is empty.
    return PlayerError{PlayerErrorCode::Unknown, message};
}

QString PlayerError::codeName(PlayerErrorCode code)
{
    // Stays in place for a value outside the enum, which matches no case.
    const char *name = "unknown";
    switch (code) {
    case PlayerErrorCode::NetworkError: name = "networkError"; break;
    case PlayerErrorCode::InvalidSource: name = "invalidSource"; break;
    case PlayerErrorCode::UnsupportedFormat: name = "unsupportedFormat"; break;
    case PlayerErrorCode::CodecError: name = "codecError"; break;
    case PlayerErrorCode::SslError: name = "sslError"; break;
    case PlayerErrorCode::DrmError: name = "drmError"; break;
    case PlayerErrorCode::Unknown: name = "unknown"; break;
    }
    return QStringLiteral("PlayerErrorCode.") + QLatin1String(name);
}

QString PlayerError::toString() const
{
    return QStringLiteral("PlayerError(") + codeName(code) + QStringLiteral("): ") + message;
}
