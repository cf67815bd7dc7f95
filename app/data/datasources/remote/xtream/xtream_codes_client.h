#pragma once

#include "core/network/http_client.h"
#include "data/datasources/remote/xtream/xtream_error.h"
#include "data/datasources/remote/xtream/xtream_records.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

// The client of a provider's Xtream Codes player API, and the builder of every stream URL of
// that protocol. Stateless apart from the HTTP client it sends through.
//
// Every request normalises the server URL, sends GET <base>/player_api.php with the query
// username, password[, action[, extra]] (percent-encoded, in that order) and reads the reply.
// Failures: HttpError from the HTTP client unchanged (connection, time-outs, certificate,
// statuses outside 2xx); XtreamError General for a 2xx other than 200 ("Failed to get
// categories: 204") and a reply without "user_info"; XtreamError InvalidResponse for a body
// that is not well-formed JSON, and for a category, channel, movie or series list reply that is
// well-formed but no list (an object, null, ...: reading it as an empty list would empty the
// section), and for a list with elements of which none is usable (nulls, empty objects, no
// readable id; categories: none with a category id); XtreamError Type for a reply of the wrong
// structure.
// Long channel, movie and series lists are read off the calling thread.
class XtreamCodesClient {
public:
    explicit XtreamCodesClient(HttpClient *http);

    QCoro::Task<XtreamAuthResponse> authenticate(QString serverUrl, QString username, QString password);
    QCoro::Task<QList<XtreamCategory>> getLiveCategories(QString serverUrl, QString username, QString password,
                                                         std::optional<HttpCancelToken> cancel = std::nullopt);
    QCoro::Task<QList<XtreamCategory>> getVodCategories(QString serverUrl, QString username, QString password,
                                                        std::optional<HttpCancelToken> cancel = std::nullopt);
    QCoro::Task<QList<XtreamCategory>> getSeriesCategories(QString serverUrl, QString username, QString password,
                                                           std::optional<HttpCancelToken> cancel = std::nullopt);
    // The lists; `cancel` aborts the request (it then fails as cancelled).
    QCoro::Task<QList<XtreamLiveStream>> getLiveStreams(QString serverUrl, QString username, QString password,
                                                        std::optional<QString> categoryId = std::nullopt,
                                                        std::optional<HttpCancelToken> cancel = std::nullopt);
    QCoro::Task<QList<XtreamVodStream>> getVodStreams(QString serverUrl, QString username, QString password,
                                                      std::optional<QString> categoryId = std::nullopt,
                                                      std::optional<HttpCancelToken> cancel = std::nullopt);
    QCoro::Task<QList<XtreamSeries>> getSeries(QString serverUrl, QString username, QString password,
                                               std::optional<QString> categoryId = std::nullopt,
                                               std::optional<HttpCancelToken> cancel = std::nullopt);
    QCoro::Task<XtreamVodInfo> getVodInfo(QString serverUrl, QString username, QString password, qint64 vodId);
    QCoro::Task<XtreamSeriesInfo> getSeriesInfo(QString serverUrl, QString username, QString password,
                                                qint64 seriesId);
    QCoro::Task<QList<XtreamEpgItem>> getSimpleDataTable(QString serverUrl, QString username, QString password,
                                                         qint64 streamId);

    // Base-URL normalisation: trimmed; "https://" put in front when the text starts with
    // neither "http://" nor "https://" (in any letter case); one trailing "/" removed.
    static QString normalizeUrl(const QString &serverUrl);

    // Every URL below starts from the normalised base; user name, password and extension are
    // percent-encoded (query values, or path segments).
    // <base>/xmltv.php?username=<u>&password=<p>
    static QString getXmltvUrl(const QString &serverUrl, const QString &username, const QString &password);
    // <base>/movie/<u>/<p>/<id>.<ext>; an absent or empty extension is "mp4".
    static QString buildVodStreamUrl(const QString &serverUrl, const QString &username, const QString &password,
                                     qint64 streamId, const std::optional<QString> &extension);
    // <base>/series/<u>/<p>/<id>.<ext>; an absent or empty extension is "mp4".
    static QString buildSeriesStreamUrl(const QString &serverUrl, const QString &username, const QString &password,
                                        qint64 episodeId, const std::optional<QString> &extension);
    // Live, bulk form: <base>/live/<u>/<p>/<id>.ts
    static QString buildLiveStreamUrl(const QString &serverUrl, const QString &username, const QString &password,
                                      qint64 streamId);
    // Live, lazy form: <base>/<u>/<p>/<id>
    static QString buildLazyLiveStreamUrl(const QString &serverUrl, const QString &username,
                                          const QString &password, qint64 streamId);

    // Stored stream URLs. The catalogue never holds the account's credentials: the user-name and
    // password segments of a stored live URL are these markers, completed at play time
    // (StreamUrlResolver). <base>/live/{user}/{password}/<id>.ts and <base>/{user}/{password}/<id>.
    static constexpr QLatin1StringView kUserMarker{"{user}"};
    static constexpr QLatin1StringView kPasswordMarker{"{password}"};
    static QString storedLiveStreamUrl(const QString &serverUrl, qint64 streamId);
    static QString storedLazyLiveStreamUrl(const QString &serverUrl, qint64 streamId);
    // <base>/movie/{user}/{password}/<id>.<ext> and <base>/series/{user}/{password}/<id>.<ext>
    // (an absent or empty extension is "mp4"): the forms a route carries to the movie player.
    static QString storedVodStreamUrl(const QString &serverUrl, qint64 streamId,
                                      const std::optional<QString> &extension);
    static QString storedSeriesStreamUrl(const QString &serverUrl, qint64 episodeId,
                                         const std::optional<QString> &extension);
    // True when `url` is a stored URL whose credential segments still hold the markers.
    static bool hasCredentialMarkers(const QString &url);
    // `url` with the markers replaced by the percent-encoded user name and password; any other
    // URL (a playlist entry, a row written by an earlier build) is returned unchanged.
    static QString withCredentials(const QString &url, const QString &username, const QString &password);

    // The largest reply of the player API accepted (inflated), far above any real list; a
    // larger one fails with "Reply too large".
    static constexpr qint64 kMaxReplyBytes = qint64(256) << 20;
    void setMaxReplyBytes(qint64 bytes) { m_maxReplyBytes = bytes; }

private:
    QCoro::Task<HttpResponse> request(QString serverUrl, QString username, QString password,
                                      HttpQuery extra, QString failurePrefix,
                                      std::optional<HttpCancelToken> cancel = std::nullopt);
    QCoro::Task<QList<XtreamCategory>> categories(QString serverUrl, QString username, QString password,
                                                  QString action, std::optional<HttpCancelToken> cancel);

    QPointer<HttpClient> m_http;
    qint64 m_maxReplyBytes = kMaxReplyBytes;
};

// The name the rest of the system knows the client by.
using XtreamCodesApi = XtreamCodesClient;
