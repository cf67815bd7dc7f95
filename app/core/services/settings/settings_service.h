#pragma once

#include "core/services/settings/app_settings.h"

#include <QObject>
#include <QPointer>

class PreferencesStore;

// Owns the AppSettings record: reads it from the preferences store when created, replaces it
// on every change (one settingsChanged per change) and writes the changed key.
class SettingsService : public QObject {
    Q_OBJECT
    Q_PROPERTY(AppSettings settings READ settings NOTIFY settingsChanged)
    Q_PROPERTY(bool parentalSessionUnlocked READ parentalSessionUnlocked NOTIFY parentalSessionUnlockedChanged)

public:
    // Preference keys.
    static const QString kPreBufferDuration;
    static const QString kPlaybackBufferDuration;
    static const QString kAspectRatio;
    static const QString kSeekDuration;
    static const QString kHardwareAcceleration;
    static const QString kStreamFormat;
    static const QString kReconnectOnFailure;
    static const QString kHideAdultChannels;
    static const QString kParentalControl;
    static const QString kStartOnLastChannel;
    static const QString kHighQualityImages;
    static const QString kEnableAds;
    static const QString kLastChannelId;
    static const QString kPreferredAudioLanguage;
    static const QString kPreferredSubtitleLanguage;
    static const QString kEpgRefreshInterval;
    static const QString kEpgTimeOffset;
    // "settings_live_player_engine_<os>" and "settings_vod_player_engine_<os>".
    static QString livePlayerEngineKey();
    static QString vodPlayerEngineKey();
    static QString osName();

    explicit SettingsService(PreferencesStore &store, QObject *parent = nullptr);

    const AppSettings &settings() const { return m_settings; }
    bool parentalSessionUnlocked() const { return m_parentalSessionUnlocked; }

    Q_INVOKABLE void setPreBufferDuration(Settings::PreBufferDuration value);
    Q_INVOKABLE void setPlaybackBufferDuration(Settings::PlaybackBufferDuration value);
    Q_INVOKABLE void setAspectRatio(Settings::AspectRatioMode value);
    Q_INVOKABLE void setSeekDuration(Settings::SeekDuration value);
    Q_INVOKABLE void setHardwareAcceleration(bool value);
    Q_INVOKABLE void setLivePlayerEngine(Settings::PlayerEngine value);
    Q_INVOKABLE void setVodPlayerEngine(Settings::PlayerEngine value);
    Q_INVOKABLE void setStreamFormat(Settings::StreamFormat value);
    Q_INVOKABLE void setReconnectOnFailure(bool value);
    Q_INVOKABLE void setHideAdultChannels(bool value);
    Q_INVOKABLE void setParentalControlEnabled(bool value);
    Q_INVOKABLE void setStartOnLastChannel(bool value);
    Q_INVOKABLE void setHighQualityImages(bool value);
    void setLastChannelId(const std::optional<QString> &value);
    void setPreferredAudioLanguage(const std::optional<QString> &value);
    void setPreferredSubtitleLanguage(const std::optional<QString> &value);
    Q_INVOKABLE void setEpgRefreshInterval(Settings::EpgRefreshInterval value);
    Q_INVOKABLE void setEpgTimeOffset(int minutes);

    // The live stream URL rewritten for the chosen stream format; only the path part changes.
    Q_INVOKABLE QString applyStreamFormat(const QString &url) const;
    static QString applyStreamFormat(const QString &url, Settings::StreamFormat format);
    // True when the name carries one of the adult keywords, in any letter case.
    Q_INVOKABLE static bool isAdultContent(const QString &name);
    static const QStringList &adultKeywords();

    // Lifts the parental lock for the rest of the run, for the profile `profileId`.
    Q_INVOKABLE bool unlockParentalSession(const QString &profileId = QString());
    // Unlocked for this profile (an unlock made without a profile counts for any).
    bool parentalSessionUnlockedFor(const QString &profileId) const;
    void lockParentalSession();
    // A change of the active profile locks the session again unless the unlock was made for it.
    void activeProfileChanged(const QString &profileId);

signals:
    void settingsChanged();
    void parentalSessionUnlockedChanged();

private:
    void loadFromStorage();
    void replace(const AppSettings &next);
    template <typename E>
    void saveEnum(const QString &key, E value);
    void saveText(const QString &key, const std::optional<QString> &value);

    QPointer<PreferencesStore> m_store;
    AppSettings m_settings;
    bool m_parentalSessionUnlocked = false;
    QString m_parentalUnlockProfile;
};
