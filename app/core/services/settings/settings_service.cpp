/*
 * Keeps one AppSettings record in step with the preferences store, and holds a parental unlock
 * that lives only in memory. Construction connects the write-failure handler and then loads the
 * stored keys in one pass. After that, each setter builds a changed record, passes it to replace,
 * which signals only if something differs, and then hands the value to the store. Memory is thus
 * updated before the write, and a failed write is logged but not rolled back. The URL rewriting
 * and the adult keyword test change no state.
 */
#include "core/services/settings/settings_service.h"

#include "core/logging/app_logger.h"
#include "core/preferences/preferences_store.h"

using namespace Settings;

namespace {
constexpr auto kTag = u"SettingsService";
}

// The write-failure handler recognises these keys by their "settings_" prefix, so a new key needs
// it to have its failures logged. Changing a key leaves the value saved under the old one unread.
const QString SettingsService::kPreBufferDuration = QStringLiteral("settings_pre_buffer_duration");
const QString SettingsService::kPlaybackBufferDuration = QStringLiteral("settings_playback_buffer_duration");
const QString SettingsService::kAspectRatio = QStringLiteral("settings_aspect_ratio");
const QString SettingsService::kSeekDuration = QStringLiteral("settings_seek_duration");
const QString SettingsService::kHardwareAcceleration = QStringLiteral("settings_hardware_acceleration");
const QString SettingsService::kStreamFormat = QStringLiteral("settings_stream_format");
const QString SettingsService::kReconnectOnFailure = QStringLiteral("settings_reconnect_on_failure");
const QString SettingsService::kHideAdultChannels = QStringLiteral("settings_hide_adult_channels");
const QString SettingsService::kParentalControl = QStringLiteral("settings_parental_control");
const QString SettingsService::kStartOnLastChannel = QStringLiteral("settings_start_on_last_channel");
const QString SettingsService::kHighQualityImages = QStringLiteral("settings_high_quality_images");
const QString SettingsService::kEnableAds = QStringLiteral("settings_enable_ads");
const QString SettingsService::kLastChannelId = QStringLiteral("settings_last_channel_id");
const QString SettingsService::kPreferredAudioLanguage = QStringLiteral("settings_preferred_audio_lang");
const QString SettingsService::kPreferredSubtitleLanguage = QStringLiteral("settings_preferred_subtitle_lang");
const QString SettingsService::kEpgRefreshInterval = QStringLiteral("settings_epg_refresh_interval");
const QString SettingsService::kEpgTimeOffset = QStringLiteral("settings_epg_time_offset");

// This text ends both engine keys, as in "settings_live_player_engine_linux", so the choice of
// player is stored per platform.
QString SettingsService::osName()
{
    return QStringLiteral("linux");
}

QString SettingsService::livePlayerEngineKey()
{
    return QStringLiteral("settings_live_player_engine_") + osName();
}

QString SettingsService::vodPlayerEngineKey()
{
    return QStringLiteral("settings_vod_player_engine_") + osName();
}

// The store is not owned. m_store is a QPointer that becomes null when the store is destroyed,
// which is why the setters test it before writing.
SettingsService::SettingsService(PreferencesStore &store, QObject *parent)
    : QObject(parent)
    , m_store(&store)
{
    // Writes are queued: a failed one names its keys, and each of ours is reported.
    connect(m_store, &PreferencesStore::writeFailed, this, [](const QString &error, const QStringList &keys) {
        // One failure can name several keys, including some that belong to other users of the
        // store; those are skipped.
        for (const QString &key : keys) {
            if (key.startsWith(QLatin1String("settings_")))
                AppLogger::error(QStringLiteral("Failed to save setting %1: %2").arg(key, error), LogCategory::Utility,
                                 kTag);
        }
    });
    // No receiver is connected during construction, so the loaded values are first seen by reading
    // settings(), not through the signal.
    loadFromStorage();
}

// All values are read before the record is built, and the record is handed over last. An exception
// on the way therefore leaves m_settings untouched, which at construction means the defaults.
void SettingsService::loadFromStorage()
{
    const PreferencesStore &p = *m_store;
    try {
        // Read in a fixed order; any key of another kind abandons the whole load.
        const auto preBuffer = p.getString(kPreBufferDuration);
        const auto playbackBuffer = p.getString(kPlaybackBufferDuration);
        const auto aspect = p.getString(kAspectRatio);
        const auto format = p.getString(kStreamFormat);
        const auto reconnect = p.getBool(kReconnectOnFailure);
        const auto hideAdult = p.getBool(kHideAdultChannels);
        const auto parental = p.getBool(kParentalControl);
        const auto startLast = p.getBool(kStartOnLastChannel);
        const auto highQuality = p.getBool(kHighQualityImages);
        const auto lastChannel = p.getString(kLastChannelId);
        const auto audioLang = p.getString(kPreferredAudioLanguage);
        const auto subtitleLang = p.getString(kPreferredSubtitleLanguage);
        const auto seek = p.getString(kSeekDuration);
        const auto epgRefresh = p.getString(kEpgRefreshInterval);
        const auto epgOffset = p.getInt(kEpgTimeOffset);
        const auto hwAccel = p.getBool(kHardwareAcceleration);
        const auto liveEngine = p.getString(livePlayerEngineKey());
        const auto vodEngine = p.getString(vodPlayerEngineKey());
        const auto ads = p.getBool(kEnableAds);

        AppSettings s;
        // A missing key or an unknown name is no error here: parse turns both into the default of
        // that enumeration.
        s.preBufferDuration = parse<PreBufferDuration>(preBuffer);
        s.playbackBufferDuration = parse<PlaybackBufferDuration>(playbackBuffer);
        s.aspectRatio = parse<AspectRatioMode>(aspect);
        s.seekDuration = parse<SeekDuration>(seek);
        // The fallbacks for the flags repeat the initial values in AppSettings, and the two must
        // be kept the same.
        s.hardwareAcceleration = hwAccel.value_or(true);
        s.livePlayerEngine = parse<PlayerEngine>(liveEngine);
        s.vodPlayerEngine = parse<PlayerEngine>(vodEngine);
        s.streamFormat = parse<StreamFormat>(format);
        s.reconnectOnFailure = reconnect.value_or(true);
        s.hideAdultChannels = hideAdult.value_or(false);
        s.parentalControlEnabled = parental.value_or(false);
        s.startOnLastChannel = startLast.value_or(false);
        s.highQualityImages = highQuality.value_or(false);
        s.enableAds = ads.value_or(true);
        s.lastChannelId = lastChannel;
        s.preferredAudioLanguage = audioLang;
        s.preferredSubtitleLanguage = subtitleLang;
        s.epgRefreshInterval = parse<EpgRefreshInterval>(epgRefresh);
        // Clamped as a 64-bit number before it is narrowed, so a stored 3000000000 becomes
        // 2147483647 instead of wrapping round to -1294967296.
        s.epgTimeOffsetMinutes = int(qBound<qint64>(qint64(INT_MIN), epgOffset.value_or(0), qint64(INT_MAX)));
        replace(s);
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("Failed to load settings: ") + QString::fromUtf8(e.what()),
                         LogCategory::Utility, kTag);
    }
}

void SettingsService::replace(const AppSettings &next)
{
    // Setting a value that is already current emits nothing.
    if (next == m_settings)
        return;
    // Assigned before the signal, so a slot that reads settings() gets the new record.
    m_settings = next;
    emit settingsChanged();
}

// Stores the name from the table and not the number, so members can be reordered without changing
// the meaning of saved values.
template <typename E>
void SettingsService::saveEnum(const QString &key, E value)
{
    if (m_store)
        m_store->setString(key, storedName(value));
}

// An absent value removes its key, so that absence in memory is absence in the store too. An empty
// string that is present is written like any other.
void SettingsService::saveText(const QString &key, const std::optional<QString> &value)
{
    if (!m_store)
        return;
    if (value)
        m_store->setString(key, *value);
    else
        m_store->remove(key);
}

// The write is not tied to replace finding a difference: choosing the current value again still
// hands it to the store, which turns a default that was only implied into a saved choice.
void SettingsService::setPreBufferDuration(PreBufferDuration value)
{
    replace(m_settings.copyWith({.preBufferDuration = value}));
    saveEnum(kPreBufferDuration, value);
}

void SettingsService::setPlaybackBufferDuration(PlaybackBufferDuration value)
{
    replace(m_settings.copyWith({.playbackBufferDuration = value}));
    saveEnum(kPlaybackBufferDuration, value);
}

void SettingsService::setAspectRatio(AspectRatioMode value)
{
    replace(m_settings.copyWith({.aspectRatio = value}));
    saveEnum(kAspectRatio, value);
}

void SettingsService::setSeekDuration(SeekDuration value)
{
    replace(m_settings.copyWith({.seekDuration = value}));
    saveEnum(kSeekDuration, value);
}

// Flags are written with setBool because loadFromStorage reads them with getBool. A value of
// another kind under this key would make the whole load fail.
void SettingsService::setHardwareAcceleration(bool value)
{
    replace(m_settings.copyWith({.hardwareAcceleration = value}));
    if (m_store)
        m_store->setBool(kHardwareAcceleration, value);
}

void SettingsService::setLivePlayerEngine(PlayerEngine value)
{
    replace(m_settings.copyWith({.livePlayerEngine = value}));
    saveEnum(livePlayerEngineKey(), value);
}

void SettingsService::setVodPlayerEngine(PlayerEngine value)
{
    replace(m_settings.copyWith({.vodPlayerEngine = value}));
    saveEnum(vodPlayerEngineKey(), value);
}

// applyStreamFormat(url) reads the format when it is called, so URLs rewritten earlier keep the
// format they were given.
void SettingsService::setStreamFormat(StreamFormat value)
{
    replace(m_settings.copyWith({.streamFormat = value}));
    saveEnum(kStreamFormat, value);
}

void SettingsService::setReconnectOnFailure(bool value)
{
    replace(m_settings.copyWith({.reconnectOnFailure = value}));
    if (m_store)
        m_store->setBool(kReconnectOnFailure, value);
}

// Only the flag changes here. isAdultContent does not look at it, so a caller has to combine the
// two.
void SettingsService::setHideAdultChannels(bool value)
{
    replace(m_settings.copyWith({.hideAdultChannels = value}));
    if (m_store)
        m_store->setBool(kHideAdultChannels, value);
}

// Independent of the session unlock: switching the control on or off neither locks nor unlocks the
// session.
void SettingsService::setParentalControlEnabled(bool value)
{
    replace(m_settings.copyWith({.parentalControlEnabled = value}));
    if (m_store)
        m_store->setBool(kParentalControl, value);
}

void SettingsService::setStartOnLastChannel(bool value)
{
    replace(m_settings.copyWith({.startOnLastChannel = value}));
    if (m_store)
        m_store->setBool(kStartOnLastChannel, value);
}

void SettingsService::setHighQualityImages(bool value)
{
    replace(m_settings.copyWith({.highQualityImages = value}));
    if (m_store)
        m_store->setBool(kHighQualityImages, value);
}

void SettingsService::setLastChannelId(const std::optional<QString> &value)
{
    // The record is copied and assigned directly because copyWith takes an absent value to mean
    // "no change" and could not clear the field.
    AppSettings next = m_settings;
    next.lastChannelId = value;
    replace(next);
    saveText(kLastChannelId, value);
}

void SettingsService::setPreferredAudioLanguage(const std::optional<QString> &value)
{
    AppSettings next = m_settings;
    next.preferredAudioLanguage = value;
    replace(next);
    saveText(kPreferredAudioLanguage, value);
}

void SettingsService::setPreferredSubtitleLanguage(const std::optional<QString> &value)
{
    AppSettings next = m_settings;
    next.preferredSubtitleLanguage = value;
    replace(next);
    saveText(kPreferredSubtitleLanguage, value);
}

void SettingsService::setEpgRefreshInterval(EpgRefreshInterval value)
{
    replace(m_settings.copyWith({.epgRefreshInterval = value}));
    saveEnum(kEpgRefreshInterval, value);
}

// Any int is accepted, negative ones included.
void SettingsService::setEpgTimeOffset(int minutes)
{
    replace(m_settings.copyWith({.epgTimeOffsetMinutes = minutes}));
    if (m_store)
        m_store->setInt(kEpgTimeOffset, minutes);
}

QString SettingsService::applyStreamFormat(const QString &url) const
{
    return applyStreamFormat(url, m_settings.streamFormat);
}

QString SettingsService::applyStreamFormat(const QString &url, StreamFormat format)
{
    if (url.isEmpty())
        return url;
    // Only the path changes: a query or fragment is kept as it is, after the new path.
    qsizetype cut = url.size();
    const qsizetype schemeEnd = url.indexOf(QStringLiteral("://"));
    // The search starts after the "://", or at 0 when there is no scheme.
    const qsizetype searchFrom = schemeEnd >= 0 ? schemeEnd + 3 : 0;
    for (qsizetype i = searchFrom; i < url.size(); ++i) {
        // Whichever of the two comes first ends the path. In "live/7.ts?t=1" the cut is 9, giving
        // the path "live/7.ts" and the rest "?t=1". With neither present, the rest is empty.
        if (url.at(i) == u'?' || url.at(i) == u'#') {
            cut = i;
            break;
        }
    }
    QString path = url.left(cut);
    const QString rest = url.mid(cut);
    const QLatin1String ts(".ts");
    const QLatin1String m3u8(".m3u8");
    if (format == StreamFormat::Hls) {
        // "live/7.ts" has 9 characters; the first 6 are kept and the result is "live/7.m3u8".
        // Replacing the ending first avoids "live/7.ts.m3u8". The comparison is case-sensitive.
        if (path.endsWith(ts))
            path = path.left(path.size() - ts.size()) + m3u8;
        else if (!path.endsWith(m3u8))
            path += m3u8;
    } else {
        // Not the mirror image of the HLS branch: a path with no known ending is left alone, so
        // "live/7" gains ".m3u8" for HLS but stays "live/7" for TS.
        if (path.endsWith(m3u8))
            path = path.left(path.size() - m3u8.size()) + ts;
    }
    return path + rest;
}

// The words must be in lower case, since isAdultContent lowers only the name before comparing.
const QStringList &SettingsService::adultKeywords()
{
    static const QStringList words{QStringLiteral("adult"), QStringLiteral("xxx"), QStringLiteral("18+"),
                                   QStringLiteral("+18"), QStringLiteral("porn"), QStringLiteral("erotic")};
    return words;
}

bool SettingsService::isAdultContent(const QString &name)
{
    const QString lower = name.toLower();
    for (const QString &word : adultKeywords()) {
        // A word counts wherever it occurs, even inside a longer one: "Adulthood" matches "adult".
        // An empty name matches nothing.
        if (lower.contains(word))
            return true;
    }
    return false;
}

bool SettingsService::unlockParentalSession(const QString &profileId)
{
    // Set before the signal, so a slot already sees whom the unlock is for. A second unlock for
    // another profile moves the unlock to it without a signal, because the flag itself does not
    // change.
    m_parentalUnlockProfile = profileId;
    if (!m_parentalSessionUnlocked) {
        m_parentalSessionUnlocked = true;
        emit parentalSessionUnlockedChanged();
    }
    return true;
}

bool SettingsService::parentalSessionUnlockedFor(const QString &profileId) const
{
    return m_parentalSessionUnlocked && (m_parentalUnlockProfile.isEmpty() || m_parentalUnlockProfile == profileId);
}

void SettingsService::lockParentalSession()
{
    // Cleared even if the session is already locked, and before the signal, so no old profile
    // remains for a later check.
    m_parentalUnlockProfile.clear();
    if (m_parentalSessionUnlocked) {
        m_parentalSessionUnlocked = false;
        emit parentalSessionUnlockedChanged();
    }
}

void SettingsService::activeProfileChanged(const QString &profileId)
{
    // An unlock made without a profile has an empty id, which differs from any real one, so it
    // ends at the first change to a named profile even though parentalSessionUnlockedFor accepts
    // it for all.
    if (m_parentalSessionUnlocked && m_parentalUnlockProfile != profileId)
        lockParentalSession();
}
