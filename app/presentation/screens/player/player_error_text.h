#pragma once

#include <QString>

// The sentence a viewer reads for a playback failure the engine described in its own words
// ("loading failed: ffmpeg: tcp: Failed to resolve hostname ..."). Both players use it; the
// engine's words stay for the media information and the diagnosis.
namespace PlayerErrorText {

// What is being played, for the words of the sentence.
enum class Subject {
    Channel, // a live channel
    Video,   // a provider's movie or episode
    File,    // a file of a local folder or a network share
};

QString sentence(const QString &technical, Subject subject);

// The sentence when the engine said nothing.
QString fallback(Subject subject);

} // namespace PlayerErrorText
