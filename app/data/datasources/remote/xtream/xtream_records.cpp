/*
 * Turns decoded JSON into the records of the catalogue, the account and the guide. List elements
 * are built by fromFields() from a flat set of fields, and their fromJson() goes through the same
 * code; details are built by fromJson() from a node tree. Both rely on the XtreamJson rules, which
 * accept numbers sent as text and give no value for what they cannot read, leaving each record to
 * choose its default. Only a container of the wrong type, found by objectField() or listField(),
 * throws. The state kept between calls is a small pool of strings per thread, the compiled date
 * pattern and constant tables.
 */
#include "data/datasources/remote/xtream/xtream_records.h"

#include "data/datasources/remote/common/guide_text.h"
#include "data/datasources/remote/xtream/xtream_error.h"

#include <QHash>
#include <QRegularExpression>
#include <QTimeZone>

#include <array>
#include <cmath>

namespace {

// Dates outside this many seconds from the epoch are out of range (the range of the
// platform's millisecond date type).
constexpr qint64 kMaxEpochSeconds = 8'640'000'000'000LL;

const JsonNode kEmptyObject = [] {
    JsonNode node;
    node.type = JsonValue::Type::Object;
    return node;
}();
const JsonNode kEmptyList = [] {
    JsonNode node;
    node.type = JsonValue::Type::List;
    return node;
}();

// Wording for failure messages only, as in "\"info\" is a text, not an object". Integers and reals
// read the same, since the difference does not matter to the reader.
QString typeName(const JsonNode &value)
{
    switch (value.type) {
    case JsonValue::Type::List:
        return QStringLiteral("a list");
    case JsonValue::Type::Object:
        return QStringLiteral("an object");
    case JsonValue::Type::String:
        return QStringLiteral("a text");
    case JsonValue::Type::Integer:
    case JsonValue::Type::Real:
        return QStringLiteral("a number");
    case JsonValue::Type::Bool:
        return QStringLiteral("a boolean");
    default:
        return QStringLiteral("null");
    }
}

// An object-valued member: none when absent; a type failure for other types, except the
// empty list, which PHP panels send for an empty object.
const JsonNode *objectField(const JsonNode &json, QLatin1StringView key)
{
    // The returned pointer leads into `json` or to the static empty object, so it is valid as long
    // as `json` is. Null means absent, which lets callers choose a fallback; an empty list gives
    // an object without members instead.
    const JsonNode &value = json.member(key);
    if (value.isAbsent())
        return nullptr;
    if (value.isObject())
        return &value;
    // Only the empty list is let through. One with elements holds data in the wrong shape and
    // fails below.
    if (value.isList() && value.items.empty())
        return &kEmptyObject;
    throw XtreamError(XtreamError::Kind::Type,
                      QStringLiteral("\"%1\" is %2, not an object").arg(key, typeName(value)));
}

// A list-valued member: an empty list when absent; a type failure for other types.
const JsonNode &listField(const JsonNode &json, QLatin1StringView key)
{
    // The leniency of objectField() has no counterpart here: an empty object in place of a list is
    // a failure.
    const JsonNode &value = json.member(key);
    if (value.isAbsent())
        return kEmptyList;
    if (value.isList())
        return value;
    throw XtreamError(XtreamError::Kind::Type,
                      QStringLiteral("\"%1\" is %2, not a list").arg(key, typeName(value)));
}

// Gives the JsonValue form of a member, which is what the conversion rules take.
JsonValue field(const JsonNode &json, QLatin1StringView key)
{
    return json.member(key).value();
}

// The first of `keys` whose value is not absent.
JsonValue firstOf(const JsonNode &json, std::initializer_list<QLatin1StringView> keys)
{
    // Presence decides, not readability: a present value that the conversion later rejects still
    // wins, and the following keys are not tried. The order of the keys is therefore their
    // priority.
    for (const auto key : keys) {
        JsonValue v = field(json, key);
        if (!v.isAbsent())
            return v;
    }
    return {};
}

// The same rule for the flat fields of a list element; the two overloads have to stay alike so
// that a record reads the same on both paths.
JsonValue firstOf(const JsonFields &fields, std::initializer_list<QLatin1StringView> keys)
{
    for (const auto key : keys) {
        JsonValue v = fields.value(key);
        if (!v.isAbsent())
            return v;
    }
    return {};
}

std::optional<QString> backdrop(const JsonValue &value)
{
    // Providers send the backdrop as a list of images or as a single text. For a list, `text`
    // carries the first item and `firstItem` tells whether there is one, so an empty list gives no
    // backdrop.
    if (value.isList())
        return value.firstItem ? std::optional<QString>(value.text) : std::nullopt;
    return XtreamJson::text(value);
}

// Accepts blanks around an optional sign and ASCII digits: " +12 " gives 12, while "", "-", "12.5"
// and "1e3" are refused. `out` means something only when the result is true.
bool parseDecimal(QStringView text, qint64 &out)
{
    text = text.trimmed();
    if (text.isEmpty())
        return false;
    qsizetype i = 0;
    if (text[0] == u'+' || text[0] == u'-')
        i = 1;
    // A sign with no digit after it.
    if (i == text.size())
        return false;
    for (qsizetype k = i; k < text.size(); ++k) {
        if (text[k] < u'0' || text[k] > u'9')
            return false;
    }
    // The digits can still exceed 64 bits; "9223372036854775808", one past the maximum, is refused
    // here.
    bool ok = false;
    out = text.toLongLong(&ok);
    return ok;
}

std::optional<QDateTime> fromSeconds(qint64 seconds)
{
    // Checked before the conversion, which counts in milliseconds: at the limit that is 8.64e15,
    // well inside 64 bits, while an arbitrary 64-bit number of seconds could overflow. The limits
    // themselves are accepted.
    if (seconds > kMaxEpochSeconds || seconds < -kMaxEpochSeconds)
        return std::nullopt;
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}

// Short texts that repeat across a list (category ids, extensions) share one string.
QString shared(std::optional<QString> text, const QString &fallback = QString())
{
    // An absent text becomes the fallback, an empty string by default. Callers that must tell
    // absent from empty have to test before calling.
    if (!text)
        return fallback;
    // Longer texts are unlikely to repeat and would only fill the pool, so they are returned as
    // they are.
    if (text->size() > 12)
        return std::move(*text);
    // One pool per thread, so lists can be read on several workers without a lock.
    thread_local QHash<QString, QString> pool;
    const auto it = pool.constFind(*text);
    if (it != pool.constEnd())
        return it.value();
    // Bounds the memory held by the pool. Strings already handed out survive the clearing, because
    // QString shares its data by reference count.
    if (pool.size() > 4096)
        pool.clear();
    // Key, value and the returned string share one buffer; a later equal text takes the stored one
    // and its own buffer is released.
    pool.insert(*text, *text);
    return std::move(*text);
}

QLatin1StringView operator""_l1(const char *s, size_t n)
{
    // Only a view on the literal is made, so key names cost no allocation.
    return QLatin1StringView(s, qsizetype(n));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Conversion rules

namespace XtreamJson {

std::optional<QString> text(const JsonValue &value)
{
    return value.textForm();
}

// Whole numbers, sent as a number or as text: 5 and "5" both give 5. A real gives no value even
// when it is whole, so 5.0 is not an integer here.
std::optional<qint64> integer(const JsonValue &value)
{
    if (value.type == JsonValue::Type::Integer)
        return value.integer;
    const auto t = value.textForm();
    qint64 n = 0;
    if (!t || value.type == JsonValue::Type::Real || !parseDecimal(*t, n))
        return std::nullopt;
    return n;
}

// A text of exactly kMaxTextChars still fits. One field over the limit is enough to make the list
// records mark the entire entry as unreadable; nothing is cut short.
bool textsFit(const JsonFields &f, std::span<const QLatin1StringView> keys)
{
    for (const QLatin1StringView key : keys) {
        if (f.value(key).text.size() > XtreamJson::kMaxTextChars)
            return false;
    }
    return true;
}

std::optional<double> real(const JsonValue &value)
{
    if (value.type == JsonValue::Type::Integer)
        return double(value.integer);
    if (value.type == JsonValue::Type::Real)
        return std::isfinite(value.real) ? std::optional<double>(value.real) : std::nullopt;
    if (value.type != JsonValue::Type::String)
        return std::nullopt;
    bool ok = false;
    // Uses the C locale whatever the user's settings: "7.5" is read, "7,5" gives no value.
    const double d = value.text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<QDateTime> timestamp(const JsonValue &value)
{
    const auto n = integer(value);
    // Zero and negative numbers mean "no date" here, so an "added" of "0" does not show up as
    // 1970.
    if (!n || *n <= 0)
        return std::nullopt;
    return fromSeconds(*n);
}

// Differs from timestamp() in keeping zero and negative values, so 0 is the epoch itself. Types
// other than integers and texts give no value.
std::optional<QDateTime> epochSeconds(const JsonValue &value)
{
    qint64 n = 0;
    if (value.type == JsonValue::Type::Integer)
        n = value.integer;
    else if (value.type != JsonValue::Type::String || !parseDecimal(value.text, n))
        return std::nullopt;
    return fromSeconds(n);
}

// Exact match only: 1 and "1" are set, while true, "01" and " 1" are not.
bool flagOne(const JsonValue &value)
{
    return (value.type == JsonValue::Type::Integer && value.integer == 1)
        || (value.type == JsonValue::Type::String && value.text == u"1");
}

QDateTime parseIsoDateTime(const QString &text)
{
    // Compiled once, at the first call. Groups 1 to 3 are the date, 4 to 6 the time, 7 the
    // fraction, 8 the whole zone, and 9 to 11 its sign, hours and minutes. The year tries six
    // digits first and gives some back when the rest fails to match, so "20240501" ends up as
    // 2024, 05, 01.
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return {};
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    // Parts that are missing are captured as empty and read as 0, so a date alone means midnight.
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    int msec = 0;
    // Padded or cut to three digits, since the fraction is not a count of milliseconds: "5"
    // becomes "500", and "123456" becomes "123".
    if (m.hasCaptured(7))
        msec = m.captured(7).left(3).leftJustified(3, u'0').toInt();
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msec);
    // The pattern checks only the number of digits; a day such as 2024-02-30 or an hour such as 25
    // is caught here.
    if (!date.isValid() || !time.isValid())
        return {};
    // A text without a zone is taken as local time.
    if (!m.hasCaptured(8))
        return QDateTime(date, time, Qt::LocalTime);
    int offset = 0;
    // Group 9 is set only for a numeric offset. With "Z" the offset stays 0 and the time is
    // already UTC.
    if (m.hasCaptured(9)) {
        offset = m.captured(10).toInt() * 3600 + m.captured(11).toInt() * 60;
        if (m.captured(9) == u"-")
            offset = -offset;
    }
    // The offset is subtracted to reach UTC: "2024-05-01T12:00:00+02:00" has offset 7200 and gives
    // 10:00 UTC, which is then expressed in local time like the other dates here.
    return QDateTime(date, time, Qt::UTC).addSecs(-offset).toLocalTime();
}

// Never fails: whatever cannot be read becomes `now`, so a programme always gets a start and an
// end.
QDateTime guideTime(const JsonValue &value, const QDateTime &now)
{
    if (value.isAbsent())
        return now;
    if (value.type == JsonValue::Type::Integer)
        return fromSeconds(value.integer).value_or(now);
    if (value.type == JsonValue::Type::String) {
        qint64 n = 0;
        // Digits alone are seconds since the epoch before they are a date: "1714564800" is
        // 2024-05-01 12:00 UTC. A compact date such as "20240501" is therefore read as seconds
        // too. A number out of range falls through to the date pattern.
        if (parseDecimal(value.text, n)) {
            if (const auto dt = fromSeconds(n))
                return *dt;
        }
        const QDateTime parsed = parseIsoDateTime(value.text);
        return parsed.isValid() ? parsed : now;
    }
    return now;
}

std::optional<qint64> durationSeconds(const JsonValue &value)
{
    // A plain number is already in seconds.
    if (value.type == JsonValue::Type::Integer)
        return value.integer;
    const auto t = value.textForm();
    if (!t)
        return std::nullopt;
    const QStringList parts = t->split(u':');
    // Hours, minutes and seconds: "01:30:05" gives 3600 + 1800 + 5 = 5405. Exactly three parts are
    // needed; "45:10" is not split, fails as a decimal and gives no value.
    if (parts.size() == 3) {
        const auto part = [](const QString &p) {
            qint64 n = 0;
            // A part that cannot be read counts as 0, so "1:xx:05" gives 3605 instead of losing
            // the whole duration.
            return parseDecimal(p, n) ? n : 0;
        };
        return part(parts[0]) * 3600 + part(parts[1]) * 60 + part(parts[2]);
    }
    qint64 n = 0;
    if (value.type == JsonValue::Type::Real || !parseDecimal(*t, n))
        return std::nullopt;
    return n;
}

} // namespace XtreamJson

using namespace XtreamJson;

// ---------------------------------------------------------------------------------------------
// Account

XtreamUserInfo XtreamUserInfo::fromJson(const JsonNode &json)
{
    // No field is required. Missing texts become empty, the status "Unknown" and the connection
    // limit 1, while the two dates stay absent.
    XtreamUserInfo u;
    u.username = text(field(json, "username"_l1)).value_or(QString());
    u.password = text(field(json, "password"_l1)).value_or(QString());
    u.status = text(field(json, "status"_l1)).value_or(QStringLiteral("Unknown"));
    u.expDate = epochSeconds(field(json, "exp_date"_l1));
    u.isTrial = flagOne(field(json, "is_trial"_l1));
    u.activeConnections = integer(field(json, "active_cons"_l1)).value_or(0);
    u.maxConnections = integer(field(json, "max_connections"_l1)).value_or(1);
    u.createdAt = epochSeconds(field(json, "created_at"_l1));
    return u;
}

XtreamAuthResponse XtreamAuthResponse::fromJson(const JsonNode &json)
{
    XtreamAuthResponse r;
    const JsonNode *userInfo = objectField(json, "user_info"_l1);
    // A missing account runs through the same code on an empty object, so the defaults are written
    // in one place. Callers who need a real account must check for it first, as the client does
    // when it authenticates.
    r.userInfo = XtreamUserInfo::fromJson(userInfo ? *userInfo : kEmptyObject);
    objectField(json, "server_info"_l1); // must be an object when present; not used
    // Keeps the complete reply, so fields that have no member of their own can still be reached.
    r.raw = json;
    return r;
}

// ---------------------------------------------------------------------------------------------
// List elements

std::span<const QLatin1StringView> XtreamCategory::jsonKeys()
{
    // Static, because the span returned refers to the array. The list readers are built from this
    // list and fromFields() as a pair, so a key added to one belongs in the other.
    static const std::array keys = {"category_id"_l1, "category_name"_l1, "parent_id"_l1};
    return keys;
}

XtreamCategory XtreamCategory::fromFields(const JsonFields &f)
{
    XtreamCategory c;
    // The client takes an empty id as the mark of an unusable category, so a missing id must not
    // get a visible default here.
    c.categoryId = text(f.value("category_id"_l1)).value_or(QString());
    c.categoryName = text(f.value("category_name"_l1)).value_or(QStringLiteral("Unknown"));
    c.parentId = text(f.value("parent_id"_l1));
    return c;
}

XtreamCategory XtreamCategory::fromJson(const JsonNode &json)
{
    // The adapter presents a node as flat fields, so both ways of building the record follow one
    // set of rules.
    return fromFields(JsonNodeFields(json));
}

std::span<const QLatin1StringView> XtreamLiveStream::jsonKeys()
{
    static const std::array keys = {"stream_id"_l1,      "name"_l1,  "category_id"_l1, "stream_icon"_l1,
                                    "epg_channel_id"_l1, "is_hd"_l1, "added"_l1};
    return keys;
}

XtreamLiveStream XtreamLiveStream::fromFields(const JsonFields &f)
{
    XtreamLiveStream s;
    // Kept as an optional so that an id sent as 0 can be told from one that cannot be read: both
    // give streamId 0, but only the second clears `readable`, and entries without that mark are
    // dropped by the client's list reader.
    const std::optional<qint64> id = integer(f.value("stream_id"_l1));
    s.streamId = id.value_or(0);
    s.readable = id && textsFit(f, jsonKeys());
    const JsonValue name = f.value("name"_l1);
    s.name = text(name).value_or(QStringLiteral("Unknown"));
    // Thousands of channels can carry the same few category ids, so these go through the string
    // pool.
    s.categoryId = shared(text(f.value("category_id"_l1)));
    s.streamIcon = text(f.value("stream_icon"_l1));
    s.epgChannelId = text(f.value("epg_channel_id"_l1));
    s.isHd = flagOne(f.value("is_hd"_l1));
    // Without the flag the name decides, in any letter case: "Sports HD" and "Sports UHD" both
    // count. The name as sent is used, not the "Unknown" default.
    if (!s.isHd) {
        const auto nameText = text(name);
        s.isHd = nameText && nameText->contains(QLatin1String("hd"), Qt::CaseInsensitive);
    }
    s.added = timestamp(f.value("added"_l1));
    return s;
}

XtreamLiveStream XtreamLiveStream::fromJson(const JsonNode &json)
{
    return fromFields(JsonNodeFields(json));
}

std::span<const QLatin1StringView> XtreamVodStream::jsonKeys()
{
    static const std::array keys = {"stream_id"_l1, "name"_l1,  "category_id"_l1,        "stream_icon"_l1,
                                    "rating"_l1,    "added"_l1, "container_extension"_l1};
    return keys;
}

XtreamVodStream XtreamVodStream::fromFields(const JsonFields &f)
{
    XtreamVodStream s;
    const std::optional<qint64> id = integer(f.value("stream_id"_l1));
    s.streamId = id.value_or(0);
    // An entry with an oversized text is refused even when its id is good.
    s.readable = id && textsFit(f, jsonKeys());
    s.name = text(f.value("name"_l1)).value_or(QStringLiteral("Unknown"));
    s.categoryId = shared(text(f.value("category_id"_l1)));
    s.streamIcon = text(f.value("stream_icon"_l1));
    s.rating = real(f.value("rating"_l1));
    s.added = timestamp(f.value("added"_l1));
    // Tested first because shared() turns an absent text into an empty one, and the member should
    // stay absent when the provider names no extension.
    if (auto ext = text(f.value("container_extension"_l1)))
        s.containerExtension = shared(std::move(ext));
    return s;
}

XtreamVodStream XtreamVodStream::fromJson(const JsonNode &json)
{
    return fromFields(JsonNodeFields(json));
}

std::span<const QLatin1StringView> XtreamSeries::jsonKeys()
{
    // Both spellings of the release date are listed, since fromFields() tries one after the other
    // and has to be offered both.
    static const std::array keys = {"series_id"_l1,   "name"_l1,          "category_id"_l1,  "cover"_l1,
                                    "rating"_l1,      "backdrop_path"_l1, "releaseDate"_l1,  "release_date"_l1,
                                    "plot"_l1,        "cast"_l1,          "director"_l1,     "genre"_l1,
                                    "episode_run_time"_l1, "last_modified"_l1};
    return keys;
}

XtreamSeries XtreamSeries::fromFields(const JsonFields &f)
{
    XtreamSeries s;
    const std::optional<qint64> id = integer(f.value("series_id"_l1));
    s.seriesId = id.value_or(0);
    s.readable = id && textsFit(f, jsonKeys());
    s.name = text(f.value("name"_l1)).value_or(QStringLiteral("Unknown"));
    s.categoryId = shared(text(f.value("category_id"_l1)));
    s.cover = text(f.value("cover"_l1));
    s.rating = real(f.value("rating"_l1));
    // Takes a single image even when the provider sends several.
    s.backdropPath = backdrop(f.value("backdrop_path"_l1));
    s.releaseDate = text(firstOf(f, {"releaseDate"_l1, "release_date"_l1}));
    s.plot = text(f.value("plot"_l1));
    s.cast = text(f.value("cast"_l1));
    s.director = text(f.value("director"_l1));
    s.genre = text(f.value("genre"_l1));
    // Plain numbers only: a run time such as "45 min" gives no value.
    s.episodeRunTime = integer(f.value("episode_run_time"_l1));
    s.lastModified = timestamp(f.value("last_modified"_l1));
    return s;
}

XtreamSeries XtreamSeries::fromJson(const JsonNode &json)
{
    return fromFields(JsonNodeFields(json));
}

// ---------------------------------------------------------------------------------------------
// Details

XtreamVodInfo XtreamVodInfo::fromJson(const JsonNode &json)
{
    const JsonNode *infoField = objectField(json, "info"_l1);
    // Without "info" the reply itself is read as the details. An "info" sent as an empty list is
    // different: it counts as an empty object, so the details stay absent and the top level is not
    // searched.
    const JsonNode &info = infoField ? *infoField : json;
    const JsonNode *movieField = objectField(json, "movie_data"_l1);
    const JsonNode &movie = movieField ? *movieField : kEmptyObject;

    XtreamVodInfo v;
    // The id inside "movie_data" wins over the one at the top level, and the choice depends on
    // presence alone: an unreadable inner id gives 0 without trying the outer one.
    v.streamId = integer(firstOf(movie, {"stream_id"_l1}).isAbsent() ? field(json, "stream_id"_l1)
                                                                      : field(movie, "stream_id"_l1))
                     .value_or(0);
    // For the name "info" comes before "movie_data"; for the extension below the order is the
    // reverse.
    const JsonValue infoName = field(info, "name"_l1);
    v.name = text(infoName.isAbsent() ? field(movie, "name"_l1) : infoName);
    v.coverUrl = text(firstOf(info, {"cover_big"_l1, "movie_image"_l1, "cover"_l1}));
    v.releaseDate = text(firstOf(info, {"releasedate"_l1, "release_date"_l1}));
    // Either form ends in seconds: 5400 and "01:30:00" give the same duration. The count of
    // seconds is preferred when both are sent.
    v.duration = durationSeconds(firstOf(info, {"duration_secs"_l1, "duration"_l1}));
    v.plot = text(firstOf(info, {"plot"_l1, "description"_l1}));
    v.cast = text(firstOf(info, {"cast"_l1, "actors"_l1}));
    v.director = text(field(info, "director"_l1));
    v.genre = text(field(info, "genre"_l1));
    v.rating = real(field(info, "rating"_l1));
    const JsonValue movieExt = field(movie, "container_extension"_l1);
    v.containerExtension = text(movieExt.isAbsent() ? field(info, "container_extension"_l1) : movieExt);
    return v;
}

XtreamSeason XtreamSeason::fromJson(const JsonNode &json)
{
    XtreamSeason s;
    // A season without a readable number becomes season 0, the same number that unreadable episode
    // keys get in XtreamSeriesInfo.
    s.seasonNumber = integer(field(json, "season_number"_l1)).value_or(0);
    s.name = text(field(json, "name"_l1));
    s.cover = text(field(json, "cover"_l1));
    s.coverBig = text(field(json, "cover_big"_l1));
    s.overview = text(field(json, "overview"_l1));
    s.voteAverage = real(field(json, "vote_average"_l1));
    return s;
}

XtreamEpisodeInfo XtreamEpisodeInfo::fromJson(const JsonNode &json)
{
    XtreamEpisodeInfo i;
    i.movieImage = text(field(json, "movie_image"_l1));
    i.plot = text(field(json, "plot"_l1));
    // Accepts a count of seconds only; the clock form is not read here, unlike the duration of a
    // movie.
    i.durationSecs = integer(field(json, "duration_secs"_l1));
    i.releaseDate = text(firstOf(json, {"releasedate"_l1, "release_date"_l1}));
    i.rating = real(field(json, "rating"_l1));
    return i;
}

XtreamEpisode XtreamEpisode::fromJson(const JsonNode &json)
{
    XtreamEpisode e;
    // An episode is kept whatever its id; 0 stands for one that is missing or unreadable.
    e.id = integer(field(json, "id"_l1)).value_or(0);
    e.episodeNum = integer(field(json, "episode_num"_l1)).value_or(0);
    e.title = text(field(json, "title"_l1));
    e.containerExtension = text(field(json, "container_extension"_l1));
    const JsonNode &info = json.member("info"_l1);
    // An "info" of another type is passed over without an error, so one odd episode does not cost
    // the whole series. objectField() would throw here.
    if (info.isObject())
        e.info = XtreamEpisodeInfo::fromJson(info);
    return e;
}

XtreamSeriesInfoDetail XtreamSeriesInfoDetail::fromJson(const JsonNode &json)
{
    XtreamSeriesInfoDetail d;
    // Stays optional in this record; XtreamSeriesInfo is the one that turns a missing id into 0.
    d.seriesId = integer(field(json, "series_id"_l1));
    d.name = text(field(json, "name"_l1));
    d.cover = text(field(json, "cover"_l1));
    d.backdropPath = backdrop(field(json, "backdrop_path"_l1));
    d.releaseDate = text(firstOf(json, {"releaseDate"_l1, "release_date"_l1}));
    d.plot = text(field(json, "plot"_l1));
    d.cast = text(field(json, "cast"_l1));
    d.director = text(field(json, "director"_l1));
    d.genre = text(field(json, "genre"_l1));
    d.rating = real(field(json, "rating"_l1));
    d.episodeRunTime = integer(field(json, "episode_run_time"_l1));
    return d;
}

QList<XtreamEpisode> XtreamSeriesInfo::episodes(qint64 season) const
{
    // Numbers are unique in this list, because fromJson() replaces the entry for a number it
    // already has, so the first match is the only one. An unknown season gives an empty list.
    for (const auto &[number, list] : episodesBySeason) {
        if (number == season)
            return list;
    }
    return {};
}

XtreamSeriesInfo XtreamSeriesInfo::fromJson(const JsonNode &json)
{
    XtreamSeriesInfo s;
    // "seasons" may be missing, but with another type than a list it fails the whole reply. Single
    // elements that are not objects are only skipped.
    for (const JsonNode &item : listField(json, "seasons"_l1).items) {
        if (item.isObject())
            s.seasons.append(XtreamSeason::fromJson(item));
    }
    const JsonNode *episodes = objectField(json, "episodes"_l1);
    // Both branches name existing members, so nothing is copied and the loop runs over the reply
    // itself, or over nothing when "episodes" is missing.
    for (const auto &[key, value] : episodes ? episodes->members : kEmptyObject.members) {
        if (!value.isList())
            continue;
        qint64 season = 0;
        // The key is the season number as text. One that is not a number, such as "Specials", puts
        // its episodes in season 0.
        if (!parseDecimal(key, season))
            season = 0;
        QList<XtreamEpisode> list;
        for (const JsonNode &item : value.items) {
            if (item.isObject())
                list.append(XtreamEpisode::fromJson(item));
        }
        bool replaced = false;
        // Different keys can mean the same season, for example "1" and "01". The later list then
        // takes the place of the earlier one, at its position, and the two are not merged.
        for (auto &entry : s.episodesBySeason) {
            if (entry.first == season) {
                entry.second = list;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            s.episodesBySeason.append({season, list});
    }
    const JsonNode &info = json.member("info"_l1);
    if (info.isObject()) {
        // The details are optional: without them `info` stays unset and the seasons and episodes
        // read above are still returned.
        s.info = XtreamSeriesInfoDetail::fromJson(info);
        s.seriesId = s.info->seriesId.value_or(0);
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// Guide

XtreamEpgItem XtreamEpgItem::fromJson(const JsonNode &json, const QDateTime &now)
{
    XtreamEpgItem e;
    e.id = text(field(json, "id"_l1)).value_or(QString());
    // Some providers send guide texts in Base64 and others send them plain, so decoding is left to
    // a helper that decides by the text itself.
    e.title = GuideText::decodeIfBase64(text(field(json, "title"_l1)).value_or(QStringLiteral("Unknown")));
    // A "start" that is present but unreadable gives `now`; the timestamp key is consulted only
    // when "start" is absent. The end follows the same rule.
    e.startTime = guideTime(firstOf(json, {"start"_l1, "start_timestamp"_l1}), now);
    e.endTime = guideTime(firstOf(json, {"end"_l1, "stop_timestamp"_l1}), now);
    // Without either key the description stays absent, where the title gets a default.
    if (const auto d = text(firstOf(json, {"description"_l1, "desc"_l1})))
        e.description = GuideText::decodeIfBase64(*d);
    return e;
}
