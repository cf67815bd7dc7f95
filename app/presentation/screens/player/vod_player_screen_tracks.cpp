// The movie player's tracks and subtitles: the preferred audio and subtitle tracks, the track
// dialogs, the quick-adjust panel and the external subtitles shown over the video.

#include "presentation/screens/player/vod_player_screen_state.h"

#include "core/services/player/subtitle_settings_service.h"
#include "core/services/player/track_preferences.h"
#include "core/services/settings/settings_service.h"
#include "presentation/screens/player/vod_player_screen_log.h"
#include "presentation/widgets/player/controls/player_controls_controller.h"
#include "presentation/widgets/player/controls/player_controls_focus_graph.h"
#include "presentation/widgets/player/dialogs/track_dialog_controller.h"
#include "presentation/widgets/player/dialogs/track_dialogs.h"
#include "presentation/widgets/player/media_info/media_info_panel_controller.h"
#include "presentation/widgets/player/subtitles/subtitle_quick_adjust_controller.h"

using namespace VodPlayerScreenLog;

// Takes a new track list from the player, publishes it through rebuild() and applies the user's
// language preferences once, when tracks of a kind first appear. Subtitles are chosen at once,
// while audio goes through selectAudioAfterDelay().
void VodPlayerScreenState::onPlayerTracks(const UnifiedTrackList &list)
{
    if (!isMounted())
        return;
    // Copied before m_tracks is overwritten, because both choices below depend on comparing the
    // old list with the new one.
    const TrackAvailability previous = m_tracks;
    m_tracks = TrackAvailability::fromTrackList(list);
    rebuild();
    // Only the step from no audio tracks to some triggers the choice. A later list, for example
    // one sent after the user picked another track, finds tracks in the old list and leaves that
    // pick alone.
    if (!previous.hasAudioTracks() && m_tracks.hasAudioTracks()) {
        // Without a settings service the preference is none, and TrackPreferences still decides
        // whether a track is chosen.
        const std::optional<QString> preference =
            m_deps.settings ? m_deps.settings->settings().preferredAudioLanguage : std::nullopt;
        if (const std::optional<qint64> index = TrackPreferences::preferredAudioTrack(m_tracks, preference)) {
            const AudioTrackData &track = m_tracks.audioTracks.at(*index);
            logVod(LogLevel::Info, QStringLiteral("[VOD] Auto-selecting audio track %1: %2 (%3)")
                                       .arg(*index)
                                       .arg(track.title.value_or(QString()), track.language.value_or(QString())));
            selectAudioAfterDelay(*index);
        }
    }
    if (!previous.hasSubtitleTracks() && m_tracks.hasSubtitleTracks()) {
        const std::optional<QString> preference =
            m_deps.settings ? m_deps.settings->settings().preferredSubtitleLanguage : std::nullopt;
        if (const std::optional<qint64> index = TrackPreferences::preferredSubtitleTrack(m_tracks, preference)) {
            logVod(LogLevel::Info, QStringLiteral("[VOD] Auto-selecting subtitle track %1").arg(*index));
            if (UnifiedPlayer *p = player())
                logFailure(p->selectSubtitleTrack(*index), "subtitle track choice");
        }
    }
}

// Only one choice can wait: a second call within the 500 ms overwrites the index and starts the
// wait again, so the last index wins.
void VodPlayerScreenState::selectAudioAfterDelay(qint64 index)
{
    m_pendingAudio = index;
    m_audioTimer->stop();
    m_audioTimer->start(std::chrono::milliseconds(kAudioChoiceDelayMs));
}

// Requires an active external file, while showEmbeddedSubtitle() requires that there is none, so
// the two texts are never drawn together.
bool VodPlayerScreenState::showExternalSubtitle() const
{
    return !m_controlsVisible && m_subtitles && m_subtitles->isActive() && !m_subtitles->text().isEmpty();
}

QString VodPlayerScreenState::externalSubtitleText() const
{
    return m_subtitles ? m_subtitles->text() : QString();
}

bool VodPlayerScreenState::showEmbeddedSubtitle() const
{
    // An active external file suppresses the video's own text even between cues, when its text is
    // empty and neither subtitle is drawn.
    return !m_controlsVisible && !m_subtitleText.isEmpty() && !(m_subtitles && m_subtitles->isActive());
}

// A second call while the panel is open does nothing, so the settings being edited are not loaded
// into it again. The media information and the episode list are closed first.
void VodPlayerScreenState::showSubtitleQuickAdjust()
{
    if (!isMounted() || m_subtitleAdjustShown)
        return;
    m_subtitleAdjustShown = true;
    m_mediaInfoShown = false;
    m_mediaInfo->setShown(false);
    m_episodeListShown = false;
    // Set here too, since onTrackDialogClosed() empties it when the panel is reached from the
    // subtitle dialog.
    m_dialogOpener = playerControlNodeId(PlayerControlNode::Subtitles);
    m_quickAdjust->open(m_subtitleSettings, m_subtitles && m_subtitles->isActive(), accentColor());
    // The subtitles show while they are adjusted.
    m_hideTimer->stop();
    // Both subtitle getters answer false while the controls are visible, so the preview depends on
    // this flag.
    m_controlsVisible = false;
    rebuild();
}

void VodPlayerScreenState::closeSubtitleQuickAdjust()
{
    if (!m_subtitleAdjustShown)
        return;
    // Cleared before the focus step is queued, because that step gives up while the flag is set.
    m_subtitleAdjustShown = false;
    m_quickAdjust->hide();
    SubtitleSettingsService::instance().save(m_subtitleSettings);
    markInternalAction();
    showControlsWithTimer();
    // Back on the subtitle button.
    const QString opener = std::exchange(m_dialogOpener, QString());
    // Runs after a frame, so it checks the state again: a panel or dialog opened in the meantime
    // keeps the focus. The opener is captured by value, as the member is already empty.
    focusAfterFrame([this, opener] {
        if (m_subtitleAdjustShown || m_trackDialog->shown())
            return;
        if (showControlsOverlay() && !opener.isEmpty() && m_controls->focusNode(opener))
            return;
        focusControls();
    });
}

// Unlike closeSubtitleQuickAdjust(), this does not bring the controls back. If they are hidden,
// the focus goes through focusControls() instead of to the opener.
void VodPlayerScreenState::onTrackDialogClosed()
{
    markInternalAction();
    // The button that opened the dialog takes the focus again while the controls show.
    const QString opener = std::exchange(m_dialogOpener, QString());
    focusAfterFrame([this, opener] {
        // Another dialog or the quick-adjust panel (opened from this dialog) keeps the focus.
        if (m_trackDialog->shown() || m_subtitleAdjustShown)
            return;
        if (showControlsOverlay() && !opener.isEmpty() && m_controls->focusNode(opener))
            return;
        focusControls();
    });
}

// The opener arrives as a parameter because m_dialogOpener may have been emptied when the dialog
// closed.
void VodPlayerScreenState::focusOpenerAfterPicker(const QString &opener)
{
    if (!isMounted())
        return;
    markInternalAction();
    showControlsWithTimer();
    focusAfterFrame([this, opener] {
        if (m_subtitleAdjustShown || (showControlsOverlay() && m_controls->focusNode(opener)))
            return;
        focusControls();
    });
}

void VodPlayerScreenState::showAudioTrackDialog()
{
    if (!m_tracks.hasAudioTracks()) {
        showSnack(QStringLiteral("No audio tracks available"), kNoticeMs);
        return;
    }
    m_dialogOpener = playerControlNodeId(PlayerControlNode::Audio);
    // The dialog keeps the callback and may call it after the screen is destroyed; the QPointer is
    // null by then and the choice is dropped.
    QPointer<VodPlayerScreenState> self(this);
    m_trackDialog->open(AudioTrackDialog::build(TrackInfo::audioTracks(m_tracks), m_tracks.selectedAudioIndex.value_or(-1),
                                                [self](qint64 index) {
                                                    if (!self)
                                                        return;
                                                    // The player is fetched when the choice is made, not
                                                    // when the dialog opens, since it may be gone or
                                                    // replaced by then.
                                                    if (UnifiedPlayer *p = self->player())
                                                        logFailure(p->selectAudioTrack(index), "audio track choice");
                                                },
                                                accentColor()));
}

// Opens even when the video has no subtitle tracks, unlike the audio and quality dialogs, because
// an external file can be loaded from here.
void VodPlayerScreenState::showSubtitleDialog()
{
    m_dialogOpener = playerControlNodeId(PlayerControlNode::Subtitles);
    QPointer<VodPlayerScreenState> self(this);
    SubtitleTrackDialog::Params params;
    params.tracks = TrackInfo::subtitleTracks(m_tracks);
    params.selectedIndex = m_tracks.selectedSubtitleIndex.value_or(-1);
    params.hasExternalSrt = m_subtitles && m_subtitles->isActive();
    if (params.hasExternalSrt)
        params.externalSrtName = m_subtitles->name();
    params.accent = accentColor();
    // No index means "Off" and reaches the player as -1. With an external file active, choosing
    // track 2 removes the file and then selects 2, while "Off" sends -1 and the file stays on
    // screen.
    params.onTrackSelected = [self](std::optional<qint64> index) {
        if (!self)
            return;
        // A track of the video replaces the external file; "Off" keeps it.
        if (index && self->m_subtitles && self->m_subtitles->isActive())
            self->m_subtitles->remove();
        if (UnifiedPlayer *p = self->player())
            logFailure(p->selectSubtitleTrack(index.value_or(-1)), "subtitle track choice");
    };
    params.onAdjustSubtitles = [self] {
        if (!self)
            return;
        // The dialog closes first: in the other order, its close handling would empty the opener
        // that showSubtitleQuickAdjust() has just set.
        self->m_trackDialog->close();
        self->showSubtitleQuickAdjust();
    };
    params.onLoadExternalSrt = [self] {
        if (self && self->m_subtitles)
            self->m_subtitles->showFilePicker();
    };
    params.onRemoveExternalSrt = [self] {
        if (self && self->m_subtitles)
            self->m_subtitles->remove();
    };
    m_trackDialog->open(SubtitleTrackDialog::build(params));
}

void VodPlayerScreenState::showVideoQualityDialog()
{
    if (!m_tracks.hasVideoTracks()) {
        showSnack(QStringLiteral("No video quality options available"), kNoticeMs);
        return;
    }
    m_dialogOpener = playerControlNodeId(PlayerControlNode::Quality);
    QPointer<VodPlayerScreenState> self(this);
    // With no selected video track this is -1, and the test below then tells the dialog that the
    // choice is automatic. On the way back, isAuto sends -1 to the player whatever the index is.
    const qint64 selected = m_tracks.selectedVideoIndex.value_or(-1);
    m_trackDialog->open(VideoQualityDialog::build(
        TrackInfo::videoTracks(m_tracks), selected,
        [self](qint64 index, bool isAuto) {
            if (!self)
                return;
            if (UnifiedPlayer *p = self->player())
                logFailure(p->selectVideoTrack(isAuto ? -1 : index), "quality choice");
        },
        selected < 0, accentColor()));
}
