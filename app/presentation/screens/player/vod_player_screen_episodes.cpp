// The movie player's episode list: the route's episodes, the element playing, moving on to
// another episode and the episode panel.

#include "presentation/screens/player/vod_player_screen_state.h"

#include "core/logging/redaction.h"
#include "core/services/player/playback_retry_controller.h"
#include "core/services/player/player_session.h"
#include "presentation/screens/player/vod_player_screen_log.h"
#include "presentation/widgets/player/controls/player_controls_records.h"
#include "presentation/widgets/player/episodes/episode_list_panel_controller.h"
#include "presentation/widgets/player/gestures/player_gesture_binding.h"
#include "presentation/widgets/player/media_info/media_info_panel_controller.h"

using namespace VodPlayerScreenLog;

// Accepts two forms of an episode: a wrapped EpisodeInfo, returned as it is, or a map as
// toVariant() writes it. A map without a non-empty "url" gives nullopt, and setArguments() then
// leaves that element out of the list.
std::optional<EpisodeInfo> EpisodeInfo::fromVariant(const QVariant &value)
{
    // canConvert alone would also accept a type that merely has a conversion, so the stored type
    // must match too.
    if (value.canConvert<EpisodeInfo>() && value.metaType() == QMetaType::fromType<EpisodeInfo>())
        return value.value<EpisodeInfo>();
    const QVariantMap map = value.toMap();
    const QString url = map.value(QStringLiteral("url")).toString();
    if (map.isEmpty() || url.isEmpty())
        return std::nullopt;
    // toInt reports through ok whether there was a number. The text "7" gives 7, while a missing
    // key or "abc" gives nullopt and not a misleading 0.
    const auto number = [&](const char *key) -> std::optional<int> {
        bool ok = false;
        const int n = map.value(QLatin1String(key)).toInt(&ok);
        return ok ? std::optional<int>(n) : std::nullopt;
    };
    EpisodeInfo info;
    info.contentId = map.value(QStringLiteral("contentId")).toString();
    info.title = map.value(QStringLiteral("title")).toString();
    info.url = url;
    info.seasonNumber = number("seasonNumber");
    info.episodeNumber = number("episodeNumber");
    return info;
}

// The reverse of fromVariant(): an absent season or episode number gets no key at all, so it reads
// back as absent and not as 0.
QVariantMap EpisodeInfo::toVariant() const
{
    QVariantMap map{{QStringLiteral("contentId"), contentId},
                    {QStringLiteral("title"), title},
                    {QStringLiteral("url"), url}};
    if (seasonNumber)
        map.insert(QStringLiteral("seasonNumber"), *seasonNumber);
    if (episodeNumber)
        map.insert(QStringLiteral("episodeNumber"), *episodeNumber);
    return map;
}

// Both conditions count: a movie route that carries a list is still treated as having no episodes.
bool VodPlayerScreenState::hasEpisodes() const
{
    return m_vodType == VodPlayerType::Episodes && !m_episodes.isEmpty();
}

// With three episodes this holds at index 0 and 1 and not at 2. hasEpisodes() has ruled out the
// empty list by then.
bool VodPlayerScreenState::hasNextEpisode() const
{
    return hasEpisodes() && m_currentEpisodeIndex < m_episodes.size() - 1;
}

bool VodPlayerScreenState::hasPreviousEpisode() const
{
    return hasEpisodes() && m_currentEpisodeIndex > 0;
}

// The index comes from the route and may lie outside the list, in which case the route's own id is
// used. An episode with an empty id gives nullopt and not the route's id, so its progress is not
// stored under another id.
std::optional<QString> VodPlayerScreenState::currentContentId() const
{
    if (hasEpisodes() && m_currentEpisodeIndex >= 0 && m_currentEpisodeIndex < m_episodes.size()) {
        const QString &id = m_episodes.at(m_currentEpisodeIndex).contentId;
        return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    }
    return m_contentId;
}

// Same range check as currentContentId(): an index outside the list falls back to the route's url.
QString VodPlayerScreenState::currentUrl() const
{
    if (hasEpisodes() && m_currentEpisodeIndex >= 0 && m_currentEpisodeIndex < m_episodes.size())
        return m_episodes.at(m_currentEpisodeIndex).url;
    return m_url;
}

QString VodPlayerScreenState::currentTitle() const
{
    if (hasEpisodes() && m_currentEpisodeIndex >= 0 && m_currentEpisodeIndex < m_episodes.size())
        return m_episodes.at(m_currentEpisodeIndex).title;
    return m_title;
}

void VodPlayerScreenState::playNextEpisode()
{
    if (hasNextEpisode())
        playEpisode(m_currentEpisodeIndex + 1);
}

void VodPlayerScreenState::playPreviousEpisode()
{
    if (hasPreviousEpisode())
        playEpisode(m_currentEpisodeIndex - 1);
}

// Moves to another element in a fixed order: save the old one, change the index, clear the
// per-element state, read the new saved fraction, open the stream. An index outside the list
// changes nothing.
void VodPlayerScreenState::playEpisode(int index)
{
    if (!isMounted() || !hasEpisodes() || index < 0 || index >= m_episodes.size())
        return;
    // The episode left keeps where it was.
    logFailure(saveProgress(), "progress save");
    // The save above has already read the id and position: a QCoro task runs at once up to its
    // first suspension. Only after that may the index change and resetTrackState() zero the clock.
    m_currentEpisodeIndex = index;
    m_episodeListShown = false;
    m_gestures->resetZoom();
    resetTrackState();
    // Another item: its retries are its own.
    m_retry->reset();
    // Without a trackable id, a user or a database there is nothing to read. The progress then
    // counts as known, so tryResume() does not wait for it.
    const std::optional<QString> id = currentContentId();
    if (VodWatchProgress::tracksProgress(id) && m_user && m_deps.database)
        logFailure(loadSavedProgress(*id, m_vodType), "saved progress");
    else
        m_progressKnown = true;
    m_mediaInfo->setTitle(currentTitle());
    rebuild();
    logFailure(openEpisode(index), "episode start");
    showControlsWithTimer();
}

// Clears what belongs to one element. The new generation number makes a loadSavedProgress() still
// running for the element left drop its result.
void VodPlayerScreenState::resetTrackState()
{
    ++m_loadGeneration;
    m_tracks = TrackAvailability{};
    m_subtitleText.clear();
    m_pendingAudio.reset();
    // A delayed audio choice was meant for the old stream and must not reach the new one.
    m_audioTimer->stop();
    m_savedProgress.reset();
    m_progressKnown = false;
    // Without this reset tryResume() would work out the resume point from the previous episode's
    // length.
    m_firstDurationMs.reset();
    m_resumed = false;
    m_completed = false;
    m_seekPending = false;
    m_seekTarget.reset();
    m_seekTimer->stop();
    // reloadMedia() reopens at this position, so a value left over would start the new episode in
    // the middle.
    m_lastPositionMs = 0;
    m_position->setValue(0);
    m_duration->setValue(0);
    m_buffered->setValue(0);
}

// Resolves the address of the current episode and opens it in the existing session. The shared
// pointer keeps that session alive across the waits.
QCoro::Task<void> VodPlayerScreenState::openEpisode(int index)
{
    QPointer<VodPlayerScreenState> self(this);
    const std::shared_ptr<PlayerSession> own = m_session;
    if (!own || index != m_currentEpisodeIndex)
        co_return;
    // Emptied first, so that playingAddress() resolves the new url meanwhile and does not hand out
    // the old episode's address.
    m_playAddress.clear();
    QCoro::Task<QString> resolving = playAddress(currentUrl());
    const QString address = co_await resolving;
    // Another episode may have been chosen during the wait. Its own call opens it, so this one
    // stops here.
    if (!self || !isMounted() || index != m_currentEpisodeIndex)
        co_return;
    m_playAddress = address;
    logVod(LogLevel::Info, QStringLiteral("[VOD] Opening episode %1: %2").arg(index).arg(Redaction::redact(address)));
    QCoro::Task<> opening = own->openMedia(address);
    co_await opening;
}

// Opens or closes the panel. Opening puts the media information away, as the two are not shown
// together.
void VodPlayerScreenState::toggleEpisodeList()
{
    if (!hasEpisodes())
        return;
    m_episodeListShown = !m_episodeListShown;
    m_mediaInfoShown = false;
    m_mediaInfo->setShown(false);
    if (m_episodeListShown) {
        // The rows keep the order of m_episodes, because the index the panel reports back goes
        // straight to playEpisode().
        QList<PlayerEpisode> rows;
        for (const EpisodeInfo &e : std::as_const(m_episodes))
            rows << PlayerEpisode{e.title, e.seasonNumber, e.episodeNumber};
        m_episodePanel->setEpisodes(rows, m_currentEpisodeIndex, m_title);
        // With the timer stopped the controls are not hidden while the viewer browses the list;
        // closing starts it again.
        m_hideTimer->stop();
        rebuild();
        focusAfterFrame([this] { m_episodePanel->takeInitialFocus(); });
        return;
    }
    markInternalAction();
    rebuild();
    focusControls();
    startHideTimer();
}

void VodPlayerScreenState::closeEpisodeList()
{
    // The check keeps a close request for a closed panel from opening it.
    if (m_episodeListShown)
        toggleEpisodeList();
}
