#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QUrl>

namespace fake {

struct ProviderOptions {
    quint64 seed = 1;
    int liveCount = 60;
    int vodCount = 120;
    int seriesCount = 30;
    int categoriesPerSection = 6;
    // Guide programmes per channel (xmltv.php and get_simple_data_table).
    int programmesPerChannel = 12;
    // Start of the guide; by default three hours before the current hour.
    QDateTime guideStart;
    // Size of the generated stream body when no stream file is set.
    qint64 streamBytes = 256 * 1024;
    // Real-world shapes: numbers as strings, nulls, "[]" for empty objects, base64 guide
    // texts, several date forms. Off gives plain, regular JSON.
    bool quirks = true;
    // Series whose "episodes" is sent as a list instead of an object keyed by season.
    QSet<int> seriesWithEpisodeList;
    // Live categories listed without a channel (providers list empty groups); the channels go
    // round the other categories.
    QSet<int> emptyLiveCategories;
    QString username = QStringLiteral("user");
    QString password = QStringLiteral("pass");
};

// Deterministic provider data: the same options give the same bytes. Identifiers: live
// stream ids 1..liveCount, movie ids 1..vodCount, series ids 1..seriesCount, category ids
// "1".."n" per section, episode ids seriesId * 1000 + season * 100 + episode.
// Thread-safe; bodies are generated on first use and cached.
class ProviderData {
public:
    explicit ProviderData(ProviderOptions options);

    const ProviderOptions &options() const { return m_options; }

    // The base URL and credentials written into URLs inside generated bodies (M3U, guide).
    void setPublicBase(const QUrl &base);
    void setCredentials(const QString &username, const QString &password);

    // player_api.php replies.
    QByteArray authReply() const;
    QByteArray categories(const QString &section) const; // "live", "vod", "series"
    QByteArray liveStreams(const QString &categoryId = {}) const;
    QByteArray vodStreams(const QString &categoryId = {}) const;
    QByteArray series(const QString &categoryId = {}) const;
    QByteArray vodInfo(int vodId) const;       // empty when unknown
    QByteArray seriesInfo(int seriesId) const; // empty when unknown
    QByteArray simpleDataTable(int streamId) const;

    QByteArray xmltv() const;
    // #EXTM3U playlist of every live channel, movie and episode.
    QByteArray m3u() const;

    // Body of a stream URL without a stream file.
    QByteArray streamBody() const;

    // Facts tests compare against.
    QString liveName(int streamId) const;
    QString vodName(int vodId) const;
    QString seriesName(int seriesId) const;
    QString categoryIdOf(const QString &section, int itemId) const;
    QString epgChannelId(int streamId) const; // empty when the channel has none
    QString vodExtension(int vodId) const;    // as sent, may be empty
    int seasonCount(int seriesId) const;
    int episodeCount(int seriesId, int season) const;
    QDateTime guideStart() const;
    // Plain title of programme `index` of a channel, as encoded in the guide.
    QString programmeTitle(int streamId, int index) const;

private:
    QByteArray cached(const QString &key, const std::function<QByteArray()> &make) const;
    QByteArray streamUrl(const char *kind, int id, const QString &extension) const;

    ProviderOptions m_options;
    QUrl m_base;
    QString m_username;
    QString m_password;
    mutable QMutex m_mutex;
    mutable QHash<QString, QByteArray> m_cache;
};

} // namespace fake
