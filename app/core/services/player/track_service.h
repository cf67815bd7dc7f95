/*
 * Plain value types for a player's tracks and the current selection.
 * TrackAvailability::fromTrackList fills them from a UnifiedTrackList, and the defaulted
 * comparisons go member by member, so two summaries can be compared to see whether anything
 * changed.
 */
#pragma once

#include "core/services/player/player_tracks.h"

// The screen-side summary of a player's tracks, handed to the track dialogs and controls.
struct AudioTrackData {
    QString id;
    // The index taken from the player's list, which selections and lookups refer to; do not assume
    // it is the position in the QList.
    qint64 index = 0;
    std::optional<QString> language;
    std::optional<QString> title;
    bool operator==(const AudioTrackData &) const = default;
};

struct SubtitleTrackData {
    QString id;
    qint64 index = 0;
    std::optional<QString> language;
    std::optional<QString> title;
    bool operator==(const SubtitleTrackData &) const = default;
};

struct VideoTrackData {
    QString id;
    qint64 index = 0;
    bool operator==(const VideoTrackData &) const = default;
};

struct TrackAvailability {
    QList<AudioTrackData> audioTracks;
    QList<VideoTrackData> videoTracks;
    QList<SubtitleTrackData> subtitleTracks;
    // Empty means nothing is selected, which lets preferredAudioTrack fall back to the first
    // track.
    std::optional<qint64> selectedAudioIndex;
    std::optional<qint64> selectedVideoIndex;
    std::optional<qint64> selectedSubtitleIndex;

    static TrackAvailability fromTrackList(const UnifiedTrackList &tracks);

    bool hasAudioTracks() const { return !audioTracks.isEmpty(); }
    bool hasSubtitleTracks() const { return !subtitleTracks.isEmpty(); }
    // A single video track offers no choice.
    bool hasVideoTracks() const { return videoTracks.size() > 1; }

    bool operator==(const TrackAvailability &) const = default;
};
