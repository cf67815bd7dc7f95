#pragma once

#include "core/services/animation/animation_settings.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <span>

// How a route's page appears: the plain page with the standard transition, the animated page
// with its own transition, or a plain page shown as a full-screen dialog.
enum class RoutePageKind { Standard, Animated, FullscreenDialog };

// Which values a route reads from its path and its extra map.
enum class RouteValueSet {
    None,
    Id,              // path parameter "id"
    LivePlayer,      // the live player map
    VodPlayer,       // the movie and episode player map
    MediaPicker,     // isFilePicker, allowedExtensions
    FileExplorer,    // initialPath, isFilePicker, allowedExtensions
    NetworkBrowser,  // path parameter "id" and the media picker values
    ConsentFallback, // onRetry, onContinueWithoutAds
};

struct RouteDefinition {
    QString path;   // "/vod/:id"
    QString screen; // the screen the route builds
    RoutePageKind kind;
    PageTransitionType transition; // Animated pages only
    int durationMs;                // Animated pages only
    RouteValueSet values;
};

// A callback value of an extra map (the consent page's choices). QML functions are accepted too
// and wrapped into one.
using RouteCallback = std::function<void()>;
Q_DECLARE_METATYPE(RouteCallback)

namespace Routes {

inline constexpr int kFadeMs = 200;
inline constexpr int kFadeSlideMs = 250;
// The standard transition of plain pages and full-screen dialogs.
inline constexpr int kStandardTransitionMs = 300;

// The routes in table order.
std::span<const RouteDefinition> table();

bool isSignInRoute(QStringView location);

// The path of a location without query and fragment, without a trailing "/" (except "/"), and
// "/" for an empty path.
QString canonicalPath(QStringView location);

struct Match {
    const RouteDefinition *route = nullptr;
    QString location; // the matched location (canonical path)
    QString id;       // the decoded path parameter, for ":id" routes
};

// The route whose path matches the canonical path exactly (":id" takes one non-empty segment).
std::optional<Match> match(QStringView canonicalLocation);

// The screen's arguments and the page key built from a match and the extra value (a map or
// nothing; anything else counts as no extra value). Each key present with the wrong type counts
// as absent and gives its default; absent values appear as null variants.
struct Built {
    QVariantMap arguments;
    QString pageKey;
};
Built build(const Match &match, const QVariant &extra);

// The extra value as a map: a QVariantMap, a QJSValue object, or empty.
QVariantMap extraMap(const QVariant &extra);

// Typed readers: a value of another type counts as absent.
std::optional<QString> readText(const QVariantMap &map, const QString &key);
std::optional<int> readInt(const QVariantMap &map, const QString &key);
std::optional<bool> readFlag(const QVariantMap &map, const QString &key);
std::optional<QStringList> readTextList(const QVariantMap &map, const QString &key);
// A list value (a QVariantList, or a typed list of records from C++).
std::optional<QVariant> readList(const QVariantMap &map, const QString &key);
std::optional<RouteCallback> readCallback(const QVariantMap &map, const QString &key);

// Runs a callback argument; a null or foreign value does nothing.
void invokeCallback(const QVariant &callback);

// The stored names of the player kinds of the movie player map.
inline constexpr QStringView kVodTypeMovie = u"movie";
inline constexpr QStringView kVodTypeEpisodes = u"episodes";

// A stream URL as the route log shows it: without user info, query and fragment, and redacted.
QString urlForLog(const QString &url);

} // namespace Routes
