// Xtream Codes records over the shapes real panels send, the conversion rules, and the URL
// forms of the client.
#include "multi_test.h"

#include "data/datasources/remote/common/json_list_decoder.h"
#include "data/datasources/remote/common/worker_utils.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "data/datasources/remote/xtream/xtream_records.h"

#include <QTimeZone>
#include <QtTest>

namespace {

// Parses a reply into the document tree that the fromJson functions take.
JsonNode obj(const QByteArray &json)
{
    return JsonNode::parse(json);
}

// The value of key "v" of a one-key object.
JsonValue v(const QByteArray &json)
{
    // Wrapping the value in an object lets a bare scalar such as 12 or null take the same route as
    // a real field: parsed, looked up by key, then reduced to a JsonValue.
    return obj("{\"v\":" + json + "}").member(QLatin1StringView("v")).value();
}

// Both readers (Qt JSON and the streaming decoder) of one list element.
template <typename T>
QList<T> readBothWays(const QByteArray &element)
{
    // The first entry comes from the document tree, the second from the streaming decoder. Callers
    // loop over both with the same checks, so a record's fromJson and fromFields must follow the
    // same rules.
    QList<T> out{T::fromJson(obj(element))};
    // The decoder reads lists, so the element is wrapped in brackets to make a list of one.
    const auto streamed = WorkerUtils::readJsonList(
        "[" + element + "]", WorkerUtils::JsonObjectReader<T>{T::jsonKeys(), &T::fromFields});
    out.append(streamed.items);
    return out;
}

// Expected times are built in local time, as the records hold them, so the tests do not depend on
// the machine's time zone.
QDateTime local(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::LocalTime);
}

} // namespace

// The conversion rules are tested first on single values, then through the records that use them,
// and last come the URL forms. A broken rule therefore shows up in its own test as well as in the
// records.
class TestXtreamRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // --- conversion rules ---

    void integerRule_data()
    {
        QTest::addColumn<QByteArray>("json");
        // No row expects a real -999, so it can mark an absent value.
        QTest::addColumn<qint64>("expected"); // -999 for none
        QTest::newRow("number") << QByteArray("42") << qint64(42);
        QTest::newRow("quoted") << QByteArray("\"42\"") << qint64(42);
        QTest::newRow("negative text") << QByteArray("\"-7\"") << qint64(-7);
        QTest::newRow("plus sign") << QByteArray("\"+7\"") << qint64(7);
        QTest::newRow("blanks") << QByteArray("\" 12 \"") << qint64(12);
        // The written form decides: 12.0 is a real and gives none, although its value is whole.
        // The quoted form behaves alike.
        QTest::newRow("real with zero fraction") << QByteArray("12.0") << qint64(-999);
        QTest::newRow("quoted real") << QByteArray("\"12.0\"") << qint64(-999);
        QTest::newRow("letters") << QByteArray("\"12a\"") << qint64(-999);
        QTest::newRow("empty text") << QByteArray("\"\"") << qint64(-999);
        QTest::newRow("boolean") << QByteArray("true") << qint64(-999);
        QTest::newRow("null") << QByteArray("null") << qint64(-999);
        // Above the largest qint64, about 9.22e18. The result is none, not a clamped or wrapped
        // number.
        QTest::newRow("beyond 64 bits") << QByteArray("\"99999999999999999999\"") << qint64(-999);
        QTest::newRow("list") << QByteArray("[1]") << qint64(-999);
    }

    void integerRule()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, expected);
        // A wrong "none" and a wrong number both show as a plain mismatch with the expected
        // column.
        QCOMPARE(XtreamJson::integer(v(json)).value_or(-999), expected);
    }

    void realRule_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("expected"); // -1 for none
        QTest::newRow("number") << QByteArray("7.5") << 7.5;
        // Unlike the integer rule, which refuses reals, this one accepts both kinds of number.
        QTest::newRow("integer") << QByteArray("8") << 8.0;
        QTest::newRow("text") << QByteArray("\"7.25\"") << 7.25;
        QTest::newRow("empty") << QByteArray("\"\"") << -1.0;
        QTest::newRow("N/A") << QByteArray("\"N/A\"") << -1.0;
        // Qt's own text-to-double conversion accepts "inf", so the rule has to reject values that
        // are not finite itself.
        QTest::newRow("not finite") << QByteArray("\"inf\"") << -1.0;
        QTest::newRow("null") << QByteArray("null") << -1.0;
    }

    void realRule()
    {
        QFETCH(QByteArray, json);
        QFETCH(double, expected);
        QCOMPARE(XtreamJson::real(v(json)).value_or(-1.0), expected);
    }

    // Scalars other than null have a text form; null and objects have none. Ids and passwords that
    // a panel sends as numbers stay usable this way.
    void textRule()
    {
        QCOMPARE(XtreamJson::text(v("\"abc\"")), std::optional<QString>(QStringLiteral("abc")));
        QCOMPARE(XtreamJson::text(v("12")), std::optional<QString>(QStringLiteral("12")));
        QCOMPARE(XtreamJson::text(v("12.5")), std::optional<QString>(QStringLiteral("12.5")));
        // The zero fraction is kept, so the text follows what was sent and is not rebuilt as "12".
        QCOMPARE(XtreamJson::text(v("12.0")), std::optional<QString>(QStringLiteral("12.0")));
        QCOMPARE(XtreamJson::text(v("false")), std::optional<QString>(QStringLiteral("false")));
        QCOMPARE(XtreamJson::text(v("null")), std::nullopt);
        QCOMPARE(XtreamJson::text(v("{}")), std::nullopt);
    }

    // For times at which something was added or changed: zero and negative numbers mean that no
    // time is known.
    void timestampRule()
    {
        QCOMPARE(XtreamJson::timestamp(v("\"1700000000\"")), std::optional<QDateTime>(local(1700000000)));
        QCOMPARE(XtreamJson::timestamp(v("1700000000")), std::optional<QDateTime>(local(1700000000)));
        QCOMPARE(XtreamJson::timestamp(v("0")), std::nullopt);
        QCOMPARE(XtreamJson::timestamp(v("\"0\"")), std::nullopt);
        QCOMPARE(XtreamJson::timestamp(v("-5")), std::nullopt);
        QCOMPARE(XtreamJson::timestamp(v("\"\"")), std::nullopt);
        // Fits a qint64 as seconds, but QDateTime counts in milliseconds, and a thousand times
        // this value would overflow.
        QCOMPARE(XtreamJson::timestamp(v("\"9223372036854775807\"")), std::nullopt); // out of range
    }

    // Differs from the timestamp rule in accepting zero as a real instant, the start of 1970. An
    // expiry of "0" therefore means long expired, not unknown.
    void epochSecondsRule()
    {
        QCOMPARE(XtreamJson::epochSeconds(v("\"0\"")), std::optional<QDateTime>(local(0)));
        QCOMPARE(XtreamJson::epochSeconds(v("1893456000")), std::optional<QDateTime>(local(1893456000)));
        QCOMPARE(XtreamJson::epochSeconds(v("null")), std::nullopt);
        // As with the integer rule, a real is refused even when its fraction is zero.
        QCOMPARE(XtreamJson::epochSeconds(v("1893456000.0")), std::nullopt);
        QCOMPARE(XtreamJson::epochSeconds(v("\"never\"")), std::nullopt);
        // As milliseconds this is 9e18, still just below the qint64 limit of about 9.22e18, so the
        // accepted range is narrower than 64 bits alone would allow.
        QCOMPARE(XtreamJson::epochSeconds(v("9000000000000000")), std::nullopt); // out of range
    }

    // The integer 1 counts as set, quoted or not. A JSON true does not, which liveStream_data also
    // relies on.
    void flagRule()
    {
        QVERIFY(XtreamJson::flagOne(v("1")));
        QVERIFY(XtreamJson::flagOne(v("\"1\"")));
        QVERIFY(!XtreamJson::flagOne(v("true")));
        QVERIFY(!XtreamJson::flagOne(v("\"true\"")));
        QVERIFY(!XtreamJson::flagOne(v("2")));
        QVERIFY(!XtreamJson::flagOne(v("null")));
    }

    void durationRule_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Durations are in seconds; -1 is free as a marker because no row expects a negative
        // length.
        QTest::addColumn<qint64>("expected"); // -1 for none
        QTest::newRow("integer") << QByteArray("5400") << qint64(5400);
        // Hours, minutes and seconds: 0 * 3600 + 1 * 60 + 5 = 65.
        QTest::newRow("three parts") << QByteArray("\"0:01:05\"") << qint64(65);
        QTest::newRow("hours") << QByteArray("\"01:30:00\"") << qint64(5400);
        // A part that cannot be read counts as zero: 1 * 3600 + 0 + 5 = 3605.
        QTest::newRow("unreadable part") << QByteArray("\"1:xx:05\"") << qint64(3605);
        // Two parts could be hours and minutes or minutes and seconds, and the rule gives none.
        QTest::newRow("two parts") << QByteArray("\"1:05\"") << qint64(-1);
        // A text without colons is taken as a number of seconds.
        QTest::newRow("number text") << QByteArray("\"5400\"") << qint64(5400);
        QTest::newRow("words") << QByteArray("\"90 min\"") << qint64(-1);
        QTest::newRow("real") << QByteArray("5400.5") << qint64(-1);
    }

    void durationRule()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, expected);
        QCOMPARE(XtreamJson::durationSeconds(v(json)).value_or(-1), expected);
    }

    void guideTimeRule()
    {
        // The fallback lies in 1970, far from the other expected values, so a result that fell
        // back is easy to recognise.
        const QDateTime now = local(1000);
        QCOMPARE(XtreamJson::guideTime(v("1700000000"), now), local(1700000000));
        QCOMPARE(XtreamJson::guideTime(v("\"1700000000\""), now), local(1700000000));
        QCOMPARE(XtreamJson::guideTime(v("null"), now), now);
        // A default JsonValue has no value and takes the fallback just as null does.
        QCOMPARE(XtreamJson::guideTime(JsonValue{}, now), now);
        QCOMPARE(XtreamJson::guideTime(v("12.5"), now), now);
        QCOMPARE(XtreamJson::guideTime(v("true"), now), now);
        QCOMPARE(XtreamJson::guideTime(v("\"soon\""), now), now);
        // A date and time without a zone is read as local time.
        QCOMPARE(XtreamJson::guideTime(v("\"2024-01-31 20:15:00\""), now),
                 QDateTime(QDate(2024, 1, 31), QTime(20, 15), Qt::LocalTime));
        // A text with a zone keeps its instant and is converted to local time.
        QCOMPARE(XtreamJson::guideTime(v("\"2024-01-31T20:15:00Z\""), now),
                 QDateTime(QDate(2024, 1, 31), QTime(20, 15), Qt::UTC).toLocalTime());
        // 20:15 at one hour ahead of UTC is 19:15 UTC. The compact form without dashes and colons
        // is accepted too.
        QCOMPARE(XtreamJson::guideTime(v("\"20240131T201500+0100\""), now),
                 QDateTime(QDate(2024, 1, 31), QTime(19, 15), Qt::UTC).toLocalTime());
        // A date alone means midnight local time at its start.
        QCOMPARE(XtreamJson::guideTime(v("\"2024-01-31\""), now), QDateTime(QDate(2024, 1, 31), QTime(0, 0), Qt::LocalTime));
        // February has no 30th. The result is the fallback, not a date rolled over into March.
        QCOMPARE(XtreamJson::guideTime(v("\"2024-02-30 10:00:00\""), now), now);
    }

    // --- records ---

    void userInfo()
    {
        // Mixes the shapes on purpose: a number as password, quoted numbers, and a word where a
        // number belongs.
        const auto u = XtreamUserInfo::fromJson(obj(R"({"username":"joe","password":12,"status":"Active",
            "exp_date":"0","is_trial":"1","active_cons":"2","max_connections":"many"})"));
        QCOMPARE(u.username, QStringLiteral("joe"));
        QCOMPARE(u.password, QStringLiteral("12"));
        QVERIFY(u.isActive());
        // The epoch seconds rule applies here, so "0" is a date in 1970 and the account counts as
        // expired.
        QCOMPARE(u.expDate, std::optional<QDateTime>(local(0)));
        QVERIFY(u.isExpired());
        QVERIFY(u.isTrial);
        QCOMPARE(u.activeConnections, 2);
        // "many" is no number, so the limit falls back to 1, the same as when the key is missing.
        QCOMPARE(u.maxConnections, 1);
        QCOMPARE(u.createdAt, std::nullopt);

        // Shows the defaults: a status that is not active, no connections in use and a limit of
        // one. Without an expiry date the account does not expire.
        const auto empty = XtreamUserInfo::fromJson(obj("{}"));
        QCOMPARE(empty.status, QStringLiteral("Unknown"));
        QVERIFY(!empty.isActive());
        QVERIFY(!empty.isExpired());
        QCOMPARE(empty.activeConnections, 0);
        QCOMPARE(empty.maxConnections, 1);

        const auto nullExpiry = XtreamUserInfo::fromJson(obj(R"({"exp_date":null,"status":"active"})"));
        QVERIFY(!nullExpiry.isExpired());
        QVERIFY(!nullExpiry.isActive()); // case-sensitive
        // 1.5e9 is written as a real, so it gives no date although its value is a plausible time.
        QVERIFY(!XtreamUserInfo::fromJson(obj(R"({"exp_date":1.5e9})")).expDate);
        // A date far outside the range makes only that field absent.
        const auto huge = XtreamUserInfo::fromJson(obj(R"({"exp_date":"99999999999999","username":"x"})"));
        // 99999999999999 seconds is over three million years. The user name beside it must still
        // be read.
        QCOMPARE(huge.expDate, std::nullopt);
        QCOMPARE(huge.username, QStringLiteral("x"));
    }

    void authResponse()
    {
        const JsonNode reply = obj(R"({"user_info":{"status":"Active"},"server_info":{"url":"x"}})");
        const auto r = XtreamAuthResponse::fromJson(reply);
        QCOMPARE(r.userInfo.status, QStringLiteral("Active"));
        // The reply is kept in raw, so the server details can be reached although they are checked
        // only for their type here.
        QCOMPARE(r.raw.member(QLatin1StringView("server_info")).member(QLatin1StringView("url")).text, QStringLiteral("x"));
        // PHP's empty array stands for an empty object.
        QCOMPARE(XtreamAuthResponse::fromJson(obj(R"({"user_info":[],"server_info":[]})")).userInfo.status,
                 QStringLiteral("Unknown"));
        // A text or a number in the place of an object is a failure of the reply, not an empty
        // account.
        QVERIFY_THROWS_EXCEPTION(XtreamError, XtreamAuthResponse::fromJson(obj(R"({"user_info":"x"})")));
        QVERIFY_THROWS_EXCEPTION(XtreamError, XtreamAuthResponse::fromJson(obj(R"({"user_info":{},"server_info":5})")));
        // Only the empty list passes as an object; one with elements is refused.
        QVERIFY_THROWS_EXCEPTION(XtreamError, XtreamAuthResponse::fromJson(obj(R"({"user_info":[1]})")));
    }

    void category()
    {
        // A null name gets the default "Unknown", a numeric id becomes text, and a parent of 0 is
        // kept as "0" instead of being treated as absent.
        for (const auto &c : readBothWays<XtreamCategory>(R"({"category_id":5,"category_name":null,"parent_id":0})")) {
            QCOMPARE(c.categoryId, QStringLiteral("5"));
            QCOMPARE(c.categoryName, QStringLiteral("Unknown"));
            QCOMPARE(c.parentId, std::optional<QString>(QStringLiteral("0")));
        }
        for (const auto &c : readBothWays<XtreamCategory>("{}")) {
            // A missing id becomes an empty text while a missing parent becomes an empty optional;
            // the two fields have different types.
            QCOMPARE(c.categoryId, QString());
            QCOMPARE(c.parentId, std::nullopt);
        }
    }

    void liveStream_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("streamId");
        QTest::addColumn<bool>("isHd");
        // Says only whether a time is present; the exact value is checked in vodStream.
        QTest::addColumn<bool>("hasAdded");
        QTest::newRow("number id") << QByteArray(R"({"stream_id":123,"name":"One","added":"1600000000"})") << qint64(123) << false << true;
        QTest::newRow("quoted id") << QByteArray(R"({"stream_id":"123","name":"One"})") << qint64(123) << false << false;
        // An id that the integer rule refuses becomes 0, and the record is still delivered.
        QTest::newRow("real id") << QByteArray(R"({"stream_id":123.0})") << qint64(0) << false << false;
        QTest::newRow("text id") << QByteArray(R"({"stream_id":"12ab"})") << qint64(0) << false << false;
        // The letters are found in the name whatever their case, and without an is_hd key.
        QTest::newRow("hd in name") << QByteArray(R"({"stream_id":1,"name":"Sport Hd+"})") << qint64(1) << true << false;
        QTest::newRow("is_hd 1") << QByteArray(R"({"stream_id":1,"name":"Sport","is_hd":1})") << qint64(1) << true << false;
        // Follows the flag rule, where true is not 1. The name holds no "hd", so nothing else sets
        // the flag.
        QTest::newRow("is_hd true") << QByteArray(R"({"stream_id":1,"name":"Sport","is_hd":true})") << qint64(1) << false << false;
        QTest::newRow("added zero") << QByteArray(R"({"added":0})") << qint64(0) << false << false;
        QTest::newRow("added negative") << QByteArray(R"({"added":"-3"})") << qint64(0) << false << false;
        QTest::newRow("added empty") << QByteArray(R"({"added":""})") << qint64(0) << false << false;
        // A time out of range costs the added field alone; the id 2 is still read.
        QTest::newRow("added huge") << QByteArray(R"({"stream_id":2,"added":"99999999999999999"})") << qint64(2) << false << false;
    }

    void liveStream()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, streamId);
        QFETCH(bool, isHd);
        QFETCH(bool, hasAdded);
        for (const auto &s : readBothWays<XtreamLiveStream>(json)) {
            QCOMPARE(s.streamId, streamId);
            QCOMPARE(s.isHd, isHd);
            QCOMPARE(s.added.has_value(), hasAdded);
        }
    }

    void liveStreamFallbacks()
    {
        // Null and the empty text are kept apart: a null icon is absent, while an empty guide id
        // is present and empty.
        for (const auto &s : readBothWays<XtreamLiveStream>(R"({"stream_icon":null,"epg_channel_id":"","category_id":3})")) {
            QCOMPARE(s.name, QStringLiteral("Unknown"));
            QCOMPARE(s.categoryId, QStringLiteral("3"));
            QCOMPARE(s.streamIcon, std::nullopt);
            QCOMPARE(s.epgChannelId, std::optional<QString>(QString()));
        }
    }

    void vodStream()
    {
        // Numbers arrive quoted for the id and the rating and bare for the added time; each must
        // give the same typed field as the other form would.
        for (const auto &s : readBothWays<XtreamVodStream>(
                 R"({"stream_id":"9","name":"Film","rating":"7.5","added":1600000000,"container_extension":"mkv"})")) {
            QCOMPARE(s.streamId, 9);
            QCOMPARE(s.rating, std::optional<double>(7.5));
            QCOMPARE(s.added, std::optional<QDateTime>(local(1600000000)));
            QCOMPARE(s.containerExtension, std::optional<QString>(QStringLiteral("mkv")));
        }
        // An empty rating is no number, so it is absent instead of 0, which would look like a real
        // score.
        for (const auto &s : readBothWays<XtreamVodStream>(R"({"rating":"","container_extension":null})")) {
            QCOMPARE(s.rating, std::nullopt);
            QCOMPARE(s.containerExtension, std::nullopt);
        }
    }

    void series()
    {
        // A list of backdrops is reduced to its first entry, and quoted numbers are read for the
        // id, the run time and the time of change.
        for (const auto &s : readBothWays<XtreamSeries>(
                 R"({"series_id":"4","name":"Show","backdrop_path":["a.jpg","b.jpg"],"release_date":"2001",
                     "episode_run_time":"45","last_modified":"1650000000","rating":""})")) {
            QCOMPARE(s.seriesId, 4);
            QCOMPARE(s.backdropPath, std::optional<QString>(QStringLiteral("a.jpg")));
            QCOMPARE(s.releaseDate, std::optional<QString>(QStringLiteral("2001")));
            QCOMPARE(s.episodeRunTime, std::optional<qint64>(45));
            QCOMPARE(s.lastModified, std::optional<QDateTime>(local(1650000000)));
            QCOMPARE(s.rating, std::nullopt);
        }
        // With both spellings present, releaseDate wins over release_date. An empty list of
        // backdrops gives no picture.
        for (const auto &s : readBothWays<XtreamSeries>(R"({"backdrop_path":[],"releaseDate":"1999","release_date":"2000"})")) {
            QCOMPARE(s.backdropPath, std::nullopt);
            QCOMPARE(s.releaseDate, std::optional<QString>(QStringLiteral("1999")));
        }
        // The backdrop may also be a plain text, which is taken as it is.
        for (const auto &s : readBothWays<XtreamSeries>(R"({"backdrop_path":"c.jpg","episode_run_time":""})")) {
            QCOMPARE(s.backdropPath, std::optional<QString>(QStringLiteral("c.jpg")));
            QCOMPARE(s.episodeRunTime, std::nullopt);
        }
    }

    void vodInfo()
    {
        // Both parts carry a name and an extension that differ, so the checks below show which
        // part wins for each field. Other keys use alternative spellings, such as description for
        // the plot and actors for the cast.
        const auto full = XtreamVodInfo::fromJson(obj(R"({"info":{"name":"Film","movie_image":"m.jpg",
            "releasedate":"2001-01-01","duration_secs":5400,"description":"Plot","actors":"A","director":"D",
            "genre":"G","rating":"6.5","container_extension":"avi"},
            "movie_data":{"stream_id":"77","name":"Other","container_extension":"mkv"}})"));
        QCOMPARE(full.streamId, 77);
        // The name in "info" goes before the one in "movie_data".
        QCOMPARE(full.name, std::optional<QString>(QStringLiteral("Film")));
        QCOMPARE(full.coverUrl, std::optional<QString>(QStringLiteral("m.jpg")));
        QCOMPARE(full.releaseDate, std::optional<QString>(QStringLiteral("2001-01-01")));
        QCOMPARE(full.duration, std::optional<qint64>(5400));
        QCOMPARE(full.plot, std::optional<QString>(QStringLiteral("Plot")));
        QCOMPARE(full.cast, std::optional<QString>(QStringLiteral("A")));
        QCOMPARE(full.rating, std::optional<double>(6.5));
        // The order is reversed for the extension: "mkv" from "movie_data" goes before "avi" from
        // "info".
        QCOMPARE(full.containerExtension, std::optional<QString>(QStringLiteral("mkv")));

        // Without "info" the reply itself holds the details; without "movie_data" the id too.
        const auto flat = XtreamVodInfo::fromJson(obj(R"({"stream_id":5,"name":"Flat","duration":"0:01:05",
            "cover":"c.jpg","container_extension":"mp4"})"));
        QCOMPARE(flat.streamId, 5);
        QCOMPARE(flat.name, std::optional<QString>(QStringLiteral("Flat")));
        // The text form goes through the duration rule: 0:01:05 is 65 seconds.
        QCOMPARE(flat.duration, std::optional<qint64>(65));
        QCOMPARE(flat.coverUrl, std::optional<QString>(QStringLiteral("c.jpg")));
        QCOMPARE(flat.containerExtension, std::optional<QString>(QStringLiteral("mp4")));

        // PHP's [] for empty objects: no details, no failure.
        const auto empty = XtreamVodInfo::fromJson(obj(R"({"info":[],"movie_data":{"stream_id":3,"name":"N"}})"));
        QCOMPARE(empty.streamId, 3);
        // "info" offers no name here, so the one in "movie_data" is used.
        QCOMPARE(empty.name, std::optional<QString>(QStringLiteral("N")));
        QCOMPARE(empty.plot, std::nullopt);

        QVERIFY_THROWS_EXCEPTION(XtreamError, XtreamVodInfo::fromJson(obj(R"({"info":"none"})")));
        // A list with elements is refused for "movie_data", like a text for "info".
        QVERIFY_THROWS_EXCEPTION(XtreamError, XtreamVodInfo::fromJson(obj(R"({"movie_data":[1,2]})")));
    }

    void seriesInfo()
    {
        // Puts the awkward shapes into one reply: elements that are no objects, a season key that
        // is no number, a season that is no list, and two keys, "1" and "01", that give the same
        // number.
        const QByteArray body = R"({"seasons":[{"season_number":"1","name":"S1","vote_average":7.5},3,
            {"season_number":2}],"info":{"series_id":"12","name":"Show","backdrop_path":["b.jpg"]},
            "episodes":{"2":[{"id":"201","episode_num":1,"title":"E","info":{"duration_secs":"1500",
            "releasedate":"2002","rating":8}}],"1":[{"id":101,"episode_num":"1","info":[]},"x",
            {"id":102,"episode_num":2}],"x":[{"id":1}],"3":"not a list","01":[{"id":111}]}})";
        const auto s = XtreamSeriesInfo::fromJson(obj(body));
        // Three elements were sent; the bare 3 is no object and is left out.
        QCOMPARE(s.seasons.size(), 2);
        QCOMPARE(s.seasons[0].seasonNumber, 1);
        QCOMPARE(s.seasons[0].voteAverage, std::optional<double>(7.5));
        QCOMPARE(s.seriesId, 12);
        QVERIFY(s.info);
        QCOMPARE(s.info->backdropPath, std::optional<QString>(QStringLiteral("b.jpg")));
        // Document order; "3" (a text) skipped; "x" is season 0; "01" replaces season 1's list.
        QCOMPARE(s.episodesBySeason.size(), 3);
        QCOMPARE(s.episodesBySeason[0].first, 2);
        // Season 1 keeps the place where "1" first appeared, although its list was replaced later
        // by the one under "01".
        QCOMPARE(s.episodesBySeason[1].first, 1);
        QCOMPARE(s.episodesBySeason[2].first, 0);
        // Episodes 101 and 102 from "1" are gone: the lists are not merged, and 111 is the one
        // that remains.
        QCOMPARE(s.episodes(1).size(), 1);
        QCOMPARE(s.episodes(1)[0].id, 111);
        // value(0) gives a default episode when the list is empty, so a failure shows as a wrong
        // id instead of an out-of-range access.
        const auto e = s.episodes(2).value(0);
        QCOMPARE(e.id, 201);
        QVERIFY(e.info);
        QCOMPARE(e.info->durationSecs, std::optional<qint64>(1500));
        QCOMPARE(e.info->releaseDate, std::optional<QString>(QStringLiteral("2002")));
        QCOMPARE(e.info->rating, std::optional<double>(8));
        QCOMPARE(s.episodes(0).value(0).id, 1);
        // Asking for a season that was never sent gives an empty list, not a failure.
        QCOMPARE(s.episodes(7).size(), 0);
    }

    void seriesInfoShapes()
    {
        // Episodes as a list is a type failure; the empty list PHP sends for no episodes is not.
        QVERIFY_THROWS_EXCEPTION(XtreamError, XtreamSeriesInfo::fromJson(obj(R"({"episodes":[[{"id":1}]]})")));
        // The check above has already shown that this call throws, so the catch block is reached;
        // it looks at the kind and the text of the error.
        try {
            XtreamSeriesInfo::fromJson(obj(R"({"episodes":[[{"id":1}]]})"));
        } catch (const XtreamError &e) {
            QCOMPARE(e.kind(), XtreamError::Kind::Type);
            QVERIFY(e.toString().startsWith(QStringLiteral("TypeError: ")));
        }
        const auto none = XtreamSeriesInfo::fromJson(obj(R"({"seasons":[],"info":[],"episodes":[]})"));
        QCOMPARE(none.episodesBySeason.size(), 0);
        // An empty list for "info" leaves the id at 0 and the details absent.
        QCOMPARE(none.seriesId, 0);
        QVERIFY(!none.info);
        // The leniency works in one direction: an empty list may replace an object, but an empty
        // object does not pass as a list.
        QVERIFY_THROWS_EXCEPTION(XtreamError, XtreamSeriesInfo::fromJson(obj(R"({"seasons":{}})")));
        // One key with a list, one with a text: the first season only.
        const auto one = XtreamSeriesInfo::fromJson(obj(R"({"episodes":{"1":[{"id":5}],"2":"x"}})"));
        // A text under a season key is skipped without leaving an empty season behind.
        QCOMPARE(one.episodesBySeason.size(), 1);
    }

    void epgItem()
    {
        const QDateTime now = local(5000);
        const QString title = QStringLiteral("Evening News Special");
        // The title is sent in Base64 and the description as plain text, so one item shows both
        // that encoded text is decoded and that ordinary text is left alone.
        const JsonNode json = obj("{\"id\":17,\"title\":\"" + title.toUtf8().toBase64()
                                  + "\",\"start\":\"2024-01-31 20:00:00\",\"start_timestamp\":\"1706731200\","
                                    "\"stop_timestamp\":\"1706734800\",\"desc\":\"Plain text stays\"}");
        const auto e = XtreamEpgItem::fromJson(json, now);
        QCOMPARE(e.id, QStringLiteral("17"));
        QCOMPARE(e.title, title);
        // The timestamp sent beside it is 20:00 UTC, so outside UTC the two differ and the check
        // tells which one was used.
        QCOMPARE(e.startTime, QDateTime(QDate(2024, 1, 31), QTime(20, 0), Qt::LocalTime)); // "start" wins
        // The end is given as a timestamp alone, which is then used.
        QCOMPARE(e.endTime, local(1706734800));
        QCOMPARE(e.description, std::optional<QString>(QStringLiteral("Plain text stays")));

        const auto bare = XtreamEpgItem::fromJson(obj("{}"), now);
        QCOMPARE(bare.title, QStringLiteral("Unknown"));
        // Missing times fall back to the moment passed in, so start and end are equal for an empty
        // item.
        QCOMPARE(bare.startTime, now);
        QCOMPARE(bare.endTime, now);
        QCOMPARE(bare.description, std::nullopt);
        // "News" is also well-formed Base64: its four letters decode to the bytes 35 EC 2C, which
        // are not valid UTF-8. The title must stay as sent.
        QCOMPARE(XtreamEpgItem::fromJson(obj(R"({"title":"News"})"), now).title, QStringLiteral("News"));
    }

    // --- URL forms ---

    void normalisation_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("spaces, no scheme, slash") << QStringLiteral("  host.tv:8080/ ") << QStringLiteral("https://host.tv:8080");
        QTest::newRow("http kept") << QStringLiteral("http://host.tv") << QStringLiteral("http://host.tv");
        // One slash is removed, not all of them, so a second one stays.
        QTest::newRow("two slashes keep one") << QStringLiteral("http://host.tv//") << QStringLiteral("http://host.tv/");
        // The scheme is recognised whatever its case and left as written; otherwise a second one
        // would be put in front.
        QTest::newRow("capital scheme") << QStringLiteral("HTTPS://Host.tv") << QStringLiteral("HTTPS://Host.tv");
        QTest::newRow("mixed scheme") << QStringLiteral("Http://host.tv/") << QStringLiteral("Http://host.tv");
        QTest::newRow("empty") << QString() << QStringLiteral("https:/");
        QTest::newRow("blank") << QStringLiteral("   ") << QStringLiteral("https:/");
    }

    void normalisation()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(XtreamCodesClient::normalizeUrl(input), expected);
    }

    void urlForms()
    {
        const QString server = QStringLiteral("host.tv:8080/");
        const QString user = QStringLiteral("jo e");
        // These characters have a meaning in a URL. Left as they are, & would start a new query
        // parameter, # would cut off the rest, and / would add a path segment.
        const QString pass = QStringLiteral("p&#+/ ?");
        // The space becomes %20 and not +, and a real + becomes %2B, so a server cannot confuse
        // the two.
        QCOMPARE(XtreamCodesClient::getXmltvUrl(server, user, pass),
                 QStringLiteral("https://host.tv:8080/xmltv.php?username=jo%20e&password=p%26%23%2B%2F%20%3F"));
        QCOMPARE(XtreamCodesClient::buildVodStreamUrl(server, user, pass, 12, QStringLiteral("mkv")),
                 QStringLiteral("https://host.tv:8080/movie/jo%20e/p%26%23%2B%2F%20%3F/12.mkv"));
        // No extension means mp4.
        QCOMPARE(XtreamCodesClient::buildVodStreamUrl(server, user, pass, 12, std::nullopt),
                 QStringLiteral("https://host.tv:8080/movie/jo%20e/p%26%23%2B%2F%20%3F/12.mp4"));
        // An empty extension is treated like a missing one; otherwise the address would end in a
        // bare dot.
        QCOMPARE(XtreamCodesClient::buildSeriesStreamUrl(server, user, pass, 1203, QString()),
                 QStringLiteral("https://host.tv:8080/series/jo%20e/p%26%23%2B%2F%20%3F/1203.mp4"));
        // The extension is encoded too, so a slash in it cannot add a path segment.
        QCOMPARE(XtreamCodesClient::buildSeriesStreamUrl(server, user, pass, 1203, QStringLiteral("m/k v")),
                 QStringLiteral("https://host.tv:8080/series/jo%20e/p%26%23%2B%2F%20%3F/1203.m%2Fk%20v"));
        // Both live forms from the normalised base: no double slash, no missing scheme.
        QCOMPARE(XtreamCodesClient::buildLiveStreamUrl(server, user, pass, 5),
                 QStringLiteral("https://host.tv:8080/live/jo%20e/p%26%23%2B%2F%20%3F/5.ts"));
        // This form has neither the "live" segment nor an extension.
        QCOMPARE(XtreamCodesClient::buildLazyLiveStreamUrl(server, user, pass, 5),
                 QStringLiteral("https://host.tv:8080/jo%20e/p%26%23%2B%2F%20%3F/5"));
        // A given http scheme is kept, and the slash at its end does not double.
        QCOMPARE(XtreamCodesClient::buildLiveStreamUrl(QStringLiteral("http://h/"), QStringLiteral("u"), QStringLiteral("p"), 1),
                 QStringLiteral("http://h/live/u/p/1.ts"));
    }

    void errorTexts()
    {
        // General and InvalidResponse share the prefix "Exception: ", whereas seriesInfoShapes
        // expects "TypeError: " for the Type kind.
        QCOMPARE(XtreamError(XtreamError::Kind::General, QStringLiteral("Failed to get series: 204")).toString(),
                 QStringLiteral("Exception: Failed to get series: 204"));
        // what() carries the prefixed text as well, so a handler that knows only std::exception
        // reports the same. Wrapping it in QByteArray compares characters instead of pointers.
        QCOMPARE(QByteArray(XtreamError(XtreamError::Kind::InvalidResponse, QStringLiteral("x")).what()),
                 QByteArray("Exception: x"));
    }
};

QM_TEST_CLASS(TestXtreamRecords)
#include "tst_xtream_records.moc"
