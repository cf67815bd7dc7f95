#include "presentation/screens/live/live_categories_screen_state.h"
#include "presentation/widgets/browse/browser_common.h"
#include "presentation/widgets/browse/browser_dependencies.h"
#include "presentation/widgets/browse/browser_support.h"
#include "presentation/widgets/browse/category_search_controller.h"

#include "core/logging/app_logger.h"
#include "core/services/focus/key_time.h"
#include "core/services/settings/settings_service.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "data/database/app_database.h"
#include "data/database/queries/catalogue_queries.h"
#include "data/database/queries/category_loader.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/epg/epg_notifier.h"
#include "presentation/providers/epg/epg_provider.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/live/live_categories_log.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/parental/channel_start_gate.h"
#include "presentation/widgets/parental/parental_gate.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <exception>

// The live screen's favourites and starting a channel.

using namespace LiveCategoriesLog;

// --- favourites -----------------------------------------------------------------------------

QCoro::Task<void> LiveCategoriesScreenState::toggleFavorite(Channel channel)
{
    if (!m_deps.database)
        co_return;
    QPointer<LiveCategoriesScreenState> self(this);
    QCoro::Task<std::optional<bool>> toggle = m_deps.database->toggleChannelFavorite(channel.id);
    const std::optional<bool> state = co_await toggle;
    if (!self || m_disposed)
        co_return;
    // The mark is what the database holds now, not the opposite of what the row showed.
    bool favourite = !channel.isFavorite;
    if (state) {
        favourite = *state;
    } else {
        QCoro::Task<QList<Channel>> reread =
            m_deps.database->selectRows<Channel>(QStringLiteral("WHERE \"id\" = ? LIMIT 1"), {channel.id});
        const QList<Channel> rows = co_await reread;
        if (!self || m_disposed)
            co_return;
        if (rows.isEmpty())
            co_return;
        favourite = rows.first().isFavorite;
    }
    const int index = m_channels->indexOfId(channel.id);
    if (const Channel *row = m_channels->at(index))
        m_channels->replaceAt(index, row->copyWith({.isFavorite = favourite}));

    if (const std::optional<User> user = profile()) {
        QCoro::Task<qint64> count = m_deps.database->getFavoriteChannelCount(user->id, hideAdult());
        const qint64 favourites = co_await count;
        if (!self || m_disposed)
            co_return;
        browse::setFavouritesCount(m_categories, kFavourites, favourites);
    }
    showSnack(channel.name + (favourite ? QStringLiteral(" added to Favorites") : QStringLiteral(" removed from Favorites")));
    const CategoryEntry *selected = m_categories->at(m_selectedCategoryIndex);
    if (selected && selected->categoryId == kFavourites) {
        QCoro::Task<void> reload = loadChannelsForCategory(kFavourites);
        co_await reload;
    }
}

QCoro::Task<void> LiveCategoriesScreenState::toggleChannelFavourite(Channel channel)
{
    if (!m_deps.database)
        co_return;
    QPointer<LiveCategoriesScreenState> self(this);
    QCoro::Task<std::optional<bool>> toggle = m_deps.database->toggleChannelFavorite(channel.id);
    co_await toggle;
    if (!self || m_disposed)
        co_return;
    QCoro::Task<QList<Channel>> reread =
        m_deps.database->selectRows<Channel>(QStringLiteral("WHERE \"id\" = ? LIMIT 1"), {channel.id});
    const QList<Channel> rows = co_await reread;
    const std::optional<User> user = profile();
    if (!self || m_disposed || rows.isEmpty() || !user)
        co_return;
    QCoro::Task<qint64> count = m_deps.database->getFavoriteChannelCount(user->id, hideAdult());
    const qint64 favourites = co_await count;
    if (!self || m_disposed)
        co_return;
    const int index = m_channels->indexOfId(channel.id);
    if (index >= 0)
        m_channels->replaceAt(index, rows.first());
    browse::setFavouritesCount(m_categories, kFavourites, favourites);
}

// --- starting a channel ---------------------------------------------------------------------

QCoro::Task<void> LiveCategoriesScreenState::playChannel(Channel channel)
{
    // One start at a time; a second select while the PIN dialog is open opens no second one.
    if (m_isNavigating || m_startGate.isAsking())
        co_return;
    QPointer<LiveCategoriesScreenState> self(this);
    const QPointer<QObject> owner(this);
    const std::function<bool()> stopped = [this] { return m_disposed; };
    QCoro::Task<bool> asking = m_startGate.pass(owner, stopped, m_deps.gate, channel.name);
    const bool allowed = co_await asking;
    if (!self || m_disposed || !allowed)
        co_return;
    m_isNavigating = true;
    emitChanged();
    // The pause after the player counts from its closing (by a key: from that key's press),
    // which is seen at once on the router; this coroutine resumes a turn of the event loop later.
    const quint64 start = ++m_navigationGuard;
    m_navigationGuardFrom.reset();
    QMetaObject::Connection closed;
    if (m_router) {
        closed = connect(m_router, &AppRouter::stackChanged, this, [this, start, below = m_router->depth()] {
            if (start == m_navigationGuard && m_isNavigating && !m_navigationGuardFrom && m_router
                && m_router->depth() <= below)
                m_navigationGuardFrom = KeyTime::at(m_deps.time->monotonicMs());
        });
    }
    std::exception_ptr failure;
    try {
        const QString url = channel.streamUrl.value_or(QString());
        const std::optional<User> user = profile();
        // The stream format belongs to provider-API live URLs; a playlist entry plays as listed.
        const bool xtream = user && user->accountType == AccountType::XtreamCodes;
        const QString playUrl = (xtream && m_deps.settings) ? m_deps.settings->applyStreamFormat(url) : url;
        if (m_deps.settings)
            m_deps.settings->setLastChannelId(channel.id);
        if (m_router) {
            QCoro::Task<QVariant> push = m_router->goToLivePlayer(playUrl, channel.name, channel.iconUrl);
            co_await push;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_disposed)
        co_return;
    disconnect(closed);
    // A key pressed the pause's time after the closing ends it early (navigationGuardOver), also
    // when a busy UI thread handles it before the pause is over.
    if (start == m_navigationGuard && m_isNavigating) {
        if (!m_navigationGuardFrom)
            m_navigationGuardFrom = KeyTime::at(m_deps.time->monotonicMs());
        QCoro::Task<void> pause = m_deps.time->sleep(std::chrono::milliseconds(kNavigationGuardMs));
        co_await pause;
        if (!self || m_disposed)
            co_return;
        if (start == m_navigationGuard && m_navigationGuardFrom)
            endNavigationGuard();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void LiveCategoriesScreenState::navigateTo(const QString &location)
{
    if (m_isNavigating || !m_router)
        return;
    m_isNavigating = true;
    emitChanged();
    // Named: GCC 12 destroys temporaries passed to a coroutine twice.
    const QPointer<ScreenController> self(this);
    const std::function<void()> arrived = [this] {
        m_isNavigating = false;
        emitChanged();
    };
    startLoad(pushThen(m_router, location, self, arrived), "navigation");
}
