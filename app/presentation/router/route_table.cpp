/*
 * Turns a location and its extra value into what a page needs: the route, the screen's arguments
 * and the page key. A location is first reduced by canonicalPath, the result goes to match, and
 * build then combines the match with the extra value. build reads the extra map through the typed
 * readers, so a screen gets either a value of the expected type or a default. The only shared
 * state is the constant route table, which a Match points into.
 */
#include "presentation/router/route_table.h"

#include "core/logging/redaction.h"

#include <QJSValue>
#include <QSequentialIterable>
#include <QUrl>
#include <array>
#include <limits>

namespace Routes {

namespace {

using K = RoutePageKind;
using T = PageTransitionType;
using V = RouteValueSet;

// Built once on first use and kept until the program ends, so pointers and spans into it stay
// valid. The array size must follow the number of entries: with too few, the rest would be blank
// routes that match still walks over.
const std::array<RouteDefinition, 22> &definitions()
{
    static const std::array<RouteDefinition, 22> routes{{
        {QStringLiteral("/"), QStringLiteral("SplashScreen"), K::Standard, T::None, 0, V::None},
        {QStringLiteral("/login"), QStringLiteral("LoginScreen"), K::Animated, T::Fade, kFadeMs, V::None},
        {QStringLiteral("/login/xtream"), QStringLiteral("XtreamLoginScreen"), K::Animated, T::FadeSlide, kFadeSlideMs, V::None},
        {QStringLiteral("/login/m3u"), QStringLiteral("M3uLoginScreen"), K::Animated, T::FadeSlide, kFadeSlideMs, V::None},
        {QStringLiteral("/login/activation"), QStringLiteral("ActivationCodeScreen"), K::Animated, T::FadeSlide, kFadeSlideMs, V::None},
        {QStringLiteral("/home"), QStringLiteral("HomeScreen"), K::Animated, T::Fade, kFadeMs, V::None},
        {QStringLiteral("/live"), QStringLiteral("LiveCategoriesScreen"), K::Animated, T::FadeSlide, kFadeSlideMs, V::None},
        {QStringLiteral("/live/epg"), QStringLiteral("EpgGridScreenV2"), K::Animated, T::FadeSlide, kFadeSlideMs, V::None},
        {QStringLiteral("/vod"), QStringLiteral("VodCategoriesScreen"), K::Animated, T::FadeSlide, kFadeSlideMs, V::None},
        {QStringLiteral("/vod/:id"), QStringLiteral("VodDetailScreen"), K::Animated, T::FadeSlide, kFadeSlideMs, V::Id},
        {QStringLiteral("/series"), QStringLiteral("SeriesCategoriesScreen"), K::Animated, T::FadeSlide, kFadeSlideMs, V::None},
        {QStringLiteral("/series/:id"), QStringLiteral("SeriesDetailScreen"), K::Animated, T::FadeSlide, kFadeSlideMs, V::Id},
        {QStringLiteral("/player/vod"), QStringLiteral("VodPlayerScreen"), K::Standard, T::None, 0, V::VodPlayer},
        {QStringLiteral("/player/live"), QStringLiteral("LivePlayerScreen"), K::Standard, T::None, 0, V::LivePlayer},
        {QStringLiteral("/favorites"), QStringLiteral("FavoritesScreen"), K::Animated, T::FadeSlide, kFadeSlideMs, V::None},
        {QStringLiteral("/local-media"), QStringLiteral("LocalMediaScreen"), K::Animated, T::FadeSlide, kFadeSlideMs, V::MediaPicker},
        {QStringLiteral("/local-media/:id"), QStringLiteral("LocalFolderScreen"), K::Animated, T::FadeSlide, kFadeSlideMs, V::Id},
        {QStringLiteral("/file-explorer"), QStringLiteral("FileExplorerScreen"), K::FullscreenDialog, T::None, 0, V::FileExplorer},
        {QStringLiteral("/network-browser/:id"), QStringLiteral("NetworkBrowserScreen"), K::Animated, T::FadeSlide, kFadeSlideMs, V::NetworkBrowser},
        {QStringLiteral("/settings"), QStringLiteral("SettingsScreen"), K::Animated, T::FadeSlide, kFadeSlideMs, V::None},
        {QStringLiteral("/user-manager"), QStringLiteral("UserManagerScreen"), K::Animated, T::FadeSlide, kFadeSlideMs, V::None},
        {QStringLiteral("/consent-fallback"), QStringLiteral("ConsentFallbackScreen"), K::FullscreenDialog, T::None, 0, V::ConsentFallback},
    }};
    return routes;
}

// An absent value becomes an invalid QVariant, so the key is still in the arguments and the screen
// can tell "not given" from an empty text.
QVariant orNull(const std::optional<QString> &value)
{
    return value ? QVariant(*value) : QVariant();
}

// Floating-point types and bool are left out, so readInt treats a double 3.0 as absent and does
// not round or convert it.
bool isIntegerType(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// Shared by the three routes that can act as a picker. Both keys are inserted in every case: a
// missing flag becomes false, and a missing or mixed extension list becomes an invalid variant,
// which stays distinct from an empty list.
void addPickerValues(const QVariantMap &extra, QVariantMap &arguments)
{
    arguments.insert(QStringLiteral("isFilePicker"),
                     readFlag(extra, QStringLiteral("isFilePicker")).value_or(false));
    const auto extensions = readTextList(extra, QStringLiteral("allowedExtensions"));
    arguments.insert(QStringLiteral("allowedExtensions"), extensions ? QVariant(*extensions) : QVariant());
}

} // namespace

std::span<const RouteDefinition> table()
{
    return definitions();
}

// Compares whole paths, so it expects the canonical form: "/login/" or "/login?x=1" would not
// count. The names repeat entries of the route table, so a sign-in route added there has to be
// added here as well.
bool isSignInRoute(QStringView location)
{
    return location == u"/login" || location == u"/login/xtream" || location == u"/login/m3u"
        || location == u"/login/activation";
}

QString canonicalPath(QStringView location)
{
    qsizetype end = location.size();
    const qsizetype query = location.indexOf(u'?');
    if (query >= 0)
        end = query;
    // The fragment is searched only in front of the query cut. For "/vod#a?b" the first cut leaves
    // "/vod#a" and this one leaves "/vod".
    const qsizetype fragment = location.left(end).indexOf(u'#');
    if (fragment >= 0)
        end = fragment;
    QString path = location.left(end).toString();
    // Stops at one character so that "/" survives. "/vod/?x=1" is cut to "/vod/" above and becomes
    // "/vod" here, while "///" becomes "/".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (path.isEmpty())
        path = QStringLiteral("/");
    return path;
}

// Compares segment by segment and returns the first route that fits, so a literal path such as
// "/vod/new" would have to stand before "/vod/:id" in the table. The input must be canonical
// already: a trailing "/" adds an empty segment, and a query would stay part of the last one.
std::optional<Match> match(QStringView location)
{
    if (!location.startsWith(u'/'))
        return std::nullopt;
    const auto segments = location.mid(1).split(u'/');
    for (const RouteDefinition &route : definitions()) {
        const auto pattern = QStringView(route.path).mid(1).split(u'/');
        if (route.path == u"/") {
            if (location == u"/")
                return Match{&route, location.toString(), {}};
            continue;
        }
        if (pattern.size() != segments.size())
            continue;
        bool ok = true;
        QString id;
        for (qsizetype i = 0; i < pattern.size() && ok; ++i) {
            if (pattern[i] == u":id") {
                // An empty segment is refused as an identifier, so "/vod/" does not open a detail
                // page with an empty id.
                if (segments[i].isEmpty())
                    ok = false;
                else
                    id = QUrl::fromPercentEncoding(segments[i].toUtf8());
            } else if (pattern[i] != segments[i]) {
                ok = false;
            }
        }
        if (ok)
            return Match{&route, location.toString(), id};
    }
    return std::nullopt;
}

// Accepts exact types only and gives an empty map for the rest, so build can read from the result
// without asking whether an extra value was given.
QVariantMap extraMap(const QVariant &extra)
{
    if (!extra.isValid())
        return {};
    if (extra.metaType() == QMetaType::fromType<QVariantMap>())
        return extra.toMap();
    if (extra.metaType() == QMetaType::fromType<QJSValue>()) {
        const QJSValue value = extra.value<QJSValue>();
        // Arrays and functions are objects in JavaScript too, so both have to be excluded by name
        // before the conversion to a map.
        if (value.isObject() && !value.isArray() && !value.isCallable())
            return value.toVariant().toMap();
    }
    return {};
}

// Tests the stored type because QVariant::toString would convert a number 5 to "5". A missing key
// yields an invalid variant, which fails the same test.
std::optional<QString> readText(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    if (value.metaType() == QMetaType::fromType<QString>())
        return value.toString();
    return std::nullopt;
}

std::optional<int> readInt(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    const int type = value.typeId();
    if (!isIntegerType(type))
        return std::nullopt;
    // Unsigned values are compared as unsigned. Read as a signed 64-bit number,
    // 18446744073709551615 would turn into -1 and pass the range check below.
    if (type == QMetaType::UInt || type == QMetaType::ULongLong || type == QMetaType::UShort
        || type == QMetaType::ULong) {
        const qulonglong n = value.toULongLong();
        if (n > qulonglong(std::numeric_limits<int>::max()))
            return std::nullopt;
        return int(n);
    }
    const qlonglong n = value.toLongLong();
    // A value outside the range of int counts as absent instead of being cut: 2147483648 gives no
    // value, 2147483647 is returned.
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(n);
}

std::optional<bool> readFlag(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return std::nullopt;
}

// A QVariantList is the form a list from QML can take, so it is accepted when each item is a
// string. One item of another type rejects the whole list, while an empty list is a valid, empty
// result.
std::optional<QStringList> readTextList(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    if (value.metaType() == QMetaType::fromType<QStringList>())
        return value.toStringList();
    if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        QStringList texts;
        for (const QVariant &item : value.toList()) {
            if (item.metaType() != QMetaType::fromType<QString>())
                return std::nullopt;
            texts.append(item.toString());
        }
        return texts;
    }
    return std::nullopt;
}

std::optional<QVariant> readList(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    // Text, bytes and maps are turned away by type before the iterable check, so they do not count
    // as a list even where Qt could walk over them.
    if (value.metaType() == QMetaType::fromType<QString>()
        || value.metaType() == QMetaType::fromType<QByteArray>()
        || value.metaType() == QMetaType::fromType<QVariantMap>())
        return std::nullopt;
    // Returned as it came, without conversion, so a typed list of records from C++ keeps its
    // element type.
    if (value.canView<QSequentialIterable>())
        return value;
    return std::nullopt;
}

std::optional<RouteCallback> readCallback(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    if (value.metaType() == QMetaType::fromType<RouteCallback>()) {
        auto callback = value.value<RouteCallback>();
        // An empty std::function counts as absent, because calling it would throw
        // std::bad_function_call.
        if (callback)
            return callback;
        return std::nullopt;
    }
    if (value.metaType() == QMetaType::fromType<QJSValue>()) {
        QJSValue function = value.value<QJSValue>();
        // The lambda holds its own copy of the QJSValue, so the function can still be called after
        // the extra map is gone. Its return value is dropped.
        if (function.isCallable())
            return RouteCallback([function]() mutable { function.call(); });
    }
    return std::nullopt;
}

// Runs only a RouteCallback. A bare QML function is ignored here, since readCallback has to wrap
// it first, as build does for the consent page.
void invokeCallback(const QVariant &callback)
{
    if (callback.metaType() != QMetaType::fromType<RouteCallback>())
        return;
    // The function is copied out of the variant before it runs, so the call does not depend on the
    // variant outliving it.
    const auto function = callback.value<RouteCallback>();
    if (function)
        function();
}

// Needs a match whose route is set, as match returns it. Each case inserts all the keys of its
// screen, whatever the extra map holds, so the screen can rely on their presence.
Built build(const Match &match, const QVariant &extraValue)
{
    Built built;
    // By default the key is the matched location, so "/vod/1" and "/vod/2" are different pages.
    // The two player cases replace it below.
    built.pageKey = match.location;
    const QVariantMap extra = extraMap(extraValue);
    QVariantMap &args = built.arguments;

    // There is no default case: a value set added to the enum without a case here would open its
    // screen without arguments.
    switch (match.route->values) {
    case RouteValueSet::None:
        break;
    case RouteValueSet::Id:
        args.insert(QStringLiteral("id"), match.id);
        break;
    case RouteValueSet::LivePlayer: {
        const QString url = readText(extra, QStringLiteral("url")).value_or(QString());
        args.insert(QStringLiteral("url"), url);
        args.insert(QStringLiteral("channelName"),
                    readText(extra, QStringLiteral("channelName")).value_or(QStringLiteral("Channel")));
        args.insert(QStringLiteral("channelId"), orNull(readText(extra, QStringLiteral("channelId"))));
        const auto channels = readList(extra, QStringLiteral("channels"));
        args.insert(QStringLiteral("channels"), channels ? *channels : QVariant());
        args.insert(QStringLiteral("channelIndex"), readInt(extra, QStringLiteral("channelIndex")).value_or(0));
        args.insert(QStringLiteral("categoryName"), orNull(readText(extra, QStringLiteral("categoryName"))));
        // The path is "/player/live" for every channel, so the stream URL is what tells the pages
        // apart: url "a" gives the key "live_player_a", and a missing url gives "live_player_".
        built.pageKey = QStringLiteral("live_player_") + url;
        break;
    }
    case RouteValueSet::VodPlayer: {
        const QString url = readText(extra, QStringLiteral("url")).value_or(QString());
        args.insert(QStringLiteral("url"), url);
        args.insert(QStringLiteral("title"), readText(extra, QStringLiteral("title")).value_or(QStringLiteral("Player")));
        args.insert(QStringLiteral("contentId"), orNull(readText(extra, QStringLiteral("contentId"))));
        const auto vodType = readText(extra, QStringLiteral("vodType"));
        // Only the exact text "episodes" selects the episode player. A missing, misspelt or
        // differently typed vodType ends as "movie", so the screen sees one of two values.
        const bool episodes = vodType && *vodType == kVodTypeEpisodes;
        args.insert(QStringLiteral("vodType"),
                    (episodes ? kVodTypeEpisodes : kVodTypeMovie).toString());
        const auto list = readList(extra, QStringLiteral("episodes"));
        args.insert(QStringLiteral("episodes"), list ? *list : QVariant());
        args.insert(QStringLiteral("episodeIndex"), readInt(extra, QStringLiteral("episodeIndex")).value_or(0));
        args.insert(QStringLiteral("seriesId"), orNull(readText(extra, QStringLiteral("seriesId"))));
        built.pageKey = QStringLiteral("vod_player_") + url;
        break;
    }
    case RouteValueSet::MediaPicker:
        addPickerValues(extra, args);
        break;
    case RouteValueSet::FileExplorer:
        args.insert(QStringLiteral("initialPath"), orNull(readText(extra, QStringLiteral("initialPath"))));
        addPickerValues(extra, args);
        break;
    case RouteValueSet::NetworkBrowser:
        args.insert(QStringLiteral("id"), match.id);
        addPickerValues(extra, args);
        break;
    case RouteValueSet::ConsentFallback: {
        // Stands in for a missing callback, so both arguments hold a callable RouteCallback and
        // the page can invoke either choice without a test.
        const RouteCallback nothing = [] {};
        args.insert(QStringLiteral("onRetry"),
                    QVariant::fromValue(readCallback(extra, QStringLiteral("onRetry")).value_or(nothing)));
        args.insert(QStringLiteral("onContinueWithoutAds"),
                    QVariant::fromValue(
                        readCallback(extra, QStringLiteral("onContinueWithoutAds")).value_or(nothing)));
        break;
    }
    }
    return built;
}

// A URL that parses and has a scheme is stripped part by part. The path stays, which is why the
// result still goes through Redaction::redact.
QString urlForLog(const QString &url)
{
    QUrl parsed(url);
    if (parsed.isValid() && !parsed.scheme().isEmpty()) {
        parsed.setUserInfo(QString());
        parsed.setQuery(QString());
        parsed.setFragment(QString());
        return Redaction::redact(parsed.toString());
    }
    // Text that is no absolute URL is shortened as plain text: "movie.ts?k=1" becomes "movie.ts"
    // before redaction.
    QString text = url;
    const qsizetype query = text.indexOf(u'?');
    if (query >= 0)
        text.truncate(query);
    return Redaction::redact(text);
}

} // namespace Routes
