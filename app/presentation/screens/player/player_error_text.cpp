/*
 * Turns the player's technical failure text into a sentence a viewer can read, worded for a
 * channel, a video or a file. A table holds three wordings for each cause. The text is tested
 * against known phrases first, then against the code PlayerError derives from it, then against two
 * general phrases, and the first match decides. Text that matches nothing gets a general sentence,
 * so the technical words never reach the result. Apart from the constant tables and one shared
 * constant pattern, no state is kept between calls.
 */
#include "presentation/screens/player/player_error_text.h"

#include "core/services/player/player_error.h"

#include <QRegularExpression>

#include <initializer_list>

namespace PlayerErrorText {

namespace {

// One cause in the words of each subject: channel, video, file.
struct Words {
    // The tables below fill these members by position, so reordering them would swap the wordings
    // without a compile error.
    const char *channel;
    const char *video;
    const char *file;
};

QString pick(const Words &words, Subject subject)
{
    // There is no default label, so a compiler that checks enum switches can point here when a
    // subject is added. A value outside the three falls through to the video wording.
    switch (subject) {
    case Subject::Channel: return QString::fromUtf8(words.channel);
    case Subject::Video: return QString::fromUtf8(words.video);
    case Subject::File: return QString::fromUtf8(words.file);
    }
    return QString::fromUtf8(words.video);
}

constexpr Words kNotAVideo{"The channel sends something that is not a video stream.",
                           "The provider sends something that is not a video.",
                           "This file is not a video the player can read."};
constexpr Words kLost{"The connection to the channel was lost.", "The connection to the video was lost.",
                      "The connection to the file was lost."};
constexpr Words kRefused{"The provider refused this channel. Check that the subscription is active.",
                         "The provider refused this video. Check that the subscription is active.",
                         "The server refused access to this file."};
constexpr Words kNoHost{"The channel's server could not be found. Check the network connection.",
                        "The video's server could not be found. Check the network connection.",
                        "The file's server could not be found. Check the network connection."};
constexpr Words kUnreachable{"The channel's server could not be reached. Check the network connection.",
                             "The video's server could not be reached. Check the network connection.",
                             "The file's server could not be reached. Check the network connection."};
constexpr Words kMissing{"The provider does not offer this channel right now.",
                         "The provider does not offer this video right now.",
                         "The file is not there any more. It may have been moved or deleted."};
constexpr Words kNoAccess{"The channel cannot be read here.", "The video cannot be read here.",
                          "The file cannot be read: permission denied."};
constexpr Words kFormat{"This channel uses a video format that cannot be played here.",
                        "This video uses a format that cannot be played here.",
                        "This file uses a video format that cannot be played here."};
constexpr Words kCertificate{"The provider's security certificate was not accepted.",
                             "The provider's security certificate was not accepted.",
                             "The server's security certificate was not accepted."};
constexpr Words kProtected{"This channel is copy-protected and cannot be played.",
                           "This video is copy-protected and cannot be played.",
                           "This file is copy-protected and cannot be played."};
constexpr Words kNotOpened{
    "The channel's stream could not be opened. The provider may be having trouble; try again later.",
    "The video could not be opened. The provider may be having trouble; try again later.",
    "The file could not be opened."};
constexpr Words kFallback{"Unable to play this channel", "Unable to play this content", "Unable to play this content"};

} // namespace

// Also the result of sentence() for empty text and for text that no rule recognises.
QString fallback(Subject subject)
{
    return pick(kFallback, subject);
}

// The order of the checks is part of the result: each one returns at once, so a text naming two
// causes gets the sentence of the earlier check. For example, "Stalled after HTTP 403" reads as a
// lost connection, not as a refusal.
QString sentence(const QString &technical, Subject subject)
{
    const QString lower = technical.toLower();
    // Finds a phrase anywhere in the lowered text, so the phrases passed in must be lower case
    // themselves; one with a capital would never match.
    const auto has = [&](std::initializer_list<const char *> words) {
        for (const char *word : words) {
            if (lower.contains(QLatin1String(word)))
                return true;
        }
        return false;
    };
    if (technical.isEmpty())
        return fallback(subject);
    if (has({"unrecognized file format", "failed to recognize file format"}))
        return pick(kNotAVideo, subject);
    if (has({"connection lost", "stalled"}))
        return pick(kLost, subject);
    // A refusal by status (as a number of its own: a port such as 40312 is none).
    static const QRegularExpression refusedStatus(QStringLiteral("(?<![0-9])40[13](?![0-9])"));
    // The pattern accepts 401 and 403 only, so "HTTP error 403" counts as a refusal while 404 goes
    // on to the later checks. It can run on the original text because digits have no case.
    if (has({"forbidden", "unauthorized"}) || refusedStatus.match(technical).hasMatch())
        return pick(kRefused, subject);
    if (has({"failed to resolve hostname", "name or service not known", "host not found",
             "temporary failure in name resolution"}))
        return pick(kNoHost, subject);
    // Has to come before the "failed to open" check: "Failed to open a.mkv: No such file or
    // directory" contains both phrases, and the missing file is the more useful answer.
    if (has({"no such file or directory"}))
        return pick(kMissing, subject);
    if (has({"permission denied"}))
        return pick(kNoAccess, subject);
    // Reached only when no phrase above matched, so the specific wordings take precedence over the
    // broader error codes.
    switch (PlayerError::fromMessage(technical).code) {
    case PlayerErrorCode::NetworkError:
        return pick(kUnreachable, subject);
    case PlayerErrorCode::InvalidSource:
        return pick(kMissing, subject);
    case PlayerErrorCode::UnsupportedFormat:
    case PlayerErrorCode::CodecError:
        return pick(kFormat, subject);
    case PlayerErrorCode::SslError:
        return pick(kCertificate, subject);
    case PlayerErrorCode::DrmError:
        return pick(kProtected, subject);
    // The one code that doesn't settle the sentence; it leaves the switch for the last phrase
    // check.
    case PlayerErrorCode::Unknown:
        break;
    }
    // These phrases say that opening failed but not why, so they are tried after everything that
    // can name a cause.
    if (has({"loading failed", "failed to open"}))
        return pick(kNotOpened, subject);
    return fallback(subject);
}

} // namespace PlayerErrorText
