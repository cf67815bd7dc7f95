#pragma once

#include "presentation/widgets/player/dialogs/track_info.h"

#include <QColor>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// One row of a track dialog: an entry (a tile) or a divider. An entry without an icon shows a
// radio mark, filled when selected. `close` says whether choosing the entry closes the dialog
// before or after its callback runs, or not at all.
struct TrackDialogEntry {
    enum class Kind { Tile, Divider };
    enum class Close { None, Before, After };

    Kind kind = Kind::Tile;
    QString title;
    QString subtitle;
    QString icon;
    bool isSelected = false;
    bool autofocus = false;
    bool trapUp = false;
    bool trapDown = false;
    std::function<void()> onTap;
    Close close = Close::None;

    static TrackDialogEntry divider()
    {
        TrackDialogEntry e;
        e.kind = Kind::Divider;
        return e;
    }
    bool isTile() const { return kind == Kind::Tile; }
};

// What a track dialog shows: its header and its rows. An invalid accent means the theme's
// primary colour.
struct TrackDialogSpec {
    QString title;
    QString icon;
    QColor accentColor;
    QList<TrackDialogEntry> entries;
};

namespace TrackDialogFrame {
// The first entry traps Up, the last traps Down (a single entry both); dividers are skipped
// and the entries between keep what they had.
QList<TrackDialogEntry> prepareTraps(QList<TrackDialogEntry> entries);
} // namespace TrackDialogFrame

namespace AudioTrackDialog {
// "Audio Track": one entry per track; the one at `selectedIndex` is marked and focused first.
TrackDialogSpec build(const QList<AudioTrackInfo> &tracks, qint64 selectedIndex,
                      std::function<void(qint64 index)> onTrackSelected, QColor accent = {});
} // namespace AudioTrackDialog

namespace SubtitleTrackDialog {
struct Params {
    QList<SubtitleTrackInfo> tracks;
    qint64 selectedIndex = -1; // negative: subtitles off
    std::function<void(std::optional<qint64> index)> onTrackSelected;
    std::function<void()> onAdjustSubtitles;
    std::function<void()> onLoadExternalSrt;
    std::function<void()> onRemoveExternalSrt;
    bool hasExternalSrt = false;
    std::optional<QString> externalSrtName;
    bool isDisabled = false; // only logged
    QColor accent;
};
// "Subtitles": adjust, the external-file entries, "Off" and one entry per track.
TrackDialogSpec build(const Params &params);
} // namespace SubtitleTrackDialog

namespace VideoQualityDialog {
// "Video Quality": "Auto" (position -1, isAuto true) and one entry per track.
TrackDialogSpec build(const QList<VideoTrackInfo> &tracks, qint64 selectedIndex,
                      std::function<void(qint64 index, bool isAuto)> onQualitySelected, bool isAutoSelected,
                      QColor accent = {});
} // namespace VideoQualityDialog
