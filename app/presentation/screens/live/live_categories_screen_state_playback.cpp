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

void LiveCategoriesScreenState::showFavourite(const QString &channelId, bool favourite, int countChange)
{
    const int index = m_channels->indexOfId(channelId);
    if (const Channel *row = m_channels->at(index); row && row->isFavorite != favourite)
        m_channels->replaceAt(index, row->copyWith({.isFavorite = favourite}));
    if (countChange != 0) {
        const int at = m_categories->indexOf(kFavourites);
        if (const CategoryEntry *entry = m_categories->at(at))
            browse::setFavouritesCount(m_categories, kFavourites, qMax<qint64>(0, entry->itemCount + countChange));
    }
}

QCoro::Task<void> LiveCategoriesScreenState::toggleFavorite(Channel channel)
{
    QCoro::Task<void> toggle = toggleFavouriteMark(std::move(channel), true);
    co_await toggle;
}

QCoro::Task<void> LiveCategoriesScreenState::toggleChannelFavourite(Channel channel)
{
    // The same toggle without the snack (the F key of a keyboard).
    QCoro::Task<void> toggle = toggleFavouriteMark(std::move(channel), false);
    co_await toggle;
}

QCoro::Task<void> LiveCategoriesScreenState::toggleFavouriteMark(Channel channel, bool announce)
{
    if (!m_deps.database)
        co_return;
    QPointer<LiveCategoriesScreenState> self(this);
    // The star and the count change at once, and the snack says so; the write follows on the
    // user's own database connection (it never waits for a sync to finish).
    const int shownIndex = m_channels->indexOfId(channel.id);
    const Channel *shown = m_channels->at(shownIndex);
    const bool wanted = !(shown ? shown->isFavorite : channel.isFavorite);
    showFavourite(channel.id, wanted, wanted ? 1 : -1);
    if (announce)
        showSnack(channel.name
                  + (wanted ? QStringLiteral(" added to Favorites") : QStringLiteral(" removed from Favorites")));
    ++m_pendingToggles[channel.id];

    std::optional<bool> state;
    bool failed = false;
    try {
        QCoro::Task<std::optional<bool>> toggle = m_deps.database->toggleChannelFavorite(channel.id);
        state = co_await toggle;
    } catch (const std::exception &e) {
        failed = true;
        browse::logFailure(kTag, QStringLiteral("favourite"), &e);
    } catch (...) {
        failed = true;
        browse::logFailure(kTag, QStringLiteral("favourite"), nullptr);
    }
    if (!self || m_disposed)
        co_return;
    const bool last = --m_pendingToggles[channel.id] == 0;
    if (last)
        m_pendingToggles.remove(channel.id);
    if (failed || !state) {
        // Nothing changed: the star goes back, and the user is told.
        showFavourite(channel.id, !wanted, wanted ? -1 : 1);
        showSnack(QStringLiteral("Could not update favorites for ") + channel.name);
    } else if (last && *state != wanted) {
        // The row had changed behind this screen's back: what the database holds now.
        showFavourite(channel.id, *state, 0);
        if (announce)
            showSnack(channel.name
                      + (*state ? QStringLiteral(" added to Favorites") : QStringLiteral(" removed from Favorites")));
    }
    if (!last)
        co_return;
    if (const std::optional<User> user = profile()) {
        QCoro::Task<qint64> count = m_deps.database->getFavoriteChannelCount(user->id, hideAdult());
        const qint64 favourites = co_await count;
        if (!self || m_disposed)
            co_return;
        browse::setFavouritesCount(m_categories, kFavourites, favourites);
    }
    const CategoryEntry *selected = m_categories->at(m_selectedCategoryIndex);
    if (selected && selected->categoryId == kFavourites) {
        QCoro::Task<void> reload = loadChannelsForCategory(kFavourites);
        co_await reload;
    }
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
