/*
 * Runs the provider's player API requests as coroutines and builds its URLs. Calls go through
 * request(), which adds the account to the query and turns a status other than 200 into a failure;
 * the body is then read in one of three ways. Categories are read in place, the channel, movie and
 * series lists go through readList() to a worker, and the other replies are decoded to a JsonNode
 * tree for the records' fromJson(). A list must be valid JSON, be a list, and hold a usable entry
 * unless it was sent empty, so an empty result means the provider really sent none. The stored URL
 * builders and withCredentials() share markerSegments(), so what one writes the other finds.
 */
#include "data/datasources/remote/xtream/xtream_codes_client.h"

#include "core/logging/app_logger.h"
#include "data/datasources/remote/common/json_list_decoder.h"
#include "data/datasources/remote/common/worker_utils.h"

#include <QUrl>

#include <algorithm>

// ---------------------------------------------------------------------------------------------

namespace {

// Puts the parser's own detail text into the message, so that a failure from the tree parser and
// one from the list readers read alike.
XtreamError invalidJson(const QString &detail)
{
    return XtreamError(XtreamError::Kind::InvalidResponse,
                       QStringLiteral("Invalid response: the server did not send valid JSON (%1)").arg(detail));
}

// A decoded JSON reply. Throws XtreamError InvalidResponse for a body that is not JSON.
JsonNode decodeJson(const QByteArray &body)
{
    // The parser's exception type stops here: callers of the client see XtreamError for a bad body
    // and need not know JsonFormatError.
    try {
        return JsonNode::parse(body);
    } catch (const JsonFormatError &e) {
        throw invalidJson(e.detail());
    }
}

// Hands back the same reference it was given, so the checked node must outlive the use of the
// result. Callers keep the decoded reply in a local variable for that reason; a temporary that
// ends with the statement would leave the result dangling.
const JsonNode &requireObject(const JsonNode &value)
{
    if (!value.isObject())
        throw XtreamError(XtreamError::Kind::Type, QStringLiteral("the reply is not a JSON object"));
    return value;
}

// Encodes one URL part so that it cannot break out of its place: "/" becomes "%2F" and "&" becomes
// "%26", so a password "a/b" stays one path segment. The encoded bytes are plain ASCII, so reading
// them as Latin-1 loses nothing.
QString segment(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString extensionOrMp4(const std::optional<QString> &extension)
{
    // Presence is tested before the text is read, since dereferencing an absent optional is
    // undefined. An extension that is present but empty would otherwise give a URL ending in a
    // bare dot.
    return extension && !extension->isEmpty() ? *extension : QStringLiteral("mp4");
}

// What a well-formed JSON body holds at its root, for messages.
QString rootShape(const QByteArray &body)
{
    // The first character that is not a blank decides the answer, because in well-formed JSON it
    // fixes the type of the root. The body is not validated here, so the result means something
    // only once the parser has accepted the body.
    for (const char c : body) {
        switch (c) {
        case ' ': case '\t': case '\r': case '\n':
            continue;
        case '{':
            // Panels answer a refused account with its details instead of the list.
            return body.contains("\"user_info\"") ? QStringLiteral("the account's details (the account may be refused)")
                                                    : QStringLiteral("an object");
        case 'n':
            return QStringLiteral("null");
        case '"':
            return QStringLiteral("a string");
        case 't': case 'f':
            return QStringLiteral("a boolean");
        // Digits and "-" end here, and so does "[". readList() asks for the shape of real lists
        // too, but drops the answer once the reader reports a list, so that "a number" never
        // reaches a message.
        default:
            return QStringLiteral("a number");
        }
    }
    // Reached for a body that is empty or made of blanks alone.
    return QStringLiteral("nothing");
}

// A well-formed reply that is not a list. An empty list empties a section; anything else must
// not, so it is a failure of the request.
XtreamError notAList(const QString &shape, const QString &what)
{
    // The message names both sides, for example "expected a list of movies, got null".
    return XtreamError(XtreamError::Kind::InvalidResponse,
                       QStringLiteral("Invalid response: expected a list of %1, got %2").arg(what, shape));
}

// True when the body, read as JSON, is a list without elements ("[]" with any blanks).
bool isEmptyList(const QByteArray &body)
{
    // Looks only at the opening: "[ ]" gives true, "[null]" and "{}" give false. Text after the
    // closing bracket is not examined, so callers act on the answer only after the body has
    // parsed.
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\r' || body[i] == '\n'))
            ++i;
    };
    skipBlanks();
    // The bounds test comes first, so an empty or all-blank body returns false without an index
    // past the end.
    if (i >= body.size() || body[i] != '[')
        return false;
    ++i;
    skipBlanks();
    return i < body.size() && body[i] == ']';
}

// A list that has elements of which none can be stored (nulls, empty objects, entries without
// a readable id) is no list of the section: taken as one it would empty the section.
XtreamError nothingUsable(const QString &what)
{
    // Has the same kind as a reply that is not JSON, so a caller that keeps its old section on
    // InvalidResponse covers this case as well.
    return XtreamError(XtreamError::Kind::InvalidResponse,
                       QStringLiteral("Invalid response: the list of %1 holds no usable entry").arg(what));
}

// Turns a reply body into records of type T on a worker, then drops the unreadable ones. T must
// supply jsonKeys() and fromFields(). The parameters are taken by value because they have to live
// in the coroutine frame while the worker runs; references to the caller's temporaries could
// dangle after the suspension.
template <typename T>
QCoro::Task<QList<T>> readList(QByteArray body, QString label, QString what)
{
    try {
        const WorkerUtils::JsonObjectReader<T> reader{T::jsonKeys(), &T::fromFields};
        // What a reply that is no list holds, for its message, found before the body goes to
        // the decoder: a copy kept here would share it, and the decoder's room for its reads
        // past the end would then copy the whole body (a second 256 MiB near the reply limit).
        const QString shape = rootShape(body);
        // Has to be found before the next statement, which moves the body away. It tells a list
        // sent empty from one that lost its entries during reading.
        const bool empty = isEmptyList(body);
        // From here on `body` is moved from and must not be read; what later steps need is already
        // in `shape` and `empty`.
        auto result = co_await WorkerUtils::parseJsonListInWorker(reader, std::move(body), std::move(label));
        if (!result.isList)
            throw notAList(shape, what);
        // Compiles the filter only for record types that have a `readable` member, so the template
        // also accepts types without one.
        if constexpr (requires(const T &item) { item.readable; }) {
            // An entry without a readable id is never stored under a made-up one.
            const qsizetype skipped = result.items.removeIf([](const T &item) { return !item.readable; });
            // One warning with the total instead of one per entry, so a long list of bad entries
            // cannot flood the log.
            if (skipped > 0) {
                QM_LOG(Warning, Sync, "XtreamClient",
                       QStringLiteral("[SYNC] Skipped %1 %2 without a readable id or with a text over %3 characters")
                           .arg(skipped)
                           .arg(what)
                           .arg(XtreamJson::kMaxTextChars));
            }
        }
        // "[]" passes and returns an empty list. A list whose entries were all dropped, such as
        // one where no element has a numeric id, fails here instead of looking like an empty
        // section.
        if (result.items.isEmpty() && !empty)
            throw nothingUsable(what);
        co_return std::move(result.items);
    } catch (const JsonFormatError &e) {
        // Only parser failures are translated; the XtreamErrors thrown inside the try block are of
        // another type and pass through unchanged.
        throw invalidJson(e.detail());
    }
}

} // namespace

// The HTTP client is borrowed, not owned. It is held in a QPointer, which turns null when the
// object is destroyed, and request() tests for that.
XtreamCodesClient::XtreamCodesClient(HttpClient *http) : m_http(http) {}

QString XtreamCodesClient::normalizeUrl(const QString &serverUrl)
{
    QString url = serverUrl.trimmed();
    if (!url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        && !url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        url.prepend(QStringLiteral("https://"));
    // The slash goes because the paths appended by the builders start with their own; keeping it
    // would give "//player_api.php".
    if (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

QString XtreamCodesClient::getXmltvUrl(const QString &serverUrl, const QString &username, const QString &password)
{
    // The values are encoded because a raw "&" in the password would end it and start another
    // parameter.
    return normalizeUrl(serverUrl) + QStringLiteral("/xmltv.php?username=") + segment(username)
        + QStringLiteral("&password=") + segment(password);
}

QString XtreamCodesClient::buildVodStreamUrl(const QString &serverUrl, const QString &username,
                                             const QString &password, qint64 streamId,
                                             const std::optional<QString> &extension)
{
    // The extension comes from the provider, so it is encoded like the credentials. Id 42 with no
    // extension ends in "/42.mp4".
    return normalizeUrl(serverUrl) + QStringLiteral("/movie/") + segment(username) + u'/' + segment(password) + u'/'
        + QString::number(streamId) + u'.' + segment(extensionOrMp4(extension));
}

QString XtreamCodesClient::buildSeriesStreamUrl(const QString &serverUrl, const QString &username,
                                                const QString &password, qint64 episodeId,
                                                const std::optional<QString> &extension)
{
    // Takes the id of the episode, not of the series it belongs to.
    return normalizeUrl(serverUrl) + QStringLiteral("/series/") + segment(username) + u'/' + segment(password) + u'/'
        + QString::number(episodeId) + u'.' + segment(extensionOrMp4(extension));
}

QString XtreamCodesClient::buildLiveStreamUrl(const QString &serverUrl, const QString &username,
                                              const QString &password, qint64 streamId)
{
    // The suffix is fixed, so unlike the movie and episode forms there is no extension to pass.
    return normalizeUrl(serverUrl) + QStringLiteral("/live/") + segment(username) + u'/' + segment(password) + u'/'
        + QString::number(streamId) + QStringLiteral(".ts");
}

QString XtreamCodesClient::buildLazyLiveStreamUrl(const QString &serverUrl, const QString &username,
                                                  const QString &password, qint64 streamId)
{
    // Has neither the "/live" segment nor a suffix. storedLazyLiveStreamUrl() builds the same
    // layout with markers, so the two must change together.
    return normalizeUrl(serverUrl) + u'/' + segment(username) + u'/' + segment(password) + u'/'
        + QString::number(streamId);
}

namespace {

// The pair with its three slashes, "/{user}/{password}/". Writers and readers of stored URLs both
// take it from here, so a changed marker stays consistent in code, though URLs already stored
// would no longer match.
QString markerSegments()
{
    return u'/' + XtreamCodesClient::kUserMarker + u'/' + XtreamCodesClient::kPasswordMarker + u'/';
}

} // namespace

QString XtreamCodesClient::storedLiveStreamUrl(const QString &serverUrl, qint64 streamId)
{
    // The markers go in unencoded, braces included. Passing them through segment() would turn "{"
    // into "%7B", and the search for them would find nothing.
    return normalizeUrl(serverUrl) + QStringLiteral("/live") + markerSegments() + QString::number(streamId)
        + QStringLiteral(".ts");
}

QString XtreamCodesClient::storedLazyLiveStreamUrl(const QString &serverUrl, qint64 streamId)
{
    // With the "/live" segment and the suffix absent, the markers follow the base directly;
    // completion still works because it looks for the pair and not for a fixed position.
    return normalizeUrl(serverUrl) + markerSegments() + QString::number(streamId);
}

QString XtreamCodesClient::storedVodStreamUrl(const QString &serverUrl, qint64 streamId,
                                              const std::optional<QString> &extension)
{
    // Only the credentials are left open. The extension is settled here, "mp4" included, so
    // completing the URL later needs nothing but the user name and password.
    return normalizeUrl(serverUrl) + QStringLiteral("/movie") + markerSegments() + QString::number(streamId) + u'.'
        + segment(extensionOrMp4(extension));
}

QString XtreamCodesClient::storedSeriesStreamUrl(const QString &serverUrl, qint64 episodeId,
                                                 const std::optional<QString> &extension)
{
    // Same layout as buildSeriesStreamUrl() with the markers in place of the account.
    return normalizeUrl(serverUrl) + QStringLiteral("/series") + markerSegments() + QString::number(episodeId) + u'.'
        + segment(extensionOrMp4(extension));
}

bool XtreamCodesClient::hasCredentialMarkers(const QString &url)
{
    // Matches the two markers only as neighbouring whole segments, so a URL that merely contains
    // "{user}" somewhere is not taken for a stored one.
    return url.contains(markerSegments());
}

QString XtreamCodesClient::withCredentials(const QString &url, const QString &username, const QString &password)
{
    const QString markers = markerSegments();
    const qsizetype at = url.indexOf(markers);
    if (at < 0)
        return url;
    QString out = url;
    // The replaced stretch includes the slashes around the markers, so the new text has to bring
    // its own three.
    out.replace(at, markers.size(), u'/' + segment(username) + u'/' + segment(password) + u'/');
    return out;
}

// The single way out to the network. Parameters are copies, since the coroutine may outlive the
// expressions that the caller built them from.
QCoro::Task<HttpResponse> XtreamCodesClient::request(QString serverUrl, QString username, QString password,
                                                     HttpQuery extra, QString failurePrefix,
                                                     std::optional<HttpCancelToken> cancel)
{
    // Null either from construction or because the HTTP client has been destroyed since.
    if (!m_http)
        throw XtreamError(XtreamError::Kind::General, QStringLiteral("No HTTP client"));
    const QUrl url(normalizeUrl(serverUrl) + QStringLiteral("/player_api.php"));
    HttpQuery query{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
    // The account comes first and the call's own parameters after it; authenticate() passes none,
    // so its query holds the account alone.
    query.append(extra);
    HttpRequestOptions options;
    // Read at each request, so setMaxReplyBytes() affects requests started after it.
    options.replyLimit = m_maxReplyBytes;
    options.cancelToken = cancel;
    HttpResponse response = co_await m_http->get(url, query, options);
    // The prefix ends in ": " and the number is appended directly, so callers have to bring that
    // separator themselves.
    if (response.statusCode != 200)
        throw XtreamError(XtreamError::Kind::General, failurePrefix + QString::number(response.statusCode));
    co_return response;
}

QCoro::Task<XtreamAuthResponse> XtreamCodesClient::authenticate(QString serverUrl, QString username,
                                                                QString password)
{
    const HttpResponse response =
        co_await request(serverUrl, username, password, HttpQuery(), QStringLiteral("Authentication failed: "));
    const JsonNode reply = decodeJson(response.body);
    // `object` refers into `reply`, which stays alive in the coroutine frame until the record has
    // been built.
    const JsonNode &object = requireObject(reply);
    // Tested here because the record itself fills in defaults for a missing account: without this
    // check an unrelated JSON object would pass as a successful login.
    if (object.member(QLatin1StringView("user_info")).isAbsent())
        throw XtreamError(XtreamError::Kind::General, QStringLiteral("Invalid response: missing user_info"));
    co_return XtreamAuthResponse::fromJson(object);
}

// Shared body of the three category calls, which differ only in `action`. It repeats the checks of
// readList() without the worker, and judges usability by the category id because nothing is
// dropped here.
QCoro::Task<QList<XtreamCategory>> XtreamCodesClient::categories(QString serverUrl, QString username,
                                                                 QString password, QString action,
                                                                 std::optional<HttpCancelToken> cancel)
{
    // (GCC 12 mis-compiles brace lists inside co_await expressions: build arguments first.)
    HttpQuery query{{QStringLiteral("action"), action}};
    const HttpResponse response =
        co_await request(serverUrl, username, password, query, QStringLiteral("Failed to get categories: "), cancel);
    try {
        // Short lists, read in place.
        const WorkerUtils::JsonObjectReader<XtreamCategory> reader{XtreamCategory::jsonKeys(),
                                                                   &XtreamCategory::fromFields};
        // The body is not moved, so it is still there for rootShape() and isEmptyList() below,
        // which readList() has to work out in advance.
        WorkerUtils::JsonListResult<XtreamCategory> result = WorkerUtils::readJsonList(response.body, reader);
        if (!result.isList)
            throw notAList(rootShape(response.body), QStringLiteral("categories"));
        // Entries without a category id are stored as the provider sends them, but a list of
        // nothing else is no list of categories.
        const bool usable = std::any_of(result.items.cbegin(), result.items.cend(),
                                        [](const XtreamCategory &c) { return !c.categoryId.isEmpty(); });
        // A list holding just {"category_name":"News"} gives an empty id and fails, while the same
        // entry next to one with an id is kept. "[]" has no usable entry either, but it is a
        // genuine empty list and passes.
        if (!usable && !isEmptyList(response.body))
            throw nothingUsable(QStringLiteral("categories"));
        co_return std::move(result.items);
    } catch (const JsonFormatError &e) {
        throw invalidJson(e.detail());
    }
}

QCoro::Task<QList<XtreamCategory>> XtreamCodesClient::getLiveCategories(QString serverUrl, QString username,
                                                                        QString password,
                                                                        std::optional<HttpCancelToken> cancel)
{
    // Not a coroutine itself: it starts categories() and hands on its task, whose frame owns
    // copies of the arguments.
    return categories(serverUrl, username, password, QStringLiteral("get_live_categories"), cancel);
}

QCoro::Task<QList<XtreamCategory>> XtreamCodesClient::getVodCategories(QString serverUrl, QString username,
                                                                       QString password,
                                                                       std::optional<HttpCancelToken> cancel)
{
    return categories(serverUrl, username, password, QStringLiteral("get_vod_categories"), cancel);
}

QCoro::Task<QList<XtreamCategory>> XtreamCodesClient::getSeriesCategories(QString serverUrl, QString username,
                                                                          QString password,
                                                                          std::optional<HttpCancelToken> cancel)
{
    return categories(serverUrl, username, password, QStringLiteral("get_series_categories"), cancel);
}

namespace {

// An absent category leaves the parameter out, which asks for the whole section. A category that
// is present but empty is still sent, as "category_id" with no value.
HttpQuery listQuery(const QString &action, const std::optional<QString> &categoryId)
{
    HttpQuery query{{QStringLiteral("action"), action}};
    if (categoryId)
        query.append({QStringLiteral("category_id"), *categoryId});
    return query;
}

} // namespace

QCoro::Task<QList<XtreamLiveStream>> XtreamCodesClient::getLiveStreams(QString serverUrl, QString username,
                                                                       QString password,
                                                                       std::optional<QString> categoryId,
                                                                       std::optional<HttpCancelToken> cancel)
{
    // Not const, so that the body can be moved into the reader; a const response would silently
    // copy it.
    HttpResponse response =
        co_await request(serverUrl, username, password, listQuery(QStringLiteral("get_live_streams"), categoryId),
                         QStringLiteral("Failed to get live streams: "), cancel);
    co_return co_await readList<XtreamLiveStream>(std::move(response.body), QStringLiteral("Parse Live Streams"),
                                                 QStringLiteral("live streams"));
}

QCoro::Task<QList<XtreamVodStream>> XtreamCodesClient::getVodStreams(QString serverUrl, QString username,
                                                                     QString password,
                                                                     std::optional<QString> categoryId,
                                                                     std::optional<HttpCancelToken> cancel)
{
    HttpResponse response =
        co_await request(serverUrl, username, password, listQuery(QStringLiteral("get_vod_streams"), categoryId),
                         QStringLiteral("Failed to get VOD streams: "), cancel);
    // The last argument is the noun used in log and failure messages, here "movies" although the
    // request says "vod".
    co_return co_await readList<XtreamVodStream>(std::move(response.body), QStringLiteral("Parse VOD Streams"),
                                                QStringLiteral("movies"));
}

QCoro::Task<QList<XtreamSeries>> XtreamCodesClient::getSeries(QString serverUrl, QString username,
                                                              QString password, std::optional<QString> categoryId,
                                                              std::optional<HttpCancelToken> cancel)
{
    // Yields the series entries only; seasons and episodes come from getSeriesInfo(), one series
    // at a time.
    HttpResponse response =
        co_await request(serverUrl, username, password, listQuery(QStringLiteral("get_series"), categoryId),
                         QStringLiteral("Failed to get series: "), cancel);
    co_return co_await readList<XtreamSeries>(std::move(response.body), QStringLiteral("Parse Series"),
                                             QStringLiteral("series"));
}

QCoro::Task<XtreamVodInfo> XtreamCodesClient::getVodInfo(QString serverUrl, QString username, QString password,
                                                         qint64 vodId)
{
    HttpQuery query{{QStringLiteral("action"), QStringLiteral("get_vod_info")},
                    {QStringLiteral("vod_id"), QString::number(vodId)}};
    const HttpResponse response =
        co_await request(serverUrl, username, password, query, QStringLiteral("Failed to get VOD info: "));
    const JsonNode reply = decodeJson(response.body);
    // A reply that is valid JSON but a list or null fails as a Type error here, where the section
    // lists would report InvalidResponse.
    co_return XtreamVodInfo::fromJson(requireObject(reply));
}

QCoro::Task<XtreamSeriesInfo> XtreamCodesClient::getSeriesInfo(QString serverUrl, QString username,
                                                               QString password, qint64 seriesId)
{
    HttpQuery query{{QStringLiteral("action"), QStringLiteral("get_series_info")},
                    {QStringLiteral("series_id"), QString::number(seriesId)}};
    // Kept non-const because the body is moved to the worker below.
    HttpResponse response =
        co_await request(serverUrl, username, password, query, QStringLiteral("Failed to get series info: "));
    // A long series lists thousands of episodes: read off the calling thread.
    co_return co_await WorkerUtils::computeWithLogging(
        [](QByteArray body) {
            // The lambda captures nothing and owns its body, so it does not depend on this object
            // or the coroutine frame. Decoding and record building both happen in it, and `reply`
            // lives until the record is complete.
            const JsonNode reply = decodeJson(body);
            return XtreamSeriesInfo::fromJson(requireObject(reply));
        },
        std::move(response.body), QStringLiteral("Parse Series Info"));
}

QCoro::Task<QList<XtreamEpgItem>> XtreamCodesClient::getSimpleDataTable(QString serverUrl, QString username,
                                                                        QString password, qint64 streamId)
{
    HttpQuery query{{QStringLiteral("action"), QStringLiteral("get_simple_data_table")},
                    {QStringLiteral("stream_id"), QString::number(streamId)}};
    const HttpResponse response =
        co_await request(serverUrl, username, password, query, QStringLiteral("Failed to get EPG data: "));
    const JsonNode reply = decodeJson(response.body);
    QList<XtreamEpgItem> items;
    // A guide is optional: a reply of another shape, or one without listings, means no programmes
    // and not a failure. Text that is not JSON has already thrown above.
    if (!reply.isObject())
        co_return items;
    const JsonNode &listings = reply.member(QLatin1StringView("epg_listings"));
    if (listings.isAbsent())
        co_return items;
    // Listings that are present with the wrong type are a failure, unlike listings that are
    // absent.
    if (!listings.isList())
        throw XtreamError(XtreamError::Kind::Type, QStringLiteral("\"epg_listings\" is not a list"));
    // Taken once for the whole reply, so that entries with a missing or unreadable time fall back
    // to the same instant and not to slightly different ones.
    const QDateTime now = QDateTime::currentDateTime();
    for (const JsonNode &item : listings.items) {
        // Elements that are not objects are skipped, and the rest of the guide is kept.
        if (item.isObject())
            items.append(XtreamEpgItem::fromJson(item, now));
    }
    co_return items;
}
