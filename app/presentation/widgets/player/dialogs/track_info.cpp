/*
 * Converts the player's track data into the small records the dialogs list, and works out the name
 * shown for each. The conversions keep the player's order and its index values, and an empty
 * source gives an empty list. Names are computed on request from the record's own fields.
 */
#include "presentation/widgets/player/dialogs/track_info.h"

#include "core/services/player/language_codes.h"

namespace {

// A title or language that is present but empty counts as missing. With neither, index 0 and the
// fallback "Track " give "Track 1"; the fallback carries its own trailing space.
QString nameOf(const std::optional<QString> &title, const std::optional<QString> &language, qint64 index,
               const char *fallback)
{
    if (title && !title->isEmpty())
        return *title;
    if (language && !language->isEmpty())
        return TrackInfo::languageToDisplayName(*language);
    return QString::fromLatin1(fallback) + QString::number(index + 1);
}

} // namespace

QString AudioTrackInfo::displayName() const { return nameOf(title, language, index, "Track "); }

QString SubtitleTrackInfo::displayName() const { return nameOf(title, language, index, "Subtitle "); }

QString VideoTrackInfo::displayName() const { return QStringLiteral("Track ") + QString::number(index + 1); }

QString TrackInfo::languageToDisplayName(const QString &code) { return LanguageCodes::displayName(code); }

QList<AudioTrackInfo> TrackInfo::audioTracks(const TrackAvailability &tracks)
{
    QList<AudioTrackInfo> list;
    for (const AudioTrackData &t : tracks.audioTracks)
        list.append(AudioTrackInfo{t.index, t.language, t.title});
    return list;
}

QList<SubtitleTrackInfo> TrackInfo::subtitleTracks(const TrackAvailability &tracks)
{
    QList<SubtitleTrackInfo> list;
    for (const SubtitleTrackData &t : tracks.subtitleTracks)
        list.append(SubtitleTrackInfo{t.index, t.language, t.title, false, false});
    return list;
}

QList<VideoTrackInfo> TrackInfo::videoTracks(const TrackAvailability &tracks)
{
    QList<VideoTrackInfo> list;
    // Only the index is carried over, which is why video tracks have numbered names.
    for (const VideoTrackData &t : tracks.videoTracks)
        list.append(VideoTrackInfo{t.index});
    return list;
}
