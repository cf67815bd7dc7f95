/*
 * Turns search text, filter choices, the sort and category picks into reloads of the channel list,
 * and serves the narrow form's search dialog. The setters write their members first, announce them
 * through emitChanged and then start applyFilters, which resets the list of the selected category.
 * The filter overlay works on a copy: filterState hands one out, and applyMobileFilters closes the
 * overlay and writes the edited copy back in one go. The dialog's search leaves the list alone:
 * its matches go into m_searchHits, where a chosen result is looked up and then played.
 */
#include "presentation/screens/live/live_categories_screen_state.h"
#include "presentation/widgets/browse/browser_common.h"
#include "presentation/widgets/browse/browser_dependencies.h"
#include "presentation/widgets/browse/browser_support.h"
#include "presentation/widgets/browse/category_search_controller.h"

#include "core/logging/app_logger.h"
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

// The live screen's search, filters and sort, and the narrow form's overlays.

using namespace LiveCategoriesLog;

// --- search, filters, sort ------------------------------------------------------------------

QCoro::Task<void> LiveCategoriesScreenState::applyFilters()
{
    if (!profile() || m_categories->count() == 0)
        co_return;
    // The selected category counts here, not the focused one: the highlight may have moved on in
    // the sidebar without a choice.
    const CategoryEntry *entry = m_categories->at(m_selectedCategoryIndex);
    if (!entry)
        co_return;
    // sidebarEnter compares against this id to decide whether the list already shows the category
    // it is asked to open.
    m_currentCategoryId = entry->categoryId;
    QCoro::Task<void> load = loadPagedChannels(entry->categoryId, true);
    co_await load;
}

void LiveCategoriesScreenState::setSearchQuery(const QString &text)
{
    guarded("search", [&] {
        // A text reported again unchanged must not reset the list and lose the loaded pages.
        if (text == m_searchQuery)
            return;
        m_searchQuery = text;
        emitChanged();
        startLoad(applyFilters(), "search");
    });
}

void LiveCategoriesScreenState::toggleFavouritesFilter()
{
    guarded("favourites filter", [&] {
        if (m_activeFilters.contains(kFavourites))
            m_activeFilters.remove(kFavourites);
        else
            m_activeFilters.insert(kFavourites);
        emitChanged();
        startLoad(applyFilters(), "filter");
    });
}

// All flags and the sort are written before the one load at the end, so applying four changes
// resets the list once. There is no comparison with the old values: applying an unchanged state
// loads again.
void LiveCategoriesScreenState::applyFilterState(bool favourites, bool hdOnly, bool hasEpg, const QString &sortBy)
{
    auto set = [this](const QString &key, bool on) {
        if (on)
            m_activeFilters.insert(key);
        else
            m_activeFilters.remove(key);
    };
    set(kFavourites, favourites);
    set(kHdOnly, hdOnly);
    set(kHasEpg, hasEpg);
    m_sortBy = sortBy.isEmpty() ? kSortChannelNum : sortBy;
    emitChanged();
    startLoad(applyFilters(), "filters");
}

// --- the filter overlay ---------------------------------------------------------------------

void LiveCategoriesScreenState::showFilterOverlay()
{
    guarded("filter overlay", [&] {
        if (m_filterOverlayOpen)
            return;
        // From here on keyPressed swallows the keys, until closeFilterOverlay clears the flag.
        m_filterOverlayOpen = true;
        emit filterOverlayChanged();
    });
}

void LiveCategoriesScreenState::closeFilterOverlay()
{
    if (!m_filterOverlayOpen)
        return;
    m_filterOverlayOpen = false;
    emit filterOverlayChanged();
}

// A snapshot for the overlay. Edits to it reach m_activeFilters and m_sortBy only through
// applyMobileFilters, so closing the overlay without applying changes nothing.
MobileFilterState LiveCategoriesScreenState::filterState() const
{
    MobileFilterState state;
    state.showFavouritesOnly = m_activeFilters.contains(kFavourites);
    state.hdOnly = m_activeFilters.contains(kHdOnly);
    state.hasEpg = m_activeFilters.contains(kHasEpg);
    state.sortBy = m_sortBy;
    return state;
}

void LiveCategoriesScreenState::applyMobileFilters(const MobileFilterState &state)
{
    guarded("filter overlay", [&] {
        closeFilterOverlay();
        // Unknown sort keys fall back to the channel number, as an empty one does.
        const QString sortBy = state.sortBy.value_or(QString());
        // The key is checked against sortKeys here because applyFilterState replaces only an empty
        // key and would store an unknown one as it is.
        applyFilterState(state.showFavouritesOnly, state.hdOnly, state.hasEpg,
                         sortKeys().contains(sortBy) ? sortBy : kSortChannelNum);
    });
}

// --- the narrow form's category overlay -----------------------------------------------------

QStringList LiveCategoriesScreenState::overlayCategoryNames() const
{
    // The position of a name is its index in the model, which is what narrowCategorySelected
    // expects back.
    return m_categories->names();
}

QVariantList LiveCategoriesScreenState::overlayCategoryCounts() const
{
    return m_categories->loadedCounts();
}

void LiveCategoriesScreenState::narrowCategorySelected(int index)
{
    guarded("category", [&] {
        const CategoryEntry *entry = m_categories->at(index);
        if (!entry)
            return;
        // Both indices move together, so the wide layout would show its highlight on the category
        // whose channels are listed. The zone stays as it is.
        m_selectedCategoryIndex = index;
        m_focusedCategoryIndex = index;
        emitChanged();
        startLoad(loadChannelsForCategory(entry->categoryId), "channels");
    });
}

// --- the narrow form's search dialog --------------------------------------------------------

void LiveCategoriesScreenState::attachSearchDialog(QObject *controller)
{
    // The controller gets two callbacks: one that tells whether this screen is disposed, and one
    // that runs a search.
    browse::attachSearch(controller, this, [this] { return m_disposed; },
                         [this](QString text) { return searchDialogResults(std::move(text)); });
}

QCoro::Task<QVariantList> LiveCategoriesScreenState::searchDialogResults(QString text)
{
    QPointer<LiveCategoriesScreenState> self(this);
    QCoro::Task<QList<Channel>> search = searchChannels(text);
    const QList<Channel> rows = co_await search;
    QVariantList out;
    // The screen can be destroyed or disposed while the search is awaited. The pointer is tested
    // first, because reading m_disposed needs a living object.
    if (!self || m_disposed)
        co_return out;
    // The hits are replaced, not merged, so a result can only be chosen from the latest reply.
    m_searchHits.clear();
    out.reserve(rows.size());
    for (const Channel &c : rows) {
        // The dialog's row carries four fields only; the whole channel is kept here so that a
        // choice can be played without another read.
        m_searchHits.insert(c.id, c);
        out.append(QVariantMap{{QStringLiteral("channelId"), c.id},
                               {QStringLiteral("name"), c.name},
                               {QStringLiteral("iconUrl"), c.iconUrl.value_or(QString())},
                               {QStringLiteral("isHd"), c.isHd}});
    }
    co_return out;
}

void LiveCategoriesScreenState::openSearchDialog()
{
    // Without an active profile there is nothing to search.
    if (m_searchDialogOpen || !profile())
        return;
    m_searchDialogOpen = true;
    emit searchDialogChanged();
}

void LiveCategoriesScreenState::closeSearchDialog()
{
    if (!m_searchDialogOpen)
        return;
    m_searchDialogOpen = false;
    emit searchDialogChanged();
}

void LiveCategoriesScreenState::searchResultChosen(const QVariant &item)
{
    guarded("search result", [&] {
        // Closing leaves m_searchHits filled, so the lookup below still works. The dialog closes
        // even when the id is not found.
        closeSearchDialog();
        const QString id = item.toMap().value(QStringLiteral("channelId")).toString();
        const auto hit = m_searchHits.constFind(id);
        if (hit == m_searchHits.cend())
            return;
        // The channel is passed by value, so a later search that clears the hits does not affect
        // the start.
        startLoad(playChannel(*hit), "play");
    });
}

QCoro::Task<QList<Channel>> LiveCategoriesScreenState::searchChannels(QString text)
{
    const std::optional<User> user = profile();
    // No profile or no database gives an empty result, not an error.
    if (!user || !m_deps.database)
        co_return QList<Channel>{};
    QCoro::Task<QList<Channel>> search = m_deps.database->searchChannels(user->id, text);
    QList<Channel> rows = co_await search;
    // The same rule as the lists: adult names stay hidden while the setting says so.
    if (hideAdult())
        rows.removeIf([](const Channel &c) { return SettingsService::isAdultContent(c.name); });
    co_return rows;
}
