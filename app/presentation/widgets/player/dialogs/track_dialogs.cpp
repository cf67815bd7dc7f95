/*
 * Builds the rows of the audio, subtitle and quality dialogs as plain data, with the caller's
 * callbacks wrapped inside the tiles. A builder turns its tracks into tiles through one shared
 * helper, marks the current choice and sets when the dialog closes relative to the callback. No
 * state is kept between calls, so a spec is a snapshot: a changed track list or selection needs a
 * new build. The builders leave the Up and Down traps unset; a separate pass over the finished
 * rows sets them.
 */
#include "presentation/widgets/player/dialogs/track_dialogs.h"

#include "core/logging/app_logger.h"

namespace {

// A selected tile also gets autofocus, so the dialog opens on the current choice; a caller that
// wants the mark without the focus clears autofocus afterwards. onTap may be empty, so it has to
// be tested before it is called.
TrackDialogEntry tile(QString title, QString subtitle, QString icon, bool selected, std::function<void()> onTap,
                      TrackDialogEntry::Close close)
{
    TrackDialogEntry e;
    e.title = std::move(title);
    e.subtitle = std::move(subtitle);
    e.icon = std::move(icon);
    e.isSelected = selected;
    e.autofocus = selected;
    e.onTap = std::move(onTap);
    e.close = close;
    return e;
}

void logDialog(const QString &message)
{
    QM_LOG(Debug, Player, "TrackDialog", message);
}

} // namespace

// Works on its own copy of the rows and looks for the outermost tiles. For divider, tile, tile,
// divider it finds first = 1 and last = 2, so row 1 traps Up and row 2 traps Down. A list without
// tiles comes back unchanged.
QList<TrackDialogEntry> TrackDialogFrame::prepareTraps(QList<TrackDialogEntry> entries)
{
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!entries.at(i).isTile())
            continue;
        if (first < 0)
            first = i;
        last = i;
    }
    if (first < 0)
        return entries;
    // A single tile needs its own branch: with both indices on the same row, the assignments
    // further down would set trapUp and then clear it again.
    if (first == last) {
        entries[first].trapUp = true;
        entries[first].trapDown = true;
        return entries;
    }
    entries[first].trapUp = true;
    entries[first].trapDown = false;
    entries[last].trapDown = true;
    entries[last].trapUp = false;
    return entries;
}

TrackDialogSpec AudioTrackDialog::build(const QList<AudioTrackInfo> &tracks, qint64 selectedIndex,
                                        std::function<void(qint64)> onTrackSelected, QColor accent)
{
    logDialog(QStringLiteral("Audio tracks: %1").arg(tracks.size()));
    TrackDialogSpec spec{QStringLiteral("Audio Track"), QStringLiteral("audiotrack"), accent, {}};
    // A selectedIndex outside the list, such as -1, matches no position, so no tile is marked or
    // autofocused.
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        const qint64 position = i;
        spec.entries << tile(tracks.at(i).displayName(), {}, {}, position == selectedIndex,
                             [onTrackSelected, position] {
                                 // Calling an empty std::function throws, so a missing callback
                                 // turns the tap into a plain close.
                                 if (onTrackSelected)
                                     onTrackSelected(position);
                             },
                             TrackDialogEntry::Close::After);
    }
    return spec;
}

TrackDialogSpec SubtitleTrackDialog::build(const Params &p)
{
    logDialog(QStringLiteral("Subtitle dialog: selectedIndex=%1, isDisabled=%2, hasExternalSrt=%3")
                  .arg(p.selectedIndex)
                  .arg(p.isDisabled ? QStringLiteral("true") : QStringLiteral("false"))
                  .arg(p.hasExternalSrt ? QStringLiteral("true") : QStringLiteral("false")));
    TrackDialogSpec spec{QStringLiteral("Subtitles"), QStringLiteral("closed_caption"), p.accent, {}};
    using Close = TrackDialogEntry::Close;
    // Close::None leaves the dialog open when this row is chosen.
    spec.entries << tile(QStringLiteral("Adjust Size & Position"), QStringLiteral("Customize subtitle appearance"),
                         QStringLiteral("tune"), false, p.onAdjustSubtitles, Close::None);
    spec.entries << TrackDialogEntry::divider();
    if (p.hasExternalSrt) {
        // Shows the loaded file as the current choice. It has no callback and does not close the
        // dialog, so choosing it does nothing. "Loaded" stands in when no name was given.
        TrackDialogEntry external = tile(QStringLiteral("External SRT"),
                                         p.externalSrtName.value_or(QStringLiteral("Loaded")),
                                         QStringLiteral("subtitles"), true, {}, Close::None);
        // The tile helper set autofocus along with the mark. Once it is cleared here, no row has
        // autofocus while an external file is loaded, because "Off" and the tracks are unmarked in
        // that case too.
        external.autofocus = false;
        spec.entries << external;
        spec.entries << tile(QStringLiteral("Remove External SRT"), QStringLiteral("Stop using external subtitles"),
                             QStringLiteral("remove_circle"), false, p.onRemoveExternalSrt, Close::Before);
    } else {
        spec.entries << tile(QStringLiteral("Load External SRT"), QStringLiteral("Load subtitles from file"),
                             QStringLiteral("file_open"), false, p.onLoadExternalSrt, Close::Before);
    }
    spec.entries << TrackDialogEntry::divider();
    // The lambdas copy the callback instead of referring to p, which may be gone by the time a row
    // is chosen.
    const auto select = p.onTrackSelected;
    spec.entries << tile(QStringLiteral("Off"), QStringLiteral("Disable subtitles"), {},
                         p.selectedIndex < 0 && !p.hasExternalSrt,
                         [select] {
                             if (select)
                                 select(std::nullopt);
                         },
                         Close::After);
    // Added only when tracks follow, so the list does not end in a divider.
    if (!p.tracks.isEmpty())
        spec.entries << TrackDialogEntry::divider();
    // With no external file the tracks start at row 6, after three tiles and three dividers; with
    // one they start at row 7.
    for (qsizetype i = 0; i < p.tracks.size(); ++i) {
        const SubtitleTrackInfo &track = p.tracks.at(i);
        const qint64 position = i;
        const bool selected = !p.hasExternalSrt && p.selectedIndex >= 0 && track.index == p.selectedIndex;
        spec.entries << tile(track.displayName(), {}, {}, selected,
                             [select, position] {
                                 if (select)
                                     select(position);
                             },
                             Close::After);
    }
    return spec;
}

TrackDialogSpec VideoQualityDialog::build(const QList<VideoTrackInfo> &tracks, qint64 selectedIndex,
                                          std::function<void(qint64, bool)> onQualitySelected,
                                          bool isAutoSelected, QColor accent)
{
    TrackDialogSpec spec{QStringLiteral("Video Quality"), QStringLiteral("high_quality"), accent, {}};
    using Close = TrackDialogEntry::Close;
    // "Auto" reports -1 with true, so the receiver has to check the flag before using the index as
    // a track position.
    spec.entries << tile(QStringLiteral("Auto"), QStringLiteral("Adjust based on network"), {}, isAutoSelected,
                         [onQualitySelected] {
                             if (onQualitySelected)
                                 onQualitySelected(-1, true);
                         },
                         Close::After);
    spec.entries << TrackDialogEntry::divider();
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        const qint64 position = i;
        // Auto wins over selectedIndex: with isAutoSelected true and selectedIndex 2, "Auto" is
        // marked and track 2 is not.
        spec.entries << tile(tracks.at(i).displayName(), {}, {}, !isAutoSelected && position == selectedIndex,
                             [onQualitySelected, position] {
                                 if (onQualitySelected)
                                     onQualitySelected(position, false);
                             },
                             Close::After);
    }
    return spec;
}
