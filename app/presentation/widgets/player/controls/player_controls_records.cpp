/*
 * Builds the config for live playback and derives changed copies of a config, leaving the source
 * untouched.
 */
#include "presentation/widgets/player/controls/player_controls_records.h"

PlayerControlsConfig PlayerControlsConfig::live(bool hasAudioTracks, bool hasChannelList, bool hasFavorite)
{
    PlayerControlsConfig config;
    config.playerType = PlayerType::Live;
    config.hasFavorite = hasFavorite;
    // One argument sets both flags. What is not assigned here, such as subtitles and quality,
    // keeps its default of false.
    config.hasChannelNav = hasChannelList;
    config.hasChannelList = hasChannelList;
    config.hasAudioTracks = hasAudioTracks;
    return config;
}

PlayerControlsConfig PlayerControlsConfig::copyWith(const Changes &c) const
{
    PlayerControlsConfig r = *this;
    // Only an absent optional keeps the old value: hasFavorite = false in the changes does switch
    // the flag off.
    r.playerType = c.playerType.value_or(playerType);
    r.hasFavorite = c.hasFavorite.value_or(hasFavorite);
    r.hasChannelNav = c.hasChannelNav.value_or(hasChannelNav);
    r.hasEpisodeNav = c.hasEpisodeNav.value_or(hasEpisodeNav);
    r.hasAudioTracks = c.hasAudioTracks.value_or(hasAudioTracks);
    r.hasSubtitles = c.hasSubtitles.value_or(hasSubtitles);
    r.hasVideoQuality = c.hasVideoQuality.value_or(hasVideoQuality);
    r.hasChannelList = c.hasChannelList.value_or(hasChannelList);
    r.hasEpisodeList = c.hasEpisodeList.value_or(hasEpisodeList);
    return r;
}
