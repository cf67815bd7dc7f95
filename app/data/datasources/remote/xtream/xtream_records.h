#pragma once

#include "data/datasources/remote/common/json_value.h"

#include <QDateTime>
#include <QLatin1StringView>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>
#include <span>

// Records read from Xtream Codes player API replies. Every reader takes one decoded JSON
// object (JsonNode::parse); a missing or unreadable field takes its fallback, only a structural mismatch (see
// each reader) throws XtreamError of kind Type.

// Conversion rules shared by the readers. "Absent" is a missing key or JSON null.
namespace XtreamJson {

// The longest text one field of a list entry may hold (characters); an entry with a longer one
// is skipped.
inline constexpr qsizetype kMaxTextChars = qsizetype(1) << 20;
// True when none of the `keys` of `f` holds a text longer than kMaxTextChars.
bool textsFit(const JsonFields &f, std::span<const QLatin1StringView> keys);

// The value's text form; none when absent (and for lists and objects).
std::optional<QString> text(const JsonValue &value);
// The text form read as a decimal integer (optional sign, surrounding blanks allowed); none
// when absent, unreadable, a real number ("12.0") or outside 64 bits.
std::optional<qint64> integer(const JsonValue &value);
// The text form read as a finite real number; none otherwise.
std::optional<double> real(const JsonValue &value);
// A positive count of seconds as a local date-time; none for absent, unreadable, zero,
// negative or out-of-range values.
std::optional<QDateTime> timestamp(const JsonValue &value);
// Account dates: a JSON integer or a text of a decimal integer (0 is the epoch itself); none
// for anything else and for values outside the date range.
std::optional<QDateTime> epochSeconds(const JsonValue &value);
// True for the JSON integer 1 and the text "1".
bool flagOne(const JsonValue &value);
// Guide times: seconds (integer or decimal text), else an ISO-8601 date-time text (local
// time without a zone), else `now`.
QDateTime guideTime(const JsonValue &value, const QDateTime &now);
// Durations: a JSON integer as is; "h:m:s" as seconds; else the text as an integer.
std::optional<qint64> durationSeconds(const JsonValue &value);
// ISO-8601 date-time texts as providers send them ("2024-01-31 20:00:00", "...T...Z",
// "20240131T200000+0100", a date alone); invalid when the text is none of these.
QDateTime parseIsoDateTime(const QString &text);

} // namespace XtreamJson

struct XtreamUserInfo {
    QString username;
    QString password;
    QString status = QStringLiteral("Unknown");
    std::optional<QDateTime> expDate;
    bool isTrial = false;
    qint64 activeConnections = 0;
    qint64 maxConnections = 1;
    std::optional<QDateTime> createdAt;

    bool isActive() const { return status == QLatin1String("Active"); }
    bool isExpired() const { return expDate && *expDate < QDateTime::currentDateTime(); }

    static XtreamUserInfo fromJson(const JsonNode &json);
};

struct XtreamAuthResponse {
    XtreamUserInfo userInfo;
    // The whole reply object, unchanged.
    JsonNode raw;

    // Type failure when "user_info" or "server_info" is present but not an object.
    static XtreamAuthResponse fromJson(const JsonNode &json);
};

struct XtreamCategory {
    QString categoryId;
    QString categoryName = QStringLiteral("Unknown");
    std::optional<QString> parentId;

    static XtreamCategory fromFields(const JsonFields &fields);
    static XtreamCategory fromJson(const JsonNode &json);
    static std::span<const QLatin1StringView> jsonKeys();
};

struct XtreamLiveStream {
    qint64 streamId = 0;
    QString name = QStringLiteral("Unknown");
    QString categoryId;
    std::optional<QString> streamIcon;
    std::optional<QString> epgChannelId;
    bool isHd = false;
    std::optional<QDateTime> added;

    // False when the id cannot be read (absent, null, not an integer, out of range) or a text
    // is longer than XtreamJson::kMaxTextChars: such an entry is skipped, never stored.
    bool readable = true;

    static XtreamLiveStream fromFields(const JsonFields &fields);
    static XtreamLiveStream fromJson(const JsonNode &json);
    static std::span<const QLatin1StringView> jsonKeys();
};

struct XtreamVodStream {
    qint64 streamId = 0;
    QString name = QStringLiteral("Unknown");
    QString categoryId;
    std::optional<QString> streamIcon;
    std::optional<double> rating;
    std::optional<QDateTime> added;
    std::optional<QString> containerExtension;

    // False when the id cannot be read (absent, null, not an integer, out of range) or a text
    // is longer than XtreamJson::kMaxTextChars: such an entry is skipped, never stored.
    bool readable = true;

    static XtreamVodStream fromFields(const JsonFields &fields);
    static XtreamVodStream fromJson(const JsonNode &json);
    static std::span<const QLatin1StringView> jsonKeys();
};

struct XtreamSeries {
    qint64 seriesId = 0;
    QString name = QStringLiteral("Unknown");
    QString categoryId;
    std::optional<QString> cover;
    std::optional<double> rating;
    std::optional<QString> backdropPath;
    std::optional<QString> releaseDate;
    std::optional<QString> plot;
    std::optional<QString> cast;
    std::optional<QString> director;
    std::optional<QString> genre;
    std::optional<qint64> episodeRunTime;
    std::optional<QDateTime> lastModified;

    // False when the id cannot be read (absent, null, not an integer, out of range) or a text
    // is longer than XtreamJson::kMaxTextChars: such an entry is skipped, never stored.
    bool readable = true;

    static XtreamSeries fromFields(const JsonFields &fields);
    static XtreamSeries fromJson(const JsonNode &json);
    static std::span<const QLatin1StringView> jsonKeys();
};

struct XtreamVodInfo {
    qint64 streamId = 0;
    std::optional<QString> name;
    std::optional<QString> coverUrl;
    std::optional<QString> releaseDate;
    std::optional<qint64> duration;
    std::optional<QString> plot;
    std::optional<QString> cast;
    std::optional<QString> director;
    std::optional<QString> genre;
    std::optional<double> rating;
    std::optional<QString> containerExtension;

    // Type failure when "info" or "movie_data" is present but not an object.
    static XtreamVodInfo fromJson(const JsonNode &json);
};

struct XtreamSeason {
    qint64 seasonNumber = 0;
    std::optional<QString> name;
    std::optional<QString> cover;
    std::optional<QString> coverBig;
    std::optional<QString> overview;
    std::optional<double> voteAverage;

    static XtreamSeason fromJson(const JsonNode &json);
};

struct XtreamEpisodeInfo {
    std::optional<QString> movieImage;
    std::optional<QString> plot;
    std::optional<qint64> durationSecs;
    std::optional<QString> releaseDate;
    std::optional<double> rating;

    static XtreamEpisodeInfo fromJson(const JsonNode &json);
};

struct XtreamEpisode {
    qint64 id = 0;
    qint64 episodeNum = 0;
    std::optional<QString> title;
    std::optional<QString> containerExtension;
    std::optional<XtreamEpisodeInfo> info;

    static XtreamEpisode fromJson(const JsonNode &json);
};

struct XtreamSeriesInfoDetail {
    std::optional<qint64> seriesId;
    std::optional<QString> name;
    std::optional<QString> cover;
    std::optional<QString> backdropPath;
    std::optional<QString> releaseDate;
    std::optional<QString> plot;
    std::optional<QString> cast;
    std::optional<QString> director;
    std::optional<QString> genre;
    std::optional<double> rating;
    std::optional<qint64> episodeRunTime;

    static XtreamSeriesInfoDetail fromJson(const JsonNode &json);
};

struct XtreamSeriesInfo {
    QList<XtreamSeason> seasons;
    // Season number and its episodes, in the order the seasons were first stored.
    QList<QPair<qint64, QList<XtreamEpisode>>> episodesBySeason;
    std::optional<XtreamSeriesInfoDetail> info;
    qint64 seriesId = 0;

    // The episodes of one season; empty when there are none.
    QList<XtreamEpisode> episodes(qint64 season) const;

    // Type failure when "seasons" is present but not a list or "episodes" is present but not
    // an object.
    static XtreamSeriesInfo fromJson(const JsonNode &json);
};

struct XtreamEpgItem {
    QString id;
    QString title = QStringLiteral("Unknown");
    QDateTime startTime;
    QDateTime endTime;
    std::optional<QString> description;

    // Absent times read as `now`.
    static XtreamEpgItem fromJson(const JsonNode &json, const QDateTime &now = QDateTime::currentDateTime());
};
