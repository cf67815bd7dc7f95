/*
 * Maps a preferred language to the index of a track, or to no value when nothing fits. The lookups
 * scan the tracks in list order and return the first match, so the order decides between equals.
 * Only preferredAudioTrack goes through namesLanguage and so also reads titles; the other two
 * compare the language field alone.
 */
#include "core/services/player/track_preferences.h"

#include "core/services/player/language_codes.h"

#include <QRegularExpression>

namespace TrackPreferences {

bool namesLanguage(const std::optional<QString> &language, const std::optional<QString> &title, const QString &wanted)
{
    if (wanted.trimmed().isEmpty())
        return false;
    if (language && LanguageCodes::sameLanguage(*language, wanted))
        return true;
    if (!title)
        return false;
    // Matches runs of three or more letters of any script, so "EN 5.1" yields no word to compare.
    // Being static, the expression is built once.
    static const QRegularExpression words(QStringLiteral("\\p{L}{3,}"));
    for (auto it = words.globalMatch(*title); it.hasNext();) {
        if (LanguageCodes::sameLanguage(it.next().captured(), wanted))
            return true;
    }
    return false;
}

std::optional<qint64> audioTrackOfLanguage(const TrackAvailability &tracks, const QString &preference)
{
    if (preference.trimmed().isEmpty())
        return std::nullopt;
    for (const AudioTrackData &track : tracks.audioTracks) {
        if (track.language && LanguageCodes::sameLanguage(*track.language, preference))
            return track.index;
    }
    return std::nullopt;
}

std::optional<qint64> preferredAudioTrack(const TrackAvailability &tracks, const std::optional<QString> &preference)
{
    const auto first = [&](const QString &wanted) -> std::optional<qint64> {
        for (const AudioTrackData &track : tracks.audioTracks) {
            if (namesLanguage(track.language, track.title, wanted))
                return track.index;
        }
        return std::nullopt;
    };
    // A preference of blanks passes this test but is rejected by namesLanguage, so it too falls
    // through to English.
    if (preference && !preference->isEmpty()) {
        if (const auto index = first(*preference))
            return index;
    }
    if (const auto index = first(QStringLiteral("en")))
        return index;
    // With tracks "fra" and "deu", preference "es" and nothing selected, the "fra" track is
    // returned.
    if (!tracks.selectedAudioIndex && !tracks.audioTracks.isEmpty())
        return tracks.audioTracks.first().index;
    return std::nullopt;
}

std::optional<qint64> preferredSubtitleTrack(const TrackAvailability &tracks, const std::optional<QString> &preference)
{
    // Unlike audio, there is no fallback to English or to the first track.
    if (!preference || preference->trimmed().isEmpty())
        return std::nullopt;
    for (const SubtitleTrackData &track : tracks.subtitleTracks) {
        if (track.language && LanguageCodes::sameLanguage(*track.language, *preference))
            return track.index;
    }
    return std::nullopt;
}

} // namespace TrackPreferences
