/*
 * Copies a player's track list into the smaller summary types, keeping list order and each track's
 * own index, so the selected indexes still refer to the same tracks.
 */
#include "core/services/player/track_service.h"

TrackAvailability TrackAvailability::fromTrackList(const UnifiedTrackList &tracks)
{
    TrackAvailability result;
    result.audioTracks.reserve(tracks.audioTracks.size());
    for (const UnifiedAudioTrack &t : tracks.audioTracks)
        result.audioTracks.append(AudioTrackData{t.id, t.index, t.language, t.title});
    result.subtitleTracks.reserve(tracks.subtitleTracks.size());
    for (const UnifiedSubtitleTrack &t : tracks.subtitleTracks)
        result.subtitleTracks.append(SubtitleTrackData{t.id, t.index, t.language, t.title});
    result.videoTracks.reserve(tracks.videoTracks.size());
    // Only id and index are carried over for video.
    for (const UnifiedVideoTrack &t : tracks.videoTracks)
        result.videoTracks.append(VideoTrackData{t.id, t.index});
    // Copied unchecked against the lists; an empty selection stays empty.
    result.selectedAudioIndex = tracks.selectedAudioIndex;
    result.selectedVideoIndex = tracks.selectedVideoIndex;
    result.selectedSubtitleIndex = tracks.selectedSubtitleIndex;
    return result;
}
