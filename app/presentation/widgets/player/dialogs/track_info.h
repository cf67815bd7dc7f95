#pragma once

#include "core/services/player/track_service.h"

#include <QList>
#include <QString>
#include <optional>

// The records the track dialogs list, built from a player's tracks at the moment a dialog
// opens. `index` is the track's position in the player's list.
struct AudioTrackInfo {
    qint64 index = 0;
    std::optional<QString> language;
    std::optional<QString> title;

    // The title; else the language's English name; else "Track <index + 1>".
    QString displayName() const;
    bool operator==(const AudioTrackInfo &) const = default;
};

struct SubtitleTrackInfo {
    qint64 index = 0;
    std::optional<QString> language;
    std::optional<QString> title;
    bool isDefault = false;
    bool isForced = false;

    // The title; else the language's English name; else "Subtitle <index + 1>".
    QString displayName() const;
    bool operator==(const SubtitleTrackInfo &) const = default;
};

struct VideoTrackInfo {
    qint64 index = 0;

    // "Track <index + 1>"
    QString displayName() const;
    bool operator==(const VideoTrackInfo &) const = default;
};

namespace TrackInfo {

// The English name of a language code ("fre" and "FR" give "French"), "Unknown" for "und",
// the code in upper case when the table lacks it.
QString languageToDisplayName(const QString &code);

QList<AudioTrackInfo> audioTracks(const TrackAvailability &tracks);
QList<SubtitleTrackInfo> subtitleTracks(const TrackAvailability &tracks);
QList<VideoTrackInfo> videoTracks(const TrackAvailability &tracks);

} // namespace TrackInfo
