/*
 * Keeps the stack of pages the view shows and turns each requested location into a page, following
 * sign-in redirects on the way. Going somewhere replaces the whole stack, pushing adds a page and
 * popping takes the last one off; the stack is changed before the signals go out. A pushed page
 * has a result slot filed under its id, and the coroutine that pushed it waits there until the
 * page is popped, the stack is replaced or the router is destroyed. Account changes pass through
 * two notifiers and lead to a new check of the top page.
 */
#include "presentation/router/app_router.h"

#include "core/logging/app_logger.h"

#include <QCoro/QCoroSignal>
#include <exception>

namespace {

const QString kShellQml = QStringLiteral("qrc:/qt/qml/Quillmere/Shell/");
const QString kErrorScreen = QStringLiteral("ErrorPage");
const QString kPlaceholderScreen = QStringLiteral("RoutePlaceholder");

QString kindName(RoutePageKind kind)
{
    switch (kind) {
    case RoutePageKind::Animated:
        return QStringLiteral("animated");
    case RoutePageKind::FullscreenDialog:
        return QStringLiteral("dialog");
    case RoutePageKind::Standard:
        // Leaves the switch for the shared return below, so a value outside the enumerators also
        // reads as "standard".
        break;
    }
    return QStringLiteral("standard");
}

void logNavigation(const QString &message)
{
    QM_LOG(Debug, Navigation, "AppRouter", message);
}

// Slots and callbacks end here rather than letting an exception reach the event loop.
void logDropped(const char *where, const std::exception *error)
{
    // A null error stands for something thrown that is not a std::exception. Both texts go into
    // one arg call, so a "%1" inside the error text is not replaced in its turn.
    AppLogger::error(QStringLiteral("[ROUTER] %1 failed: %2")
                         .arg(QLatin1String(where),
                              error ? QString::fromUtf8(error->what()) : QStringLiteral("unknown error")),
                     LogCategory::Navigation, u"AppRouter");
}

} // namespace

void PageResultSlot::complete(const QVariant &value)
{
    // The first result wins; later calls change nothing and emit nothing. Flag and value are set
    // before the signal because the waiting push reads the value as soon as it resumes.
    if (m_done)
        return;
    m_done = true;
    m_value = value;
    emit completed();
}

AppRouter::AppRouter(AccountStateSource *accounts, QObject *parent)
    : QObject(parent), m_accounts(accounts)
{
    // A screen without an entry here is shown by the placeholder until setScreenComponent gives it
    // a file.
    m_components.insert(QStringLiteral("SplashScreen"), QUrl(kShellQml + QStringLiteral("SplashScreen.qml")));
    m_components.insert(kErrorScreen, QUrl(kShellQml + QStringLiteral("ErrorPage.qml")));
    m_components.insert(kPlaceholderScreen, QUrl(kShellQml + QStringLiteral("RoutePlaceholder.qml")));
    m_components.insert(QStringLiteral("LivePlayerScreen"),
                        QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/PlayerScreens/LivePlayerScreen.qml")));
    m_components.insert(QStringLiteral("VodPlayerScreen"),
                        QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/PlayerScreens/VodPlayerScreen.qml")));

    // Listen to the accounts, take their current values, then refresh on every change of either.
    if (m_accounts) {
        connect(m_accounts, &AccountStateSource::activeProfileChanged, this, &AppRouter::syncFromAccounts);
        connect(m_accounts, &AccountStateSource::localMediaModeChanged, this, &AppRouter::syncFromAccounts);
    }
    // Runs before the notifiers are connected, so taking the first values cannot start a refresh
    // while there is no page yet. Without an account source it does nothing and the notifiers keep
    // their initial values.
    syncFromAccounts();
    connect(&m_auth, &RouteNotifiers::AuthNotifier::changed, this, &AppRouter::onStateChanged);
    connect(&m_localMedia, &RouteNotifiers::LocalMediaNotifier::changed, this, &AppRouter::onStateChanged);

    // Needs the account values taken above: when signed in, "/" is redirected and the first page
    // is "/home"; otherwise it stays on "/".
    go(QStringLiteral("/"));
}

AppRouter::~AppRouter()
{
    // Nobody waits forever on a page of a router that is gone.
    const auto pending = m_results;
    // The copy keeps the slots alive while the map is emptied, so code that runs on their
    // completion finds no pending slot left in the map.
    m_results.clear();
    for (const auto &slot : pending)
        slot->complete(QVariant());
}

void AppRouter::syncFromAccounts()
{
    try {
        if (!m_accounts)
            return;
        m_auth.update(m_accounts->activeProfileId());
        m_localMedia.update(m_accounts->localMediaMode());
    } catch (const std::exception &e) {
        logDropped("account update", &e);
    } catch (...) {
        logDropped("account update", nullptr);
    }
}

void AppRouter::onStateChanged()
{
    try {
        refresh();
    } catch (const std::exception &e) {
        logDropped("refresh", &e);
    } catch (...) {
        logDropped("refresh", nullptr);
    }
}

bool AppRouter::isSignedIn() const
{
    // The own-media-only mode counts as signed in even with no active profile.
    return m_auth.profileId().has_value() || m_localMedia.enabled();
}

// Returns where a matched location must lead instead, or nothing when it may be shown. Signed in,
// only "/" moves on, to "/home"; a sign-in route stays reachable. Signed out, "/" stays, and any
// other location that is not a sign-in route leads to "/login".
std::optional<QString> AppRouter::redirectFor(const QString &matchedLocation) const
{
    const bool signedIn = isSignedIn();
    if (matchedLocation == u"/") {
        if (signedIn)
            return QStringLiteral("/home");
        return std::nullopt;
    }
    if (!signedIn && !Routes::isSignInRoute(matchedLocation))
        return QStringLiteral("/login");
    return std::nullopt;
}

// Matches the location, asks for a redirect and starts again with the target until a page can be
// built. For "/" while signed in, the first pass sets the uri to "/home" and the second builds
// that page, so both uri and location name the target, not the request. The extra value is handed
// on unchanged to the final route. The id is left for makePage to set.
RoutePage AppRouter::resolve(const QString &location, const QVariant &extra) const
{
    QString uri = location;
    for (int redirects = 0;; ++redirects) {
        const QString path = Routes::canonicalPath(uri);
        const auto match = Routes::match(path);
        if (!match) {
            // An unmatched location shows the error page; the redirect only guards real routes.
            RoutePage page;
            page.uri = uri;
            page.location = path;
            page.screen = kErrorScreen;
            page.pageKey = QStringLiteral("error:") + uri;
            page.kind = RoutePageKind::Standard;
            page.arguments.insert(QStringLiteral("location"), uri);
            page.isError = true;
            return page;
        }
        const auto target = redirectFor(match->location);
        // Two things end the loop: a redirect to the location already matched, and the redirect
        // limit. Once the limit is reached, the current match is built even if a target is still
        // given, so redirects that point at each other cannot loop forever.
        if (target && redirects < kRedirectLimit && *target != match->location) {
            uri = *target;
            continue;
        }
        const Routes::Built built = Routes::build(*match, extra);
        RoutePage page;
        page.uri = uri;
        page.location = match->location;
        page.routePath = match->route->path;
        page.screen = match->route->screen;
        page.pageKey = built.pageKey;
        page.kind = match->route->kind;
        page.transition = match->route->transition;
        page.durationMs = match->route->durationMs;
        page.arguments = built.arguments;
        page.extra = Routes::extraMap(extra);
        return page;
    }
}

RoutePage AppRouter::makePage(const QString &location, const QVariant &extra)
{
    RoutePage page = resolve(location, extra);
    // Taken only after resolve has succeeded. Each page gets its own number, so two pages for the
    // same location keep separate results and stored values.
    page.id = m_nextId++;
    logPage(page);
    return page;
}

void AppRouter::logPage(const RoutePage &page) const
{
    if (page.routePath == u"/player/live") {
        // The url passes through urlForLog before any line is written. The key logged below is put
        // together from that form too, so it need not equal the page's real pageKey.
        const QString url = Routes::urlForLog(page.arguments.value(QStringLiteral("url")).toString());
        logNavigation(QStringLiteral("[ROUTER] ========== livePlayer pageBuilder CALLED =========="));
        logNavigation(QStringLiteral("[ROUTER] streamUrl: ") + url);
        logNavigation(QStringLiteral("[ROUTER] channelName: ")
                      + page.arguments.value(QStringLiteral("channelName")).toString());
        logNavigation(QStringLiteral("[ROUTER] pageKeyValue: live_player_") + url);
        logNavigation(QStringLiteral("[ROUTER] matchedLocation: ") + page.location);
    }
}

// Reads a value kept with a page on the stack. It lasts as long as the page does; an unknown id
// and a missing key both give an invalid QVariant.
QVariant AppRouter::pageValue(int pageId, const QString &key) const
{
    for (const RoutePage &page : m_pages) {
        if (page.id == pageId)
            return page.storage.value(key);
    }
    return {};
}

void AppRouter::setPageValue(int pageId, const QString &key, const QVariant &value)
{
    // Writing for a page that has already left the stack is silently dropped. No signal is
    // emitted, so a view that needs the new value has to ask for it.
    for (RoutePage &page : m_pages) {
        if (page.id == pageId) {
            page.storage.insert(key, value);
            return;
        }
    }
}

QString AppRouter::location() const
{
    // The location of the top page after redirects, which can differ from the one asked for.
    return m_pages.isEmpty() ? QString() : m_pages.constLast().location;
}

void AppRouter::go(const QString &location, const QVariant &extra)
{
    try {
        // Built before the stack is touched: if this throws, the old pages and their waiting
        // callers stay as they were.
        RoutePage page = makePage(location, extra);
        logNavigation(QStringLiteral("[ROUTER] go %1 -> %2").arg(Routes::canonicalPath(location), page.location));
        // The old pages are kept aside because their ids are needed to find the slots after the
        // stack has been replaced.
        const auto removed = m_pages;
        m_pages = {page};
        emit stackChanged();
        emit pageReplaced(pageForView(page));
        for (const RoutePage &old : removed) {
            // Callers of the removed pages get an invalid QVariant, and only after the new page is
            // in place and announced. A page that was opened by go has no slot, so take returns
            // null for it.
            if (auto slot = m_results.take(old.id))
                slot->complete(QVariant());
        }
    } catch (const std::exception &e) {
        logDropped("go", &e);
    } catch (...) {
        logDropped("go", nullptr);
    }
}

std::shared_ptr<PageResultSlot> AppRouter::pushPage(const QString &location, const QVariant &extra)
{
    RoutePage page = makePage(location, extra);
    logNavigation(QStringLiteral("[ROUTER] push %1 -> %2").arg(Routes::canonicalPath(location), page.location));
    auto slot = std::make_shared<PageResultSlot>();
    // Filed before the signals, because a listener may pop or replace the page at once. The slot
    // returned is then already complete, which push checks for.
    m_results.insert(page.id, slot);
    m_pages.append(page);
    emit stackChanged();
    emit pagePushed(pageForView(page));
    return slot;
}

// The reference parameters are read only before the first co_await; temporaries such as the path
// built in goToVodDetail are gone when the coroutine resumes. The local shared pointer keeps the
// slot alive after pop or go has taken it out of the map.
QCoro::Task<QVariant> AppRouter::push(const QString &location, const QVariant &extra)
{
    std::shared_ptr<PageResultSlot> slot;
    try {
        slot = pushPage(location, extra);
    } catch (const std::exception &e) {
        logDropped("push", &e);
    } catch (...) {
        logDropped("push", nullptr);
    }
    // A push that failed looks to the caller like a page closed without a result.
    if (!slot)
        co_return QVariant();
    // A slot completed during pushPage has already emitted its signal; waiting for it now would
    // never end.
    if (!slot->isDone())
        co_await qCoro(slot.get(), &PageResultSlot::completed);
    co_return slot->value();
}

QCoro::QmlTask AppRouter::pushRoute(const QString &location, const QVariant &extra)
{
    // Wraps the same task in the type QML can attach a callback to.
    return push(location, extra);
}

bool AppRouter::pop(const QVariant &result)
{
    try {
        // The bottom page is never popped, so the stack is not left empty; false tells the caller
        // that nothing was closed.
        if (m_pages.size() <= 1)
            return false;
        const RoutePage page = m_pages.takeLast();
        logNavigation(QStringLiteral("[ROUTER] pop %1").arg(page.location));
        emit stackChanged();
        emit pagePopped(pageForView(page));
        // Completed last, so the caller that resumes finds the page gone and the view told.
        if (auto slot = m_results.take(page.id))
            slot->complete(result);
        return true;
    } catch (const std::exception &e) {
        logDropped("pop", &e);
    } catch (...) {
        logDropped("pop", nullptr);
    }
    return false;
}

// Keeps an existing home page at the bottom, with its stored values, and closes the pages above it
// one by one, top first; their callers get an invalid result. With any other bottom page the stack
// is replaced.
void AppRouter::popToHome()
{
    const QString home = QStringLiteral("/home");
    if (m_pages.isEmpty() || m_pages.constFirst().location != home || m_pages.constFirst().isError) {
        go(home);
        return;
    }
    logNavigation(QStringLiteral("[ROUTER] back to %1").arg(home));
    while (m_pages.size() > 1) {
        // pop also returns false after an exception; without the break, a failure before the page
        // is taken off would repeat forever.
        if (!pop())
            break;
    }
}

// Checks only the top page against the redirect rules. If the profile goes away while "/live/epg"
// is on top and own-media-only mode is off, the target is "/login", and go drops the pages below
// as well.
void AppRouter::refresh()
{
    if (m_pages.isEmpty())
        return;
    const RoutePage &top = m_pages.constLast();
    // An error page has no route behind it, and resolve does not redirect such locations either.
    if (top.isError)
        return;
    const auto target = redirectFor(top.location);
    if (!target || *target == top.location)
        return;
    // The last use of top, which refers into the stack that go is about to replace.
    logNavigation(QStringLiteral("[ROUTER] refresh %1 -> %2").arg(top.location, *target));
    go(*target);
}

void AppRouter::invokeCallback(const QVariant &callback) const
{
    try {
        Routes::invokeCallback(callback);
    } catch (const std::exception &e) {
        logDropped("callback", &e);
    } catch (...) {
        logDropped("callback", nullptr);
    }
}

QVariantMap AppRouter::livePlayerMap(const QString &url, const QString &channelName,
                                     const std::optional<QString> &channelLogo)
{
    // Values the caller does not have are entered as invalid variants, so the map has the same
    // keys every time.
    return {
        {QStringLiteral("url"), url},
        {QStringLiteral("channelName"), channelName},
        {QStringLiteral("channelId"), QVariant()},
        {QStringLiteral("channelLogo"), channelLogo ? QVariant(*channelLogo) : QVariant()},
        {QStringLiteral("categoryName"), QVariant()},
        {QStringLiteral("channels"), QVariant()},
        {QStringLiteral("channelIndex"), 0},
    };
}

QVariantMap AppRouter::vodPlayerMap(const QString &contentId, const QString &title, const QString &url,
                                    const std::optional<QString> &movieId,
                                    const std::optional<QString> &posterUrl)
{
    // Films and episodes share "/player/vod"; vodType tells them apart, and this map carries a
    // movieId where the series map carries a seriesId and episode fields.
    return {
        {QStringLiteral("url"), url},
        {QStringLiteral("title"), title},
        {QStringLiteral("contentId"), contentId},
        {QStringLiteral("vodType"), Routes::kVodTypeMovie.toString()},
        {QStringLiteral("movieId"), movieId ? QVariant(*movieId) : QVariant()},
        {QStringLiteral("posterUrl"), posterUrl ? QVariant(*posterUrl) : QVariant()},
    };
}

QVariantMap AppRouter::seriesPlayerMap(const QString &contentId, const QString &posterUrl,
                                       const QString &seriesId, const QString &title, const QString &url)
{
    return {
        {QStringLiteral("url"), url},
        {QStringLiteral("title"), title},
        {QStringLiteral("contentId"), contentId},
        {QStringLiteral("vodType"), Routes::kVodTypeEpisodes.toString()},
        {QStringLiteral("seriesId"), seriesId},
        {QStringLiteral("episodes"), QVariant()},
        {QStringLiteral("episodeIndex"), 0},
        {QStringLiteral("posterUrl"), posterUrl},
    };
}

QString AppRouter::pathWithId(QStringView prefix, const QString &id)
{
    // Encoding keeps an id within one path segment: with the prefix "/vod/", the id "a/b" gives
    // "/vod/a%2Fb". The encoded bytes are plain ASCII, so reading them as Latin-1 loses nothing.
    return prefix.toString() + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QCoro::Task<QVariant> AppRouter::goToLivePlayer(const QString &url, const QString &channelName,
                                                const std::optional<QString> &channelLogo)
{
    return push(QStringLiteral("/player/live"), livePlayerMap(url, channelName, channelLogo));
}

QCoro::Task<QVariant> AppRouter::goToVodPlayer(const QString &contentId, const QString &title,
                                               const QString &url, const std::optional<QString> &movieId,
                                               const std::optional<QString> &posterUrl)
{
    return push(QStringLiteral("/player/vod"), vodPlayerMap(contentId, title, url, movieId, posterUrl));
}

QCoro::Task<QVariant> AppRouter::goToSeriesPlayer(const QString &contentId, const QString &posterUrl,
                                                  const QString &seriesId, const QString &title,
                                                  const QString &url)
{
    return push(QStringLiteral("/player/vod"), seriesPlayerMap(contentId, posterUrl, seriesId, title, url));
}

QCoro::Task<QVariant> AppRouter::goToVodDetail(const QString &id)
{
    return push(pathWithId(u"/vod/", id));
}

QCoro::Task<QVariant> AppRouter::goToSeriesDetail(const QString &id)
{
    return push(pathWithId(u"/series/", id));
}

QCoro::Task<QVariant> AppRouter::goToEpgGrid()
{
    return push(QStringLiteral("/live/epg"));
}

void AppRouter::setScreenComponent(const QString &screen, const QUrl &url)
{
    // Replaces an earlier entry for the same screen. Nothing is emitted; the new url appears in
    // page maps made from then on.
    m_components.insert(screen, url);
}

QUrl AppRouter::componentUrl(const QString &screen) const
{
    return m_components.value(screen, m_components.value(kPlaceholderScreen));
}

// Copies a page into a map for QML. Transition and duration are taken from the page only when it
// is animated; a dialog whose route holds another duration still reports the standard one. Stored
// values are left out and are read through pageValue.
QVariantMap AppRouter::pageForView(const RoutePage &page) const
{
    return {
        {QStringLiteral("id"), page.id},
        {QStringLiteral("uri"), page.uri},
        {QStringLiteral("location"), page.location},
        {QStringLiteral("routePath"), page.routePath},
        {QStringLiteral("screen"), page.screen},
        {QStringLiteral("pageKey"), page.pageKey},
        {QStringLiteral("kind"), kindName(page.kind)},
        {QStringLiteral("transition"), page.kind == RoutePageKind::Animated ? storedName(page.transition)
                                                                             : QStringLiteral("standard")},
        {QStringLiteral("durationMs"),
         page.kind == RoutePageKind::Animated ? page.durationMs : Routes::kStandardTransitionMs},
        {QStringLiteral("arguments"), page.arguments},
        {QStringLiteral("componentUrl"), componentUrl(page.screen)},
        {QStringLiteral("isPlaceholder"), !m_components.contains(page.screen)},
    };
}

QVariantList AppRouter::pagesForView() const
{
    // Ordered from the bottom page to the top one, as on the stack.
    QVariantList list;
    for (const RoutePage &page : m_pages)
        list.append(pageForView(page));
    return list;
}
