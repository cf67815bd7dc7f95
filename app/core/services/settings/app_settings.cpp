/*
 * Builds an edited copy of a settings record: the current one is copied whole, then each change
 * that holds a value overwrites its counterpart. The method is const, so the record it is called
 * on stays as it was.
 */
#include "core/services/settings/app_settings.h"

AppSettings AppSettings::copyWith(const Changes &c) const
{
    AppSettings s = *this;
    if (c.preBufferDuration) s.preBufferDuration = *c.preBufferDuration;
    if (c.playbackBufferDuration) s.playbackBufferDuration = *c.playbackBufferDuration;
    if (c.aspectRatio) s.aspectRatio = *c.aspectRatio;
    if (c.seekDuration) s.seekDuration = *c.seekDuration;
    // The test asks whether the optional holds a value, not whether that value is true, so a
    // change to false is applied too.
    if (c.hardwareAcceleration) s.hardwareAcceleration = *c.hardwareAcceleration;
    if (c.livePlayerEngine) s.livePlayerEngine = *c.livePlayerEngine;
    if (c.vodPlayerEngine) s.vodPlayerEngine = *c.vodPlayerEngine;
    if (c.streamFormat) s.streamFormat = *c.streamFormat;
    if (c.reconnectOnFailure) s.reconnectOnFailure = *c.reconnectOnFailure;
    if (c.hideAdultChannels) s.hideAdultChannels = *c.hideAdultChannels;
    if (c.parentalControlEnabled) s.parentalControlEnabled = *c.parentalControlEnabled;
    if (c.startOnLastChannel) s.startOnLastChannel = *c.startOnLastChannel;
    if (c.highQualityImages) s.highQualityImages = *c.highQualityImages;
    if (c.enableAds) s.enableAds = *c.enableAds;
    // The text fields are optional in the record as well, so the optional itself is assigned. A
    // present but empty string therefore replaces the old text.
    if (c.lastChannelId) s.lastChannelId = c.lastChannelId;
    if (c.preferredAudioLanguage) s.preferredAudioLanguage = c.preferredAudioLanguage;
    if (c.preferredSubtitleLanguage) s.preferredSubtitleLanguage = c.preferredSubtitleLanguage;
    if (c.epgRefreshInterval) s.epgRefreshInterval = *c.epgRefreshInterval;
    if (c.epgTimeOffsetMinutes) s.epgTimeOffsetMinutes = *c.epgTimeOffsetMinutes;
    return s;
}
