#pragma once

#include "core/services/player/track_service.h"

#include <QString>
#include <optional>

// Which track a player picks for a preferred language. Languages are compared as codes
// (LanguageCodes::sameLanguage: "fre" is "fra", "English" is "en"); a track title counts only
// by a whole word of at least three letters ("English (AC3)" names English, "Bengali" does not).
// A track without a language (and no naming title) matches no preference.
namespace TrackPreferences {

// The track names the language by its language or by a word of its title.
bool namesLanguage(const std::optional<QString> &language, const std::optional<QString> &title,
                   const QString &wanted);

// The first audio track whose language is the preference (languages only).
std::optional<qint64> audioTrackOfLanguage(const TrackAvailability &tracks, const QString &preference);

// The audio track to select when a stream's tracks become known: the first naming the preferred
// language; else the first naming English; else, when the player selected none, the first.
// None: leave the player's choice.
std::optional<qint64> preferredAudioTrack(const TrackAvailability &tracks, const std::optional<QString> &preference);

// The subtitle track of the preferred language; none without a preference or a match.
std::optional<qint64> preferredSubtitleTrack(const TrackAvailability &tracks,
                                             const std::optional<QString> &preference);

} // namespace TrackPreferences
