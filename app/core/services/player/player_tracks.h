#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

// Track records a player publishes. In each list the record at position p has index p, so an
// index is both a position and the argument of the player's select operations.
struct UnifiedAudioTrack {
    qint64 index = 0;
    QString id;
    std::optional<QString> title;
    std::optional<QString> language;
    bool operator==(const UnifiedAudioTrack &) const = default;
};

struct UnifiedSubtitleTrack {
    qint64 index = 0;
    QString id;
    std::optional<QString> title;
    std::optional<QString> language;
    bool operator==(const UnifiedSubtitleTrack &) const = default;
};

struct UnifiedVideoTrack {
    qint64 index = 0;
    QString id;
    bool operator==(const UnifiedVideoTrack &) const = default;
};

// The empty list (three empty lists, no selection) is a player's initial value.
struct UnifiedTrackList {
    QList<UnifiedAudioTrack> audioTracks;
    QList<UnifiedSubtitleTrack> subtitleTracks;
    QList<UnifiedVideoTrack> videoTracks;
    std::optional<qint64> selectedAudioIndex;
    std::optional<qint64> selectedSubtitleIndex;
    std::optional<qint64> selectedVideoIndex;
    bool operator==(const UnifiedTrackList &) const = default;
};

Q_DECLARE_METATYPE(UnifiedTrackList)
